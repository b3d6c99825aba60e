// What the operator reads of Regento's two status mailboxes: the meaning of each
// "Matrix Mode" and of each completion code, in plain words, and how a code ends a
// request the console waits for.
//
// Thread-safety: pure functions over constant tables.
#pragma once

#include <cstdint>

namespace fv {
namespace tools {

enum class Outcome {
  kDone,     // the request (or the start-up) was carried out
  kFailed,   // it was carried out and failed
  kRefused,  // Regento did not carry it out: start-up, another request, or its error mode
  kUnknown,  // a code Regento does not post
};

struct CompletionMeaning {
  uint32_t code;
  Outcome outcome;
  const char* text;
};

// The row of `code`; a row with Outcome::kUnknown and the text "unknown code" for a
// code that is not in the table (20 among them).
CompletionMeaning completionMeaning(uint32_t code);

// The meaning of a mode 0 to 7; "unknown mode" for any other.
const char* modeMeaning(uint32_t mode);

const char* outcomeWord(Outcome outcome);

}  // namespace tools
}  // namespace fv
