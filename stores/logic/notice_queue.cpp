#include "stores/logic/notice_queue.h"

#include "common/log.h"

namespace fv {
namespace stores {

void SharedNoticeMailbox::set(const NoticePair& pair) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = pair;
    m_currentSince = m_now();
  }
  mailboxSet();
}

NoticePair SharedNoticeMailbox::get() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_current;
}

void SharedNoticeMailbox::post(const NoticePair& notice, Announce announce) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.push_back(Entry{notice, std::move(announce)});
}

void SharedNoticeMailbox::dropUntakenLocked() {
  if (m_current.empty() || m_queue.empty() || m_now() - m_currentSince < m_takeLimit) return;
  log() << "[error]" << m_name << "(): notice " << m_current.first << ", " << m_current.second
        << " was not taken within " << m_takeLimit.count() << " ms; dropped" << std::endl;
  m_current = NoticePair();
}

bool SharedNoticeMailbox::pump() {
  Entry entry;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    dropUntakenLocked();
    if (!m_current.empty() || m_queue.empty()) return false;
    entry = std::move(m_queue.front());
    m_queue.pop_front();
  }
  // The texts go out before the notice; the data port may make remote calls, so the
  // servants are not held up meanwhile.
  if (entry.announce) {
    ++entry.tries;
    if (!entry.announce()) {
      if (entry.tries < m_attempts) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_front(std::move(entry));
        return false;
      }
      log() << "[warning]" << m_name << "(): the texts of notice " << entry.notice.first
            << " did not reach every in-port after " << entry.tries
            << " tries; posting it all the same" << std::endl;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_current.empty()) {
      // A client stored a pair of its own in the meantime; the texts are out, keep the
      // notice first in line.
      m_queue.push_front(Entry{entry.notice, Announce(), entry.tries});
      return false;
    }
    m_current = entry.notice;
    m_currentSince = m_now();
    log() << "[debug]usSet" << m_name << "(),param1 = " << entry.notice.first
          << ",param2 = " << entry.notice.second << std::endl;
  }
  // The clients polling the mailbox look at once; told without the lock, as every set
  // is (common/mailbox.h), so their gets are not held up by the wake.
  mailboxSet();
  return true;
}

size_t SharedNoticeMailbox::pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.size();
}

void SharedNoticeMailbox::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_current = NoticePair();
  m_queue.clear();
}

uint16_t refuseFullQueue(const char* operation) {
  log() << "[error]" << operation << ":request queue is full" << std::endl;
  return 1;
}

uint16_t refuseQueueBytes(const char* operation, size_t queued, size_t bytes, size_t max_bytes) {
  log() << "[error]" << operation << ":queued requests keep " << queued << " bytes; a request of "
        << bytes << " bytes is over the limit of " << max_bytes
        << " bytes (limits.max_queued_bytes)" << std::endl;
  return 1;
}

}  // namespace stores
}  // namespace fv
