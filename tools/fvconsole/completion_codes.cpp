#include "completion_codes.h"

#include <coil/stringutil.h>

namespace fv {
namespace tools {

namespace {

// Each text says what became of the operator's request (or of the start-up). A tile job's
// kind is the request's first value: 1 makes a tile set, 2 shows the cut-grid preview,
// 3 closes it.
const CompletionMeaning kCompletions[] = {
    {0, Outcome::kDone, "the start-up is complete: the system is ready for requests"},
    {1, Outcome::kFailed,
     "the start-up failed: a shooting-plan list or the synthesis plan list could not be made"},
    {2, Outcome::kDone, "the additional data were registered"},
    {3, Outcome::kFailed, "the additional data could not be registered"},
    {4, Outcome::kDone, "the cut-grid preview is shown"},
    {5, Outcome::kFailed, "the cut-grid preview could not be shown"},
    {6, Outcome::kDone, "the cut-grid preview was closed"},
    {7, Outcome::kFailed, "the cut-grid preview could not be closed"},
    {8, Outcome::kDone, "the tile set was made"},
    {9, Outcome::kFailed, "the tile set could not be made"},
    {10, Outcome::kDone, "the synthesis plan list was deleted"},
    {11, Outcome::kFailed, "the synthesis plan list could not be deleted"},
    {12, Outcome::kDone, "the display was updated: the map is shown and/or the crawler view made"},
    {13, Outcome::kFailed, "the display could not be updated"},
    {14, Outcome::kDone, "the map was scrolled"},
    {15, Outcome::kFailed,
     "the map could not be scrolled: it shows the edge of its tiles that way"},
    {16, Outcome::kDone, "the map was zoomed"},
    {17, Outcome::kFailed, "the map could not be zoomed: there is no tile set at that zoom level"},
    {18, Outcome::kDone, "the map kind was changed"},
    {19, Outcome::kFailed, "the map kind could not be changed"},
    {21, Outcome::kDone, "the crawler view moved to the next stored shot"},
    {22, Outcome::kFailed, "the crawler view could not move to another stored shot"},
    {23, Outcome::kRefused, "the request was refused: the start-up is still running"},
    {24, Outcome::kRefused, "the request was refused: another request is still being carried out"},
    {25, Outcome::kRefused, "the request was refused: Regento is in its error mode"},
};

const char* const kModes[] = {
    "start-up: making the first shooting-plan list",
    "start-up: making the second shooting-plan list and the synthesis plan list",
    "ready",
    "registering additional data",
    "generating tiles",
    "changing the display",
    "deleting a synthesis plan list",
};

std::string errorModeMeaning(const ErrorRecovery& recovery) {
  const std::string head = "error: every request is refused; ";
  switch (recovery.kind) {
    case ErrorRecovery::Kind::kNever:
      return head + "only deactivating and activating Regento starts it up again";
    case ErrorRecovery::Kind::kAfter: {
      // Whole seconds read best; a delay below one or between two is said in tenths.
      const long long ms = recovery.after.count();
      const std::string seconds =
          ms % 1000 == 0 ? std::to_string(ms / 1000)
                         : std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
      return head + "the start-up runs again by itself in " + seconds + " s";
    }
    case ErrorRecovery::Kind::kUnknown:
      break;
  }
  return head + "the start-up runs again by itself shortly";
}

}  // namespace

const char* const kStoppedMeaning =
    "Regento is stopped (deactivated): requests wait in their mailboxes until it is activated "
    "again";

CompletionMeaning completionMeaning(uint32_t code) {
  for (const CompletionMeaning& row : kCompletions) {
    if (row.code == code) return row;
  }
  return {code, Outcome::kUnknown, "Regento posted a code of no known meaning"};
}

ErrorRecovery errorRecoveryOf(const coil::Properties& config) {
  ErrorRecovery recovery;
  const char* const key = "regento.error_recovery_ms";
  unsigned long ms = 0;
  // Regento keeps its default for a value it cannot read, which the console need not
  // know: it then says "shortly".
  if (!config.hasKey(key) || !coil::stringTo(coil::trim(config.getProperty(key)), ms)) {
    return recovery;
  }
  recovery.kind = ms == 0 ? ErrorRecovery::Kind::kNever : ErrorRecovery::Kind::kAfter;
  recovery.after = std::chrono::milliseconds(ms);
  return recovery;
}

std::string modeMeaning(uint32_t mode, const ErrorRecovery& recovery) {
  if (mode == 7) return errorModeMeaning(recovery);
  return mode < sizeof(kModes) / sizeof(kModes[0]) ? kModes[mode] : "unknown mode";
}

const char* outcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return "done";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kRefused:
      return "refused";
    case Outcome::kUnknown:
      return "unknown";
  }
  return "unknown";
}

}  // namespace tools
}  // namespace fv
