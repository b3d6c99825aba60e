// RTC::OutPort<T>: a data out-port.
//
// write() sends the value to every joined remote in-port (configuration key
// connect.<instance>.<outport>), and copies it into every in-port wired with
// connectLocal. Each remote put carries the value's CDR bytes marshalled straight into
// the request (rtm/CdrRelay.h): an image's pixels go from the value's memory to the
// connection, with no marshalling buffer between. Each remote put is bounded by the
// ORB's call time-out.
//
// Thread-safety: write() and connectLocal() belong to one thread (the component's).
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/cdrStream.h>
#include <rtm/InPort.h>
#include <rtm/PortBase.h>

#include <vector>

namespace RTC {

template <class T>
class OutPort : public OutPortBase {
 public:
  OutPort(const char* name, T& value) : OutPortBase(name), m_value(value) {}

  // Sends the bound value to every joined in-port; true if every delivery succeeded
  // (a configured in-port that is not joined yet counts as a failed delivery).
  bool write() { return write(m_value); }
  bool write(T& value) {
    for (InPort<T>* target : m_local) target->deliver(value);
    if (!hasRemoteTargets()) return true;
    return sendValue(Marshalled(value));
  }

  // In-process wiring: every write also copies the value into target.
  void connectLocal(InPort<T>& target) { m_local.push_back(&target); }

 private:
  struct Marshalled : rtm::CdrSource {
    explicit Marshalled(const T& v) : value(v) {}
    void marshal(cdrStream& out) const override { value >>= out; }
    const T& value;
  };

  T& m_value;
  std::vector<InPort<T>*> m_local;
};

}  // namespace RTC
