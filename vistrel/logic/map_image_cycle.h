// One execution cycle of the map-image component: poll one event (the map store's
// notice, then, unless waiting for the store, the select, scroll, zoom and map-change
// mailboxes in that order), look up (action, next mode) for the event and "Matrix
// Mode", change the mode and run the action.
//
// Actions: 0 ask for the info of a new map; 1 read the info and start the view; 2
// read one tile record and go on with the view; 3 report the store's failure; 4
// scroll; 5 zoom; 6 map change; 7 acknowledge a request while no map is shown.
//
// Every request ends with exactly one notice (request kind x 2, plus 1 on failure).
// A request that fails with no answer of the store on its way (a query not sent or
// refused, a failed reading or composition, a notice whose in-port holds nothing) or
// whose answer does not come within the store-answer limit gets its failure notice
// and goes back to the mode it was taken in, with the view it started from (0 before
// any map, 2 while one is shown; a failed map change keeps the map kind shown), so the
// next request is served; the cycle still reports the failure. A failure the store reports (status
// 3 or 5) goes to mode 0, as the table says.
//
// Thread-safety: the execution thread only, like its ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/cycle.h"
#include "common/matrix_mode.h"
#include "vistrel/logic/map_image_ports.h"
#include "vistrel/logic/map_image_table.h"
#include "vistrel/logic/map_view.h"

namespace fv {
namespace vistrel {

using Clock = fv::CycleClock;

struct CycleEnvironment {
  fv::CycleClockSource clock = Clock::now;
  // How long the cycle waits in mode 1 for the store's next answer.
  std::chrono::milliseconds store_answer_limit{5000};
};

class MapImageCycle {
 public:
  explicit MapImageCycle(MapImagePorts& ports, CycleEnvironment environment = CycleEnvironment());

  // The component's reset: mode 0 without its line, event and action none, notice kind
  // 0, the view's reset values, the five mailboxes reset and both in-ports emptied.
  void reset();

  // One cycle; false when its action failed (the component returns RTC_ERROR).
  bool execute();

  void setStoreAnswerLimit(std::chrono::milliseconds limit) { m_storeWait.setLimit(limit); }

  uint16_t mode() const { return m_mode.get(); }
  uint16_t event() const { return m_event; }
  uint16_t action() const { return m_action; }
  uint32_t noticeKind() const { return m_uwNoticeKind; }
  const MapView& view() const { return m_view; }

  // Puts the cycle in `mode` without running anything, so a test can send one event
  // to one mode.
  void enterModeForTest(uint16_t mode) { m_mode.set(mode); }

 private:
  std::optional<MapImageEvent> pollEvent();
  std::optional<MapImageEvent> pollStore();
  std::optional<MapImageEvent> pollRequests();
  bool runAction(uint16_t action, MapImageEvent event);
  bool askForNewMap();
  bool readInfo();
  bool readTile();
  bool scroll();
  bool zoom();
  bool changeMap();
  bool storeTimedOut();
  void postNotice(bool success);
  void changeMode(uint16_t mode);
  // The failure notice, then back to the mode and view the request was taken with;
  // returns false for the cycle.
  bool failRequest();
  // The line(s) of `why`, then failRequest().
  bool failRequest(const fv::Status& why);

  MapImagePorts& m_ports;
  fv::MatrixMode m_mode;
  uint16_t m_event = fv::kNoCell;
  uint16_t m_action = fv::kNoCell;
  uint32_t m_uwNoticeKind = 0;
  uint32_t m_uwScrollArrow = 0;
  uint32_t m_uwZoomArrow = 0;
  uint32_t m_takenMapNo = 0;  // the select request taken, until its action runs
  // The map-change mailbox's level last taken; the view's kind is the one shown, which a
  // failed change does not take.
  uint32_t m_takenMapKind = 0;
  MapView m_view;
  // What the request being served was taken with.
  uint16_t m_requestMode = kModeNoMap;
  MapView m_viewBefore;
  // Runs from the last action: in mode 1 the store's next answer is due within its limit.
  fv::DeadlineWait m_storeWait;
};

}  // namespace vistrel
}  // namespace fv
