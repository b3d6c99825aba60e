// The two styles of a peer a component's logic calls through its ports, as plain values
// for the fake ports of the cycle tests: a peer's notice mailbox, and a request the peer
// answers with a result code. Either stands behind a consumer guard that a test can make
// fail, in which case no call is made.
//
// Thread-safety: one test thread.
#pragma once

#include <cstdint>
#include <vector>

#include "common/mailbox.h"

namespace fvtest {

// `value` as the peer holds it; `sets` counts the sets tried, also those the guard
// refused.
struct FakeNotice {
  fv::NoticePair value;
  bool guard_fails = false;
  int sets = 0;

  bool get(uint32_t& status, uint32_t& detail) const {
    if (guard_fails) return false;
    status = value.first;
    detail = value.second;
    return true;
  }
  bool set(uint32_t status, uint32_t detail) {
    ++sets;
    if (guard_fails) return false;
    value = {status, detail};
    return true;
  }
};

// Each call made is kept in `calls`, in order, and answered with `result`.
template <typename Call>
struct FakeRequest {
  bool guard_fails = false;
  uint16_t result = 0;
  std::vector<Call> calls;

  bool call(const Call& values, uint16_t& answer) {
    if (guard_fails) return false;
    calls.push_back(values);
    answer = result;
    return true;
  }
};

}  // namespace fvtest
