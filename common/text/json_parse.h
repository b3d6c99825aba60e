// Reading JSON that comes from outside the program (record texts on the ports,
// manifests, "c:/workspace/tmp/MapData.Json"), safe for any input: the nesting the
// reader follows is bounded, and nothing JsonCpp raises leaves these functions, so a
// hostile text costs one failed read, never the cycle or the process.
//
// Every JSON reader of the system goes through here instead of calling
// Json::CharReader or Json::parseFromStream itself.
//
// Thread-safety: reentrant.
#pragma once

#include <json/json.h>

#include <istream>
#include <string>

namespace fv {

// Far deeper than any document of the system nests (a tile record inside the
// metadata document is two levels); JsonCpp's own default of 1000 lets a text reach
// depths where it is refused only by an exception.
constexpr unsigned kJsonDepthLimit = 64;

enum class JsonParseResult {
  kParsed,
  // Not well-formed: `value` keeps what the reader delivered before the error.
  kSyntaxError,
  // The reader gave up (nesting deeper than kJsonDepthLimit, no memory): `value` is
  // null.
  kRefused,
};

// What a document may hold beyond plain JSON. Files a user writes by hand (manifests,
// the metadata file) are read strictly, so a repeated key is an error, not a silent
// choice of one of the two values.
struct JsonRules {
  bool allow_comments = true;
  bool reject_duplicate_keys = false;
};
inline constexpr JsonRules kStrictJson{false, true};

// Parses `text` as one JSON document into `value`; `error` gets the reader's message
// for anything but kParsed.
JsonParseResult parseJsonText(const std::string& text, Json::Value& value, std::string& error,
                              const JsonRules& rules = JsonRules());

// True only for a well-formed document; `value` is null otherwise.
bool parseJson(const std::string& text, Json::Value& value, std::string& error,
               const JsonRules& rules = JsonRules());
bool parseJson(std::istream& in, Json::Value& value, std::string& error);

}  // namespace fv
