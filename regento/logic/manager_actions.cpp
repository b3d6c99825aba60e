// The nineteen actions of the manager, called through the table of handlers below by
// their number.
#include <ostream>
#include <sstream>

#include "common/log.h"
#include "regento/logic/manager_cycle.h"

namespace fv {
namespace regento {

namespace {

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

bool ManagerCycle::requestLine(const char* operation, uint16_t result, const std::string& values) {
  fv::log() << (result == 0 ? "[debug]" : "[error]") << operation << " = " << result << values
            << std::endl;
  return result == 0;
}

bool ManagerCycle::askShootingPlanListFirst(uint16_t) {
  uint16_t result = 1;
  if (!m_ports.makeShootingPlanList(1, result)) return false;
  if (!requestLine("usSetAddDBReqMakeShootingPlanList", result, param(1))) return false;
  storeRequestSent(kStoreShootingPlanList);
  return true;
}

bool ManagerCycle::askShootingPlanListSecond(uint16_t) {
  uint16_t result = 1;
  if (!m_ports.makeShootingPlanList(2, result)) return false;
  if (!requestLine("usSetAddDBReqMakeShootingPlanList", result, param(2))) return false;
  storeRequestSent(kStoreShootingPlanList);
  return true;
}

bool ManagerCycle::askSynthesisPlanList(uint16_t) {
  uint16_t result = 1;
  if (!m_ports.makeSynthesisPlanList(1, result)) return false;
  if (!requestLine("usSetMapDBReqMakeSynthesisPlanList", result, param(1))) return false;
  storeRequestSent(kStoreSynthesisPlanList);
  return true;
}

bool ManagerCycle::reportStartUpEnd(uint16_t event) {
  if (event == kEventSynthesisPlanListMade) {
    postCompletion(CompletionCode::kStartUpDone);
  } else if (event == kEventShootingPlanListFailed || event == kEventSynthesisPlanListFailed) {
    postCompletion(CompletionCode::kStartUpFailed);
  } else {
    return false;
  }
  return true;
}

bool ManagerCycle::sendRegistAddData(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetAddDBReqRegistAddData";
  if (!m_ports.registAddData(m_lastRegistText, result)) return false;
  if (!requestLine("usSetAddDBReqRegistAddData", result, param(m_lastRegistText))) return false;
  storeRequestSent(kStoreRegistration);
  startWait(kWaitRegistration);
  return true;
}

bool ManagerCycle::reportRegistrationEnd(uint16_t event) {
  if (event == kEventRegistered) {
    postCompletion(CompletionCode::kRegisterDone);
  } else if (event == kEventRegisterFailed) {
    postCompletion(CompletionCode::kRegisterFailed);
  } else {
    return false;
  }
  return true;
}

bool ManagerCycle::sendMakeTile(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetTileGenerateReqMakeTile";
  if (!m_ports.makeTile(m_tileRequest, result)) return false;
  if (!requestLine("usSetTileGenerateReqMakeTile", result, tileParams(m_tileRequest))) return false;
  m_tileSent = m_tileRequest;
  startWait(kWaitTileGeneration);
  return true;
}

bool ManagerCycle::reportTileGenerationEnd(uint16_t event) {
  // By the request kind the notice answers: 1 tile set, 2 preview, 3 close.
  static const CompletionCode kDone[] = {CompletionCode::kTilesMade, CompletionCode::kPreviewShown,
                                         CompletionCode::kPreviewClosed};
  static const CompletionCode kFailed[] = {CompletionCode::kTilesFailed,
                                           CompletionCode::kPreviewShowFailed,
                                           CompletionCode::kPreviewCloseFailed};
  if (m_lastTileDetail < 1 || m_lastTileDetail > 3) return false;
  if (event == kEventTilesDone) {
    postCompletion(kDone[m_lastTileDetail - 1]);
  } else if (event == kEventTilesFailed) {
    postCompletion(kFailed[m_lastTileDetail - 1]);
  } else {
    return false;
  }
  return true;
}

bool ManagerCycle::sendDisplayUpdate(uint16_t) {
  if (!m_mapSelectPending && !m_crawlerSynthesisPending) return false;
  uint16_t result = 1;
  if (m_mapSelectPending) {
    m_requestTried = "usSetMapImageReqSelectImage";
    if (!m_ports.selectImage(m_displayValues.map_no, result)) return false;
    if (!requestLine("usSetMapImageReqSelectImage", result, param(m_displayValues.map_no))) {
      return false;
    }
  }
  if (m_crawlerSynthesisPending) {
    // A crawler view that cannot be asked for fails the update, as the map side does:
    // no notice would end the wait.
    m_requestTried = "usSetCrawlerViewReqSynthesis";
    if (!m_ports.crawlerSynthesis(m_displayValues.view_source, m_displayValues.view_key, result)) {
      return false;
    }
    if (!requestLine("usSetCrawlerViewReqSynthesis", result,
                     params(m_displayValues.view_source, m_displayValues.view_key))) {
      return false;
    }
    m_uwSubViewSelect = m_displayValues.view_source;
  }
  startWait(kWaitDisplayUpdate);
  return true;
}

bool ManagerCycle::collectDisplayUpdateEnd(uint16_t event) {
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
      return false;
  }
  if (!*mark) {
    // A stray or late notice of the part this update did not ask for (a view left over
    // from an earlier request, say) answers nothing here: the part that was asked for
    // is still on its way, so the update goes on waiting for it.
    if (!m_mapSelectPending && !m_crawlerSynthesisPending) return false;
    const bool map_notice = mark == &m_mapSelectPending;
    fv::log() << "[warning]" << (map_notice ? "GetMapImageNotice" : "GetCrawlerViewNotice")
              << "():no " << (map_notice ? "map selection" : "crawler view")
              << " was asked for; still waiting for the "
              << (map_notice ? "crawler view" : "map selection") << std::endl;
    return true;
  }
  *mark = false;
  if (succeeded && (m_mapSelectPending || m_crawlerSynthesisPending)) return true;
  postCompletion(succeeded ? CompletionCode::kDisplayUpdated
                           : CompletionCode::kDisplayUpdateFailed);
  changeMode(succeeded ? kModeReady : kModeError);
  return true;
}

bool ManagerCycle::reportAdjustmentEnd(uint16_t event) {
  if (event == kEventMapAdjusted || event == kEventMapAdjustFailed) {
    // By the adjustment: scroll, zoom, map change.
    static const CompletionCode kDone[] = {CompletionCode::kScrolled, CompletionCode::kZoomed,
                                           CompletionCode::kMapKindChanged};
    static const CompletionCode kFailed[] = {CompletionCode::kScrollFailed,
                                             CompletionCode::kZoomFailed,
                                             CompletionCode::kMapKindChangeFailed};
    if (m_pendingAdjustment > kAdjustMapChange) return false;
    const CompletionCode code =
        event == kEventMapAdjustFailed ? kFailed[m_pendingAdjustment] : kDone[m_pendingAdjustment];
    m_pendingAdjustment = kNone;
    postCompletion(code);
    return true;
  }
  if (event == kEventSlideDone || event == kEventSlideFailed) {
    if (!m_slidePending) return false;
    m_slidePending = false;
    postCompletion(event == kEventSlideDone ? CompletionCode::kSlideDone
                                            : CompletionCode::kSlideFailed);
    return true;
  }
  return false;
}

bool ManagerCycle::sendDelPlanList(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetMapDBReqDelSynthesisPlanList";
  if (!m_ports.delSynthesisPlanList(m_planListNo, result)) return false;
  if (!requestLine("usSetMapDBReqDelSynthesisPlanList", result, param(m_planListNo))) return false;
  storeRequestSent(kStorePlanListDeletion);
  startWait(kWaitPlanListDelete);
  return true;
}

bool ManagerCycle::reportDeletionEnd(uint16_t event) {
  if (event == kEventPlanListDeleted) {
    postCompletion(CompletionCode::kPlanListDeleted, m_lastMapDBDetail);
  } else if (event == kEventPlanListDeleteFailed) {
    postCompletion(CompletionCode::kPlanListDeleteFailed, m_lastMapDBDetail);
  } else {
    return false;
  }
  return true;
}

bool ManagerCycle::carryOutArrow(uint16_t) { return uhwProcReqArrow() == 0; }

uint16_t ManagerCycle::uhwProcReqArrow() {
  const uint32_t direction = m_arrow.second;
  uint16_t result = 1;
  if (m_arrow.first == 1) {
    if (direction != 1 && direction != 2) {
      // Nothing is tried, so no request line follows this one.
      fv::log() << "[error]uhwProcReqArrow():m_uwSubViewSelect = " << m_uwSubViewSelect
                << std::endl;
      return 1;
    }
    m_requestTried = "usSetCrawlerViewReqSlide";
    // As for the display update: a slide that cannot be asked for fails at once.
    if (!m_ports.crawlerSlide(direction, result)) return 1;
    if (!requestLine("usSetCrawlerViewReqSlide", result, param(direction))) return 1;
    m_slidePending = true;
    startWait(kWaitSlide);
    return 0;
  }
  m_requestTried = "usSetMapImageReqScroll";
  if (!m_ports.scroll(direction, result)) return 1;
  if (!requestLine("usSetMapImageReqScroll", result, param(direction))) return 1;
  m_pendingAdjustment = kAdjustScroll;
  startWait(kWaitScroll);
  return 0;
}

bool ManagerCycle::sendAdjZoom(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetMapImageReqAdjZoom";
  if (!m_ports.adjZoom(m_zoomDirection, result)) return false;
  if (!requestLine("usSetMapImageReqAdjZoom", result, param(m_zoomDirection))) return false;
  m_pendingAdjustment = kAdjustZoom;
  startWait(kWaitZoom);
  return true;
}

bool ManagerCycle::sendAdjMapChange(uint16_t) {
  uint16_t result = 1;
  m_requestTried = "usSetMapImageReqAdjMapChange";
  if (!m_ports.adjMapChange(m_lastMapKind, result)) return false;
  if (!requestLine("usSetMapImageReqAdjMapChange", result, param(m_lastMapKind))) return false;
  m_pendingAdjustment = kAdjustMapChange;
  startWait(kWaitMapChange);
  return true;
}

bool ManagerCycle::refuseStartUp(uint16_t) {
  postCompletion(CompletionCode::kRefusedStartingUp);
  fv::log() << "[ERROR MESSEGE]This request can not be accepted because it is in the start process"
            << std::endl;
  return true;
}

bool ManagerCycle::refuseBusy(uint16_t) {
  postCompletion(CompletionCode::kRefusedBusy);
  fv::log() << "[ERROR MESSEGE]This request can not be accepted because it is in the process"
            << std::endl;
  return true;
}

bool ManagerCycle::refuseError(uint16_t) {
  postCompletion(CompletionCode::kRefusedErrorMode);
  fv::log() << "[ERROR MESSEGE]This request can not be accepted because of an error accurred"
            << std::endl;
  return true;
}

}  // namespace regento
}  // namespace fv
