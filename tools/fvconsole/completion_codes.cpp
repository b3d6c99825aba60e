/*
 * Turns the numbers Regento posts into text for the operator. Completion codes are looked up in
 * the contract's table, modes in a table here, and the error mode's sentence is built from the
 * recovery delay read from the configuration. The caller reads that delay once with
 * errorRecoveryOf and hands it to modeMeaning, as nothing is kept between calls.
 */
#include "completion_codes.h"

#include <coil/stringutil.h>

namespace fv {
namespace tools {

namespace {

// The index is the mode number, 0 to 6, so the order must not change. Mode 7 has no row because
// its text depends on the recovery delay.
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
      // Tenths are cut, not rounded: 3000 ms reads "3", 1500 ms "1.5" and 2350 ms "2.3".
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
  if (const fv::contract::CompletionMeaning* row = fv::contract::findCompletion(code)) {
    return {code, row->outcome, row->text};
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
    // Still kUnknown here, the default of the struct.
    return recovery;
  }
  recovery.kind = ms == 0 ? ErrorRecovery::Kind::kNever : ErrorRecovery::Kind::kAfter;
  recovery.after = std::chrono::milliseconds(ms);
  return recovery;
}

std::string modeMeaning(uint32_t mode, const ErrorRecovery& recovery) {
  // Mode 7 must be caught before the lookup: the table ends at 6, so 7 would come out as "unknown
  // mode".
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
