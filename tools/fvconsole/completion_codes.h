// What the operator reads of Regento's two status mailboxes: the meaning of each
// "Matrix Mode" and of each completion code, in plain words, and how a code ends a
// request the console waits for.
//
// Thread-safety: pure functions over constant tables.
#pragma once

#include <coil/Properties.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "contract/regento_contract.h"

namespace fv {
namespace tools {

using Outcome = fv::contract::Outcome;

struct CompletionMeaning {
  uint32_t code;
  Outcome outcome;
  const char* text;  // a sentence about the operator's request
};

// The meaning of a posted `code` (the codes and their meanings are Regento's contract with
// the console); a row with Outcome::kUnknown and the text "Regento posted a code of
// no known meaning" for a code that is not in the table (20 among them).
CompletionMeaning completionMeaning(uint32_t code);

using fv::contract::kNoDetail;

// What the console knows of how Regento leaves its error mode: it runs the start-up again
// by itself after "regento.error_recovery_ms" (0: never). The console reads the key from
// the configuration it is given, which is Regento's when the shipped one is used; without
// the key it cannot tell the delay.
struct ErrorRecovery {
  enum class Kind { kUnknown, kNever, kAfter };
  Kind kind = Kind::kUnknown;
  std::chrono::milliseconds after{0};
};

// The recovery the configuration's "regento.error_recovery_ms" gives; kUnknown when the
// key is missing or not a whole number of milliseconds.
ErrorRecovery errorRecoveryOf(const coil::Properties& config);

// The meaning of a mode 0 to 7; "unknown mode" for any other. Mode 7's says when the
// start-up runs again, as far as `recovery` tells.
std::string modeMeaning(uint32_t mode, const ErrorRecovery& recovery = ErrorRecovery());

// What the console says of a Regento that answers but is not active: a deactivated one
// keeps serving its mailboxes, which its reset leaves at mode 0.
extern const char* const kStoppedMeaning;

const char* outcomeWord(Outcome outcome);

}  // namespace tools
}  // namespace fv
