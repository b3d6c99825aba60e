// PollNotices: the five notice mailboxes in their order, each with its table.
#include <ostream>

#include "common/log.h"
#include "common/mailbox.h"
#include "regento/logic/manager_cycle.h"

namespace fv {
namespace regento {

namespace {

constexpr uint32_t kMaxStatus = 12;

// For one mailbox: its get operation (for the lines), the status at and above which a
// notice is an error, and the event of each status below it; kNone leaves the notice
// for the store's other clients.
struct NoticeTable {
  const char* operation;
  uint32_t error_bound;
  uint16_t events[kMaxStatus];
};

constexpr uint16_t k_ = kNone;

// clang-format off
constexpr NoticeTable kNoticeTables[kNoticeSourceCount] = {
  {"GetAddDBNotice", 10,
   {kEventRegistered, kEventRegisterFailed, kEventShootingPlanListMade, kEventShootingPlanListFailed,
    k_, k_, k_, k_, k_, k_, k_, k_}},
  {"GetTileGenerateNotice", 2,
   {kEventTilesDone, kEventTilesFailed, k_, k_, k_, k_, k_, k_, k_, k_, k_, k_}},
  {"GetMapDataDBNotice", 12,
   {k_, k_, k_, k_, k_, k_, kEventSynthesisPlanListMade, kEventSynthesisPlanListFailed, k_, k_,
    kEventPlanListDeleted, kEventPlanListDeleteFailed}},
  {"GetMapImageNotice", 8,
   {kEventMapSelected, kEventMapSelectFailed, kEventMapAdjusted, kEventMapAdjustFailed,
    kEventMapAdjusted, kEventMapAdjustFailed, kEventMapAdjusted, kEventMapAdjustFailed,
    k_, k_, k_, k_}},
  {"GetCrawlerViewNotice", 4,
   {kEventCrawlerViewMade, kEventCrawlerViewFailed, kEventSlideDone, kEventSlideFailed,
    k_, k_, k_, k_, k_, k_, k_, k_}},
};
// clang-format on

// Each of the manager's requests to a store: the store's mailbox, the status that
// answers it as done (the failed answer is the next status), and the request's name.
struct StoreAnswer {
  NoticeSource store;
  uint32_t done_status;
  const char* request;
};

constexpr StoreAnswer kStoreAnswers[kStoreRequestCount] = {
    {kAddDBNotice, 2, "usSetAddDBReqMakeShootingPlanList"},
    {kAddDBNotice, 0, "usSetAddDBReqRegistAddData"},
    {kMapDataDBNotice, 6, "usSetMapDBReqMakeSynthesisPlanList"},
    {kMapDataDBNotice, 10, "usSetMapDBReqDelSynthesisPlanList"},
};

std::optional<StoreRequest> storeRequestAnswered(NoticeSource source, uint32_t status) {
  for (uint16_t request = 0; request < kStoreRequestCount; ++request) {
    const StoreAnswer& answer = kStoreAnswers[request];
    if (answer.store == source &&
        (status == answer.done_status || status == answer.done_status + 1)) {
      return static_cast<StoreRequest>(request);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> ManagerCycle::pollNotices() {
  for (uint16_t source = 0; source < kNoticeSourceCount; ++source) {
    if (std::optional<uint16_t> event =
            writeRefusal(readNotice(static_cast<NoticeSource>(source)))) {
      return event;
    }
  }
  return std::nullopt;
}

ManagerCycle::Taken ManagerCycle::readNotice(NoticeSource source) {
  const NoticeTable& table = kNoticeTables[source];
  uint32_t status = fv::kNoticeEmpty;
  uint32_t detail = fv::kNoticeEmpty;
  if (!m_ports.getNotice(source, status, detail)) return noEvent();
  const fv::NoticePair notice{status, detail};
  if (m_leftNotice[source] && !(*m_leftNotice[source] == notice)) m_leftNotice[source].reset();
  if (status == fv::kNoticeEmpty) return noEvent();
  const bool bad_detail = source == kTileGenerateNotice && (detail < 1 || detail > 3);
  if (status >= table.error_bound || bad_detail) {
    return fv::Status::Error(fv::lineText("[error]", table.operation,
                                          "():input parameter error = ", status, ", ", detail));
  }
  const uint16_t event = table.events[status];
  if (event == kNone) return noEvent();
  const std::optional<StoreRequest> answered = storeRequestAnswered(source, status);
  if (answered && !ownsStoreNotice(source, *answered, notice)) return noEvent();
  fv::log() << "[debug]" << table.operation << "() = " << status << ", " << detail << std::endl;
  if (answered && m_storeRequests[*answered].late > 0) {
    // The answer to a request given up on: taken so that it cannot answer the next one.
    --m_storeRequests[*answered].late;
    --m_storeRequests[*answered].unanswered;
    fv::log() << "[warning]" << table.operation << "():late answer to "
              << kStoreAnswers[*answered].request << "() dropped" << std::endl;
    m_ports.emptyNotice(source);
    return noEvent();
  }
  if (answered) --m_storeRequests[*answered].unanswered;
  if (source == kTileGenerateNotice) {
    m_lastTileDetail = detail;
    if (m_tileSent) m_tileAnswered = TileAnswer{*m_tileSent, status == 0, detail};
    m_tileSent.reset();
  } else if (source == kMapDataDBNotice) {
    m_lastMapDBDetail = detail;
  }
  m_ports.emptyNotice(source);  // its result does not matter
  return took(event);
}

bool ManagerCycle::ownsStoreNotice(NoticeSource source, StoreRequest request,
                                   const fv::NoticePair& notice) {
  if (m_storeRequests[request].unanswered > 0) return true;
  // Not ours: the store's other clients are answered with the same statuses, and taking
  // (and emptying) the notice would lose their answer; the store's table would only
  // have sent it to mode 7. One line for the notice, not one per cycle it stays.
  if (!m_leftNotice[source]) {
    fv::log() << "[debug]" << kNoticeTables[source].operation << "() = " << notice.first << ", "
              << notice.second << ":no " << kStoreAnswers[request].request
              << "() of ours is waiting, left for another client" << std::endl;
    m_leftNotice[source] = notice;
  }
  return false;
}

void ManagerCycle::storeRequestSent(StoreRequest request) { ++m_storeRequests[request].unanswered; }

void ManagerCycle::storeAnswersLate(std::optional<StoreRequest> request) {
  for (uint16_t kind = 0; kind < kStoreRequestCount; ++kind) {
    if (!request || *request == kind) m_storeRequests[kind].late = m_storeRequests[kind].unanswered;
  }
}

}  // namespace regento
}  // namespace fv
