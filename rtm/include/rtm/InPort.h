// RTC::InPort<T>: a data in-port with a buffer of unread items.
//
// Items arrive from remote out-ports (through the CORBA servant), from a local out-port
// (OutPort<T>::connectLocal) or from deliver(). The buffer keeps them in arrival order;
// when it is full the oldest unread item is overwritten (a reader that falls behind sees
// the newest data, never a stall of the writer). read() takes the oldest unread item.
// Each arrival tells the owner's execution context, which starts a cycle for it. A remote
// item whose decoded size would pass limits.max_item_bytes is refused with one line.
//
// A remote value is decoded once, straight from the request into a buffered item
// (rtm/CdrRelay.h: its pixels are read from the connection into the item's own memory);
// read() exchanges that item's contents with the bound value (rtm/DataValue.h), so an
// image is never copied on its way to the reader. The exchanged-out buffers are kept as
// the next item to decode into, so a steady stream of images of one size allocates
// nothing, and no receive buffer of the whole item is ever made.
//
// Thread-safety: deliver / putCdr / putStream run on any thread; isNew / isEmpty / read
// are for the component's thread. All take the port's lock; the bound value is written
// only by read().
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/cdrStream.h>
#include <rtm/CdrRelay.h>
#include <rtm/DataValue.h>
#include <rtm/Limits.h>
#include <rtm/PortBase.h>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace RTC {

template <class T>
class InPort : public InPortBase {
 public:
  InPort(const char* name, T& value) : InPortBase(name), m_value(value) {}

  // There is at least one unread item.
  bool isNew() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_items.empty();
  }
  bool isEmpty() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.empty();
  }
  // Moves the oldest unread item into the bound value; false when there is none.
  bool read() {
    std::unique_ptr<T> item;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_items.empty()) return false;
      item = std::move(m_items.front());
      m_items.pop_front();
    }
    rtm::swapValue(m_value, *item);
    std::lock_guard<std::mutex> lock(m_mutex);
    keepSpare(std::move(item));
    return true;
  }

  // Puts one item into the buffer as a remote write would.
  void deliver(const T& value) { push(std::make_unique<T>(value)); }

  bool putCdr(const void* data, size_t length) override {
    cdrMemoryStream in(const_cast<void*>(data), length);
    try {
      return putStream(in, length);
    } catch (const CORBA::SystemException&) {
      return false;  // shorter than it says: nothing was buffered
    }
  }

  bool putStream(cdrStream& in, size_t length) override {
    rtm::CdrRelayIn relay(in, length);
    // Told before decoding, from the first bytes: an item over the limit is never
    // allocated, and its bytes are read past.
    size_t seen = 0;
    const void* head = relay.prefix(kHeadBytes, &seen);
    const size_t bytes =
        length - seen + rtm::decodedItemBytes(static_cast<const T*>(nullptr), head, seen);
    if (!rtm::itemAccepted(getName(), bytes)) {
      relay.skipRest();
      return false;
    }
    std::unique_ptr<T> item;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      item = std::move(m_spare);
    }
    if (!item) item = std::make_unique<T>();
    try {
      *item <<= relay;
    } catch (const CORBA::SystemException&) {
      // Half decoded, still a whole value: its buffers serve the next item.
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        keepSpare(std::move(item));
      }
      relay.skipRest();
      return false;
    }
    relay.skipRest();
    push(std::move(item));
    return true;
  }

  // What the port keeps to decode the next item into (its spare item's buffers).
  size_t keptBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spare ? rtm::heldBytes(*m_spare) : 0;
  }

  void setBufferLength(size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capacity = length == 0 ? 1 : length;
    while (m_items.size() > m_capacity) m_items.pop_front();
  }
  size_t bufferLength() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capacity;
  }

 private:
  void push(std::unique_ptr<T> item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_items.size() >= m_capacity) {
        keepSpare(std::move(m_items.front()));
        m_items.pop_front();
      }
      m_items.push_back(std::move(item));
    }
    notifyArrival();
  }
  // One spare item at most: enough for a steady stream, and a burst of large values
  // does not stay allocated. Nor does one whose buffers grew past the item limit (a set
  // decoded into a larger set's buffers). Called with the lock held.
  void keepSpare(std::unique_ptr<T> item) {
    if (!m_spare && rtm::heldBytes(*item) <= rtm::limits().max_item_bytes) {
      m_spare = std::move(item);
    }
  }

  // Enough for a time stamp and a count: what the item limit looks at.
  static constexpr size_t kHeadBytes = 16;

  T& m_value;
  mutable std::mutex m_mutex;
  std::deque<std::unique_ptr<T>> m_items;
  std::unique_ptr<T> m_spare;
  size_t m_capacity = defaultBufferLength();
};

}  // namespace RTC
