// The wake across a link in one process: the provider's registry and its wake thread,
// driven through the CORBA object as a consumer in another program would drive it.
#include <gtest/gtest.h>
#include <rtm/CorbaConsumer.h>
#include <rtm/Link.h>
#include <rtm/Wake.h>
#include <rtm/testing/LocalOrb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "echo_servants.h"
#include "tests/support/child_process.h"
#include "tests/support/servant_activation.h"

namespace {

using fvtest::Ms;
using rtm::WakeFanout;
using rtm::WakeServant;

// A consumer's wake object: counts its wakes; `hold` keeps a wake from returning until
// released (a consumer that hangs).
class Consumer {
 public:
  Consumer() : m_servant(m_unused, [this] { woken(); }), m_active(m_servant) {}

  RTMWake::CycleWake_var ref() const { return m_active.narrow<RTMWake::CycleWake>(); }
  int wakes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wakes;
  }
  bool waitWakes(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, Ms(10000), [&] { return m_wakes >= n; });
  }
  void hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = true;
  }
  bool waitHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, Ms(10000), [&] { return m_inside; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_hold = false;
    }
    m_cv.notify_all();
  }
  void deactivate() { m_active.deactivate(); }

 private:
  void woken() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_wakes;
    m_inside = true;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return !m_hold; });
    m_inside = false;
  }

  WakeFanout m_unused{WakeFanout::Settings()};  // a consumer's own registry, not used here
  WakeServant m_servant;
  fvtest::ServantActivation m_active;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_wakes = 0;
  bool m_hold = false;
  bool m_inside = false;
};

// The provider: its registry, reached through its wake object. Declared after the
// consumers, so its wake thread has ended before they go.
class Provider {
 public:
  explicit Provider(size_t max_consumers = 64)
      : m_fanout(settings(max_consumers)), m_servant(m_fanout, nullptr), m_active(m_servant) {}
  ~Provider() { m_fanout.stop(); }

  void join(const std::string& name, Consumer& c) {
    m_active.narrow<RTMWake::CycleWake>()->join(name.c_str(), c.ref().in());
  }
  void join(const std::string& name, CORBA::Object_ptr target) {
    RTMWake::CycleWake_var t = RTMWake::CycleWake::_unchecked_narrow(target);
    m_active.narrow<RTMWake::CycleWake>()->join(name.c_str(), t.in());
  }
  WakeFanout& fanout() { return m_fanout; }

