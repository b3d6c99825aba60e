// PollConsole: the seven console keys in their order, each with its check.
#include <ostream>

#include "common/log.h"
#include "regento/logic/manager_cycle.h"

namespace fv {
namespace regento {

namespace {

// Counted in characters, not bytes: a text of 76 passes and one of 77 is refused.
constexpr size_t kRegistTextMax = 76;

// Characters of a UTF-8 text (the console's code set): every byte that does not continue
// a character starts one, so a stray byte counts as one character too.
size_t characterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) {
    // Continuation bytes run from 0x80 to 0xBF, so their top two bits are 10. The two bytes C3 A9
    // count as one character: C3 masks to C0 and is counted, A9 masks to 80 and is not.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

// The first key that gives an event ends the poll; the keys after it are not read until a later
// call. A refused key is logged by writeRefusal() and yields no event, so the poll goes on to the
// next key.
std::optional<uint16_t> ManagerCycle::pollConsole() {
  if (std::optional<uint16_t> event = writeRefusal(blGuiReqDBRegistKeyCheck())) return event;
  bool answered = false;
  if (std::optional<uint16_t> event = writeRefusal(blGuiReqTileGenerateKeyCheck(answered))) {
    return event;
  }
  // A repeated tile request has been answered inside its check without an event, so the poll stops
  // here as it would for an event.
  if (answered) return std::nullopt;
  if (std::optional<uint16_t> event = writeRefusal(blGuiReqDispUpDateKeyCheck())) return event;
  if (std::optional<uint16_t> event = writeRefusal(checkPlanListDelKey())) return event;
  if (std::optional<uint16_t> event = writeRefusal(blGuiReqArrowKeyCheck())) return event;
  if (std::optional<uint16_t> event = writeRefusal(blGuiReqZoomKeyCheck())) return event;
  return writeRefusal(blGuiReqMapChangeKeyCheck());
}

// This check does not clear the key. A text still standing there is told from a new one by
// m_lastRegistText, which also holds the text that sendRegistAddData() sends.
ManagerCycle::Taken ManagerCycle::blGuiReqDBRegistKeyCheck() {
  std::string text;
  if (!m_ports.getDBRegistKey(text)) return noEvent();
  if (text.empty()) return noEvent();
  if (characterCount(text) > kRegistTextMax) {
    return fv::Status::Error("[error]blGuiReqDBRegistKeyCheck():input string over");
  }
  if (text == m_lastRegistText) return noEvent();
  m_lastRegistText = text;
  return took(kEventDBRegistKey);
}

ManagerCycle::Taken ManagerCycle::blGuiReqTileGenerateKeyCheck(bool& answered) {
  TileKey k;
  if (!m_ports.getTileGenerationKey(k)) return noEvent();
  // The idle values must be sorted out before the validity test, or an empty mailbox could be
  // logged as a parameter error.
  if (k.operation == 0 && fv::contract::isNoTileRequest(k)) return noEvent();
  if (!fv::contract::isValidTileRequest(k)) {
    return fv::Status::Error(
        fv::lineText("[error]blGuiReqTileGenerateKeyCheck():input parameter error = ", k.operation,
                     ", ", k.robot_kind, ", ", k.plan_no, ", ", k.north, ", ", k.west, ", ",
                     k.south, ", ", k.east, ", ", k.zoom_level, ", "));
  }
  // The same values as the last successful answer are answered from memory, without asking the
  // generator again. A failed answer does not match, so repeating a failed request sends it again.
  if (m_tileAnswered && m_tileAnswered->succeeded && m_tileAnswered->values == k) {
    const uint32_t detail = m_tileAnswered->detail;
    postCompletion(detail == 1   ? CompletionCode::kTilesMade
                   : detail == 2 ? CompletionCode::kPreviewShown
                                 : CompletionCode::kPreviewClosed);
    m_ports.clearTileGenerationKey();  // its result does not matter
    answered = true;
    return noEvent();
  }
  // The request is copied before the key is cleared, since sendMakeTile() works from the copy.
  m_tileRequest = k;
  m_ports.clearTileGenerationKey();
  return took(kEventTileGenerationKey);
}

ManagerCycle::Taken ManagerCycle::blGuiReqDispUpDateKeyCheck() {
  DisplayKey k;
  if (!m_ports.getDisplayUpdateKey(k)) return noEvent();
  // The triple (0, 3, 0) stands for no request; with other values, view source 3 is refused below.
  if (k.map_no == 0 && k.view_source == 3 && k.view_key == 0) return noEvent();
  // Sources 0 and 1 need view key 0, source 2 needs a key other than 0, and higher sources are
  // refused. So (5, 2, 0) is an error, while (5, 0, 0) selects map 5 alone.
  const bool valid = k.view_source <= 1 ? k.view_key == 0 : k.view_source == 2 && k.view_key != 0;
  if (!valid) {
    return fv::Status::Error(
        fv::lineText("[error]blGuiReqDispUpDateKeyCheck():input parameter error = ", k.view_source,
                     ", ", k.view_key));
  }
  // Taken before the values below change, because they may belong to an update still being carried
  // out. handleEvent() puts them back when the table does not choose the display update.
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
  if (k.map_no != 0 || k.view_source != 0) return took(kEventDisplayUpdateKey);
  // (0, 0, 0) only clears the crawler-view selection; there is nothing to undo.
  m_displayBeforeCheck.reset();
  return noEvent();
}

ManagerCycle::Taken ManagerCycle::checkPlanListDelKey() {
  uint32_t plan_list_no = 0;
  if (!m_ports.getPlanListDelKey(plan_list_no) || plan_list_no == 0) return noEvent();
  m_planListNo = plan_list_no;
  m_ports.clearPlanListDelKey();
  return took(kEventPlanListDelKey);
}

ManagerCycle::Taken ManagerCycle::blGuiReqArrowKeyCheck() {
  PairKey k;
  if (!m_ports.getArrowKey(k)) return noEvent();
  // The range test comes before the test for 0, so (2, 0) is refused with a line instead of
  // passing as no request.
  if (k.first >= 2 || k.second >= 5) {
    return fv::Status::Error(fv::lineText(
        "[error]blGuiReqArrowKeyCheck():input parameter error = ", k.first, ", ", k.second));
  }
  if (k.second == 0) return noEvent();
  m_arrow = k;
  m_ports.clearArrowKey();
  return took(kEventArrowKey);
}

ManagerCycle::Taken ManagerCycle::blGuiReqZoomKeyCheck() {
  PairKey k;
  if (!m_ports.getZoomKey(k)) return noEvent();
  if (k.first != 0 || k.second >= 3) {
    return fv::Status::Error(fv::lineText(
        "[error]blGuiReqZoomKeyCheck():input parameter error = ", k.first, ", ", k.second));
  }
  if (k.second == 0) return noEvent();
  m_zoomDirection = k.second;
  m_ports.clearZoomKey();
  return took(kEventZoomKey);
}

ManagerCycle::Taken ManagerCycle::blGuiReqMapChangeKeyCheck() {
  PairKey k;
  if (!m_ports.getMapChangeKey(k)) return noEvent();
  if (k.first != 0 || k.second >= 2) {
    return fv::Status::Error(fv::lineText(
        "[error]blGuiReqMapChangeKeyCheck():input parameter error = ", k.first, ", ", k.second));
  }
  // Both 0 and 1 are real map kinds, so no value is left to mean an empty key. Only a change from
  // the last kind makes an event; after reset() that kind is 0, so a first 0 is ignored.
  if (k.second == m_lastMapKind) return noEvent();
  m_lastMapKind = k.second;
  return took(kEventMapChangeKey);
}

}  // namespace regento
}  // namespace fv
