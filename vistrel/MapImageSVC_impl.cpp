/*
 * Carries the map-image requests and the notice between remote callers and the component. The four
 * request setters share one helper that stores an accepted value and returns 0, or logs a refused
 * one and returns 1. The getters only read, so looking at a request does not consume it. The
 * notice's pair goes through its own mailbox with no check.
 */
#include "vistrel/MapImageSVC_impl.h"

#include <ostream>

#include "common/log.h"

namespace fv {
namespace vistrel {

namespace {

// Every servant of this component writes its lines under the select servant's name.
CORBA::UShort setChecked(RequestWord& word, CORBA::ULong value, bool accepted,
                         const char* operation) {
  // A refused value leaves the word as it was, so an earlier request still waiting there is kept.
  if (!accepted) {
    fv::log() << "[error]MapImageReqSelectImageSVC_impl::" << operation << "():ParamErr = " << value
              << std::endl;
    return 1;
  }
  // Replaces whatever is waiting: of two requests set before a take, only the second is seen.
  word.set(value);
  return 0;
}

}  // namespace

// 0 is what a take leaves behind, so a stored 0 could not be told from no request.
CORBA::UShort MapImageReqSelectImageSVC_impl::usSetMapImageReqSelectImage(CORBA::ULong Param1) {
  return setChecked(m_word, Param1, Param1 != 0, "usSetMapImageReqSelectImage");
}

void MapImageReqSelectImageSVC_impl::GetMapImageReqSelectImage(CORBA::ULong& Param1) {
  Param1 = m_word.get();
}

CORBA::UShort MapImageReqScrollSVC_impl::usSetMapImageReqScroll(CORBA::ULong Param1) {
  return setChecked(m_word, Param1, Param1 <= 4, "usSetMapImageReqScroll");
}

void MapImageReqScrollSVC_impl::GetMapImageReqScroll(CORBA::ULong& Param1) {
  Param1 = m_word.get();
}

CORBA::UShort MapImageReqAdjZoomSVC_impl::usSetMapImageReqAdjZoom(CORBA::ULong Param1) {
  return setChecked(m_word, Param1, Param1 <= 2, "usSetMapImageReqAdjZoom");
}

void MapImageReqAdjZoomSVC_impl::GetMapImageReqAdjZoom(CORBA::ULong& Param1) {
  Param1 = m_word.get();
}

CORBA::UShort MapImageReqAdjMapChangeSVC_impl::usSetMapImageReqAdjMapChange(CORBA::ULong Param1) {
  return setChecked(m_word, Param1, Param1 <= 1, "usSetMapImageReqAdjMapChange");
}

void MapImageReqAdjMapChangeSVC_impl::GetMapImageReqAdjMapChange(CORBA::ULong& Param1) {
  Param1 = m_word.get();
}

CORBA::UShort MapImageNoticeSVC_impl::usSetMapImageNotice(CORBA::ULong Param1,
                                                          CORBA::ULong Param2) {
  m_mailbox.set(fv::NoticePair{Param1, Param2});
  return 0;
}

void MapImageNoticeSVC_impl::GetMapImageNotice(CORBA::ULong& Param1, CORBA::ULong& Param2) {
  // One copy supplies both halves, so they belong to the same notice.
  const fv::NoticePair n = m_mailbox.get();
  Param1 = n.first;
  Param2 = n.second;
}

}  // namespace vistrel
}  // namespace fv
