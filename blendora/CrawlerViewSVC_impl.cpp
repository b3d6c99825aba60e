/*
 * Peers leave requests and read notices here through remote calls, while the component's cycle
 * takes the requests and sets the notices. Each request servant holds a single value, so a newer
 * request replaces one not yet taken.
 */
#include "blendora/CrawlerViewSVC_impl.h"

#include <ostream>

#include "common/log.h"

namespace fv {
namespace blendora {

CORBA::UShort CrawlerViewReqSynthesisSVC_impl::usSetCrawlerViewReqSynthesis(CORBA::ULong Param1,
                                                                            CORBA::ULong Param2) {
  // Only Param1 is checked. A refused call leaves the pending request alone: after (1, 7), a call
  // with (3, 9) returns 1 and {1, 7} stays.
  if (Param1 != 1 && Param1 != 2) {
    log() << "[error]CrawlerViewReqSynthesisSVC_impl::usSetCrawlerViewReqSynthesis():ParamErr = "
          << Param1 << std::endl;
    return 1;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_request = SynthesisRequest{Param1, Param2};
  return 0;
}

void CrawlerViewReqSynthesisSVC_impl::GetCrawlerViewReqSynthesis(CORBA::ULong& Param1,
                                                                 CORBA::ULong& Param2) {
  // Copies the pair under one lock, so both values belong to the same request; reading does not
  // clear it.
  const SynthesisRequest r = request();
  Param1 = r.source;
  Param2 = r.key;
}

SynthesisRequest CrawlerViewReqSynthesisSVC_impl::request() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_request;
}

// Copy and clear share one lock, so a request arriving meanwhile is kept for the next take. Source
// 0 counts as nothing pending.
SynthesisRequest CrawlerViewReqSynthesisSVC_impl::take() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const SynthesisRequest r = m_request;
  if (r.source != 0) m_request = SynthesisRequest();
  return r;
}

void CrawlerViewReqSynthesisSVC_impl::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_request = SynthesisRequest();
}

CORBA::UShort CrawlerViewReqSlideSVC_impl::usSetCrawlerViewReqSlide(CORBA::ULong Param1) {
  if (Param1 != 1 && Param1 != 2) {
    log() << "[error]CrawlerViewReqSlideSVC_impl::usSetCrawlerViewReqSlide():ParamErr = " << Param1
          << std::endl;
    return 1;
  }
  // A single value needs no mutex; the atomic store replaces it whole.
  m_value.store(Param1, std::memory_order_release);
  return 0;
}

void CrawlerViewReqSlideSVC_impl::GetCrawlerViewReqSlide(CORBA::ULong& Param1) { Param1 = value(); }

CORBA::UShort CrawlerViewNoticeSVC_impl::usSetCrawlerViewNotice(CORBA::ULong Param1,
                                                                CORBA::ULong Param2) {
  m_mailbox.set(fv::NoticePair{Param1, Param2});
  return 0;
}

void CrawlerViewNoticeSVC_impl::GetCrawlerViewNotice(CORBA::ULong& Param1, CORBA::ULong& Param2) {
  const fv::NoticePair n = m_mailbox.get();
  Param1 = n.first;
  Param2 = n.second;
}

}  // namespace blendora
}  // namespace fv
