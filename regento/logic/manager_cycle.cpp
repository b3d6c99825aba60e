/*
 * Runs the manager's cycle: each pass takes at most one event, from a notice or else from the
 * console, looks up its cell by event and mode, changes the mode and calls the action. An action
 * that sends a console request starts a wait, and a notice or the passing of the limit ends it
 * with a completion code. Failed console requests are answered with their own code and mode, while
 * other failures lead to mode 7. From mode 7 a timer runs the start-up again, unless its delay is
 * 0. reset() restores the initial state but does not begin the start-up; that is left to
 * activate().
 */
#include "regento/logic/manager_cycle.h"

#include <ostream>

#include "common/log.h"

namespace fv {
namespace regento {

namespace {

// What a wait that passes its limit stands in for: the notice that did not come, the
// request it answers, and the failure it is taken as.
struct WaitOutcome {
  // The rows below are picked by WaitKind, so their order must follow that enum.
  const char* key;
  const char* notice;
  const char* request;
  CompletionCode code;  // the tile kind's code depends on the request (tileFailureCode)
  // The mode set when the limit passes: ready where the manager can go on, or error.
  ManagerMode mode;
};

// clang-format off
constexpr WaitOutcome kWaitOutcomes[kWaitKindCount] = {
  {"regento.registration_wait_ms",     "GetAddDBNotice",        "usSetAddDBReqRegistAddData",        CompletionCode::kRegisterFailed,       kModeError},
  {"regento.tile_generation_wait_ms",  "GetTileGenerateNotice", "usSetTileGenerateReqMakeTile",      CompletionCode::kTilesFailed,          kModeReady},
  {"regento.display_update_wait_ms",   "GetMapImageNotice",     "usSetMapImageReqSelectImage",       CompletionCode::kDisplayUpdateFailed,  kModeError},
  {"regento.plan_list_delete_wait_ms", "GetMapDataDBNotice",    "usSetMapDBReqDelSynthesisPlanList", CompletionCode::kPlanListDeleteFailed, kModeError},
  {"regento.scroll_wait_ms",           "GetMapImageNotice",     "usSetMapImageReqScroll",            CompletionCode::kScrollFailed,         kModeReady},
  {"regento.zoom_wait_ms",             "GetMapImageNotice",     "usSetMapImageReqAdjZoom",           CompletionCode::kZoomFailed,           kModeReady},
  {"regento.map_change_wait_ms",       "GetMapImageNotice",     "usSetMapImageReqAdjMapChange",      CompletionCode::kMapKindChangeFailed,  kModeReady},
  {"regento.slide_wait_ms",            "GetCrawlerViewNotice",  "usSetCrawlerViewReqSlide",          CompletionCode::kSlideFailed,          kModeReady},
};
// clang-format on

bool waitingMode(uint16_t mode) {
  // A range test, so the waiting modes must stay next to each other in the enum; a mode added
  // between the two ends counts as waiting too.
  return mode >= kModeRegistering && mode <= kModeDeletingPlanList;
}

// The actions that send a console request to a worker or a store.
bool sendsConsoleRequest(uint16_t action) {
  // Keep this list in step with the switch in requestNotSent(): an action listed only here would
  // end in mode 7 with no completion posted.
  switch (action) {
    case kActionRegistAddData:
    case kActionMakeTile:
    case kActionDisplayUpdate:
    case kActionDelPlanList:
    case kActionArrow:
    case kActionZoom:
    case kActionMapChange:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* waitLimitKey(WaitKind kind) {
  return kind < kWaitKindCount ? kWaitOutcomes[kind].key : "";
}

// The ports are held by reference and must outlive the cycle. m_wait takes the clock before
// m_recovery moves it away, which relies on m_wait being declared first, as members are
// initialised in order of declaration.
ManagerCycle::ManagerCycle(ManagerPorts& ports, CycleEnvironment environment)
    : m_ports(ports),
      m_mode([this](uint16_t mode) { m_ports.publishMode(mode); }),
      m_wait(environment.clock),
      m_recovery(std::move(environment.clock)) {}

void ManagerCycle::reset() {
  // Matches none of the tile kinds 1 to 3, so reportTileGenerationEnd() fails until a real detail
  // has been stored.
  m_lastTileDetail = 4294967295u;
  m_lastMapDBDetail = 4294967295u;
  m_tileSent.reset();
  m_tileAnswered.reset();

  // Forgetting the last text lets the same text count as a new request after a reset.
  m_lastRegistText.clear();
  m_tileRequest = TileKey{0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0};
  m_displayValues = DisplayKey{0, 0, 0};
  m_mapSelectPending = false;
  m_crawlerSynthesisPending = false;
  m_displayBeforeCheck.reset();
  m_uwSubViewSelect = 0;
  m_planListNo = 0;
  m_arrow = PairKey();
  m_zoomDirection = 0;
  m_lastMapKind = 0;

  m_pendingAdjustment = kNone;
  m_slidePending = false;
  m_waitKind.reset();
  m_recoveryArmed = false;
  for (StoreRequestsOut& out : m_storeRequests) out = StoreRequestsOut();
  for (std::optional<fv::NoticePair>& left : m_leftNotice) left.reset();

  m_event = kNone;
  m_action = kNone;
  m_mode.reset();
  m_ports.resetStatus();
}

// The mode is set before the request goes out. If the request fails, changeMode() also arms the
// recovery, so the start-up is tried again after the delay.
void ManagerCycle::activate() {
  changeMode(kModeStartUpFirst);
  const fv::Status asked = askShootingPlanListFirst(kNone);
  if (!asked) {
    fv::logFailure(asked);
    changeMode(kModeError);
  }
}

void ManagerCycle::execute() {
  // Notices go first, and the console is read only when there is none. Because checkWait() comes
  // after the event, a notice taken in the same pass as the expiry still counts as the answer.
  std::optional<uint16_t> event = pollNotices();
  if (!event) event = pollConsole();
  if (event) handleEvent(*event);
  checkWait();
  checkRecovery();
}

void ManagerCycle::handleEvent(uint16_t event) {
  const uint16_t mode = m_mode.get();
  const fv::CycleCell cell = lookUpCell(event, mode);
  // Restarts the delay while mode 7 holds. With a delay of 3000 ms and such an event after 2000
  // ms, the start-up runs about 5000 ms after the error.
  if (mode == kModeError && event < kEventDBRegistKey) armRecovery();
  m_event = event;
  m_action = cell.action;
  if (m_displayBeforeCheck && cell.action != kActionDisplayUpdate) {
    // Refused: nothing was sent, so the marks and values of the request still being
    // carried out (or of none) stay as they were.
    m_displayValues = m_displayBeforeCheck->values;
    m_mapSelectPending = m_displayBeforeCheck->map_pending;
    m_crawlerSynthesisPending = m_displayBeforeCheck->crawler_pending;
    m_uwSubViewSelect = m_displayBeforeCheck->sub_view_select;
  }
  m_displayBeforeCheck.reset();
  // Applied before the action, so a mode that the action sets itself, as collectDisplayUpdateEnd()
  // does, is the one that stays.
  if (cell.changesMode(mode)) changeMode(cell.next_mode);
  // Cleared so that requestNotSent() cannot name the request of an earlier action.
  m_requestTried = nullptr;
  const fv::Status done = dispatch(cell.action, event);
  if (!done) {
    fv::logFailure(done);
    if (sendsConsoleRequest(cell.action)) {
      requestNotSent(cell.action);
    } else {
      changeMode(kModeError);
    }
  }
  // A wait ends with its mode: once the manager is outside the waiting modes, an old limit must
  // not report a failure.
  if (!waitingMode(m_mode.get())) m_waitKind.reset();
}

fv::Status ManagerCycle::dispatch(uint16_t action, uint16_t event) {
  // An empty cell: the table's mode 7 is all there is to say.
  if (action >= kActionCount) return fv::Status::Error("");
  return (this->*kHandlers[action])(event);
}

// Turns a refusal into a log line and no event; a check that found nothing passes through as an
// empty value.
std::optional<uint16_t> ManagerCycle::writeRefusal(const Taken& taken) {
  if (!taken) {
    fv::logFailure(taken.status());
    return std::nullopt;
  }
  return *taken;
}

// There is one timer for all kinds, so a new wait replaces the one before it.
void ManagerCycle::startWait(WaitKind kind) {
  m_waitKind = kind;
  m_wait.start(m_limits.limit[kind]);
}

CompletionCode ManagerCycle::tileFailureCode(uint32_t kind) {
  if (kind == 1) return CompletionCode::kTilesFailed;
  if (kind == 2) return CompletionCode::kPreviewShowFailed;
  return CompletionCode::kPreviewCloseFailed;
}

// Ends an overdue wait as the missing failure notice would. A preview request (kind 2) that passes
// its limit posts kPreviewShowFailed and returns to the ready mode.
void ManagerCycle::checkWait() {
  if (!m_waitKind || !waitingMode(m_mode.get()) || !m_wait.expired()) return;
  const WaitKind kind = *m_waitKind;
  m_waitKind.reset();
  WaitOutcome outcome = kWaitOutcomes[kind];
  switch (kind) {
    case kWaitTileGeneration: {
      const uint32_t request_kind = m_tileSent ? m_tileSent->operation : m_tileRequest.operation;
      outcome.code = tileFailureCode(request_kind);
      // As the failure notice would: a repeat of the request is sent again.
      if (m_tileSent) m_tileAnswered = TileAnswer{*m_tileSent, false, request_kind};
      m_tileSent.reset();
      m_lastTileDetail = request_kind;
      break;
    }
    case kWaitDisplayUpdate:
      // The table row names the map side. If that mark is already clear, the crawler view is the
      // part still missing, so the line names it instead.
      if (!m_mapSelectPending) {
        outcome.notice = "GetCrawlerViewNotice";
        outcome.request = "usSetCrawlerViewReqSynthesis";
      }
      m_mapSelectPending = false;
      m_crawlerSynthesisPending = false;
      break;
    case kWaitRegistration:
      // The store may still answer; marking the request as late lets that answer be told from the
      // answer to a later request.
      storeAnswersLate(kStoreRegistration);
      break;
    case kWaitPlanListDelete:
      storeAnswersLate(kStorePlanListDeletion);
      break;
    case kWaitScroll:
    case kWaitZoom:
    case kWaitMapChange:
      m_pendingAdjustment = kNone;
      break;
    case kWaitSlide:
      m_slidePending = false;
      break;
    default:
      break;
  }
  fv::log() << "[error]" << outcome.notice << "():no answer to " << outcome.request << "() within "
            << m_limits.limit[kind].count() << " ms" << std::endl;
  changeMode(outcome.mode);
  postCompletion(outcome.code);
}

void ManagerCycle::requestNotSent(uint16_t action) {
  // A starting value only: each case that reaches the end sets its own code, and the default
  // returns before it is posted.
  CompletionCode code = CompletionCode::kStartUpDone;
  ManagerMode mode = kModeReady;
  switch (action) {
    case kActionRegistAddData:
      code = CompletionCode::kRegisterFailed;
      mode = kModeError;
      break;
    case kActionMakeTile:
      code = tileFailureCode(m_tileRequest.operation);
      // As a failure notice would: the same values again are a new request.
      m_tileAnswered = TileAnswer{m_tileRequest, false, m_tileRequest.operation};
      m_tileSent.reset();
      break;
    case kActionDisplayUpdate:
      code = CompletionCode::kDisplayUpdateFailed;
      mode = kModeError;
      m_mapSelectPending = false;
      m_crawlerSynthesisPending = false;
      break;
    case kActionDelPlanList:
      code = CompletionCode::kPlanListDeleteFailed;
      mode = kModeError;
      break;
    case kActionArrow:
      code = m_arrow.first == 1 ? CompletionCode::kSlideFailed : CompletionCode::kScrollFailed;
      break;
    case kActionZoom:
      code = CompletionCode::kZoomFailed;
      break;
    case kActionMapChange:
      code = CompletionCode::kMapKindChangeFailed;
      break;
    default:
      changeMode(kModeError);
      return;
  }
  // An action that failed before trying its request (a bad arrow direction) has had
  // its own line written instead.
  if (m_requestTried) {
    fv::log() << "[error]" << m_requestTried << "():the request could not be sent" << std::endl;
  }
  changeMode(mode);
  postCompletion(code);
}

void ManagerCycle::armRecovery() {
  // A delay of 0 turns the recovery off, and mode 7 then stays until something else changes it.
  if (m_recoveryDelay.count() == 0) return;
  m_recovery.start(m_recoveryDelay);
  m_recoveryArmed = true;
}

void ManagerCycle::checkRecovery() {
  if (!m_recoveryArmed || m_mode.get() != kModeError || !m_recovery.expired()) return;
  m_recoveryArmed = false;
  fv::log() << "[warning]Matrix Mode = 7 for " << m_recoveryDelay.count()
            << " ms, the start-up runs again" << std::endl;
  // Whatever was still awaited belongs to before the error. A worker's late notice, if
  // any, meets the start-up's table and sets mode 7 again; a store's late answer is
  // dropped, as the start-up's own requests go to the same stores.
  m_mapSelectPending = false;
  m_crawlerSynthesisPending = false;
  m_pendingAdjustment = kNone;
  m_slidePending = false;
  m_tileSent.reset();
  m_waitKind.reset();
  storeAnswersLate(std::nullopt);
  // reset() is not called, so the last registration text, the map kind and the last tile answer
  // survive a recovery.
  activate();
}

void ManagerCycle::changeMode(uint16_t mode) {
  if (mode == kModeError) {
    // Setting mode 7 again while the timer runs does not put the start-up off; only entering the
    // mode, or a timer not yet armed, starts the delay here.
    if (m_mode.get() != kModeError || !m_recoveryArmed) armRecovery();
  } else {
    m_recoveryArmed = false;
  }
  m_mode.set(mode);
}

void ManagerCycle::postCompletion(CompletionCode code, uint32_t detail) {
  m_ports.publishCompletion(fv::contract::codeValue(code), detail);
  fv::log() << "[debug]usSetOrchenzaMgrCompNotice(),param1 = " << fv::contract::codeValue(code)
            << ",param2 = " << detail << std::endl;
}

}  // namespace regento
}  // namespace fv
