// The store's one notice mailbox, shared by every client.
//
// Clients take a notice with two remote calls: a get, then the emptying set
// (4294967295, 4294967295). A notice posted between the two would be wiped by the
// emptying set, so the store never posts over a notice that has not been taken: it
// queues its notices and posts the next only once the mailbox is empty. Each queued
// notice carries the data-port write that it announces; that write runs right before
// the notice is posted, so a client that sees the notice finds its texts waiting. A
// write that does not reach every joined in-port (a peer that started a moment ago and
// is not joined yet) holds its notice back and is tried again at the next pump, up to
// `announce_attempts` times; then the notice is posted all the same, so the client is
// never left without its answer.
//
// A client that sends a request and goes away never takes its notice. So that it
// cannot hold up every later client, a notice left in the mailbox longer than the take
// limit while another waits behind it is dropped, with an "[error]" line naming it.
//
// Thread-safety: set() and get() are called from the ORB's dispatch threads (the
// servant); post(), pump(), pending() and reset() from the store's execution thread.
// The announce callbacks run on the execution thread, outside the lock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "common/mailbox.h"

namespace fv {
namespace stores {

class SharedNoticeMailbox {
 public:
  // Writes what a notice announces; false when not every joined in-port took it.
  using Announce = std::function<bool()>;

  // `interface_name` names the mailbox in the line logged for each posted notice:
  // "[debug]usSet<interface_name>(),param1 = <status>,param2 = <detail>".
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kDefaultTakeLimit{5000};

  // `now` is the clock the take limit is measured on (tests pass their own).
  explicit SharedNoticeMailbox(const char* interface_name, int announce_attempts = 30,
                               Now now = Clock::now)
      : m_name(interface_name), m_attempts(announce_attempts), m_now(std::move(now)) {}

  // How long a notice may wait to be taken once a later one is queued behind it.
  // REQUIRES: called before the store's thread and the servants use the mailbox.
  void setTakeLimit(std::chrono::milliseconds limit) { m_takeLimit = limit; }

  // The mailbox operations: set stores the pair as given (a client empties the
  // mailbox with kNoticeEmpty, kNoticeEmpty); get copies it out.
  void set(const NoticePair& pair);
  NoticePair get() const;

  // Queues a notice; `announce` (may be empty) writes what the notice announces.
  void post(const NoticePair& notice, Announce announce);

  // Posts the oldest queued notice when the mailbox is empty, or when the notice in
  // it has outstayed the take limit (which drops it). True when it posted.
  bool pump();

  size_t pending() const;
  // Empties the mailbox and drops every queued notice.
  void reset();

 private:
  struct Entry {
    NoticePair notice;
    Announce announce;
    int tries = 0;
  };
  // REQUIRES: m_mutex held. Empties the mailbox when its notice has outstayed the take
  // limit and another notice waits.
  void dropUntakenLocked();

  const char* m_name;
  const int m_attempts;
  const Now m_now;
  std::chrono::milliseconds m_takeLimit = kDefaultTakeLimit;
  mutable std::mutex m_mutex;
  NoticePair m_current;
  Clock::time_point m_currentSince;
  std::deque<Entry> m_queue;
};

// A first-in first-out list of requests taken by the servants and served by the
// store's cycle, so that two requests arriving within one period both get their
// notice. Bounded twice: by the number of requests and by the bytes they keep together
// (each its own size plus its text, `heldBytes(request)` found beside the request
// type), so that queued requests cannot hold a caller's texts without bound.
//
// Thread-safety: every member may be called from any thread; setByteLimit before the
// servants run.
enum class QueuePush { kQueued, kFull, kOverBytes };

template <class Request>
class RequestQueue {
 public:
  // The default byte limit is limits.max_queued_bytes's default; the store sets the
  // configured one.
  explicit RequestQueue(size_t capacity = 64, size_t max_bytes = 33554432)
      : m_capacity(capacity), m_maxBytes(max_bytes) {}

  void setByteLimit(size_t max_bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxBytes = max_bytes;
  }

  QueuePush push(const Request& r) {
    const size_t bytes = sizeof(Request) + heldBytes(r);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_items.size() >= m_capacity) return QueuePush::kFull;
    if (bytes > m_maxBytes - std::min(m_bytes, m_maxBytes)) return QueuePush::kOverBytes;
    m_items.push_back(Item{r, bytes});
    m_bytes += bytes;
    return QueuePush::kQueued;
  }
  bool pop(Request& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_items.empty()) return false;
    out = std::move(m_items.front().request);
    m_bytes -= m_items.front().bytes;
    m_items.pop_front();
    return true;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.size();
  }
  size_t maxBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxBytes;
  }
  // The bytes the queued requests keep.
  size_t bytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.clear();
    m_bytes = 0;
  }

 private:
  struct Item {
    Request request;
    size_t bytes;
  };
  mutable std::mutex m_mutex;
  size_t m_capacity;
  size_t m_maxBytes;
  size_t m_bytes = 0;
  std::deque<Item> m_items;
};

// For a set operation that a full queue refused: writes
// "[error]<operation>:request queue is full" and gives the operation's result (1).
// Thread-safety: any thread.
uint16_t refuseFullQueue(const char* operation);
// For a set operation refused for the queue's bytes: writes "[error]<operation>:queued
// requests keep <queued> bytes; a request of <bytes> bytes is over the limit of <max>
// bytes (limits.max_queued_bytes)" and gives the operation's result (1).
uint16_t refuseQueueBytes(const char* operation, size_t queued, size_t bytes, size_t max_bytes);

// One cycle of a store's execution thread: the next queued notice goes up once the
// mailbox is empty; then at most one request is served (`serve(request)` queues its
// notice), and that notice goes up at once if it can.
template <class Request, class Serve>
void serveNextRequest(SharedNoticeMailbox& notices, RequestQueue<Request>& requests, Serve serve) {
  notices.pump();
  Request request;
  if (requests.pop(request)) {
    serve(request);
    notices.pump();
  }
}

}  // namespace stores
}  // namespace fv