  // Until the wake thread has dropped n entries.
  bool waitDropped(uint64_t n) {
    const auto deadline = fvtest::Clock::now() + Ms(10000);
    while (m_fanout.dropped() < n) {
      if (fvtest::Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  static WakeFanout::Settings settings(size_t max_consumers) {
    WakeFanout::Settings s;
    s.max_consumers = max_consumers;
    return s;
  }
  WakeFanout m_fanout;
  WakeServant m_servant;
  fvtest::ServantActivation m_active;
};

TEST(WakeTest, ASetWakesEveryJoinedConsumerButTheOneThatSetIt) {
  Consumer a, b;
  Provider provider;
  provider.join("A0", a);
  provider.join("B0", b);
  // Joining wakes once, for what was set before.
  ASSERT_TRUE(a.waitWakes(1));
  ASSERT_TRUE(b.waitWakes(1));
  provider.fanout().changed("A0");
  ASSERT_TRUE(b.waitWakes(2));
  EXPECT_EQ(a.wakes(), 1);  // its own set: not in the batch at all
  provider.fanout().changed("");
  ASSERT_TRUE(a.waitWakes(2));
  ASSERT_TRUE(b.waitWakes(3));
}

TEST(WakeTest, AConsumerThatJoinsAgainReplacesItselfAndTheTableIsBounded) {
  Consumer first, again, b, c;
  Provider provider(2);
  provider.join("A0", first);
  provider.join("A0", again);  // a restarted A0, with a new wake object
  EXPECT_EQ(provider.fanout().size(), 1u);
  provider.join("B0", b);
  provider.join("C0", c);  // over the bound: the oldest, A0, goes
  EXPECT_EQ(provider.fanout().size(), 2u);
  ASSERT_TRUE(b.waitWakes(1));
  ASSERT_TRUE(c.waitWakes(1));
  provider.fanout().changed("");
  ASSERT_TRUE(b.waitWakes(2));
  ASSERT_TRUE(c.waitWakes(2));
  // At most their joining's wake, if it went out before they were replaced.
  EXPECT_LE(first.wakes(), 1);
  EXPECT_LE(again.wakes(), 1);
}

TEST(WakeTest, JoinRefusesWhatNoConsumerWouldSend) {
  Consumer a;
  Provider provider;
  const std::string overlong(rtm::kMaxWakeNameBytes + 1, 'x');
  for (const std::string& name : {std::string(), overlong}) {
    EXPECT_THROW(provider.join(name, a), CORBA::BAD_PARAM) << name.size();
  }
  EXPECT_THROW(provider.join("A0", CORBA::Object::_nil()), CORBA::BAD_PARAM);
  EXPECT_EQ(provider.fanout().size(), 0u);
}

// A consumer whose wake fails is dropped; the others are woken all the same.
struct Unreached {
  const char* name;
  bool listening;  // a program that runs but no longer has the object; else nobody listens
};
class WakeUnreachedTest : public ::testing::TestWithParam<Unreached> {};

TEST_P(WakeUnreachedTest, IsDroppedAndTheOthersAreStillWoken) {
  Consumer gone, live;
  Provider provider;
  if (GetParam().listening) {
    provider.join("Gone0", gone);
    gone.deactivate();
  } else {
    const std::string where =
        "corbaloc::127.0.0.1:" + std::to_string(fvtest::freeLoopbackPort()) + "/Gone";
    CORBA::Object_var nobody = rtm::testing::LocalOrb::orb()->string_to_object(where.c_str());
    provider.join("Gone0", nobody.in());
  }
  provider.join("Live0", live);
  ASSERT_TRUE(live.waitWakes(1));
  provider.fanout().changed("");
  ASSERT_TRUE(live.waitWakes(2));
  ASSERT_TRUE(provider.waitDropped(1));
  EXPECT_EQ(provider.fanout().size(), 1u);
  provider.fanout().changed("");
  ASSERT_TRUE(live.waitWakes(3));
}

INSTANTIATE_TEST_SUITE_P(Consumers, WakeUnreachedTest,
                         ::testing::Values(Unreached{"ObjectGone", true},
                                           Unreached{"NobodyListens", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The provider's sets and joins never wait for a consumer: while the wake thread is held
// inside one consumer's wake, sets and joins return, and the wakes they ask for follow
// once it is free.
TEST(WakeTest, AConsumerThatHangsHoldsUpNoSetAndNoJoin) {
  Consumer hung, other;
  Provider provider;
  hung.hold();
  provider.join("Hung0", hung);  // its joining's wake holds the wake thread
  ASSERT_TRUE(hung.waitHeld());
  for (int i = 0; i < 100; ++i) provider.fanout().changed("");
  provider.join("Other0", other);
  provider.fanout().changed("");
  hung.release();
  ASSERT_TRUE(other.waitWakes(1));
  // The sets made while it hung are one more wake, not one each.
  ASSERT_TRUE(hung.waitWakes(2));
}

TEST(WakeTest, TheProcessFanoutIsFedByTheProgramsOwnSets) {
  Consumer a;
  Provider provider;
  provider.join("A0", a);
  ASSERT_TRUE(a.waitWakes(1));
  rtm::noteMailboxSet();  // no fan-out of the process yet: nobody is woken
  rtm::setProcessFanout(&provider.fanout());
  rtm::noteMailboxSet();
  ASSERT_TRUE(a.waitWakes(2));
  rtm::setProcessFanout(nullptr);
  EXPECT_EQ(a.wakes(), 2);
}

// What the guard may know without asking is forgotten on the news the middleware has.
TEST(WakeTest, AConsumersKnowledgeOfItsPeerGoesWithAFailedCallOrAProviderFoundDown) {
  rtm_test::EchoMailboxSVC_impl mailbox;
  fvtest::ServantActivation active(mailbox);
  RTC::CorbaConsumer<EchoServ::EchoMailbox> consumer;
  rtm::ConsumerLink link("EchoProvider0.rtc/EchoServ.port/EchoMailbox", consumer);
  link.offer(active.ref());
  ASSERT_TRUE(link.applyPending());
  EXPECT_FALSE(consumer.peerAnswering());  // a new reference has answered nothing
  consumer.notePeerAnswered();
  link.markSuspect();
  EXPECT_FALSE(consumer.peerAnswering());
  consumer.notePeerAnswered();
  link.setDown(true, std::chrono::steady_clock::now());
  EXPECT_FALSE(consumer.peerAnswering());
}

}  // namespace
