// Servants of the map-image mailboxes: the four one-value requests (select, scroll,
// zoom, map change) and the notice.
//
// The set operations run on the ORB's dispatch threads; the component takes requests,
// posts notices and resets from its execution thread. A request mailbox is one
// aligned 32-bit word; a take swaps 0 in for the value in one step, so a request
// written between reading and clearing is never lost. The notice's pair is kept under
// its own lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "Vistrel.hh"
#include "common/mailbox.h"

namespace fv {
namespace vistrel {

// One request mailbox's value.
class RequestWord {
 public:
  uint32_t get() const { return m_value.load(std::memory_order_acquire); }
  void set(uint32_t value) { m_value.store(value, std::memory_order_release); }
  uint32_t take() { return m_value.exchange(0, std::memory_order_acq_rel); }

 private:
  alignas(4) std::atomic<uint32_t> m_value{0};
};

class MapImageReqSelectImageSVC_impl : public virtual POA_VistrelReqServ::MapImageReqSelectImage {
 public:
  // Any value but 0; else the ParamErr line and 1.
  CORBA::UShort usSetMapImageReqSelectImage(CORBA::ULong Param1) override;
  void GetMapImageReqSelectImage(CORBA::ULong& Param1) override;

  uint32_t take() { return m_word.take(); }
  void reset() { m_word.set(0); }

 private:
  RequestWord m_word;
};

class MapImageReqScrollSVC_impl : public virtual POA_VistrelReqServ::MapImageReqScroll {
 public:
  // 0 to 4.
  CORBA::UShort usSetMapImageReqScroll(CORBA::ULong Param1) override;
  void GetMapImageReqScroll(CORBA::ULong& Param1) override;

  uint32_t take() { return m_word.take(); }
  void reset() { m_word.set(0); }

 private:
  RequestWord m_word;
};

class MapImageReqAdjZoomSVC_impl : public virtual POA_VistrelReqServ::MapImageReqAdjZoom {
 public:
  // 0 to 2.
  CORBA::UShort usSetMapImageReqAdjZoom(CORBA::ULong Param1) override;
  void GetMapImageReqAdjZoom(CORBA::ULong& Param1) override;

  uint32_t take() { return m_word.take(); }
  void reset() { m_word.set(0); }

 private:
  RequestWord m_word;
};

// A level, not an event: the component only reads it.
class MapImageReqAdjMapChangeSVC_impl : public virtual POA_VistrelReqServ::MapImageReqAdjMapChange {
 public:
  // 0 or 1.
  CORBA::UShort usSetMapImageReqAdjMapChange(CORBA::ULong Param1) override;
  void GetMapImageReqAdjMapChange(CORBA::ULong& Param1) override;

  uint32_t value() const { return m_word.get(); }
  void reset() { m_word.set(0); }

 private:
  RequestWord m_word;
};

class MapImageNoticeSVC_impl : public virtual POA_MapImageStsServ::MapImageNotice {
 public:
  // Accepts every pair (the client empties the mailbox with 4294967295, 4294967295).
  CORBA::UShort usSetMapImageNotice(CORBA::ULong Param1, CORBA::ULong Param2) override;
  void GetMapImageNotice(CORBA::ULong& Param1, CORBA::ULong& Param2) override;

  fv::NoticePair notice() const { return m_mailbox.get(); }
  void reset() { m_mailbox.set(fv::NoticePair()); }

 private:
  fv::NoticeMailbox m_mailbox;
};

}  // namespace vistrel
}  // namespace fv
