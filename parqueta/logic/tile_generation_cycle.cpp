/*
 * Serves tile requests as a state machine that advances by at most one event per call of execute.
 * A tile job spans several cycles: an accepted request sends a query to the image store, that
 * store's notice brings the photograph to be scaled and cut, and the map store's notice on the
 * registration ends the job. m_lastRequest carries the job from cycle to cycle, and the mode tells
 * which answer is awaited. Failed steps post a failure notice and forget the request, so that the
 * next cycle starts from idle.
 */
#include "parqueta/logic/tile_generation_cycle.h"

#include <optional>
#include <ostream>

#include "common/log.h"
#include "common/mailbox.h"
#include "common/paths.h"

namespace fv {
namespace parqueta {

namespace {

// A request counts only with Param1 to Param7 all non-zero and a known operation.
bool counts(const TileRequest& r) {
  // The zoom level is not tested, because altitudeBand takes an unlisted level as 18. The range of
  // operation keeps the cast in pollRequest within the three request events.
  return r.operation >= 1 && r.operation <= 3 && r.robot_kind != 0 && r.plan_no != 0 &&
         r.north != 0 && r.west != 0 && r.south != 0 && r.east != 0;
}

}  // namespace

// Ports and params are kept by reference, so both must outlive the cycle. m_display is set from
// m_ownDisplay, which works because the header declares m_ownDisplay first.
TileGenerationCycle::TileGenerationCycle(TileGenerationPorts& ports,
                                         const TileGenerationParams& params,
                                         CycleEnvironment environment)
    : m_ports(ports),
      m_params(params),
      m_ownDisplay(environment.display ? nullptr : new SplitImageWindow()),
      m_display(environment.display ? environment.display : m_ownDisplay.get()),
      m_freeSpace(std::move(environment.free_space)),
      m_wait(std::move(environment.clock)),
      m_lastAddStatus(fv::kNoticeEmpty),
      m_lastAddCount(fv::kNoticeEmpty),
      m_lastMapStatus(fv::kNoticeEmpty),
      m_cutter(params, environment.date) {}

// A wait still running is left as it is: waitExpired looks at the mode first, and entering mode 1
// or 3 starts the wait anew.
void TileGenerationCycle::reset() {
  m_mode.reset();
  m_lastRequest = TileRequest();
  m_lastAddStatus = fv::kNoticeEmpty;
  m_lastAddCount = fv::kNoticeEmpty;
  m_lastMapStatus = fv::kNoticeEmpty;
  m_records.clear();
  m_cutter.resetSequence();
  m_ports.resetMailboxes();
  m_ports.discardCoordData();
}

void TileGenerationCycle::closeWindows() { fv::logFailure(m_display->closeAll()); }

bool TileGenerationCycle::execute() {
  const std::optional<TileEvent> event = pollEvent();
  // The limit is looked at only in a cycle without an event, so an answer found by the poll is
  // still served even if its time has just run out.
  if (!event) return waitExpired() ? failRequest() : true;
  const fv::CycleCell cell = lookUpCell(*event, m_mode.get());
  // The mode changes before the action runs. An action that fails sets the mode back to idle, and
  // a change made after it would overwrite that. A cell that stays in its mode skips changeMode,
  // so a running wait is not restarted.
  if (cell.changesMode(m_mode.get())) changeMode(cell.next_mode);
  if (cell.dropped()) return true;
  return runAction(cell.action);
}

std::optional<TileEvent> TileGenerationCycle::pollEvent() {
  // The first event found ends the poll; what the later sources hold is left for a following
  // cycle.
  if (std::optional<TileEvent> event = pollImageStore()) return event;
  if (std::optional<TileEvent> event = pollMapStore()) return event;
  return pollRequest();
}

std::optional<TileEvent> TileGenerationCycle::pollImageStore() {
  uint32_t status = 0, detail = 0;
  if (!m_ports.getAddDBNotice(status, detail) || (status != 6 && status != 7)) return std::nullopt;
  fv::log() << "[debug]GetAddDBNotice(),Param1 = " << status << ",Param2 = " << detail << std::endl;
  m_ports.setAddDBNotice(fv::kNoticeEmpty, fv::kNoticeEmpty);  // its result does not matter
  // Kept for processImageData, which the table runs in this same cycle when the mode is 1.
  m_lastAddStatus = status;
  m_lastAddCount = detail;
  return status == 6 ? kEventImageDataWritten : kEventImageDataNotFound;
}

std::optional<TileEvent> TileGenerationCycle::pollMapStore() {
  uint32_t status = 0, detail = 0;
  if (!m_ports.getMapDataDBNotice(status, detail) || (status != 0 && status != 1)) {
    return std::nullopt;
  }
  fv::log() << "[debug]GetMapDataDBNotice(),Param1 = " << status << ",Param2 = " << detail
            << std::endl;
  // Status 0 is a real answer here, so the mailbox is emptied with kNoticeEmpty; a 0 written back
  // would be read as another registration.
  m_ports.setMapDataDBNotice(fv::kNoticeEmpty, fv::kNoticeEmpty);
  m_lastMapStatus = status;
  return status == 0 ? kEventRegistered : kEventRegisterFailed;
}

std::optional<TileEvent> TileGenerationCycle::pollRequest() {
  const uint16_t mode = m_mode.get();
  // While a store's answer is awaited, m_lastRequest must stay the request of the running job, so
  // a newer one is not taken up until the mode is 0 or 2.
  if (mode != kModeIdle && mode != kModePreviewOpen) return std::nullopt;
  const TileRequest r = m_ports.getRequest();
  // Without the comparison, a request still lying in the mailbox would be started again in each
  // cycle that reads it.
  if (counts(r) && r != m_lastRequest) {
    m_lastRequest = r;
    fv::log() << "[debug]GetTileGenerateReqMakeTile(),Param1 = " << r.operation
              << ",Param2 = " << r.robot_kind << ",Param3 = " << r.plan_no
              << ",Param4 = " << r.north << ",Param5 = " << r.west << ",Param6 = " << r.south
              << ",Param7 = " << r.east << ",Param8 = " << r.zoom_level << std::endl;
    // Operations 1, 2 and 3 become events 4, 5 and 6.
    return static_cast<TileEvent>(kEventMakeTiles + (r.operation - 1));
  }
  // Early cycles come as often as work arrives: the window is redrawn at the rate alone.
  if (mode == kModePreviewOpen && m_ports.isPeriodicCycle()) return kEventPreviewIdle;
  return std::nullopt;
}

bool TileGenerationCycle::runAction(uint16_t action) {
  switch (action) {
    case kActionQueryImageStore:
      return queryImageStore();
    case kActionProcessImageData:
      return processImageData();
    case kActionNoticeDone:
      postNotice(0);
      return true;
    case kActionNoticeFailed:
      postFailure();
      return true;
    case kActionRedrawPreview:
      return redrawPreview();
    case kActionClosePreview:
      return closePreview();
    default:
      return true;
  }
}

// Sends the query only; the records come later through the in-port, announced by the notice that
// pollImageStore finds.
bool TileGenerationCycle::queryImageStore() {
  const TileRequest& r = m_lastRequest;
  const AltitudeBand band = altitudeBand(m_params, r.zoom_level);
  // Starts as a refusal, so only a 0 written by the call counts as accepted.
  uint16_t result = 1;
  if (!m_ports.coordinateDataGet(r.robot_kind, r.plan_no, r.north, r.west, r.south, r.east,
                                 band.min, band.max, result)) {
    return failRequest();  // the guard wrote why
  }
  fv::log() << (result == 0 ? "[debug]" : "[error]")
            << "usSetCoordinateDataGet(),Param1 = " << r.robot_kind << ",Param2 = " << r.plan_no
            << ",Param3 = " << r.north << ",Param4 = " << r.west << ",Param5 = " << r.south
            << ",Param6 = " << r.east << ",Param7 = " << static_cast<uint32_t>(band.min)
            << ",Param8 = " << static_cast<uint32_t>(band.max) << std::endl;
  if (result != 0) return failRequest();
  return true;
}

bool TileGenerationCycle::processImageData() {
  // The count is checked before any record is read, as it must fit the table's slots. This branch
  // returns true, unlike failRequest: an image that is not in the store is an answer to the
  // client, not a failure of the cycle.
  if (m_lastAddStatus != 6 || m_lastAddCount < 1 || m_lastAddCount > RecordTable::kSlots) {
    fv::log() << "[warning]The image with the specified coordinates is not in the DB!!"
              << std::endl;
    postFailure();
    changeMode(kModeIdle);
    return true;
  }
  if (!m_ports.coordDataIsNew()) {
    fv::log() << "[error]inCoordAdditinalData has no new data!!" << std::endl;
    return failRequest();
  }
  const fv::Status read = m_records.read(m_lastAddCount, m_ports.readCoordData());
  if (!read) return failRequest(read);
  // One photograph serves the whole job: the first record, whatever the count.
  const fv::AdditionalDataRecord& photo = m_records.slot(0);
  const fv::Status room = diskAboveFloor(m_freeSpace, m_diskFloor, "scaling");
  if (!room) return failRequest(room);
  const fv::Status scaled = m_cutter.scalePhotograph(photo);
  if (!scaled) return failRequest(scaled);

  // A preview ends here with its done notice, and m_lastRequest is kept, so the same request still
  // in the mailbox is not taken as new. The mode changes only once the window is shown.
  if (m_lastRequest.operation == 2) {
    const fv::Status shown = m_cutter.showPreview(*m_display);
    if (!shown) return failRequest(shown);
    changeMode(kModePreviewOpen);
    postNotice(0);
    return true;
  }
  return cutAndRegister(photo);
}

// Works out the ground area before any tile is cut, so an unusable view angle fails early. Success
// posts no notice here: the client hears only when the map store has answered.
bool TileGenerationCycle::cutAndRegister(const fv::AdditionalDataRecord& photo) {
  Footprint fp;
  const fv::Status ground =
      footprint(photo.latitude, photo.longitude, photo.altitude, m_params.view_angle, fp);
  if (!ground) return failRequest(ground);
  // Checked again because scaling has run since the first check.
  const fv::Status room = diskAboveFloor(m_freeSpace, m_diskFloor, "cutting");
  if (!room) return failRequest(room);
  const fv::Status cut = m_cutter.cutTiles(photo, m_lastRequest.zoom_level, fp);
  if (!cut) return failRequest(cut);

  uint16_t result = 1;
  const bool called = m_ports.mapDBReqRegistAddData(fv::kMetadataFile, result);
  const bool accepted = called && result == 0;
  fv::log() << (accepted ? "[debug]" : "[error]")
            << "usSetMapDBReqRegistAddData(),Param1 = " << fv::kMetadataFile << std::endl;
  // Mode 3 either way, as a log reader expects after the registration line; a call
  // that was not made or was refused has no answer on its way, so the wait ends here.
  changeMode(kModeWaitRegistration);
  if (!accepted) return failRequest();
  return true;
}

// Does not use failRequest, which would send a second notice for a preview request already
// answered.
bool TileGenerationCycle::redrawPreview() {
  const fv::Status shown = m_cutter.showPreview(*m_display);
  if (shown) return true;
  fv::logFailure(shown);
  closeWindows();
  // The preview its request opened is gone: the same request again shows it anew.
  forgetRequest();
  changeMode(kModeIdle);
  return false;
}

// Also runs in mode 0, so a close request with no preview open still gets its done notice.
bool TileGenerationCycle::closePreview() {
  closeWindows();
  postNotice(0);
  return true;
}

void TileGenerationCycle::postNotice(uint32_t status) {
  m_ports.setNotice(status, m_lastRequest.operation);
  fv::log() << "[debug]usSetTileGenerateNotice(),param1 = " << status
            << ",param2 = " << m_lastRequest.operation << std::endl;
}

bool TileGenerationCycle::waitExpired() {
  const uint16_t mode = m_mode.get();
  if (mode != kModeWaitImageData && mode != kModeWaitRegistration) return false;
  if (!m_wait.expired()) return false;
  if (mode == kModeWaitImageData) {
    fv::log() << "[error]GetAddDBNotice():no answer to usSetCoordinateDataGet() within "
              << m_limits.image_data.count() << " ms" << std::endl;
  } else {
    fv::log() << "[error]GetMapDataDBNotice():no answer to usSetMapDBReqRegistAddData() within "
              << m_limits.registration.count() << " ms" << std::endl;
  }
  return true;
}

void TileGenerationCycle::changeMode(uint16_t mode) {
  m_mode.set(mode);
  startWait(mode);
}

void TileGenerationCycle::enterModeForTest(uint16_t mode) {
  m_mode.set(mode);
  startWait(mode);
}

// Other modes leave m_wait untouched, which is why waitExpired must test the mode before the time.
void TileGenerationCycle::startWait(uint16_t mode) {
  if (mode == kModeWaitImageData) m_wait.start(m_limits.image_data);
  if (mode == kModeWaitRegistration) m_wait.start(m_limits.registration);
}

// The notice goes first because it carries the operation of m_lastRequest, which forgetRequest
// resets.
void TileGenerationCycle::postFailure() {
  postNotice(1);
  forgetRequest();
}

void TileGenerationCycle::forgetRequest() {
  // The mailbox is compared with the served request, so this call must come before m_lastRequest
  // is reset.
  m_ports.clearRequest(m_lastRequest);
  m_lastRequest = TileRequest();
}

bool TileGenerationCycle::failRequest(const fv::Status& why) {
  fv::logFailure(why);
  return failRequest();
}

bool TileGenerationCycle::failRequest() {
  postFailure();
  if (m_mode.get() != kModeIdle) changeMode(kModeIdle);
  return false;
}

}  // namespace parqueta
}  // namespace fv
