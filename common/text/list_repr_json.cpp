/*
 * Strips the list wrapper from a record text between the shared quoting steps and the marker
 * removal.
 */
#include "common/text/list_repr_json.h"

#include "common/text/repr_json.h"

namespace fv {

namespace {

// One pass over the source: a match formed by joining two kept pieces is not removed.
void removeAll(std::string& text, const std::string& what) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    out.append(text, from, at - from);
    from = at + what.size();
  }
  out.append(text, from, std::string::npos);
  text.swap(out);
}

}  // namespace

std::string strListReprToJson(const std::string& text) {
  std::string out = repr::quoteAndDropUMarkers(text);
  removeAll(out, "[\"");
  removeAll(out, "\"]");
  // Must come last: while the wrapper is there, index 1 is its quote, not the u.
  repr::dropMarkerAfterBrace(out);
  return out;
}

}  // namespace fv
