// Servants of the crawler-view mailboxes: the synthesis and slide requests and the
// notice.
//
// The set operations run on the ORB's dispatch threads; the component takes the
// requests, posts notices and resets all three from its execution thread. The slide
// mailbox is one 32-bit word; the two pairs keep their values under a lock of their own,
// so a get never mixes two sets and a take never loses a request written meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Blendora.hh"
#include "blendora/logic/crawler_view_ports.h"
#include "common/mailbox.h"

namespace fv {
namespace blendora {

class CrawlerViewReqSynthesisSVC_impl
    : public virtual POA_CrawlerViewReqServ::CrawlerViewReqSynthesis {
 public:
  CrawlerViewReqSynthesisSVC_impl() = default;

  // Stores the pair when Param1 is 1 or 2 (0); else writes the ParamErr line, keeps the
  // stored pair and returns 1.
  CORBA::UShort usSetCrawlerViewReqSynthesis(CORBA::ULong Param1, CORBA::ULong Param2) override;
  void GetCrawlerViewReqSynthesis(CORBA::ULong& Param1, CORBA::ULong& Param2) override;

  SynthesisRequest request() const;
  // The stored pair, emptied to 0, 0 when it holds a request; an empty one stays.
  SynthesisRequest take();
  void reset();

 private:
  mutable std::mutex m_mutex;
  SynthesisRequest m_request;
};

class CrawlerViewReqSlideSVC_impl : public virtual POA_CrawlerViewReqServ::CrawlerViewReqSlide {
 public:
  CrawlerViewReqSlideSVC_impl() = default;

  // Stores Param1 when it is 1 or 2 (0); else writes the ParamErr line and returns 1.
  CORBA::UShort usSetCrawlerViewReqSlide(CORBA::ULong Param1) override;
  void GetCrawlerViewReqSlide(CORBA::ULong& Param1) override;

  uint32_t value() const { return m_value.load(std::memory_order_acquire); }
  // The stored value, emptied to 0.
  uint32_t take() { return m_value.exchange(0, std::memory_order_acq_rel); }
  void reset() { m_value.store(0, std::memory_order_release); }

 private:
  alignas(4) std::atomic<uint32_t> m_value{0};
};

class CrawlerViewNoticeSVC_impl : public virtual POA_CrawlerViewStsServ::CrawlerViewNotice {
 public:
  CrawlerViewNoticeSVC_impl() = default;

  // Accepts every pair (the client empties the mailbox with 4294967295, 4294967295).
  CORBA::UShort usSetCrawlerViewNotice(CORBA::ULong Param1, CORBA::ULong Param2) override;
  void GetCrawlerViewNotice(CORBA::ULong& Param1, CORBA::ULong& Param2) override;

  fv::NoticePair notice() const { return m_mailbox.get(); }
  void reset() { m_mailbox.set(fv::NoticePair()); }

 private:
  fv::NoticeMailbox m_mailbox;
};

}  // namespace blendora
}  // namespace fv
