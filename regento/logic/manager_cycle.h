// The manager's cycle: poll one event (the five notices in their order, then the seven
// console keys), look up (action, next mode) for the event and "Matrix Mode", change
// the mode and run one of the nineteen actions from the table of handlers; a failed
// action, or an event that meets an empty cell, sets mode 7.
//
// Beyond the bare protocol:
// - A display update that the table refuses leaves the display values and pending
//   marks as they were before its check.
// - A crawler-view request whose consumer fails its guard fails the action (mode 7),
//   like the map side, instead of waiting in mode 5 for a notice that cannot come.
// - A repeated tile-generation request is answered at once (8, 4 or 6) only when the
//   last tile notice answered those very values with success; after a failure, or
//   before any answer, the same values are a new request.
// - Each wait in modes 3 to 6 has a limit per kind of request (WaitLimits); when it
//   passes, the cycle writes an "[error]" line, posts the code the request's failure
//   notice would have given and takes the mode that failure takes. A notice arriving
//   after that meets the table as any unexpected notice does.
// - A console request that cannot be sent (guard failed, call raised, worker refused)
//   ends the same way at once: an "[error]" line, its failure code, its failure's mode.
//   Otherwise the console would wait for a code that never comes while every later
//   request is refused.
// - The two stores' notice mailboxes are shared with other clients whose answers carry
//   the same statuses as the manager's (a photo registration from a command-line tool
//   is answered with 0 like the manager's own). So a store notice with one of the
//   manager's statuses is taken only while a request of the manager's that it answers
//   is unanswered; otherwise it stays in the mailbox for its owner, with one line.
//   A request whose wait ran out, or that was out when mode 7 started the start-up
//   again, stays unanswered until its late answer comes, which is taken and dropped,
//   so that it never answers the next request of its kind.
// - Mode 7 ends by itself when an error-recovery delay is set: once the cycle has been
//   in mode 7 that long with no notice arriving, it runs the start-up again as an
//   activation does. A notice taken in mode 7 is the late answer of a request still
//   out, so it starts the delay again.
//
// Thread-safety: the execution thread only, like its ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/mailbox.h"
#include "common/matrix_mode.h"
#include "common/status.h"
#include "regento/logic/manager_ports.h"
#include "regento/logic/manager_table.h"

namespace fv {
namespace regento {

using WaitClock = fv::CycleClock;

struct CycleEnvironment {
  // Measures the waits for the notices and the time spent in mode 7.
  fv::CycleClockSource clock = WaitClock::now;
};

// The kinds of request that the manager waits for in modes 3 to 6.
enum WaitKind : uint16_t {
  kWaitRegistration = 0,
  kWaitTileGeneration = 1,
  kWaitDisplayUpdate = 2,
  kWaitPlanListDelete = 3,
  kWaitScroll = 4,
  kWaitZoom = 5,
  kWaitMapChange = 6,
  kWaitSlide = 7,
};
constexpr uint16_t kWaitKindCount = 8;

// How long each kind of request may wait for its notice. The tile job covers Parqueta's
// own limits (30 s for the image store, 300 s for the registration) and the cutting of
// a large photograph.
struct WaitLimits {
  std::chrono::milliseconds limit[kWaitKindCount] = {
      std::chrono::milliseconds(60000),   // registration
      std::chrono::milliseconds(900000),  // tile generation
      std::chrono::milliseconds(60000),   // display update
      std::chrono::milliseconds(60000),   // plan-list deletion
      std::chrono::milliseconds(30000),   // scroll
      std::chrono::milliseconds(30000),   // zoom
      std::chrono::milliseconds(30000),   // map change
      std::chrono::milliseconds(60000),   // slide
  };
};

// The configuration key of each kind's limit, in milliseconds ("regento.tile_generation_wait_ms").
const char* waitLimitKey(WaitKind kind);

// The manager's requests to the two stores, told apart by the statuses that answer them.
enum StoreRequest : uint16_t {
  kStoreShootingPlanList = 0,   // image store, answered by 2 or 3
  kStoreRegistration = 1,       // image store, 0 or 1
  kStoreSynthesisPlanList = 2,  // map store, 6 or 7
  kStorePlanListDeletion = 3,   // map store, 10 or 11
};
constexpr uint16_t kStoreRequestCount = 4;

// Which adjustment a mode-5 wait belongs to.
enum Adjustment : uint16_t {
  kAdjustScroll = 0,
  kAdjustZoom = 1,
  kAdjustMapChange = 2,
};

class ManagerCycle {
 public:
  explicit ManagerCycle(ManagerPorts& ports, CycleEnvironment environment = CycleEnvironment());

