// One execution cycle of the tile component: poll one event (the image store's
// notice, the map store's notice, then the own request mailbox), look the event up
// in the transition table against "Matrix Mode", change the mode and run one action.
//
// Actions: 0 query the image store; 1 process the image data (read the records,
// scale the photograph, then preview or cut and register); 2 notice done; 3 notice
// failed; 4 redraw the preview; 5 close the preview.
//
// Every request ends with exactly one notice to the client. A request that fails
// inside the component (query not sent or refused, no data on the in-port, a bad
// record, a file that cannot be read or written, a failed registration call, a
// preview that cannot be shown) gets the failure notice (1, Param1) and the mode goes
// back to 0, so the next request is served; the cycle still reports the failure.
// After any failure notice the request is forgotten, so its retry counts as new.
// A redraw that fails closes the preview and returns to mode 0 (the preview request
// had its notice when it opened). A store that does not answer within its wait limit
// (WaitLimits) fails the request the same way, so a store that died holding the query
// or the registration cannot keep the component in mode 1 or 3; and so does a tile job
// that would start, or go on to its next stage, with less free disk on the "c:/" root
// than the floor (disk_floor.h).
//
// Thread-safety: used by the component's execution thread only, like its ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/cycle.h"
#include "common/matrix_mode.h"
#include "parqueta/logic/disk_floor.h"
#include "parqueta/logic/preview_window.h"
#include "parqueta/logic/record_table.h"
#include "parqueta/logic/tile_cutter.h"
#include "parqueta/logic/tile_generation_params.h"
#include "parqueta/logic/tile_generation_ports.h"
#include "parqueta/logic/tile_generation_table.h"

namespace fv {
namespace parqueta {

using WaitClock = fv::CycleClock;

struct CycleEnvironment {
  DateSource date = localDate;
  // nullptr: the cycle opens its own "Split Image" window.
  PreviewDisplay* display = nullptr;
  // Measures the waits for the stores' answers.
  fv::CycleClockSource clock = WaitClock::now;
  // Tells the free space of the "c:/" root before a tile job and between its stages.
  FreeSpaceReader free_space = freeSpaceOf;
};

class TileGenerationCycle {
 public:
  TileGenerationCycle(TileGenerationPorts& ports, const TileGenerationParams& params,
                      CycleEnvironment environment = CycleEnvironment());

  // The component's reset: mode 0 without its line, remembered notices and request
  // back to their reset values, record table emptied, sequence counter 1, both own
  // mailboxes reset. The metadata document is kept.
  void reset();

  // One cycle. False when the action run in it failed (the component returns
  // RTC_ERROR); a cycle with no event or a dropped event succeeds.
  bool execute();

  // Closes every image window the cycle opened (deactivation).
  void closeWindows();

  // The limits of the waits for the stores' answers; a wait already running keeps
  // the limit it started with.
  void setWaitLimits(const WaitLimits& limits) { m_limits = limits; }
  // The free space a tile job leaves on the "c:/" root at least; 0 (no floor) until the
  // component sets the configured one.
  void setDiskFloor(uint64_t floor_bytes) { m_diskFloor = floor_bytes; }

  uint16_t mode() const { return m_mode.get(); }
  const TileRequest& lastRequest() const { return m_lastRequest; }
  const RecordTable& records() const { return m_records; }
  const TileCutter& cutter() const { return m_cutter; }
  TileCutter& cutter() { return m_cutter; }
  bool previewOpen() const { return m_display->isOpen(); }

  // Puts the cycle in `mode` without running anything, so a test can send one event
  // to one mode.
  void enterModeForTest(uint16_t mode);

 private:
  // The poll takes the image store's notice, then the map store's, then the request.
  std::optional<TileEvent> pollEvent();
  std::optional<TileEvent> pollImageStore();
  std::optional<TileEvent> pollMapStore();
  std::optional<TileEvent> pollRequest();
  bool runAction(uint16_t action);
  bool queryImageStore();
  bool processImageData();
  bool cutAndRegister(const fv::AdditionalDataRecord& photo);
  bool redrawPreview();
  bool closePreview();
  // True (after its line) when the store awaited in mode 1 or 3 is past its limit.
  bool waitExpired();
  void postNotice(uint32_t status);
  void changeMode(uint16_t mode);
  // Starts the wait that mode 1 or 3 stands for.
  void startWait(uint16_t mode);
  // The failure notice (1, Param1), then forgetRequest: a client that retries a
  // failed request with the same values (after mending a folder, say) is served.
  // A request repeated after a success is still not new.
  void postFailure();
  // Empties the request mailbox unless a newer request is in it and forgets the
  // last accepted request.
  void forgetRequest();
  // postFailure and back to mode 0; returns false for the cycle.
  bool failRequest();
  // The line(s) of `why`, then failRequest().
  bool failRequest(const fv::Status& why);

  TileGenerationPorts& m_ports;
  const TileGenerationParams& m_params;
  std::unique_ptr<PreviewDisplay> m_ownDisplay;
  PreviewDisplay* m_display;
  WaitLimits m_limits;
  FreeSpaceReader m_freeSpace;
  uint64_t m_diskFloor = 0;
  // Started when mode 1 or 3 is entered, with the limit of the wait that mode stands for.
  fv::DeadlineWait m_wait;
  fv::MatrixMode m_mode;
  TileRequest m_lastRequest;
  uint32_t m_lastAddStatus;
  uint32_t m_lastAddCount;
  uint32_t m_lastMapStatus;
  RecordTable m_records;
  TileCutter m_cutter;
};

}  // namespace parqueta
}  // namespace fv
