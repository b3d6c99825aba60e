// The text helpers every part of the system shares: trimming, splitting and checked
// conversions of configuration values, command-line arguments and list settings. One
// rule each, so a value means the same thing wherever it is read.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

namespace coil {

// text without leading and trailing blanks (space, tab, CR, LF).
std::string trim(const std::string& text);

// Every field between separators, empty ones included: "a,,b" -> {"a", "", "b"},
// "" -> {""}.
std::vector<std::string> split(const std::string& text, char sep);

// The items of a list setting: each field trimmed, empty ones dropped:
// " a , ,b " -> {"a", "b"}.
std::vector<std::string> splitList(const std::string& text, char sep = ',');

// Whole-text conversions, surrounding blanks allowed. They return false and leave out
// untouched on an empty text, trailing characters, a value outside the type's range,
// and a sign on an unsigned type ("-1" is refused, never wrapped).
bool stringTo(const std::string& text, short& out);
bool stringTo(const std::string& text, int& out);
bool stringTo(const std::string& text, long& out);
bool stringTo(const std::string& text, unsigned short& out);
bool stringTo(const std::string& text, unsigned int& out);
bool stringTo(const std::string& text, unsigned long& out);
bool stringTo(const std::string& text, double& out);  // finite values only
bool stringTo(const std::string& text, float& out);
bool stringTo(const std::string& text, std::string& out);  // always takes the text as it is
// "1", "true", "yes", "on" and "0", "false", "no", "off", in any case.
bool stringTo(const std::string& text, bool& out);

// A switch setting: true only for a text that stringTo reads as true.
bool isTrue(const std::string& text);

}  // namespace coil
