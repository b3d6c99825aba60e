// The connection bound's decision: the same refusals as counting at every connection, at
// a fraction of the counts.
#include <gtest/gtest.h>
#include <rtm/Limits.h>

#include <cstddef>

namespace rtm {
namespace {

// The process's sockets as the test sets them; counts how often they were counted.
size_t g_sockets = 0;
int g_counts = 0;
size_t countSockets() {
  ++g_counts;
  return g_sockets;
}

class ConnectionGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sockets = 0;
    g_counts = 0;
  }
};

// 2,000 idle connections arrive, then the idle scan closes them all; each is handed to
// the gate once when it comes and once more when it ends. Far from the bound, a count
// per kRecountEvery connections is enough; none is refused.
TEST_F(ConnectionGateTest, AFloodFarBelowTheBoundIsCountedOnlyNowAndThen) {
  ConnectionGate gate(4096, countSockets);
  g_sockets = 20;
  for (int i = 0; i < 2000; ++i) {
    ++g_sockets;
    EXPECT_FALSE(gate.admit().refuse) << i;
  }
  for (int i = 0; i < 2000; ++i) {
    EXPECT_FALSE(gate.admit().refuse) << i;
    --g_sockets;
  }
  EXPECT_LE(g_counts, 4000 / 64 + 2);
  EXPECT_GE(g_counts, 4000 / 64);
}

// Near the bound the gate counts every time: the sockets past the bound are refused, the
// lines come once each way, and refusing ends at seven eighths of the bound.
TEST_F(ConnectionGateTest, PastTheBoundItRefusesUntilSevenEighthsAreLeft) {
  ConnectionGate gate(64, countSockets);
  g_sockets = 10;
  int refused = 0;
  int starts = 0;
  ConnectionGate::Decision started;
  for (int i = 0; i < 100; ++i) {
    ++g_sockets;  // the accepted socket is among the descriptors when the gate is asked
    const ConnectionGate::Decision d = gate.admit();
    refused += d.refuse;
    if (d.change == ConnectionGate::Change::kRefusing) {
      ++starts;
      started = d;
    }
    if (d.refuse) --g_sockets;  // closed at once
  }
  EXPECT_EQ(refused, 46);  // sockets 65 to 110
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(started.open, 65u);
  EXPECT_EQ(started.bound, 64u);

  // Still refusing at 57 (above 56, seven eighths of 64); accepting again at 56.
  g_sockets = 57;
  EXPECT_TRUE(gate.admit().refuse);
  g_sockets = 56;
  const ConnectionGate::Decision again = gate.admit();
  EXPECT_FALSE(again.refuse);
  EXPECT_EQ(again.change, ConnectionGate::Change::kAccepting);
  g_sockets = 56;
  EXPECT_FALSE(gate.admit().refuse);
  EXPECT_EQ(gate.admit().change, ConnectionGate::Change::kNone);
}

// Sockets the process opened itself are not handed to the gate: they enter the count at
// the next recount, so the bound holds for them too.
TEST_F(ConnectionGateTest, SocketsOpenedBetweenCountsEnterAtTheNextRecount) {
  ConnectionGate gate(100, countSockets);
  g_sockets = 10;
  EXPECT_FALSE(gate.admit().refuse);
  g_sockets = 150;  // outgoing calls to many peers
  bool refused = false;
  for (size_t i = 0; i < ConnectionGate::kRecountEvery && !refused; ++i) {
    refused = gate.admit().refuse;
  }
  EXPECT_TRUE(refused);
}

TEST_F(ConnectionGateTest, NoBoundPassesEverythingUncounted) {
  ConnectionGate gate(0, countSockets);
  g_sockets = 100000;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(gate.admit().refuse);
  EXPECT_EQ(g_counts, 0);
  gate.setBound(10);
  EXPECT_TRUE(gate.admit().refuse);
}

}  // namespace
}  // namespace rtm
