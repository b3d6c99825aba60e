/*
 * Runs the map-image component one event at a time: execute() polls, finds the cell for the event
 * and mode, saves what a failure must go back to, changes the mode and then runs the action on
 * m_view. A new map or a zoom spans several cycles, its info and tile answers arriving as later
 * events, while a map change is composed within one. The action that starts a request also sets
 * m_uwNoticeKind, which postNotice() encodes when the request ends, perhaps cycles later.
 */
#include "vistrel/logic/map_image_cycle.h"

#include <ostream>

#include "common/log.h"
#include "common/mailbox.h"

namespace fv {
namespace vistrel {

MapImageCycle::MapImageCycle(MapImagePorts& ports, CycleEnvironment environment)
    : m_ports(ports),
      m_view(ports),
      m_viewBefore(ports),
      m_storeWait(std::move(environment.clock)) {
  // Only the clock was moved out of `environment`, so the limit is still intact here.
  m_storeWait.start(environment.store_answer_limit);
}

void MapImageCycle::reset() {
  m_mode.reset();
  m_event = fv::kNoCell;
  m_action = fv::kNoCell;
  m_uwNoticeKind = 0;
  m_uwScrollArrow = 0;
  m_uwZoomArrow = 0;
  m_takenMapNo = 0;
  // With 0 as the level taken, a map-change mailbox holding another value would count as a request
  // at the next poll, so the mailboxes are reset as well.
  m_takenMapKind = 0;
  m_view.reset();
  m_viewBefore.reset();
  m_requestMode = kModeNoMap;
  m_ports.resetMailboxes();
  m_ports.discardMapInfo();
  m_ports.discardTileRecords();
}

bool MapImageCycle::execute() {
  const std::optional<MapImageEvent> event = pollEvent();
  if (!event) {
    m_event = fv::kNoCell;
    m_action = fv::kNoCell;
    // The limit is looked at only when no event came, so an answer that arrives late but before
    // this poll is still served.
    if (m_mode.get() == kModeWaitStore && m_storeWait.exceeded()) {
      return storeTimedOut();
    }
    return true;
  }
  const uint16_t mode = m_mode.get();
  const fv::CycleCell cell = lookUpCell(*event, mode);
  m_event = *event;
  m_action = cell.action;
  // Only requests take this snapshot. The store's answers belong to a request under way, and
  // saving at one of them would keep the waiting mode and a half-changed view. It must come before
  // the mode change and the action.
  if (!cell.dropped() && *event >= kEventSelect) {
    m_requestMode = mode;
    m_viewBefore = m_view;
  }
  if (cell.changesMode(mode)) changeMode(cell.next_mode);
  // A dropped event does not restart the wait, so events the table ignores cannot put off the
  // timeout.
  if (cell.dropped()) return true;
  // The limit covers one answer, not the whole request: with 5000 ms, a map of many tiles may take
  // longer in all.
  m_storeWait.restart();
  return runAction(cell.action, *event);
}

std::optional<MapImageEvent> MapImageCycle::pollEvent() {
  if (std::optional<MapImageEvent> event = pollStore()) return event;
  // While the store is awaited the request mailboxes are left unread, so a second request cannot
  // disturb the one being served.
  if (m_mode.get() == kModeWaitStore) return std::nullopt;
  return pollRequests();
}

std::optional<MapImageEvent> MapImageCycle::pollStore() {
  uint32_t status = 0, detail = 0;
  if (!m_ports.getMapDataDBNotice(status, detail) || status < 2 || status > 5) {
    return std::nullopt;
  }
  fv::log() << "[debug]GetMapDataDBNotice(),Param1 = " << status << ",Param2 = " << detail
            << std::endl;
  // Emptied as soon as it is read, or the same notice would be served again in the next cycle.
  m_ports.setMapDataDBNotice(fv::kNoticeEmpty, fv::kNoticeEmpty);  // its result does not matter
  // Needs the four store events to be consecutive and in status order: status 2 gives the first, 5
  // the fourth.
  return static_cast<MapImageEvent>(kEventInfoWritten + (status - 2));
}

std::optional<MapImageEvent> MapImageCycle::pollRequests() {
  // A 0 from a mailbox means no request. The first hit returns, so the mailboxes after it are not
  // read in this cycle.
  if (const uint32_t map_no = m_ports.takeSelectImage()) {
    fv::log() << "[debug]GetMapImageReqSelectImage(),Param1 = " << map_no << std::endl;
    m_takenMapNo = map_no;
    return kEventSelect;
  }
  if (const uint32_t direction = m_ports.takeScroll()) {
    fv::log() << "[debug]GetMapImageReqScroll(),Param1 = " << direction << std::endl;
    m_uwScrollArrow = direction;
    return kEventScroll;
  }
  if (const uint32_t direction = m_ports.takeAdjZoom()) {
    fv::log() << "[debug]GetMapImageReqAdjZoom(),Param1 = " << direction << std::endl;
    m_uwZoomArrow = direction;
    return kEventZoom;
  }
  // This mailbox is a level, not a single request: going from 0 to 1 gives one event, and a 1 that
  // stays gives no more.
  const uint32_t kind = m_ports.mapChange();
  if (kind != m_takenMapKind) {
    fv::log() << "[debug]GetMapImageReqAdjMapChange(),Param1 = " << kind << std::endl;
    m_takenMapKind = kind;
    return kEventMapChange;
  }
  return std::nullopt;
}

bool MapImageCycle::runAction(uint16_t action, MapImageEvent event) {
  switch (action) {
    case kActionAskInfo:
      return askForNewMap();
    case kActionReadInfo:
      return readInfo();
    case kActionReadTile:
      return readTile();
    case kActionStoreFailed:
      // The mode is the one the table has already set; unlike failRequest(), this restores neither
      // mode nor view.
      postNotice(false);
      return false;
    case kActionScroll:
      return scroll();
    case kActionZoom:
      return zoom();
    case kActionMapChange:
      return changeMap();
    case kActionAcknowledge:
      // With no map shown, a map change is only remembered for the next composition.
      if (event == kEventMapChange) m_view.setMapKind(m_takenMapKind);
      // Relies on the request events standing in the order select, scroll, zoom, map change, which
      // gives the same 0 to 3 that the other actions set.
      m_uwNoticeKind = static_cast<uint32_t>(event - kEventSelect);
      postNotice(true);
      return true;
    default:
      return true;
  }
}

bool MapImageCycle::askForNewMap() {
  m_view.startNewMap(m_takenMapNo);
  m_uwNoticeKind = 0;
  const fv::Status asked = m_view.askInfo();
  if (!asked) return failRequest(asked);
  return true;
}

bool MapImageCycle::readInfo() {
  // Success posts no notice, because the request stays open until its map is composed or a step
  // fails.
  const fv::Status read = m_view.readInfo();
  if (!read) return failRequest(read);
  return true;
}

bool MapImageCycle::readTile() {
  const fv::Result<TileReading> read = m_view.readTile();
  if (!read) return failRequest(read.status());
  switch (*read) {
    case TileReading::kComposed:
      postNotice(true);
      changeMode(kModeMapShown);
      return true;
    // The request stays open in its present mode, and the next tile record brings the next call.
    case TileReading::kWaiting:
      return true;
  }
  return true;
}

bool MapImageCycle::scroll() {
  m_uwNoticeKind = 1;
  const ScrollResult scrolled = m_view.scroll(m_uwScrollArrow);
  switch (scrolled.outcome) {
    // A scroll that cannot be done is answered with a failure notice, yet the cycle itself
    // succeeds. No store answer is due, so the waiting mode must not remain.
    case ScrollOutcome::kCannotScroll:
      fv::logFailure(scrolled.status);
      postNotice(false);
      changeMode(kModeMapShown);
      return true;
    case ScrollOutcome::kRefused:
      return failRequest(scrolled.status);
    case ScrollOutcome::kAsked:
      return true;
  }
  return true;
}

bool MapImageCycle::zoom() {
  m_uwNoticeKind = 2;
  const fv::Status adjusted = m_view.adjustZoom(m_uwZoomArrow);
  // Treated like an impossible scroll: a failure notice, the map still shown and a successful
  // cycle.
  if (!adjusted) {
    fv::logFailure(adjusted);
    postNotice(false);
    changeMode(kModeMapShown);
    return true;
  }
  const fv::Status asked = m_view.askInfo();
  if (!asked) return failRequest(asked);
  m_view.resetTable();
  return true;
}

bool MapImageCycle::changeMap() {
  m_uwNoticeKind = 3;
  // Must come before compose(), since the kind decides which tile folders are read.
  m_view.setMapKind(m_takenMapKind);
  const fv::Status composed = m_view.compose();
  if (!composed) return failRequest(composed);
  postNotice(true);
  changeMode(kModeMapShown);
  return true;
}

bool MapImageCycle::storeTimedOut() {
  fv::log() << "[error]Map data store did not answer!! = " << m_storeWait.limit().count()
            << std::endl;
  // The mode is still the waiting one here; failRequest() leaves it, which lets the mailboxes be
  // polled again.
  return failRequest();
}

void MapImageCycle::postNotice(bool success) {
  // Even values mean success and odd ones failure: a zoom that fails gives 2 * 2 + 1 = 5, a map
  // change that succeeds 3 * 2 = 6.
  const uint32_t value = m_uwNoticeKind * 2 + (success ? 0 : 1);
  m_ports.setMapImageNotice(value, fv::kNoticeEmpty);
  fv::log() << "[debug]usSetMapImageNotice(),param1 = " << value << ",param2 = " << fv::kNoticeEmpty
            << std::endl;
}

void MapImageCycle::changeMode(uint16_t mode) {
  if (m_mode.get() != mode) m_mode.set(mode);
}

bool MapImageCycle::failRequest(const fv::Status& why) {
  fv::logFailure(why);
  return failRequest();
}

bool MapImageCycle::failRequest() {
  // Has to precede the copy back below, which replaces the view whose tiles are being cancelled.
  m_view.cancelTiles();  // the window it was reading will not be completed
  postNotice(false);
  // A failed map change goes back to the kind shown too: a switch to a tile set that
  // cannot be read (no standard tiles) would otherwise make every later scroll and zoom
  // fail on it. The level it took stays taken, so it is not taken again every cycle,
  // and the client's next change of the level is served.
  if (m_requestMode == kModeMapShown) m_view = m_viewBefore;
  changeMode(m_requestMode);
  return false;
}

}  // namespace vistrel
}  // namespace fv
