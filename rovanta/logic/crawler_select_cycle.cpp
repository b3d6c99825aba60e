/*
 * Serves one request at a time over at least two cycles. An idle cycle takes a request, switches
 * to waiting and sends the query; a later cycle picks up the store's notice, switches back to idle
 * and turns the records into images, a position and a client notice. What the second part needs
 * from the first is kept in members: the request kind, which selects the notice code, and the
 * start of the wait. The select key lasts longer still, because a slide request queries with the
 * key of the last select.
 */
#include "rovanta/logic/crawler_select_cycle.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/mailbox.h"

namespace fv {
namespace rovanta {

namespace {
// First values of the store's notice pair that pollStore accepts. With 8, the second value is used
// as the number of records.
constexpr uint32_t kStoreShotWritten = 8;
constexpr uint32_t kStoreShotFailed = 9;
}  // namespace

CrawlerSelectCycle::CrawlerSelectCycle(CrawlerSelectPorts& ports,
                                       const CrawlerSelectSettings& settings,
                                       CycleEnvironment environment)
    : m_ports(ports),
      m_settings(settings),
      m_storeStatus(fv::kNoticeEmpty),
      m_storeDetail(fv::kNoticeEmpty),
      m_event(fv::kNoCell),
      m_action(fv::kNoCell),
      m_answerWait(std::move(environment.clock)) {}

// m_answerWait is left alone: it is read only while waiting, and queryStore restarts it before a
// normal cycle ends in that mode.
void CrawlerSelectCycle::reset() {
  m_mode.reset();
  m_storeStatus = fv::kNoticeEmpty;
  m_storeDetail = fv::kNoticeEmpty;
  m_event = fv::kNoCell;
  m_action = fv::kNoCell;
  m_selectKey = 0;
  m_slideValue = 0;
  m_requestKind = kRequestSelect;
  m_shots.clear();
  m_ports.resetMailboxes();
  m_ports.discardAnswer();
}

bool CrawlerSelectCycle::execute() {
  const std::optional<SelectEvent> event = pollEvent();
  if (!event) {
    // The deadline is checked only when the poll found no event, so a notice that arrives in the
    // same cycle as the deadline still counts.
    if (m_mode.get() == kModeWaitAnswer && answerOverdue()) {
      fv::log() << "[error]No answer from the image store within = " << m_settings.answer_wait_ms
                << " ms" << std::endl;
      m_ports.discardAnswer();
      return failRequest();
    }
    return true;
  }
  m_event = *event;
  const fv::CycleCell cell = lookUpCell(*event, m_mode.get());
  m_action = cell.action;
  // The mode changes before the action runs. A query that fails then finds mode 1 and failRequest
  // puts it back to 0; changing it afterwards would leave the cycle waiting for an answer to a
  // query that never went out.
  if (cell.changesMode(m_mode.get())) m_mode.set(cell.next_mode);
  if (cell.dropped()) {
    // A store answer nobody waits for (its request already failed): its records go too.
    if (*event == kEventShotWritten || *event == kEventShotFailed) m_ports.discardAnswer();
    return true;
  }
  return runAction(cell.action);
}

// The store is polled first in both modes, so a late notice is cleared before a new request is
// taken: it uses up one idle cycle and the request follows in the next. Outside idle the requests
// are not touched and wait in their mailboxes.
std::optional<SelectEvent> CrawlerSelectCycle::pollEvent() {
  if (std::optional<SelectEvent> event = pollStore()) return event;
  if (m_mode.get() != kModeIdle) return std::nullopt;
  if (const uint32_t key = m_ports.takeSelectRequest(); key != 0) {
    fv::log() << "[debug]GetCrawlerSelReqImageSelect(),Param1 = " << key << std::endl;
    m_selectKey = key;
    return kEventSelect;
  }
  if (const uint32_t slide = m_ports.takeSlideRequest(); slide != 0) {
    fv::log() << "[debug]GetCrawlerSelReqSlide(),Param1 = " << slide << std::endl;
    m_slideValue = slide;
    return kEventSlide;
  }
  return std::nullopt;
}

std::optional<SelectEvent> CrawlerSelectCycle::pollStore() {
  uint32_t status = 0, detail = 0;
  if (!m_ports.getAddDBNotice(status, detail)) return std::nullopt;
  // Other statuses belong to the store's other clients and stay in its mailbox.
  if (status != kStoreShotWritten && status != kStoreShotFailed) return std::nullopt;
  fv::log() << "[debug]GetAddDBNotice(),Param1 = " << status << ",Param2 = " << detail << std::endl;
  // Emptied so that the next cycle does not see the same notice again.
  m_ports.setAddDBNotice(fv::kNoticeEmpty, fv::kNoticeEmpty);  // its result does not matter
  m_storeStatus = status;
  m_storeDetail = detail;
  return status == kStoreShotWritten ? kEventShotWritten : kEventShotFailed;
}

bool CrawlerSelectCycle::runAction(uint16_t action) {
  switch (action) {
    case kActionReadAnswer:
      return uhwProcGetAddData(m_storeDetail, m_requestKind) == 0;
    case kActionQueryShot:
      // The kind is set before the query because a failure inside queryStore already posts a
      // notice built from it. kActionReadAnswer uses the same value in a later cycle.
      m_requestKind = kRequestSelect;
      return queryStore(1);
    case kActionQueryNeighbour:
      m_requestKind = kRequestSlide;
      // Slide 1 becomes step 2 and slide 2 becomes step 3; step 1 is the select query. The take
      // hands out no other slide value.
      return queryStore(m_slideValue == 1 ? 2 : 3);
    case kActionReportFailure:
      CrawlerImgSelNotice(1);
      return true;  // the store's failure is not a failure of the cycle
    default:
      return true;
  }
}

bool CrawlerSelectCycle::queryStore(uint32_t step) {
  // The store answers only after it has the query: whatever is unread now is older.
  m_ports.discardAnswer();
  uint16_t result = 1;
  if (!m_ports.shootingTimeDateGet(2, m_selectKey, step, 1, result)) {
    return failRequest();  // the guard wrote why
  }
  fv::log() << (result == 0 ? "[debug]" : "[error]") << "usSetShootingTimeDateGet = " << result
            << ",param1 = " << 2 << ",param2 = " << m_selectKey << ",param3 = " << step
            << ",param4 = " << 1 << std::endl;
  if (result != 0) return failRequest();
  // Restarted only once the store has accepted the query, so the time spent in the remote call is
  // not part of the wait.
  m_answerWait.restart();
  return true;
}

bool CrawlerSelectCycle::answerOverdue() {
  // The limit is the setting at the time of the check, so a changed setting counts at once.
  return m_answerWait.elapsed() >= std::chrono::milliseconds(m_settings.answer_wait_ms);
}

bool CrawlerSelectCycle::failRequest() {
  CrawlerImgSelNotice(1);
  if (m_mode.get() != kModeIdle) m_mode.set(kModeIdle);
  return false;
}

// Too few records is treated by kind. A slide with count 3 posts notice 3 and returns 0, so the
// cycle succeeds; a select with the same count posts notice 1 and returns 1, which makes the cycle
// fail.
uint16_t CrawlerSelectCycle::uhwProcGetAddData(uint32_t count, uint32_t request_kind) {
  if (count < kShotCameras) {
    if (request_kind == kRequestSlide) {
      fv::log() << "[warning]There is no data when switching image!!" << std::endl;
      CrawlerImgSelNotice(1);
      return 0;
    }
    fv::log() << "[error]There is no data when select image!!" << std::endl;
    return failAnswer(0);
  }

  // Starts as four empty texts. If the notice came but nothing new is on the in-port, they stay
  // empty and the read fails at record 0.
  std::vector<std::string> texts(kShotCameras);
  if (m_ports.answerIsNew()) {
    const std::vector<std::string> received = m_ports.readAnswer();
    if (received.size() < kShotCameras) {
      // The store announced more records than it wrote.
      fv::log() << "[error]Image additional data count is over = " << count << ", "
                << received.size() << std::endl;
      CrawlerImgSelNotice(1);
      return 1;
    }
    // A fifth record and beyond belong to no camera.
    texts.assign(received.begin(), received.begin() + kShotCameras);
  }
  const ShotReadStatus read = m_shots.read(texts);
  if (!read.status) {
    fv::logFailure(read.status);
    // Tests whether a code is present, not its value: an empty text carries code 0 and still gets
    // its line.
    if (read.line_code) return failAnswer(*read.line_code);
    CrawlerImgSelNotice(1);
    return 1;
  }

  // All four images are loaded before anything is sent, so one damaged file keeps the whole set
  // back.
  ShotImages images;
  const fv::Status loaded = m_shots.loadImages(images);
  if (!loaded) {
    fv::logFailure(loaded);
    return failAnswer(467);
  }
  // The image set before the position, both before the notice: a client that reacts to
  // the notice finds both on its in-ports.
  if (!m_ports.writeImageSet(images)) {
    fv::log() << "[error]outCrawlerMultiCameraImageDB write failed" << std::endl;
    CrawlerImgSelNotice(1);
    return 1;
  }
  // The position sent for the shot is that of the first camera's record; those of the other three
  // are not sent.
  const fv::AdditionalDataRecord& first = m_shots.slot(0);
  if (!m_ports.writePosition(first.latitude, first.longitude)) {
    fv::log() << "[error]outCrawlerGpsDataDB write failed" << std::endl;
    CrawlerImgSelNotice(1);
    return 1;
  }
  CrawlerImgSelNotice(0);
  return 0;
}

uint16_t CrawlerSelectCycle::failAnswer(uint16_t line_code) {
  fv::log() << "[error]uhwProcGetAddData(),line = " << line_code << std::endl;
  CrawlerImgSelNotice(1);
  return 1;
}

// Codes run from 0 to 3: a failed slide is 1 * 2 + 1 = 3. A kind or result above 1 would fall
// outside or overlap another code, so it is logged and no notice is posted.
void CrawlerSelectCycle::CrawlerImgSelNotice(uint32_t result) {
  if (m_requestKind > 1 || result > 1) {
    fv::log() << "[error]CrawlerImgSelNotice() = " << m_requestKind << ", " << result << std::endl;
    return;
  }
  const uint32_t code = m_requestKind * 2 + result;
  m_ports.postNotice(code, 0);
  fv::log() << "[debug]usSetCrawlerSelNotice(),param1 = " << code << ",param2 = " << 0 << std::endl;
}

}  // namespace rovanta
}  // namespace fv
