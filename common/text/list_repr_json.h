// The map store's record texts: a dictionary literal as strReprToJson reads it, alone
// or as the only element of a list (["{u'key': u'text'}"]). strListReprToJson turns
// either into JSON text by plain substitutions, each over the whole text, left to
// right (it never fails):
//   1. every "'" becomes '"';
//   2. every " u" (space, letter u) becomes " ";
//   3. every '["' is removed;
//   4. every '"]' is removed;
//   5. the character at index 1 (the u after the opening brace) is removed.
// Steps 3 and 4 do not know about quoting either: a value holding '["' or '"]' (or
// "['" / "']" before step 1) loses those two characters.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

namespace fv {

std::string strListReprToJson(const std::string& text);

}  // namespace fv
