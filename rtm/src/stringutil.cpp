/*
 * Trims and splits text and converts it to numbers and booleans. The integer overloads of stringTo
 * go through toSigned or toUnsigned, which pass the target type's limits to a parser working in
 * the widest type, so the narrowing cast that follows cannot change the value. Numbers and
 * booleans are trimmed first and must then match as a whole; on failure the result is false and
 * out keeps its old value.
 */
#include <coil/stringutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace coil {
namespace {

constexpr const char* kBlanks = " \t\r\n";

// strtoll reports overflow through errno, which it does not reset on success, hence the clearing
// first. The end pointer catches the rest: "12x" stops at the x, and text without digits leaves it
// at the start. Both bounds are inclusive; with a 16-bit short, "40000" parses but exceeds 32767
// and is refused.
bool parseSigned(const std::string& text, long long lo, long long hi, long long& out) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end == t.c_str() || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool parseUnsigned(const std::string& text, unsigned long long hi, unsigned long long& out) {
  const std::string t = trim(text);
  // strtoull takes "-1" as the largest value; a sign is never a valid unsigned text.
  if (t.empty() || t[0] == '-' || t[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
  if (errno != 0 || end == t.c_str() || *end != '\0' || v > hi) return false;
  out = v;
  return true;
}

bool parseReal(const std::string& text, double& out) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // "inf" and "nan" parse without an error, so isfinite has to refuse them.
  if (errno == ERANGE || end == t.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

template <typename T>
bool toSigned(const std::string& text, T& out) {
  long long v = 0;
  if (!parseSigned(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v)) {
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

template <typename T>
bool toUnsigned(const std::string& text, T& out) {
  unsigned long long v = 0;
  if (!parseUnsigned(text, std::numeric_limits<T>::max(), v)) return false;
  out = static_cast<T>(v);
  return true;
}

}  // namespace

std::string trim(const std::string& text) {
  const auto b = text.find_first_not_of(kBlanks);
  if (b == std::string::npos) return "";
  const auto e = text.find_last_not_of(kBlanks);
  return text.substr(b, e - b + 1);
}

// There is one field more than there are separators, so "a,,b" gives "a", "" and "b", and an empty
// text gives a single empty field.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    if (end == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Unlike split(), this drops items that are blank after trimming: "a, ,b" gives "a" and "b".
std::vector<std::string> splitList(const std::string& text, char sep) {
  std::vector<std::string> items;
  for (const std::string& field : split(text, sep)) {
    std::string item = trim(field);
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

bool stringTo(const std::string& text, short& out) { return toSigned(text, out); }
bool stringTo(const std::string& text, int& out) { return toSigned(text, out); }
bool stringTo(const std::string& text, long& out) { return toSigned(text, out); }
bool stringTo(const std::string& text, unsigned short& out) { return toUnsigned(text, out); }
bool stringTo(const std::string& text, unsigned int& out) { return toUnsigned(text, out); }
bool stringTo(const std::string& text, unsigned long& out) { return toUnsigned(text, out); }
bool stringTo(const std::string& text, double& out) { return parseReal(text, out); }

bool stringTo(const std::string& text, float& out) {
  double v = 0;
  if (!parseReal(text, v)) return false;
  // The check comes before the cast because converting an out-of-range double to float is
  // undefined. "1e39" fits a double but is refused here.
  if (v > std::numeric_limits<float>::max() || v < -std::numeric_limits<float>::max()) {
    return false;
  }
  out = static_cast<float>(v);
  return true;
}

bool stringTo(const std::string& text, std::string& out) {
  out = text;
  return true;
}

bool stringTo(const std::string& text, bool& out) {
  std::string t = trim(text);
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (t == "1" || t == "true" || t == "yes" || t == "on") {
    out = true;
    return true;
  }
  if (t == "0" || t == "false" || t == "no" || t == "off") {
    out = false;
    return true;
  }
  return false;
}

// Text that is no boolean at all counts as false, the same as "no".
bool isTrue(const std::string& text) {
  bool value = false;
  return stringTo(text, value) && value;
}

}  // namespace coil
