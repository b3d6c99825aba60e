// The record texts the stores send on their data ports, and the list texts their get
// operations return.
//
// A record text is a flat dictionary literal: "{u'key': u'text', u'count': 3,
// u'latitude': 35.5}" — keys and text values in single quotes with the u marker,
// numbers bare, entries joined by ", ". The readers turn it into JSON by replacing
// every "'" with '"', every " u" with " " and dropping the character at index 1, so
// a text value may hold none of: a single quote, a space followed by "u", a double
// quote, a backslash, a control character, or bytes that are not UTF-8; any of them
// would come out changed or break the JSON. The writer refuses such a value and the
// import refuses the record before it reaches the catalogue.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace fv {
namespace stores {

// Empty when `value` comes through the readers' conversion unchanged; otherwise
// says what is wrong ("holds a single quote", ...).
std::string whyTextCannotTravel(const std::string& value);

// Shortest text that reads back as the same double, written like a scripting-language
// real: a whole number keeps ".0" (18.0), so readers see a real.
std::string formatReal(double value);

// A list as the get operations return it (the plan lists): the JSON text without
// white space, texts in UTF-8 as they are rather than escaped.
std::string listJsonText(const Json::Value& list);

class RecordTextBuilder {
 public:
  RecordTextBuilder& text(const char* key, const std::string& value);
  RecordTextBuilder& unsignedNumber(const char* key, uint64_t value);
  RecordTextBuilder& real(const char* key, double value);

  // The text, or an empty string when a value could not travel (see invalidKey()).
  std::string str() const;
  bool ok() const { return m_invalidKey.empty(); }
  const std::string& invalidKey() const { return m_invalidKey; }

 private:
  void key(const char* name);
  std::string m_body;
  std::string m_invalidKey;
};

}  // namespace stores
}  // namespace fv
