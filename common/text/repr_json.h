// The record texts the stores send are flat dictionaries written like a scripting
// language's literal: {u'key': u'text', u'n': 12}. strReprToJson turns one into JSON
// text by plain substitutions (it never fails):
//   1. every "'" becomes '"';
//   2. every " u" (space, letter u) becomes " ";
//   3. the character at index 1 (the u after the opening brace) is removed.
// The substitutions do not know about quoting: a value with a space followed by "u"
// loses the u, and a value with a single quote breaks the text.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

namespace fv {

std::string strReprToJson(const std::string& text);

namespace repr {
// Steps 1 and 2 above; strListReprToJson strips its list wrapper between these and
// step 3, so the steps are shared rather than repeated.
std::string quoteAndDropUMarkers(const std::string& text);
// Step 3 above.
void dropMarkerAfterBrace(std::string& text);
}  // namespace repr

}  // namespace fv