  // ResetState: remembered details, console items, pending items, event and action
  // back to their reset values, mode 0 without its line, both status mailboxes reset.
  void reset();

  // The start-up sequence's first step (onActivated): mode 0 through the setter, then
  // the first shooting-plan list request; mode 7 if it cannot be sent.
  void activate();

  // One poll-and-dispatch cycle.
  void execute();

  // Steps 2 to 4 of the cycle for one event: the cell, the mode change, the action,
  // mode 7 on failure. execute() calls it with the polled event.
  void handleEvent(uint16_t event);

  void setWaitLimits(const WaitLimits& limits) { m_limits = limits; }
  // 0 keeps the cycle in mode 7 until it is deactivated.
  void setErrorRecovery(std::chrono::milliseconds delay) { m_recoveryDelay = delay; }

  uint16_t mode() const { return m_mode.get(); }
  uint16_t event() const { return m_event; }
  uint16_t action() const { return m_action; }
  const std::string& lastRegistText() const { return m_lastRegistText; }
  const TileKey& tileRequest() const { return m_tileRequest; }
  const DisplayKey& displayValues() const { return m_displayValues; }
  bool mapSelectPending() const { return m_mapSelectPending; }
  bool crawlerSynthesisPending() const { return m_crawlerSynthesisPending; }
  uint32_t subViewSelect() const { return m_uwSubViewSelect; }
  uint32_t planListNo() const { return m_planListNo; }
  PairKey arrow() const { return m_arrow; }
  uint32_t zoomDirection() const { return m_zoomDirection; }
  uint32_t lastMapKind() const { return m_lastMapKind; }
  uint32_t lastTileDetail() const { return m_lastTileDetail; }
  uint32_t lastMapDBDetail() const { return m_lastMapDBDetail; }
  uint16_t pendingAdjustment() const { return m_pendingAdjustment; }
  bool slidePending() const { return m_slidePending; }
  // Requests of this kind sent to a store and not answered yet, the late ones included.
  uint32_t storeRequestsUnanswered(StoreRequest request) const {
    return m_storeRequests[request].unanswered;
  }

  // Puts the cycle in `mode` through the setter without running anything, so a test
  // can send one event to one mode.
  void enterModeForTest(uint16_t mode) { changeMode(mode); }

 private:
  // A failed step of the cycle gives its line(s) back as a Status, and the cycle writes
  // them where it decides what follows. A failure without a line is one the consumer
  // guard or the adapter has already written (or that the table's mode 7 says enough
  // about).
  //
  // What a mailbox's or a key's reader found: the event of what it took, or none; a
  // notice or key it refused gives its line, and the poll writes it and goes on.
  using Taken = fv::Result<std::optional<uint16_t>>;
  // An action: Ok, or why it failed (mode 7, or its request's failure code).
  using Handler = fv::Status (ManagerCycle::*)(uint16_t event);
  static const Handler kHandlers[kActionCount];

  static Taken noEvent() { return Taken(std::nullopt); }
  static Taken took(uint16_t event) { return Taken(std::optional<uint16_t>(event)); }
  // The event a reader took, with the line of a refusal written.
  static std::optional<uint16_t> writeRefusal(const Taken& taken);

  // PollNotices (notice_readers.cpp).
  std::optional<uint16_t> pollNotices();
  Taken readNotice(NoticeSource source);
  // For a store notice with a status that answers `request`: whether such a request of
  // the manager's is out, so that the reader may take it; otherwise the notice is
  // another client's and stays in the mailbox (logged once).
  bool ownsStoreNotice(NoticeSource source, StoreRequest request, const fv::NoticePair& notice);
  // A store request was accepted; its answer is now awaited.
  void storeRequestSent(StoreRequest request);
  // The answers still awaited for `request` (every kind when none) are late from now on.
  void storeAnswersLate(std::optional<StoreRequest> request);

  // PollConsole and the seven checks (console_checks.cpp). A check returns the event of
  // the request it took; a key whose guard fails gives none, and a key it refuses gives
  // its "input parameter error" line; either way the poll goes on. The
  // tile check sets `answered` when it answered a repeated request at once, which takes
  // the key without an event and ends the poll too.
  std::optional<uint16_t> pollConsole();
  Taken blGuiReqDBRegistKeyCheck();
  Taken blGuiReqTileGenerateKeyCheck(bool& answered);
  Taken blGuiReqDispUpDateKeyCheck();
  Taken checkPlanListDelKey();
  Taken blGuiReqArrowKeyCheck();
  Taken blGuiReqZoomKeyCheck();
  Taken blGuiReqMapChangeKeyCheck();

