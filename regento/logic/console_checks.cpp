// PollConsole: the seven console keys in their order, each with its check.
#include <ostream>

#include "common/log.h"
#include "regento/logic/manager_cycle.h"

namespace fv {
namespace regento {

namespace {

constexpr size_t kRegistTextMax = 76;

// Characters of a UTF-8 text (the console's code set): every byte that does not continue
// a character starts one, so a stray byte counts as one character too.
size_t characterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::optional<uint16_t> ManagerCycle::pollConsole() {
  if (std::optional<uint16_t> event = blGuiReqDBRegistKeyCheck()) return event;
  bool answered = false;
  if (std::optional<uint16_t> event = blGuiReqTileGenerateKeyCheck(answered)) return event;
  if (answered) return std::nullopt;
  if (std::optional<uint16_t> event = blGuiReqDispUpDateKeyCheck()) return event;
  if (std::optional<uint16_t> event = checkPlanListDelKey()) return event;
  if (std::optional<uint16_t> event = blGuiReqArrowKeyCheck()) return event;
  if (std::optional<uint16_t> event = blGuiReqZoomKeyCheck()) return event;
  return blGuiReqMapChangeKeyCheck();
}

std::optional<uint16_t> ManagerCycle::blGuiReqDBRegistKeyCheck() {
  std::string text;
  if (!m_ports.getDBRegistKey(text)) return std::nullopt;
  if (text.empty()) return std::nullopt;
  if (characterCount(text) > kRegistTextMax) {
    fv::log() << "[error]blGuiReqDBRegistKeyCheck():input string over" << std::endl;
    return std::nullopt;
  }
  if (text == m_lastRegistText) return std::nullopt;
  m_lastRegistText = text;
  return kEventDBRegistKey;
}

std::optional<uint16_t> ManagerCycle::blGuiReqTileGenerateKeyCheck(bool& answered) {
  TileKey k;
  if (!m_ports.getTileGenerationKey(k)) return std::nullopt;
  if (k.operation == 0 && fv::contract::isNoTileRequest(k)) return std::nullopt;
  if (!fv::contract::isValidTileRequest(k)) {
    fv::log() << "[error]blGuiReqTileGenerateKeyCheck():input parameter error = " << k.operation
              << ", " << k.robot_kind << ", " << k.plan_no << ", " << k.north << ", " << k.west
              << ", " << k.south << ", " << k.east << ", " << k.zoom_level << ", " << std::endl;
    return std::nullopt;
  }
  if (m_tileAnswered && m_tileAnswered->succeeded && m_tileAnswered->values == k) {
    const uint32_t detail = m_tileAnswered->detail;
    postCompletion(detail == 1   ? CompletionCode::kTilesMade
                   : detail == 2 ? CompletionCode::kPreviewShown
                                 : CompletionCode::kPreviewClosed);
    m_ports.clearTileGenerationKey();  // its result does not matter
    answered = true;
    return std::nullopt;
  }
  m_tileRequest = k;
  m_ports.clearTileGenerationKey();
  return kEventTileGenerationKey;
}

std::optional<uint16_t> ManagerCycle::blGuiReqDispUpDateKeyCheck() {
  DisplayKey k;
  if (!m_ports.getDisplayUpdateKey(k)) return std::nullopt;
  if (k.map_no == 0 && k.view_source == 3 && k.view_key == 0) return std::nullopt;
  const bool valid = k.view_source <= 1 ? k.view_key == 0 : k.view_source == 2 && k.view_key != 0;
  if (!valid) {
    fv::log() << "[error]blGuiReqDispUpDateKeyCheck():input parameter error = " << k.view_source
              << ", " << k.view_key << std::endl;
    return std::nullopt;
  }
  m_displayBeforeCheck = DisplayState{m_displayValues, m_mapSelectPending,
                                      m_crawlerSynthesisPending, m_uwSubViewSelect};
  if (k.map_no != 0) {
    m_mapSelectPending = true;
    m_displayValues.map_no = k.map_no;
  }
  m_displayValues.view_source = k.view_source;
  m_displayValues.view_key = k.view_key;
  if (k.view_source != 0) {
    m_crawlerSynthesisPending = true;
  } else {
    m_uwSubViewSelect = 0;
  }
  m_ports.clearDisplayUpdateKey();
  if (k.map_no != 0 || k.view_source != 0) return kEventDisplayUpdateKey;
  // (0, 0, 0) only clears the crawler-view selection; there is nothing to undo.
  m_displayBeforeCheck.reset();
  return std::nullopt;
}

std::optional<uint16_t> ManagerCycle::checkPlanListDelKey() {
  uint32_t plan_list_no = 0;
  if (!m_ports.getPlanListDelKey(plan_list_no) || plan_list_no == 0) return std::nullopt;
  m_planListNo = plan_list_no;
  m_ports.clearPlanListDelKey();
  return kEventPlanListDelKey;
}

std::optional<uint16_t> ManagerCycle::blGuiReqArrowKeyCheck() {
  PairKey k;
  if (!m_ports.getArrowKey(k)) return std::nullopt;
  if (k.first >= 2 || k.second >= 5) {
    fv::log() << "[error]blGuiReqArrowKeyCheck():input parameter error = " << k.first << ", "
              << k.second << std::endl;
    return std::nullopt;
  }
  if (k.second == 0) return std::nullopt;
  m_arrow = k;
  m_ports.clearArrowKey();
  return kEventArrowKey;
}

std::optional<uint16_t> ManagerCycle::blGuiReqZoomKeyCheck() {
  PairKey k;
  if (!m_ports.getZoomKey(k)) return std::nullopt;
  if (k.first != 0 || k.second >= 3) {
    fv::log() << "[error]blGuiReqZoomKeyCheck():input parameter error = " << k.first << ", "
              << k.second << std::endl;
    return std::nullopt;
  }
  if (k.second == 0) return std::nullopt;
  m_zoomDirection = k.second;
  m_ports.clearZoomKey();
  return kEventZoomKey;
}

std::optional<uint16_t> ManagerCycle::blGuiReqMapChangeKeyCheck() {
  PairKey k;
  if (!m_ports.getMapChangeKey(k)) return std::nullopt;
  if (k.first != 0 || k.second >= 2) {
    fv::log() << "[error]blGuiReqMapChangeKeyCheck():input parameter error = " << k.first << ", "
              << k.second << std::endl;
    return std::nullopt;
  }
  if (k.second == m_lastMapKind) return std::nullopt;
  m_lastMapKind = k.second;
  return kEventMapChangeKey;
}

}  // namespace regento
}  // namespace fv
