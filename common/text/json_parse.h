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

// Parses `text` as one JSON document into `value`; `error` gets the reader's message
// for anything but kParsed.
JsonParseResult parseJsonText(const std::string& text, Json::Value& value, std::string& error);

// True only for a well-formed document; `value` is null otherwise.
bool parseJson(const std::string& text, Json::Value& value, std::string& error);
bool parseJson(std::istream& in, Json::Value& value, std::string& error);

}  // namespace fv
