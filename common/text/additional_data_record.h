// The additional data of one photograph, as the image-additional-data store sends it
// on a string port (one record text per photograph), and the reading and checking of
// one record text with the line of its refusal. Parqueta, Rovanta and the image store
// share these rules.
//
// Reading record text i:
//   1. an empty text fails (no line; the caller says what it needs to);
//   2. strReprToJson, then JSON; a text that does not parse leaves its keys missing;
//   3. the texts "file_name", "folder_path", "robot_identifier", ["shooting_time",]
//      "shooting_plan_name" are read and converted with strUTF8toSjis, in this order;
//      an empty result fails (a missing or empty value fails with the conversion's
//      line, step code 1090);
//   4. the numbers are read (unsigned integers, doubles, floats);
//   5. the eleven checks, in order, the first that fails with its
//      "[error]... is Invalit = " line;
//   6. only a record that passed is stored.
// A JSON value of the wrong kind for its key (an object where a text is expected, a
// text or a negative number where an unsigned integer is expected, ...) fails with
// kWrongKind and no line: the JSON reader's message is in `what`. A text the JSON
// reader refuses outright (nested deeper than kJsonDepthLimit) fails the same way
// with kUnreadable.
//
// The reader writes nothing: its caller writes the refusal's line (status()).
//
// Thread-safety: the functions are reentrant.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"

namespace fv {

// Texts are held in the local code page (strUTF8toSjis); lengths are bytes there.
struct AdditionalDataRecord {
  std::string file_name;
  std::string folder_path;
  uint16_t image_width = 0;
  uint16_t image_height = 0;
  std::string robot_identifier;
  uint16_t camera_no = 0;
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  float direction = 0;
  float pitch = 0;
  float roll = 0;
  std::string shooting_time;
  std::string shooting_plan_name;

  bool operator==(const AdditionalDataRecord& o) const;
};

enum class RecordFailure {
  kNone,
  kEmptyText,
  kFileName,  // the conversion of a text field gave an empty text
  kFolderPath,
  kRobotIdentifier,
  kShootingTime,
  kShootingPlanName,
  kCheck,       // a check failed; `reason` is its line
  kWrongKind,   // a JSON value of the wrong kind; no line written
  kUnreadable,  // the JSON reader refused the text; no line written
};

struct RecordReadStatus {
  RecordFailure failure = RecordFailure::kNone;
  std::string what;  // the JSON reader's message for kWrongKind and kUnreadable
  // The line of the refusal, without its end of line: a conversion's line or a
  // check's; empty for an empty text, a value of the wrong kind and a text the JSON
  // reader refused, which the caller words itself.
  std::string reason;
  bool ok() const { return failure == RecordFailure::kNone; }
  // The refusal as the line its caller writes (fv::logFailure): `reason`, a check's
  // cut to the logged-text limit as every caller's text in a log line.
  Status status() const;
};

struct RecordReadOptions {
  // Rovanta does not read "shooting_time".
  bool read_shooting_time = true;
  // The line of the last check (the plan name's length), before the length.
  const char* plan_name_line = "[error]Shooting plan name is Invalit = ";
};

// Reads one record text into `record`, which is written only on success.
RecordReadStatus readAdditionalDataRecord(const std::string& text, AdditionalDataRecord& record,
                                          const RecordReadOptions& options = RecordReadOptions());

}  // namespace fv
