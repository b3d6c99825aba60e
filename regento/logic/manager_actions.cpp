// The nineteen actions of the manager, called through the table of handlers below by
// their number.
#include <ostream>
#include <sstream>

#include "common/log.h"
#include "regento/logic/manager_cycle.h"

namespace fv {
namespace regento {

namespace {

// The tail that requestLine() appends to a call's result: param(2) gives ", Param = 2".
template <class T>
std::string param(const T& value) {
  std::ostringstream s;
  s << ", Param = " << value;
  return s.str();
}

std::string params(uint32_t first, uint32_t second) {
  std::ostringstream s;
  s << ", Param1 = " << first << ", Param2 = " << second;
  return s.str();
}

// The failure of an action with no line of its own: the guard or the adapter has written
// the call's, and an event the action cannot take is answered by mode 7 alone.
fv::Status failed() { return fv::Status::Error(""); }

// Only the log line is built here; the request carries the key itself. Default stream formatting
// keeps six significant digits, so a coordinate of 35.681236 is written as 35.6812.
std::string tileParams(const TileKey& k) {
  std::ostringstream s;
  s << ", Param1 = " << k.operation << ", Param2 = " << k.robot_kind << ", Param3 = " << k.plan_no
    << ", Param4 = " << k.north << ", Param5 = " << k.west << ", Param6 = " << k.south
    << ", Param7 = " << k.east << ", Param8 = " << k.zoom_level;
  return s.str();
}

}  // namespace

// clang-format off
const ManagerCycle::Handler ManagerCycle::kHandlers[kActionCount] = {
  /* kActionShootingPlanListFirst  */ &ManagerCycle::askShootingPlanListFirst,
  /* kActionShootingPlanListSecond */ &ManagerCycle::askShootingPlanListSecond,
  /* kActionSynthesisPlanList      */ &ManagerCycle::askSynthesisPlanList,
  /* kActionStartUpEnd             */ &ManagerCycle::reportStartUpEnd,
  /* kActionRegistAddData          */ &ManagerCycle::sendRegistAddData,
  /* kActionRegistrationEnd        */ &ManagerCycle::reportRegistrationEnd,
  /* kActionMakeTile               */ &ManagerCycle::sendMakeTile,
  /* kActionTileGenerationEnd      */ &ManagerCycle::reportTileGenerationEnd,
  /* kActionDisplayUpdate          */ &ManagerCycle::sendDisplayUpdate,
  /* kActionDisplayUpdateEnd       */ &ManagerCycle::collectDisplayUpdateEnd,
  /* kActionAdjustmentEnd          */ &ManagerCycle::reportAdjustmentEnd,
  /* kActionDelPlanList            */ &ManagerCycle::sendDelPlanList,
  /* kActionDeletionEnd            */ &ManagerCycle::reportDeletionEnd,
  /* kActionArrow                  */ &ManagerCycle::carryOutArrow,
  /* kActionZoom                   */ &ManagerCycle::sendAdjZoom,
  /* kActionMapChange              */ &ManagerCycle::sendAdjMapChange,
  /* kActionRefuseStartUp          */ &ManagerCycle::refuseStartUp,
  /* kActionRefuseBusy             */ &ManagerCycle::refuseBusy,
  /* kActionRefuseError            */ &ManagerCycle::refuseError,
};
// clang-format on

fv::Status ManagerCycle::requestLine(const char* operation, uint16_t result,
                                     const std::string& values) {
  // Result 0 means accepted and is logged at once. Another result is returned as an error holding
  // the line, and the caller of the action logs it. With scroll, result 0 and direction 2 the line
  // reads "[debug]usSetMapImageReqScroll = 0, Param = 2".
  if (result != 0) {
    return fv::Status::Error(fv::lineText("[error]", operation, " = ", result, values));
  }
  fv::log() << "[debug]" << operation << " = " << result << values << std::endl;
  return fv::Status::Ok();
}

// Runs outside the table as well: activate() calls it directly with kNone, so it must not depend
// on the event.
fv::Status ManagerCycle::askShootingPlanListFirst(uint16_t) {
  // Starts at 1, a refusal, so a call that returns true without setting the result is not taken as
  // accepted.
  uint16_t result = 1;
  if (!m_ports.makeShootingPlanList(1, result)) return failed();
  const fv::Status sent = requestLine("usSetAddDBReqMakeShootingPlanList", result, param(1));
  if (!sent) return sent;
  // Noted only after the store accepted the request; a refused or unsent one leaves no answer to
  // expect. The start-up requests start no wait, so no limit in checkWait() applies to them.
  storeRequestSent(kStoreShootingPlanList);
  return fv::Status::Ok();
}

// The second start-up request goes to the same store as the first, with kind 2 instead of 1.
fv::Status ManagerCycle::askShootingPlanListSecond(uint16_t) {
  uint16_t result = 1;
  if (!m_ports.makeShootingPlanList(2, result)) return failed();
  const fv::Status sent = requestLine("usSetAddDBReqMakeShootingPlanList", result, param(2));
  if (!sent) return sent;
  storeRequestSent(kStoreShootingPlanList);
  return fv::Status::Ok();
}

// This request goes to the map data store, so it is noted under a different store kind from the
// two shooting list requests.
fv::Status ManagerCycle::askSynthesisPlanList(uint16_t) {
  uint16_t result = 1;
  if (!m_ports.makeSynthesisPlanList(1, result)) return failed();
  const fv::Status sent = requestLine("usSetMapDBReqMakeSynthesisPlanList", result, param(1));
  if (!sent) return sent;
  storeRequestSent(kStoreSynthesisPlanList);
  return fv::Status::Ok();
}

// Start-up ends well only with the synthesis list, but fails with either list. Another event
// returns a failure, which makes handleEvent() set mode 7.
fv::Status ManagerCycle::reportStartUpEnd(uint16_t event) {
  if (event == kEventSynthesisPlanListMade) {
    postCompletion(CompletionCode::kStartUpDone);
  } else if (event == kEventShootingPlanListFailed || event == kEventSynthesisPlanListFailed) {
    postCompletion(CompletionCode::kStartUpFailed);
  } else {
    return failed();
  }
  return fv::Status::Ok();
}

fv::Status ManagerCycle::sendRegistAddData(uint16_t) {
  uint16_t result = 1;
  // Set before the call, so that requestNotSent() can name the request whether the call itself
  // fails or the store refuses it.
  m_requestTried = "usSetAddDBReqRegistAddData";
  if (!m_ports.registAddData(m_lastRegistText, result)) return failed();
  const fv::Status sent =
      requestLine("usSetAddDBReqRegistAddData", result, param(m_lastRegistText));
  if (!sent) return sent;
  storeRequestSent(kStoreRegistration);
  // The wait starts last, once the request is accepted. On the earlier returns requestNotSent()
  // reports the failure at once, and no limit has to run out first.
  startWait(kWaitRegistration);
  return fv::Status::Ok();
}

// Only the completion is posted here; handleEvent() has already applied the mode change of the
// table's cell.
fv::Status ManagerCycle::reportRegistrationEnd(uint16_t event) {
  if (event == kEventRegistered) {
    postCompletion(CompletionCode::kRegisterDone);
  } else if (event == kEventRegisterFailed) {
    postCompletion(CompletionCode::kRegisterFailed);
  } else {
    return failed();
  }
  return fv::Status::Ok();
}

fv::Status ManagerCycle::sendMakeTile(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetTileGenerateReqMakeTile";
  if (!m_ports.makeTile(m_tileRequest, result)) return failed();
  const fv::Status sent =
      requestLine("usSetTileGenerateReqMakeTile", result, tileParams(m_tileRequest));
  if (!sent) return sent;
  // Kept apart from m_tileRequest, which a newer console key can overwrite while this request is
  // still out. checkWait() uses the sent values to tell which request got no answer.
  m_tileSent = m_tileRequest;
  startWait(kWaitTileGeneration);
  return fv::Status::Ok();
}

fv::Status ManagerCycle::reportTileGenerationEnd(uint16_t event) {
  // By the request kind the notice answers: 1 tile set, 2 preview, 3 close.
  static const CompletionCode kDone[] = {CompletionCode::kTilesMade, CompletionCode::kPreviewShown,
                                         CompletionCode::kPreviewClosed};
  static const CompletionCode kFailed[] = {CompletionCode::kTilesFailed,
                                           CompletionCode::kPreviewShowFailed,
                                           CompletionCode::kPreviewCloseFailed};
  // Guards the array index below. After reset() the detail is 4294967295, so an end event without
  // a proper detail fails here. Detail 2 with kEventTilesFailed gives kFailed[1], the preview show
  // failure.
  if (m_lastTileDetail < 1 || m_lastTileDetail > 3) return failed();
  if (event == kEventTilesDone) {
    postCompletion(kDone[m_lastTileDetail - 1]);
  } else if (event == kEventTilesFailed) {
    postCompletion(kFailed[m_lastTileDetail - 1]);
  } else {
    return failed();
  }
  return fv::Status::Ok();
}

// Sends one or both parts of an update, the map selection first. If the map part is accepted and
// the crawler part is not, the whole update fails, and requestNotSent() clears both marks.
fv::Status ManagerCycle::sendDisplayUpdate(uint16_t) {
  if (!m_mapSelectPending && !m_crawlerSynthesisPending) return failed();
  uint16_t result = 1;
  if (m_mapSelectPending) {
    m_requestTried = "usSetMapImageReqSelectImage";
    if (!m_ports.selectImage(m_displayValues.map_no, result)) return failed();
    const fv::Status sent =
        requestLine("usSetMapImageReqSelectImage", result, param(m_displayValues.map_no));
    if (!sent) return sent;
  }
  if (m_crawlerSynthesisPending) {
    // A crawler view that cannot be asked for fails the update, as the map side does:
    // no notice would end the wait.
    m_requestTried = "usSetCrawlerViewReqSynthesis";
    if (!m_ports.crawlerSynthesis(m_displayValues.view_source, m_displayValues.view_key, result)) {
      return failed();
    }
    const fv::Status sent =
        requestLine("usSetCrawlerViewReqSynthesis", result,
                    params(m_displayValues.view_source, m_displayValues.view_key));
    if (!sent) return sent;
    // Changed only once the view request is accepted, so a failed request leaves the earlier
    // selection in place.
    m_uwSubViewSelect = m_displayValues.view_source;
  }
  // One limit covers both parts; it is not started again when the first of two notices arrives.
  startWait(kWaitDisplayUpdate);
  return fv::Status::Ok();
}

// Joins up to two notices into one completion. With map 5 and view source 1 both marks are set:
// the map notice clears its mark and returns, then the view notice clears the other and posts
// kDisplayUpdated. The order of the two does not matter, and a failure of either part ends the
// update at once.
fv::Status ManagerCycle::collectDisplayUpdateEnd(uint16_t event) {
  // Points to the mark of the part this notice answers, so the steps after the switch serve both
  // parts.
  bool* mark = nullptr;
  bool succeeded = false;
  switch (event) {
    case kEventMapSelected:
      mark = &m_mapSelectPending;
      succeeded = true;
      break;
    case kEventMapSelectFailed:
      mark = &m_mapSelectPending;
      break;
    case kEventCrawlerViewMade:
      mark = &m_crawlerSynthesisPending;
      succeeded = true;
      break;
    case kEventCrawlerViewFailed:
      mark = &m_crawlerSynthesisPending;
      break;
    default:
      return failed();
  }
  if (!*mark) {
    // A stray or late notice of the part this update did not ask for (a view left over
    // from an earlier request, say) answers nothing here: the part that was asked for
    // is still on its way, so the update goes on waiting for it.
    if (!m_mapSelectPending && !m_crawlerSynthesisPending) return failed();
    const bool map_notice = mark == &m_mapSelectPending;
    fv::log() << "[warning]" << (map_notice ? "GetMapImageNotice" : "GetCrawlerViewNotice")
              << "():no " << (map_notice ? "map selection" : "crawler view")
              << " was asked for; still waiting for the "
              << (map_notice ? "crawler view" : "map selection") << std::endl;
    return fv::Status::Ok();
  }
  *mark = false;
  // One part is done and the other is still out: no completion yet, and the mode stays as it is.
  if (succeeded && (m_mapSelectPending || m_crawlerSynthesisPending)) return fv::Status::Ok();
  postCompletion(succeeded ? CompletionCode::kDisplayUpdated
                           : CompletionCode::kDisplayUpdateFailed);
  // The mode is set here because the table sees only the event and the mode, and cannot tell
  // whether another part is still awaited.
  changeMode(succeeded ? kModeReady : kModeError);
  return fv::Status::Ok();
}

// Map image notices do not say which adjustment they answer, so m_pendingAdjustment decides the
// code. Slides are answered by the crawler view and have their own mark.
fv::Status ManagerCycle::reportAdjustmentEnd(uint16_t event) {
  if (event == kEventMapAdjusted || event == kEventMapAdjustFailed) {
    // By the adjustment: scroll, zoom, map change.
    static const CompletionCode kDone[] = {CompletionCode::kScrolled, CompletionCode::kZoomed,
                                           CompletionCode::kMapKindChanged};
    static const CompletionCode kFailed[] = {CompletionCode::kScrollFailed,
                                             CompletionCode::kZoomFailed,
                                             CompletionCode::kMapKindChangeFailed};
    // Guards both arrays and also refuses a notice when nothing is pending. This relies on kNone
    // being greater than kAdjustMapChange, and on the adjustments being numbered from 0 in the
    // order of the arrays.
    if (m_pendingAdjustment > kAdjustMapChange) return failed();
    const CompletionCode code =
        event == kEventMapAdjustFailed ? kFailed[m_pendingAdjustment] : kDone[m_pendingAdjustment];
    // Cleared only after the code has been picked, as it is the index. A second notice for the
    // same adjustment then finds nothing pending and fails.
    m_pendingAdjustment = kNone;
    postCompletion(code);
    return fv::Status::Ok();
  }
  if (event == kEventSlideDone || event == kEventSlideFailed) {
    // A slide notice without a slide under way is a failure, which handleEvent() turns into mode
    // 7.
    if (!m_slidePending) return failed();
    m_slidePending = false;
    postCompletion(event == kEventSlideDone ? CompletionCode::kSlideDone
                                            : CompletionCode::kSlideFailed);
    return fv::Status::Ok();
  }
  return failed();
}

// Works from the number that checkPlanListDelKey() saved before it cleared the key. That check
// lets no 0 through.
fv::Status ManagerCycle::sendDelPlanList(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetMapDBReqDelSynthesisPlanList";
  if (!m_ports.delSynthesisPlanList(m_planListNo, result)) return failed();
  const fv::Status sent =
      requestLine("usSetMapDBReqDelSynthesisPlanList", result, param(m_planListNo));
  if (!sent) return sent;
  // A deletion is noted with the store and also has a wait; when the limit passes, checkWait()
  // uses this store kind to mark the answer as late.
  storeRequestSent(kStorePlanListDeletion);
  startWait(kWaitPlanListDelete);
  return fv::Status::Ok();
}

// Unlike the other end reports, this one passes on the detail kept in m_lastMapDBDetail, for
// success and failure alike.
fv::Status ManagerCycle::reportDeletionEnd(uint16_t event) {
  if (event == kEventPlanListDeleted) {
    postCompletion(CompletionCode::kPlanListDeleted, m_lastMapDBDetail);
  } else if (event == kEventPlanListDeleteFailed) {
    postCompletion(CompletionCode::kPlanListDeleteFailed, m_lastMapDBDetail);
  } else {
    return failed();
  }
  return fv::Status::Ok();
}

// Adapts the step below to the signature of the handler table; the event adds nothing, since the
// key check has saved the arrow in m_arrow.
fv::Status ManagerCycle::carryOutArrow(uint16_t) { return uhwProcReqArrow(); }

// The first value picks the target: 1 slides the crawler view, 0 scrolls the map. A scroll takes
// directions 1 to 4, a slide only 1 and 2.
fv::Status ManagerCycle::uhwProcReqArrow() {
  const uint32_t direction = m_arrow.second;
  uint16_t result = 1;
  if (m_arrow.first == 1) {
    // The key check allows directions up to 4 for both targets, so the narrower range of a slide
    // is tested here. The pair (0, 3) scrolls, while (1, 3) passes the check and fails here;
    // requestNotSent() then posts kSlideFailed.
    if (direction != 1 && direction != 2) {
      // Nothing is tried, so no request line follows this one.
      return fv::Status::Error(
          fv::lineText("[error]uhwProcReqArrow():m_uwSubViewSelect = ", m_uwSubViewSelect));
    }
    m_requestTried = "usSetCrawlerViewReqSlide";
    // As for the display update: a slide that cannot be asked for fails at once.
    if (!m_ports.crawlerSlide(direction, result)) return failed();
    const fv::Status sent = requestLine("usSetCrawlerViewReqSlide", result, param(direction));
    if (!sent) return sent;
    // Marked only after acceptance, so a refused slide leaves no mark to undo. The same holds for
    // m_pendingAdjustment in the scroll, zoom and map change.
    m_slidePending = true;
    startWait(kWaitSlide);
    return fv::Status::Ok();
  }
  m_requestTried = "usSetMapImageReqScroll";
  if (!m_ports.scroll(direction, result)) return failed();
  const fv::Status sent = requestLine("usSetMapImageReqScroll", result, param(direction));
  if (!sent) return sent;
  m_pendingAdjustment = kAdjustScroll;
  startWait(kWaitScroll);
  return fv::Status::Ok();
}

// The direction is 1 or 2 here, because blGuiReqZoomKeyCheck() drops 0 and refuses higher values.
fv::Status ManagerCycle::sendAdjZoom(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetMapImageReqAdjZoom";
  if (!m_ports.adjZoom(m_zoomDirection, result)) return failed();
  const fv::Status sent = requestLine("usSetMapImageReqAdjZoom", result, param(m_zoomDirection));
  if (!sent) return sent;
  m_pendingAdjustment = kAdjustZoom;
  startWait(kWaitZoom);
  return fv::Status::Ok();
}

// Sends the kind that blGuiReqMapChangeKeyCheck() remembered; that member serves both as the
// request's value and as the test for a repeat.
fv::Status ManagerCycle::sendAdjMapChange(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetMapImageReqAdjMapChange";
  if (!m_ports.adjMapChange(m_lastMapKind, result)) return failed();
  const fv::Status sent = requestLine("usSetMapImageReqAdjMapChange", result, param(m_lastMapKind));
  if (!sent) return sent;
  m_pendingAdjustment = kAdjustMapChange;
  startWait(kWaitMapChange);
  return fv::Status::Ok();
}

// Like the two refusals below, it returns Ok: the refusal is the proper answer. An error status
// would make handleEvent() set mode 7 and so disturb the work in progress.
fv::Status ManagerCycle::refuseStartUp(uint16_t) {
  postCompletion(CompletionCode::kRefusedStartingUp);
  fv::log() << "[ERROR MESSEGE]This request can not be accepted because it is in the start process"
            << std::endl;
  return fv::Status::Ok();
}

fv::Status ManagerCycle::refuseBusy(uint16_t) {
  postCompletion(CompletionCode::kRefusedBusy);
  fv::log() << "[ERROR MESSEGE]This request can not be accepted because it is in the process"
            << std::endl;
  return fv::Status::Ok();
}

// The recovery delay goes on running while requests are refused here, since handleEvent() restarts
// it only for events numbered below kEventDBRegistKey.
fv::Status ManagerCycle::refuseError(uint16_t) {
  postCompletion(CompletionCode::kRefusedErrorMode);
  fv::log() << "[ERROR MESSEGE]This request can not be accepted because of an error accurred"
            << std::endl;
  return fv::Status::Ok();
}

}  // namespace regento
}  // namespace fv
