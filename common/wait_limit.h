// The limit a component puts on a wait for a peer's answer, read from configuration.
//
// Thread-safety: a pure read of `config`; the line goes to the shared log.
#pragma once

#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <chrono>
#include <ostream>
#include <string>

#include "common/log.h"

namespace fv {

// A missing key keeps `limit`; a value that is not a whole number of milliseconds from
// 1 keeps it too, with a line, since no limit at all would bring back the wait that
// nothing ends.
inline void readWaitLimit(const coil::Properties& config, const char* key,
                          std::chrono::milliseconds& limit) {
  if (!config.hasKey(key)) return;
  const std::string text = config.getProperty(key);
  unsigned long ms = 0;
  if (!coil::stringTo(text, ms) || ms == 0) {
    fv::log() << "[error]" << key << " is not a whole number of milliseconds from 1 = " << text
              << ", " << limit.count() << " is used" << std::endl;
    return;
  }
  limit = std::chrono::milliseconds(ms);
}

}  // namespace fv
