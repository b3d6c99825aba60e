// What a caller of the programs' logic does with a failure: writes its line(s) to the
// log. A test of one operation's lines calls the operation through logged(), so that it
// compares the very lines the component would write.
//
// Thread-safety: as fv::log().
#pragma once

#include "common/log.h"
#include "common/status.h"

namespace fvtest {

inline bool logged(const fv::Status& outcome) {
  fv::logFailure(outcome);
  return outcome.ok;
}

template <typename T>
bool logged(const fv::Result<T>& outcome) {
  return logged(outcome.status());
}

}  // namespace fvtest
