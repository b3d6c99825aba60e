/*
 * Turns the numbers of the two status mailboxes into words and outcomes by means of two constant
 * tables. Completion codes are found by searching, modes by their position. A number outside the
 * tables gets a fixed fallback text, so a caller always has something to print, and the texts are
 * literals that stay valid throughout the program.
 */
#include "completion_codes.h"

namespace fv {
namespace tools {

namespace {

// Tile-generation kinds are those of the request's first value: 1 makes a tile set,
// 2 shows the cut-grid preview, 3 closes it.
const CompletionMeaning kCompletions[] = {
    {0, Outcome::kDone, "start-up complete: the system is ready"},
    {1, Outcome::kFailed,
     "start-up failed: a shooting-plan list or the synthesis plan list could not be made"},
    {2, Outcome::kDone, "additional data registered"},
    {3, Outcome::kFailed, "registration of additional data failed"},
    {4, Outcome::kDone, "tile generation: preview shown"},
    {5, Outcome::kFailed, "tile generation: preview failed"},
    {6, Outcome::kDone, "tile generation: preview closed"},
    {7, Outcome::kFailed, "tile generation: closing the preview failed"},
    {8, Outcome::kDone, "tile generation: tile set made"},
    {9, Outcome::kFailed, "tile generation: making the tile set failed"},
    {10, Outcome::kDone, "synthesis plan list deleted"},
    {11, Outcome::kFailed, "deletion of the synthesis plan list failed"},
    {12, Outcome::kDone, "display update done (map selected and/or crawler view made)"},
    {13, Outcome::kFailed, "display update failed"},
    {14, Outcome::kDone, "scroll done"},
    {15, Outcome::kFailed, "scroll failed"},
    {16, Outcome::kDone, "zoom done"},
    {17, Outcome::kFailed, "zoom failed"},
    {18, Outcome::kDone, "map change done"},
    {19, Outcome::kFailed, "map change failed"},
    {21, Outcome::kDone, "crawler-view slide done"},
    {22, Outcome::kFailed, "crawler-view slide failed"},
    {23, Outcome::kRefused, "request refused: start-up in progress"},
    {24, Outcome::kRefused, "request refused: another request is being carried out"},
    {25, Outcome::kRefused, "request refused: Regento is in its error mode"},
};

// The index is the mode number, so the order is part of the meaning: a row put in the middle would
// shift every mode after it.
const char* const kModes[] = {
    "start-up: making the first shooting-plan list",
    "start-up: making the second shooting-plan list and the synthesis plan list",
    "ready",
    "registering additional data",
    "generating tiles",
    "changing the display",
    "deleting a synthesis plan list",
    "error: every request is refused until Regento is deactivated",
};

}  // namespace

// Searches by the code field because the codes have a gap: there is no 20, so code 21 stands at
// index 20.
CompletionMeaning completionMeaning(uint32_t code) {
  for (const CompletionMeaning& row : kCompletions) {
    if (row.code == code) return row;
  }
  // The code asked for is kept in the fallback row, so the number is still there to be shown.
  return {code, Outcome::kUnknown, "unknown code"};
}

const char* modeMeaning(uint32_t mode) {
  // The bound follows the length of the table. With its eight rows, 7 is the last known mode and 8
  // gives "unknown mode".
  return mode < sizeof(kModes) / sizeof(kModes[0]) ? kModes[mode] : "unknown mode";
}

const char* outcomeWord(Outcome outcome) {
  // Without a default case, a compiler can warn when a new Outcome is not handled here.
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
  // Reached only by a value that is none of the enumerators.
  return "unknown";
}

}  // namespace tools
}  // namespace fv
