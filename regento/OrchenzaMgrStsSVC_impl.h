// Servants of the manager's two status mailboxes: the "Matrix Mode" and the last
// completion notice, written by the manager locally and read by the console.
//
// The console's calls run on the ORB's dispatch threads, the manager's on its execution
// thread. The mode is one aligned 32-bit word; the completion pair is kept under the
// servant's lock, so a get returns the code and detail of one posting.
#pragma once

#include <cstdint>
#include <mutex>

#include "Regento.hh"
#include "common/mailbox.h"

namespace fv {
namespace regento {

class OrchenzaMgrStsSVC_impl : public virtual POA_OrchenzaMgrStsServ::OrchenzaMgrSts {
 public:
  // Modes 0 to 7; 8 or more writes the error line, stores nothing and returns 1.
  CORBA::UShort usSetOrchenzaMgrSts(CORBA::ULong mode) override;
  void GetOrchenzaMgrSts(CORBA::ULong& mode) override;

  uint32_t mode() const { return m_mode.get(); }
  void reset() { m_mode.set(0); }

 private:
  fv::WordMailbox m_mode;
};

class OrchenzaMgrCompNoticeSVC_impl : public virtual POA_OrchenzaMgrStsServ::OrchenzaMgrCompNotice {
 public:
  // Stores every pair (the console may empty the mailbox with 4294967295, 4294967295).
  CORBA::UShort usSetOrchenzaMgrCompNotice(CORBA::ULong code, CORBA::ULong detail) override;
  void GetOrchenzaMgrCompNotice(CORBA::ULong& code, CORBA::ULong& detail) override;

  fv::NoticePair notice() const;
  // Code 4294967295 in one step with the detail kept.
  void reset();

 private:
  mutable std::mutex m_mutex;
  fv::NoticePair m_notice;
};

}  // namespace regento
}  // namespace fv
