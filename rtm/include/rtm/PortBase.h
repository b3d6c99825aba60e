// The untyped halves of the data ports: what the manager needs to activate, bind and join
// them without knowing the value type.
//
// Thread-safety: InPortBase::putCdr / putStream are called from the ORB's dispatch
// threads and are thread-safe. OutPortBase's target references are changed only by the
// execution-context thread (between cycles), their "down" marks by the joiner thread;
// both and write() take the port's lock.
#pragma once

#include <omniORB4/cdrStream.h>

#include <RtmTransport.hh>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace RTC {

class InPortBase;
class RTObject_impl;

}  // namespace RTC

namespace rtm {

// A value that marshals itself into any stream: what an out-port hands every target.
class CdrSource {
 public:
  virtual void marshal(cdrStream& out) const = 0;

 protected:
  ~CdrSource() = default;
};

// The CORBA face of an in-port: one put per write of the peer's out-port. A put from
// another process is decoded straight from the request into the port's buffered item
// (rtm/CdrRelay.h); put() serves a caller in this process, which hands over its bytes.
class InPortCdrServant : public POA_RTMTransport::InPortCdr {
 public:
  explicit InPortCdrServant(RTC::InPortBase& port) : m_port(port) {}
  CORBA::Boolean put(const RTMTransport::CdrBytes& data) override;
  CORBA::Boolean _dispatch(omniCallHandle& handle) override;

 private:
  RTC::InPortBase& m_port;
};

}  // namespace rtm

namespace RTC {

class InPortBase {
 public:
  // The length a port has until the configuration sets one (port.inport.buffer_length's
  // default).
  static size_t defaultBufferLength();

  explicit InPortBase(const char* name);
  virtual ~InPortBase();
  InPortBase(const InPortBase&) = delete;
  InPortBase& operator=(const InPortBase&) = delete;

  const std::string& getName() const { return m_name; }
  // Decodes one value from CDR bytes (native byte order) and buffers it; false when the
  // bytes do not hold a value of the port's type. Thread-safe.
  virtual bool putCdr(const void* data, size_t length) = 0;
  // The same from the next `length` bytes of `in` (a request being served), read to
  // their end whether the value is taken or refused. Thread-safe.
  virtual bool putStream(cdrStream& in, size_t length) = 0;
  // How many unread items the buffer keeps (at least 1); when full, a new item
  // overwrites the oldest unread one.
  virtual void setBufferLength(size_t length) = 0;
  virtual size_t bufferLength() const = 0;

  PortableServer::ServantBase& servant() { return m_servant; }

  // Set when the port is added (before any put can arrive); each buffered item then
  // tells the owner's execution context.
  void setOwner(RTObject_impl* owner) { m_owner = owner; }

 protected:
  void notifyArrival();

 private:
  std::string m_name;
  rtm::InPortCdrServant m_servant;
  RTObject_impl* m_owner = nullptr;
};

class OutPortBase {
 public:
  explicit OutPortBase(const char* name);
  virtual ~OutPortBase();
  OutPortBase(const OutPortBase&) = delete;
  OutPortBase& operator=(const OutPortBase&) = delete;

  const std::string& getName() const { return m_name; }

  // A remote in-port this port writes to; it stays nil until joined. Returns its index.
  size_t addTarget(const std::string& path);
  // Replaces the reference of target index (execution-context thread, between cycles);
  // a target marked down is up again with its new reference.
  void setTarget(size_t index, CORBA::Object_ptr obj);
  // The joiner found the target's program not running (down; looked_at: when its look
  // began) or back under the same reference. A down target is skipped by every write,
  // without a call; the skip counts as delivered when the joiner looked after the
  // target's last ask, else the write asks for a look (ask) and counts it as failed,
  // so a writer that retries gets its answer a moment later.
  void setTargetDown(size_t index, bool down, std::chrono::steady_clock::time_point looked_at);
  void setTargetAsk(size_t index, std::function<void()> ask);
  size_t targetCount() const;
  // True when the target currently has a reference.
  bool targetJoined(size_t index) const;

 protected:
  bool hasRemoteTargets() const;
  // Sends the value to every target, marshalled straight into each request (no copy of
  // its bytes of its own); true if every target took it or is known to be down (skipped
  // at once, said in one console line each time it goes down). A target that fails keeps
  // its reference and is tried again at the next write (the joiner swaps in a new
  // reference if the peer came back as a new object, or marks it down when it no longer
  // answers).
  bool sendValue(const rtm::CdrSource& value);

 private:
  struct Target {
    std::string path;
    RTMTransport::InPortCdr_var ref;
    bool failing = false;
    bool down = false;
    bool downSaid = false;                           // this going down has had its line
    std::chrono::steady_clock::time_point lookedAt;  // the last look that found it down
    std::chrono::steady_clock::time_point askedAt;   // the last ask; epoch: none open
    std::function<void()> ask;
  };
  std::string m_name;
  mutable std::mutex m_mutex;
  std::vector<Target> m_targets;
};

}  // namespace RTC
