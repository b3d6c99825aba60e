// Joining a servant of the test to a component's consumer port, for component tests.
//
// Thread-safety: one thread, like the test that owns it.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/servant_activation.h"

namespace fvtest {

// Activates servant and hands its reference to consumer. Kept beside the servant in the
// test, the activation ends before the servant does, also after a failed assertion.
template <class Consumer>
[[nodiscard]] ServantActivation join(PortableServer::ServantBase& servant, Consumer& consumer) {
  ServantActivation active(servant);
  EXPECT_TRUE(consumer.setObject(active.ref()));
  return active;
}

}  // namespace fvtest
