/*
 * Measures a caller's text in bytes, with null counted as 0, and accepts a length up to and
 * including the limit; a longer one is logged and refused.
 */
#include "common/caller_text.h"

#include <rtm/Limits.h>

#include <cstring>
#include <ostream>

#include "common/log.h"

namespace fv {

bool textAccepted(const char* text, const char* operation) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  const size_t bound = rtm::limits().max_text_bytes;
  if (length <= bound) return true;
  log() << "[error]" << operation << ":a text of " << length << " bytes is over the limit of "
        << bound << " bytes (limits.max_text_bytes); refused" << std::endl;
  return false;
}

}  // namespace fv