  // The nineteen actions (manager_actions.cpp).
  fv::Status askShootingPlanListFirst(uint16_t event);
  fv::Status askShootingPlanListSecond(uint16_t event);
  fv::Status askSynthesisPlanList(uint16_t event);
  fv::Status reportStartUpEnd(uint16_t event);
  fv::Status sendRegistAddData(uint16_t event);
  fv::Status reportRegistrationEnd(uint16_t event);
  fv::Status sendMakeTile(uint16_t event);
  fv::Status reportTileGenerationEnd(uint16_t event);
  fv::Status sendDisplayUpdate(uint16_t event);
  fv::Status collectDisplayUpdateEnd(uint16_t event);
  fv::Status reportAdjustmentEnd(uint16_t event);
  fv::Status sendDelPlanList(uint16_t event);
  fv::Status reportDeletionEnd(uint16_t event);
  fv::Status carryOutArrow(uint16_t event);
  fv::Status sendAdjZoom(uint16_t event);
  fv::Status sendAdjMapChange(uint16_t event);
  fv::Status refuseStartUp(uint16_t event);
  fv::Status refuseBusy(uint16_t event);
  fv::Status refuseError(uint16_t event);
  // uhwProcReqArrow: the scroll or the slide; a slide in a direction it cannot take
  // fails with its "[error]uhwProcReqArrow()" line before any request is tried.
  fv::Status uhwProcReqArrow();
  // The provider's answer to a call that was made: its "[debug]" line written for 0,
  // otherwise a failure with its "[error]" line.
  fv::Status requestLine(const char* operation, uint16_t result, const std::string& values);
  fv::Status dispatch(uint16_t action, uint16_t event);

  // The waits of modes 3 to 6 (manager_cycle.cpp).
  void startWait(WaitKind kind);
  void checkWait();
  // The tile kind's failure code (9, 5, 7 for request kinds 1, 2, 3).
  static CompletionCode tileFailureCode(uint32_t kind);
  // A console request's action that could not send its request.
  void requestNotSent(uint16_t action);

  // Leaving mode 7 by itself (manager_cycle.cpp).
  void armRecovery();
  void checkRecovery();

  void changeMode(uint16_t mode);
  void postCompletion(CompletionCode code, uint32_t detail = fv::contract::kNoDetail);

  ManagerPorts& m_ports;
  WaitLimits m_limits;
  fv::MatrixMode m_mode;
  uint16_t m_event = kNone;
  uint16_t m_action = kNone;

  // Remembered from the console.
  std::string m_lastRegistText;
  TileKey m_tileRequest;
  DisplayKey m_displayValues{0, 0, 0};
  bool m_mapSelectPending = false;
  bool m_crawlerSynthesisPending = false;
  uint32_t m_uwSubViewSelect = 0;
  uint32_t m_planListNo = 0;
  PairKey m_arrow;
  uint32_t m_zoomDirection = 0;
  uint32_t m_lastMapKind = 0;
  // What a display-update check changed, undone when the table refuses the request.
  struct DisplayState {
    DisplayKey values;
    bool map_pending;
    bool crawler_pending;
    uint32_t sub_view_select;
  };
  std::optional<DisplayState> m_displayBeforeCheck;

  // Recorded from notices.
  uint32_t m_lastTileDetail = 4294967295u;
  uint32_t m_lastMapDBDetail = 4294967295u;
  // The tile request sent to Parqueta and not answered yet, and the last one answered.
  std::optional<TileKey> m_tileSent;
  struct TileAnswer {
    TileKey values;
    bool succeeded;
    uint32_t detail;
  };
  std::optional<TileAnswer> m_tileAnswered;

  // The manager's store requests not answered yet; `late` of them belong to a wait that
  // ran out or to before mode 7, and their answers are dropped.
  struct StoreRequestsOut {
    uint32_t unanswered = 0;
    uint32_t late = 0;
  };
  StoreRequestsOut m_storeRequests[kStoreRequestCount];
  // The notice last left in each mailbox for another client, so that it is logged once.
  std::optional<fv::NoticePair> m_leftNotice[kNoticeSourceCount];

  // Set by the actions that send an adjustment or a slide.
  uint16_t m_pendingAdjustment = kNone;
  bool m_slidePending = false;

  // The wait running in modes 3 to 6.
  std::optional<WaitKind> m_waitKind;
  fv::DeadlineWait m_wait;
  // The request operation an action was sending when it failed, for its line; null
  // while the action has tried none.
  const char* m_requestTried = nullptr;

  std::chrono::milliseconds m_recoveryDelay{0};
  // Runs while mode 7 is to end by itself.
  bool m_recoveryArmed = false;
  fv::DeadlineWait m_recovery;
};

}  // namespace regento
}  // namespace fv
