#include "common/text/repr_json.h"

namespace fv {

std::string strReprToJson(const std::string& text) {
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
  if (out.size() > 1) out.erase(1, 1);
  return out;
}

}  // namespace fv
