// Servants of the crawler-select mailboxes: the select and slide requests and the notice.
//
// The set operations run on the ORB's dispatch threads; the component takes the
// requests, posts notices and resets all three from its execution thread. Each request
// mailbox is one 32-bit word, taken with one atomic exchange, so a set that lands while
// the component takes the previous value is kept for the next cycle; the notice pair
// keeps its two values under its own lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "Rovanta.hh"
#include "common/mailbox.h"

namespace fv {
namespace rovanta {

class CrawlerSelReqImageSelectSVC_impl
    : public virtual POA_CrawlerSelectReqServ::CrawlerSelReqImageSelect {
 public:
  // Stores any key but 0 (0); 0 writes the ParamErr line, keeps the stored key and
  // returns 1.
  CORBA::UShort usSetCrawlerSelReqImageSelect(CORBA::ULong Param1) override;
  void GetCrawlerSelReqImageSelect(CORBA::ULong& Param1) override;

  // The stored key, leaving 0 behind; 0 when there is none.
  uint32_t take() { return m_value.exchange(0, std::memory_order_acq_rel); }
  uint32_t value() const { return m_value.load(std::memory_order_acquire); }
  void reset() { m_value.store(0, std::memory_order_release); }

 private:
  alignas(4) std::atomic<uint32_t> m_value{0};
};

class CrawlerSelReqSlideSVC_impl : public virtual POA_CrawlerSelectReqServ::CrawlerSelReqSlide {
 public:
  // Stores 1 to 4 (0); anything else writes the ParamErr line, keeps the stored value
  // and returns 1.
  CORBA::UShort usSetCrawlerSelReqSlide(CORBA::ULong Param1) override;
  void GetCrawlerSelReqSlide(CORBA::ULong& Param1) override;

  // 1 or 2, leaving 0 behind; 0 when the mailbox holds anything else (3 and 4 stay).
  uint32_t take();
  uint32_t value() const { return m_value.load(std::memory_order_acquire); }
  void reset() { m_value.store(0, std::memory_order_release); }

 private:
  alignas(4) std::atomic<uint32_t> m_value{0};
};

class CrawlerSelNoticeSVC_impl : public virtual POA_CrawlerSelectStsServ::CrawlerSelNotice {
 public:
  // Accepts every pair (the client empties the mailbox with 4294967295, 4294967295).
  CORBA::UShort usSetCrawlerSelNotice(CORBA::ULong Param1, CORBA::ULong Param2) override;
  void GetCrawlerSelNotice(CORBA::ULong& Param1, CORBA::ULong& Param2) override;

  fv::NoticePair notice() const { return m_mailbox.get(); }
  void reset() { m_mailbox.set(fv::NoticePair()); }

 private:
  fv::NoticeMailbox m_mailbox;
};

}  // namespace rovanta
}  // namespace fv
