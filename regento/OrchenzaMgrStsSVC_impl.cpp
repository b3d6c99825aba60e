/*
 * Keeps the manager's mode and its last completion notice for the console: each setter stores what
 * the matching getter later hands out. The mode passes a range check first, while a notice pair is
 * stored unchecked under a mutex.
 */
#include "regento/OrchenzaMgrStsSVC_impl.h"

#include <ostream>

#include "common/log.h"

namespace fv {
namespace regento {

CORBA::UShort OrchenzaMgrStsSVC_impl::usSetOrchenzaMgrSts(CORBA::ULong mode) {
  if (mode >= 8) {
    fv::log() << "[error]usSetOrchenzaMgrSts():input parameter error = " << mode << std::endl;
    return 1;
  }
  m_mode.set(mode);
  return 0;
}

void OrchenzaMgrStsSVC_impl::GetOrchenzaMgrSts(CORBA::ULong& mode) { mode = m_mode.get(); }

CORBA::UShort OrchenzaMgrCompNoticeSVC_impl::usSetOrchenzaMgrCompNotice(CORBA::ULong code,
                                                                        CORBA::ULong detail) {
  {
    // The lock ends with this block, so mailboxSet() runs with the mutex free and a reader that
    // looks at once can take it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notice = fv::NoticePair{code, detail};
  }
  // The console, which polls this mailbox, looks at once.
  fv::mailboxSet();
  return 0;
}

void OrchenzaMgrCompNoticeSVC_impl::GetOrchenzaMgrCompNotice(CORBA::ULong& code,
                                                             CORBA::ULong& detail) {
  const fv::NoticePair n = notice();
  code = n.first;
  detail = n.second;
}

fv::NoticePair OrchenzaMgrCompNoticeSVC_impl::notice() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_notice;
}

void OrchenzaMgrCompNoticeSVC_impl::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_notice.first = fv::kNoticeEmpty;
}

}  // namespace regento
}  // namespace fv
