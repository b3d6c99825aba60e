/*
 * Rewrites a dictionary literal as JSON by position and character: {u'n': u'x'} becomes {u"n":
 * "x"} and then {"n": "x"}.
 */
#include "common/text/repr_json.h"

namespace fv {

namespace repr {

std::string quoteAndDropUMarkers(const std::string& text) {
  std::string quoted = text;
  for (char& c : quoted) {
    if (c == '\'') c = '"';
  }
  std::string out;
  out.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == ' ' && i + 1 < quoted.size() && quoted[i + 1] == 'u') {
      out += ' ';
      ++i;
    } else {
      out += quoted[i];
    }
  }
  return out;
}

void dropMarkerAfterBrace(std::string& text) {
  // Whatever stands at index 1 goes, so {} becomes {, while shorter texts stay as they are.
  if (text.size() > 1) text.erase(1, 1);
}

}  // namespace repr

std::string strReprToJson(const std::string& text) {
  std::string out = repr::quoteAndDropUMarkers(text);
  repr::dropMarkerAfterBrace(out);
  return out;
}

}  // namespace fv
