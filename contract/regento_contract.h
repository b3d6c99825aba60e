// The link between the operator console and Regento, typed once for both ends: the
// completion codes Regento posts with what each means to the operator, the display key,
// the rule a tile-generation request must pass, the arrow/zoom/map-change key pair, and
// the names of the seven key mailboxes the console provides and Regento consumes and of
// the two status mailboxes Regento provides and the console reads. Regento keeps its own
// log lines and the console its own refusal texts; what they agree on lives here, so the
// two cannot drift.
//
// Thread-safety: constants and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tile_request_values.h"
#include "contract/service_interface.h"

namespace fv {
namespace contract {

// Regento's completion codes. 20 is not posted.
enum class CompletionCode : uint32_t {
  kStartUpDone = 0,
  kStartUpFailed = 1,
  kRegisterDone = 2,
  kRegisterFailed = 3,
  kPreviewShown = 4,
  kPreviewShowFailed = 5,
  kPreviewClosed = 6,
  kPreviewCloseFailed = 7,
  kTilesMade = 8,
  kTilesFailed = 9,
  kPlanListDeleted = 10,
  kPlanListDeleteFailed = 11,
  kDisplayUpdated = 12,
  kDisplayUpdateFailed = 13,
  kScrolled = 14,
  kScrollFailed = 15,
  kZoomed = 16,
  kZoomFailed = 17,
  kMapKindChanged = 18,
  kMapKindChangeFailed = 19,
  kSlideDone = 21,
  kSlideFailed = 22,
  kRefusedStartingUp = 23,
  kRefusedBusy = 24,
  kRefusedErrorMode = 25,
};

constexpr uint32_t codeValue(CompletionCode code) { return static_cast<uint32_t>(code); }

// The detail posted with every code but 10 and 11 (those carry the store's): "none".
constexpr uint32_t kNoDetail = 4294967295u;

enum class Outcome {
  kDone,     // the request (or the start-up) was carried out
  kFailed,   // it was carried out and failed
  kRefused,  // Regento did not carry it out: start-up, another request, or its error mode
  kUnknown,  // a code Regento does not post
};

struct CompletionMeaning {
  CompletionCode code;
  Outcome outcome;
  const char* text;  // a sentence about the operator's request
};

// Each text says what became of the operator's request (or of the start-up). A tile job's
// kind is the request's operation: 1 makes a tile set, 2 shows the cut-grid preview,
// 3 closes it.
inline constexpr CompletionMeaning kCompletionMeanings[] = {
    {CompletionCode::kStartUpDone, Outcome::kDone,
     "the start-up is complete: the system is ready for requests"},
    {CompletionCode::kStartUpFailed, Outcome::kFailed,
     "the start-up failed: a shooting-plan list or the synthesis plan list could not be made"},
    {CompletionCode::kRegisterDone, Outcome::kDone, "the additional data were registered"},
    {CompletionCode::kRegisterFailed, Outcome::kFailed,
     "the additional data could not be registered"},
    {CompletionCode::kPreviewShown, Outcome::kDone, "the cut-grid preview is shown"},
    {CompletionCode::kPreviewShowFailed, Outcome::kFailed,
     "the cut-grid preview could not be shown"},
    {CompletionCode::kPreviewClosed, Outcome::kDone, "the cut-grid preview was closed"},
    {CompletionCode::kPreviewCloseFailed, Outcome::kFailed,
     "the cut-grid preview could not be closed"},
    {CompletionCode::kTilesMade, Outcome::kDone, "the tile set was made"},
    {CompletionCode::kTilesFailed, Outcome::kFailed, "the tile set could not be made"},
    {CompletionCode::kPlanListDeleted, Outcome::kDone, "the synthesis plan list was deleted"},
    {CompletionCode::kPlanListDeleteFailed, Outcome::kFailed,
     "the synthesis plan list could not be deleted"},
    {CompletionCode::kDisplayUpdated, Outcome::kDone,
     "the display was updated: the map is shown and/or the crawler view made"},
    {CompletionCode::kDisplayUpdateFailed, Outcome::kFailed, "the display could not be updated"},
    {CompletionCode::kScrolled, Outcome::kDone, "the map was scrolled"},
    {CompletionCode::kScrollFailed, Outcome::kFailed,
     "the map could not be scrolled: it shows the edge of its tiles that way"},
    {CompletionCode::kZoomed, Outcome::kDone, "the map was zoomed"},
    {CompletionCode::kZoomFailed, Outcome::kFailed,
     "the map could not be zoomed: there is no tile set at that zoom level"},
    {CompletionCode::kMapKindChanged, Outcome::kDone, "the map kind was changed"},
    {CompletionCode::kMapKindChangeFailed, Outcome::kFailed, "the map kind could not be changed"},
    {CompletionCode::kSlideDone, Outcome::kDone, "the crawler view moved to the next stored shot"},
    {CompletionCode::kSlideFailed, Outcome::kFailed,
     "the crawler view could not move to another stored shot"},
    {CompletionCode::kRefusedStartingUp, Outcome::kRefused,
     "the request was refused: the start-up is still running"},
    {CompletionCode::kRefusedBusy, Outcome::kRefused,
     "the request was refused: another request is still being carried out"},
    {CompletionCode::kRefusedErrorMode, Outcome::kRefused,
     "the request was refused: Regento is in its error mode"},
};

// The row of a posted code; nullptr for a code of no known meaning.
constexpr const CompletionMeaning* findCompletion(uint32_t code) {
  for (const CompletionMeaning& row : kCompletionMeanings) {
    if (codeValue(row.code) == code) return &row;
  }
  return nullptr;
}

// Map number, crawler-view source, shooting-time key; (0, 3, 0) is the empty request.
struct DisplayKey {
  uint32_t map_no = 0, view_source = 3, view_key = 0;
  bool operator==(const DisplayKey& o) const {
    return map_no == o.map_no && view_source == o.view_source && view_key == o.view_key;
  }
};

using TileRequest = fv::TileRequestValues;

// The empty tile request apart from its operation: what the console's mailbox holds when no
// request waits (Regento writes it back after taking one).
inline bool isNoTileRequest(const TileRequest& k) {
  return k.robot_kind == 0 && k.plan_no == 0 && k.north == 0.0 && k.west == 0.0 && k.south == 0.0 &&
         k.east == 0.0 && k.zoom_level == 18;
}

// The rule Regento takes a tile request by: operation 1 to 3, robot kind 1 to 3, a plan not 0,
// four edges not 0.0 and a zoom level at most 21. A NaN edge is not 0.0 and so passes, and
// a zoom level below 18 passes too: the tile component refuses both with its own line.
inline bool isValidTileRequest(const TileRequest& k) {
  return k.operation >= 1 && k.operation <= 3 && k.robot_kind >= 1 && k.robot_kind <= 3 &&
         k.plan_no != 0 && !(k.north == 0.0) && !(k.west == 0.0) && !(k.south == 0.0) &&
         !(k.east == 0.0) && k.zoom_level <= 21;
}

// The two values of the arrow, zoom and map-change keys: the view the request is for
// (0 the map, 1 the crawler view; always 0 for zoom and map change), then its direction
// or map kind.
struct PairKey {
  uint32_t first = 0, second = 0;
  bool operator==(const PairKey& o) const { return first == o.first && second == o.second; }
};

// The seven key mailboxes the console provides and Regento consumes, and Regento's two
// status mailboxes the console reads.
inline constexpr const char* kOrchenzaGuiDBReqServ = "OrchenzaGuiDBReqServ";
inline constexpr const char* kOrchenzaMgrStsServ = "OrchenzaMgrStsServ";

inline constexpr ServiceInterface kGuiReqDBRegistKey{kOrchenzaGuiDBReqServ, "GuiReqDBRegistKey",
                                                     "OrchenzaGuiDBReqServ::GuiReqDBRegistKey"};
inline constexpr ServiceInterface kGuiReqSynthesisPlanListDelKey{
    kOrchenzaGuiDBReqServ, "GuiReqSynthesisPlanListDelKey",
    "OrchenzaGuiDBReqServ::GuiReqSynthesisPlanListDelKey"};
inline constexpr ServiceInterface kGuiReqTileGenerationKey{
    kOrchenzaGuiDBReqServ, "GuiReqTileGenerationKey",
    "OrchenzaGuiDBReqServ::GuiReqTileGenerationKey"};
inline constexpr ServiceInterface kGuiReqDisplayUpdateKey{
    kOrchenzaGuiDBReqServ, "GuiReqDisplayUpdateKey",
    "OrchenzaGuiDBReqServ::GuiReqDisplayUpdateKey"};
inline constexpr ServiceInterface kGuiReqArrowKey{kOrchenzaGuiDBReqServ, "GuiReqArrowKey",
                                                  "OrchenzaGuiDBReqServ::GuiReqArrowKey"};
inline constexpr ServiceInterface kGuiReqZoomKey{kOrchenzaGuiDBReqServ, "GuiReqZoomKey",
                                                 "OrchenzaGuiDBReqServ::GuiReqZoomKey"};
inline constexpr ServiceInterface kGuiReqMapChangeKey{kOrchenzaGuiDBReqServ, "GuiReqMapChangeKey",
                                                      "OrchenzaGuiDBReqServ::GuiReqMapChangeKey"};

inline constexpr ServiceInterface kOrchenzaMgrSts{kOrchenzaMgrStsServ, "OrchenzaMgrSts",
                                                  "OrchenzaMgrStsServ::OrchenzaMgrSts"};
inline constexpr ServiceInterface kOrchenzaMgrCompNotice{
    kOrchenzaMgrStsServ, "OrchenzaMgrCompNotice", "OrchenzaMgrStsServ::OrchenzaMgrCompNotice"};

inline constexpr const ServiceInterface* kConsoleProvides[] = {
    &kGuiReqDBRegistKey,       &kGuiReqSynthesisPlanListDelKey,
    &kGuiReqTileGenerationKey, &kGuiReqDisplayUpdateKey,
    &kGuiReqArrowKey,          &kGuiReqZoomKey,
    &kGuiReqMapChangeKey};
inline constexpr const ServiceInterface* kRegentoProvides[] = {&kOrchenzaMgrSts,
                                                               &kOrchenzaMgrCompNotice};
static_assert(typeNamesJoin(kConsoleProvides), "a type name is not its port joined to its name");
static_assert(typeNamesJoin(kRegentoProvides), "a type name is not its port joined to its name");

}  // namespace contract
}  // namespace fv
