/*
 * Writes flat dictionary-literal records and compact JSON lists, and decides which values may go
 * into a record. RecordTextBuilder appends entries to m_body in call order and tests texts and
 * reals on the way. The first refused key stays in m_invalidKey, and from then on str() gives an
 * empty text, although further entries are still appended.
 */
#include "stores/logic/record_text.h"

#include <charconv>
#include <cmath>

namespace fv {
namespace stores {
namespace {

// Length of the UTF-8 sequence that starts at s[i], or 0 when it is not well formed.
size_t utf8SequenceLength(const std::string& s, size_t i) {
  // The lead byte gives the length and the top bits of the code point, and each following byte
  // adds six more. For E3 80 9C, cp runs 3, 0xC0, 0x301C, and the result is 3.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  uint32_t cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is refused before its absent bytes are read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp > 0x10FFFF) return 0;
  return n;
}

}  // namespace

std::string whyTextCannotTravel(const std::string& value) {
  for (size_t i = 0; i < value.size();) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '\'') return "holds a single quote";
    if (c == '"') return "holds a double quote";
    if (c == '\\') return "holds a backslash";
    if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (c == ' ' && i + 1 < value.size() && value[i + 1] == 'u') {
      return "holds a space followed by \"u\"";
    }
    const size_t n = utf8SequenceLength(value, i);
    if (n == 0) return "is not UTF-8";
    i += n;
  }
  return std::string();
}

std::string formatReal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text(buffer, result.ptr);
  // The shortest form of 18 is "18", which gains ".0"; 0.5 and 1e+22 already show that they are
  // reals.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

void RecordTextBuilder::key(const char* name) {
  // An empty m_body marks the first entry, which opens the brace.
  m_body += m_body.empty() ? "{u'" : ", u'";
  m_body += name;
  m_body += "': ";
}

RecordTextBuilder& RecordTextBuilder::text(const char* name, const std::string& value) {
  if (m_invalidKey.empty() && !whyTextCannotTravel(value).empty()) m_invalidKey = name;
  key(name);
  m_body += "u'";
  m_body += value;
  m_body += "'";
  return *this;
}

RecordTextBuilder& RecordTextBuilder::unsignedNumber(const char* name, uint64_t value) {
  key(name);
  m_body += std::to_string(value);
  return *this;
}

RecordTextBuilder& RecordTextBuilder::real(const char* name, double value) {
  if (m_invalidKey.empty() && !std::isfinite(value)) m_invalidKey = name;
  key(name);
  m_body += formatReal(value);
  return *this;
}

std::string RecordTextBuilder::str() const {
  if (!m_invalidKey.empty()) return std::string();
  // The closing brace goes on a copy, so entries can still be added after a call.
  return m_body.empty() ? std::string("{}") : m_body + "}";
}

std::string listJsonText(const Json::Value& list) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, list);
}

}  // namespace stores
}  // namespace fv
