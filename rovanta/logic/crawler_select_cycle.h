// One execution cycle of the crawler-select component: poll one event (the image
// store's notice, then a select request, then a slide request), look it up in the
// transition table against "Matrix Mode", change the mode and run one action: ask the
// store for a shot, read its answer (uhwProcGetAddData), or report the store's failure.
//
// Every request ends with exactly one notice to the client (0 / 1 select, 2 / 3 slide).
// A request that cannot be answered otherwise (the query not sent or refused, no
// answer within the wait limit, an answer that cannot be used, an image set or
// position that does not go out) gets its failure notice and the mode goes back to 0,
// so the next request is served; the cycle still reports the failure.
//
// Answers: the records on the in-port are read only from the set received last; what
// is unread when a query goes out, or when a notice comes that nobody waits for,
// belongs to an earlier query and is dropped.
//
// Thread-safety: used by the component's execution thread only, like its ports.
#pragma once

#include <cstdint>
#include <optional>

#include "common/cycle.h"
#include "common/matrix_mode.h"
#include "rovanta/logic/crawler_select_ports.h"
#include "rovanta/logic/crawler_select_table.h"
#include "rovanta/logic/shot_table.h"

namespace fv {
namespace rovanta {

struct CrawlerSelectSettings {
  // How long a query waits for the store's notice before its request fails.
  uint32_t answer_wait_ms = 5000;
};

struct CycleEnvironment {
  // Measures the wait for the store's answer.
  fv::CycleClockSource clock = fv::CycleClock::now;
};

// RequestKind values; the notice is kind * 2, plus 1 for a failure.
constexpr uint32_t kRequestSelect = 0;
constexpr uint32_t kRequestSlide = 1;

class CrawlerSelectCycle {
 public:
  // REQUIRES: ports and settings outlive the cycle.
  CrawlerSelectCycle(CrawlerSelectPorts& ports, const CrawlerSelectSettings& settings,
                     CycleEnvironment environment = CycleEnvironment());

  // The component's reset: mode 0 without its line, remembered values to their reset
  // values, the shot table emptied, the three mailboxes reset, the in-port emptied.
  void reset();

  // One cycle. False when the action run in it failed (the component returns
  // RTC_ERROR); a cycle with no event or a dropped event succeeds.
  bool execute();

  // Reads and checks the four records of the answer, loads the four images and sends
  // the image set, then the position, then the notice. 0 normal, 1 failure.
  uint16_t uhwProcGetAddData(uint32_t count, uint32_t request_kind);
  // Posts the notice of RequestKind with result 0 (success) or 1 (failure).
  void CrawlerImgSelNotice(uint32_t result);

  uint16_t mode() const { return m_mode.get(); }
  uint32_t selectKey() const { return m_selectKey; }
  uint32_t slideValue() const { return m_slideValue; }
  uint32_t requestKind() const { return m_requestKind; }
  const ShotTable& shots() const { return m_shots; }

  // Puts the cycle in `mode` without running anything, so a test can send one event
  // to one mode.
  void enterModeForTest(uint16_t mode) { m_mode.set(mode); }

 private:
  std::optional<SelectEvent> pollEvent();
  std::optional<SelectEvent> pollStore();
  bool runAction(uint16_t action);
  bool queryStore(uint32_t step);
  bool answerOverdue();
  // The failure notice and back to mode 0; returns false for the cycle.
  bool failRequest();
  // The uhwProcGetAddData line with `line_code`, then the failure notice; returns 1.
  uint16_t failAnswer(uint16_t line_code);

  CrawlerSelectPorts& m_ports;
  const CrawlerSelectSettings& m_settings;
  fv::MatrixMode m_mode;
  uint32_t m_storeStatus;
  uint32_t m_storeDetail;
  uint16_t m_event;
  uint16_t m_action;
  uint32_t m_selectKey = 0;
  uint32_t m_slideValue = 0;
  uint32_t m_requestKind = kRequestSelect;
  // Started when a query is sent.
  fv::DeadlineWait m_answerWait;
  ShotTable m_shots;
};

}  // namespace rovanta
}  // namespace fv
