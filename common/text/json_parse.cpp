/*
 * Wraps JsonCpp's reader so that its exceptions and a lack of memory become results with a
 * message. The stream form collects the whole text and hands it to the text form, which calls
 * parseJsonText. That function alone separates a syntax error from a refusal; the two forms above
 * it fold both into false with a null value.
 */
#include "common/text/json_parse.h"

#include <iterator>
#include <memory>
#include <new>
#include <sstream>

namespace fv {

JsonParseResult parseJsonText(const std::string& text, Json::Value& value, std::string& error,
                              const JsonRules& rules) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kJsonDepthLimit;
  builder["allowComments"] = rules.allow_comments;
  builder["rejectDupKeys"] = rules.reject_duplicate_keys;
  value = Json::Value();
  error.clear();
  try {
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (reader->parse(text.data(), text.data() + text.size(), &value, &error)) {
      return JsonParseResult::kParsed;
    }
    return JsonParseResult::kSyntaxError;
  } catch (const Json::Exception& e) {
    // Its stack limit is what the reader raises for; say what that means for the text.
    const std::string what = e.what();
    // The depth limit is recognised by a word in the exception's message; other messages pass
    // through unchanged.
    error = what.find("stackLimit") != std::string::npos
                ? "nested deeper than " + std::to_string(kJsonDepthLimit) + " levels"
                : what;
  } catch (const std::bad_alloc&) {
    error = "too large to read";
  }
  value = Json::Value();
  return JsonParseResult::kRefused;
}

bool parseJson(const std::string& text, Json::Value& value, std::string& error,
               const JsonRules& rules) {
  if (parseJsonText(text, value, error, rules) == JsonParseResult::kParsed) return true;
  // After a syntax error the value may still hold a partial document, which must not reach the
  // caller.
  value = Json::Value();
  return false;
}

bool parseJson(std::istream& in, Json::Value& value, std::string& error) {
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    value = Json::Value();
    error = "too large to read";
    return false;
  }
  // A file stream that did not open has only its fail bit set, so it passes here, reads as empty
  // and fails in the parser.
  if (in.bad()) {
    value = Json::Value();
    error = "the stream could not be read";
    return false;
  }
  return parseJson(text, value, error);
}

}  // namespace fv
