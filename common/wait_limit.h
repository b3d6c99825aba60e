// The limit a component puts on a wait for a peer's answer, read from configuration.
// Every limit's key has one form, "<program>.<what>_wait_ms"; a limit that had another
// key before still reads it when the new key is absent, and says so.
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

// As above for a limit whose old key was a component parameter (bound before this call
// into `limit`): when only `old_key` is in the configuration, the bound value stays and
// a line names the key to use instead.
inline void readWaitLimit(const coil::Properties& config, const char* key,
                          const std::string& old_key, std::chrono::milliseconds& limit) {
  if (!config.hasKey(key) && config.hasKey(old_key)) {
    fv::log() << "[warning]" << old_key << " is an old key; use " << key << std::endl;
    return;
  }
  readWaitLimit(config, key, limit);
}

}  // namespace fv
