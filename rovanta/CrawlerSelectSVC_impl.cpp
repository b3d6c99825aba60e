/*
 * Implements the operations that clients call on the three crawler-select mailboxes. The two
 * request sets check their value and store it only if it passes, while the notice set stores what
 * it is given. A get copies the current value out and consumes nothing; a request is emptied by
 * take or reset.
 */
#include "rovanta/CrawlerSelectSVC_impl.h"

#include <ostream>

#include "common/log.h"

namespace fv {
namespace rovanta {

CORBA::UShort CrawlerSelReqImageSelectSVC_impl::usSetCrawlerSelReqImageSelect(CORBA::ULong Param1) {
  if (Param1 == 0) {
    fv::log() << "[error]CrawlerSelReqImageSelectSVC_impl::usSetCrawlerSelReqImageSelect():"
                 "ParamErr = "
              << Param1 << std::endl;
    return 1;
  }
  m_value.store(Param1, std::memory_order_release);
  return 0;
}

void CrawlerSelReqImageSelectSVC_impl::GetCrawlerSelReqImageSelect(CORBA::ULong& Param1) {
  Param1 = value();
}

CORBA::UShort CrawlerSelReqSlideSVC_impl::usSetCrawlerSelReqSlide(CORBA::ULong Param1) {
  if (Param1 < 1 || Param1 > 4) {
    fv::log() << "[error]CrawlerSelReqSlideSVC_impl::usSetCrawlerSelReqSlide():ParamErr = "
              << Param1 << std::endl;
    return 1;
  }
  m_value.store(Param1, std::memory_order_release);
  return 0;
}

void CrawlerSelReqSlideSVC_impl::GetCrawlerSelReqSlide(CORBA::ULong& Param1) { Param1 = value(); }

uint32_t CrawlerSelReqSlideSVC_impl::take() {
  uint32_t v = m_value.load(std::memory_order_acquire);
  // A failed exchange reloads v: a new set is looked at again, never overwritten.
  while (v == 1 || v == 2) {
    // The weak exchange can fail without a new set; v then still holds 1 or 2 and the loop tries
    // again. If a 4 replaced the 2 meanwhile, the loop ends and the 4 stays.
    if (m_value.compare_exchange_weak(v, 0, std::memory_order_acq_rel)) return v;
  }
  return 0;
}

CORBA::UShort CrawlerSelNoticeSVC_impl::usSetCrawlerSelNotice(CORBA::ULong Param1,
                                                              CORBA::ULong Param2) {
  m_mailbox.set(fv::NoticePair{Param1, Param2});
  return 0;
}

void CrawlerSelNoticeSVC_impl::GetCrawlerSelNotice(CORBA::ULong& Param1, CORBA::ULong& Param2) {
  // One get reads both values, so they come from the same set.
  const fv::NoticePair n = m_mailbox.get();
  Param1 = n.first;
  Param2 = n.second;
}

}  // namespace rovanta
}  // namespace fv
