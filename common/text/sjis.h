// Conversions between UTF-8 and the local code page (code page 932, Shift-JIS with
// the Windows extensions), through UTF-16.
//
// The programs hold names in the local code page: the byte-length limits of the
// records count bytes there, and the tile metadata is written back to UTF-8. The code
// page is glibc's "CP932", which matches the Windows table (the plain "SHIFT_JIS"
// rejects U+FF5E, U+2225, U+FF0D and the NEC/IBM rows, and decodes 0x5C as the yen
// sign).
//
// A failed conversion gives no text but the line its caller writes (without its end
// of line):
//   "[error]Vistrel::strUTF8toSjis = <errno>,line = <step code>"
//   "[error]Parqueta::strSjistoUTF8 = <errno>,line = <step code>,Input = <input>"
// where <input>, which did not decode, is shown with escapedBytes().
// The step codes name the step that failed (A empty input, B UTF-16 length,
// C UTF-16 buffer, D UTF-16 conversion, E target length, F target buffer, G target
// conversion). The error code is errno of the failing step (0 for an empty input,
// EILSEQ 84 for a byte sequence that is not valid in the source or a character the
// target cannot hold, E2BIG 7 for a text whose length does not fit in 16 bits:
// 65,536 units or more, terminator included). Unlike the Windows call, a character
// the code page cannot hold is not turned into "?": that would change a name without
// a word, so it fails at its step instead. Input stops at its first NUL, as a C
// string would.
//
// Thread-safety: safe from any thread; each thread keeps its own iconv descriptors,
// one per direction, reset before every use.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/status.h"

namespace fv {

// The seven step codes A to G that a conversion reports, in that order.
struct ConversionStepCodes {
  std::array<uint32_t, 7> codes;
};

// Codes of Parqueta's and Rovanta's record reading.
extern const ConversionStepCodes kUtf8ToSjisSteps;  // 1090, 1097, ... 1132
// Codes of Vistrel's tile-record reading.
extern const ConversionStepCodes kVistrelUtf8ToSjisSteps;  // 1393, 1400, ... 1435
// Codes of the tile-metadata writing.
extern const ConversionStepCodes kSjisToUtf8Steps;  // 1174, 1181, ... 1216

fv::Result<std::string> strUTF8toSjis(const std::string& text,
                                      const ConversionStepCodes& steps = kUtf8ToSjisSteps);
fv::Result<std::string> strSjistoUTF8(const std::string& text,
                                      const ConversionStepCodes& steps = kSjisToUtf8Steps);

// A text of bytes that may be no valid text at all, as a log line shows it: printable
// ASCII kept, every other byte written as \xNN, so the line stays readable UTF-8.
std::string escapedBytes(const std::string& text);

// Local code page -> UTF-8 without a line: false (and `utf8` untouched) for an empty
// text or one that is not CP932. For callers that report the failure in their own words.
bool sjisToUtf8Quietly(const std::string& text, std::string& utf8);

}  // namespace fv
