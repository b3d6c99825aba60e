// RTC::OutPort<T>: a data out-port.
//
// write() marshals the value into CDR bytes once and hands the same bytes to every
// joined remote in-port (configuration key connect.<instance>.<outport>), and copies it
// into every in-port wired with connectLocal. Each remote put is bounded by the ORB's
// call time-out.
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
    cdrMemoryStream out;
    try {
      value >>= out;
    } catch (const CORBA::SystemException&) {
      return false;
    }
    return sendCdr(out.bufPtr(), out.bufSize());
  }

  // In-process wiring: every write also copies the value into target.
  void connectLocal(InPort<T>& target) { m_local.push_back(&target); }

 private:
  T& m_value;
  std::vector<InPort<T>*> m_local;
};

}  // namespace RTC
