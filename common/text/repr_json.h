// The record texts the stores send are flat dictionaries written like a scripting
// language's literal: {u'key': u'text', u'n': 12}. strReprToJson turns one into JSON
// text by plain substitutions (it never fails):
//   1. every "'" becomes '"';
//   2. every " u" (space, letter u) becomes " ";
//   3. the character at index 1 (the u after the opening brace) is removed.
// The substitutions do not know about quoting: a value with a space followed by "u"
// loses the u, and a value with a single quote breaks the text.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

namespace fv {

std::string strReprToJson(const std::string& text);

}  // namespace fv
