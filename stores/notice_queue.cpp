#include "stores/notice_queue.h"

#include "common/log.h"

namespace fv {
namespace stores {

void SharedNoticeMailbox::set(const NoticePair& pair) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = pair;
}

NoticePair SharedNoticeMailbox::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

void SharedNoticeMailbox::post(const NoticePair& notice, Announce announce) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(Entry{notice, std::move(announce)});
}

bool SharedNoticeMailbox::pump() {
  Entry entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!current_.empty() || queue_.empty()) return false;
    entry = std::move(queue_.front());
    queue_.pop_front();
  }
  // The texts go out before the notice; the data port may make remote calls, so the
  // servants are not held up meanwhile.
  if (entry.announce) {
    ++entry.tries;
    if (!entry.announce()) {
      if (entry.tries < attempts_) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_front(std::move(entry));
        return false;
      }
      log() << "[warning]" << name_ << "(): the texts of notice " << entry.notice.first
            << " did not reach every in-port after " << entry.tries
            << " tries; posting it all the same" << std::endl;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_.empty()) {
    // A client stored a pair of its own in the meantime; the texts are out, keep the
    // notice first in line.
    queue_.push_front(Entry{entry.notice, Announce(), entry.tries});
    return false;
  }
  current_ = entry.notice;
  log() << "[debug]usSet" << name_ << "(),param1 = " << entry.notice.first
        << ",param2 = " << entry.notice.second << std::endl;
  return true;
}

size_t SharedNoticeMailbox::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void SharedNoticeMailbox::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = NoticePair();
  queue_.clear();
}

uint16_t refuseFullQueue(const char* operation) {
  log() << "[error]" << operation << ":request queue is full" << std::endl;
  return 1;
}

}  // namespace stores
}  // namespace fv
