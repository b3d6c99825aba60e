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

}  // namespace

std::optional<uint16_t> ManagerCycle::pollNotices() {
  for (uint16_t source = 0; source < kNoticeSourceCount; ++source) {
    if (std::optional<uint16_t> event = readNotice(static_cast<NoticeSource>(source))) {
      return event;
    }
  }
  return std::nullopt;
}

std::optional<uint16_t> ManagerCycle::readNotice(NoticeSource source) {
  const NoticeTable& table = kNoticeTables[source];
  uint32_t status = fv::kNoticeEmpty;
  uint32_t detail = fv::kNoticeEmpty;
  if (!m_ports.getNotice(source, status, detail)) return std::nullopt;
  if (status == fv::kNoticeEmpty) return std::nullopt;
  const bool bad_detail = source == kTileGenerateNotice && (detail < 1 || detail > 3);
  if (status >= table.error_bound || bad_detail) {
    fv::log() << "[error]" << table.operation << "():input parameter error = " << status << ", "
              << detail << std::endl;
    return std::nullopt;
  }
  const uint16_t event = table.events[status];
  if (event == kNone) return std::nullopt;
  fv::log() << "[debug]" << table.operation << "() = " << status << ", " << detail << std::endl;
  if (source == kTileGenerateNotice) {
    m_lastTileDetail = detail;
    if (m_tileSent) m_tileAnswered = TileAnswer{*m_tileSent, status == 0, detail};
    m_tileSent.reset();
  } else if (source == kMapDataDBNotice) {
    m_lastMapDBDetail = detail;
  }
  m_ports.emptyNotice(source);  // its result does not matter
  return event;
}

}  // namespace regento
}  // namespace fv
