// RTC::OutPort<T>: a data out-port.
//
// write() marshals the value into CDR bytes once and hands the same bytes to every
// joined remote in-port (configuration key connect.<instance>.<outport>), and copies it
// into every in-port wired with connectLocal. Each remote put is bounded by the ORB's
// call time-out. The marshalling buffer is the port's and kept across writes: a stream of
// images of one size marshals into memory that is already mapped.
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
    m_out.rewindPtrs();
    try {
      value >>= m_out;
    } catch (const CORBA::SystemException&) {
      return false;
    }
    return sendCdr(m_out.bufPtr(), m_out.bufSize());
  }

  // In-process wiring: every write also copies the value into target.
  void connectLocal(InPort<T>& target) { m_local.push_back(&target); }

 private:
  T& m_value;
  std::vector<InPort<T>*> m_local;
  cdrMemoryStream m_out;
};

}  // namespace RTC
