#include <gtest/gtest.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/testing/ManualExecutionContext.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ControlServant.h"
#include "fake_component.h"

namespace {

using rtm::testing::ManualExecutionContext;
using rtm_test::FakeComponent;
using rtm_test::Fault;
using Calls = std::vector<std::string>;

class ManualContextTest : public ::testing::Test {
 protected:
  FakeComponent comp;
  ManualExecutionContext ec{comp};

  void SetUp() override {
    ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
    ASSERT_EQ(ec.activate(), RTC::RTC_OK);
    comp.takeCalls();
  }
};

TEST_F(ManualContextTest, ActiveTickRunsExecuteThenStateUpdate) {
  ec.tick();
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onExecute", "onStateUpdate", "onExecute", "onStateUpdate"}));
  EXPECT_EQ(ec.state(), RTC::ACTIVE_STATE);
}

// An early cycle runs onExecute like a periodic one and says so; the error state waits
// for the periodic cycles, so onError keeps the configured rate.
TEST_F(ManualContextTest, EarlyTickIsMarkedAndLeavesTheErrorStateToPeriodicTicks) {
  ec.tick();
  ec.tickEarly();
  const auto cycles = comp.cycles();
  ASSERT_EQ(cycles.size(), 2u);
  EXPECT_TRUE(cycles[0].periodic);
  EXPECT_FALSE(cycles[1].periodic);
  comp.failNext("onExecute", Fault::kError);
  ec.tickEarly();
  comp.takeCalls();
  ec.tickEarly();
  EXPECT_EQ(comp.takeCalls(), Calls{});
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onError"}));
}

struct FaultRow {
  const char* name;
  Fault fault;
};

class ExecuteFaultTest : public ManualContextTest,
                         public ::testing::WithParamInterface<FaultRow> {};

// RTC_ERROR and every kind of exception end the cycle the same way; none escapes.
TEST_P(ExecuteFaultTest, FailedExecuteAbortsIntoErrorWhereOnErrorRuns) {
  comp.failNext("onExecute", GetParam().fault);
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onExecute", "onAborting"}));
  EXPECT_EQ(ec.state(), RTC::ERROR_STATE);
  ec.tick();
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onError", "onError"}));
  EXPECT_EQ(ec.reset(), RTC::RTC_OK);
  EXPECT_EQ(ec.state(), RTC::INACTIVE_STATE);
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onReset"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, ExecuteFaultTest,
                         ::testing::Values(FaultRow{"ReturnCode", Fault::kError},
                                           FaultRow{"Corba", Fault::kCorba},
                                           FaultRow{"Std", Fault::kStd},
                                           FaultRow{"Other", Fault::kOther}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RequestRow {
  const char* name;
  RTC::LifeCycleState from;
  int request;  // 0 activate, 1 deactivate, 2 reset
  RTC::ReturnCode_t rc;
  RTC::LifeCycleState to;
  Calls calls;
};

class RequestTableTest : public ::testing::TestWithParam<RequestRow> {};

// One row per (state, request): what is called and where it ends.
TEST_P(RequestTableTest, RequestFromState) {
  const RequestRow& row = GetParam();
  FakeComponent comp;
  ManualExecutionContext ec(comp);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  if (row.from != RTC::INACTIVE_STATE) ec.activate();
  if (row.from == RTC::ERROR_STATE) {
    comp.failNext("onExecute", Fault::kError);
    ec.tick();
  }
  ASSERT_EQ(ec.state(), row.from);
  comp.takeCalls();
  RTC::ReturnCode_t rc = RTC::RTC_OK;
  switch (row.request) {
    case 0:
      rc = ec.activate();
      break;
    case 1:
      rc = ec.deactivate();
      break;
    default:
      rc = ec.reset();
      break;
  }
  EXPECT_EQ(rc, row.rc);
  EXPECT_EQ(ec.state(), row.to);
  EXPECT_EQ(comp.takeCalls(), row.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestTableTest,
    ::testing::Values(
        RequestRow{"InactiveActivate",
                   RTC::INACTIVE_STATE,
                   0,
                   RTC::RTC_OK,
                   RTC::ACTIVE_STATE,
                   {"onActivated"}},
        RequestRow{"InactiveDeactivate",
                   RTC::INACTIVE_STATE,
                   1,
                   RTC::PRECONDITION_NOT_MET,
                   RTC::INACTIVE_STATE,
                   {}},
        RequestRow{"InactiveReset",
                   RTC::INACTIVE_STATE,
                   2,
                   RTC::PRECONDITION_NOT_MET,
                   RTC::INACTIVE_STATE,
                   {}},
        RequestRow{"ActiveActivate",
                   RTC::ACTIVE_STATE,
                   0,
                   RTC::PRECONDITION_NOT_MET,
                   RTC::ACTIVE_STATE,
                   {}},
        RequestRow{"ActiveDeactivate",
                   RTC::ACTIVE_STATE,
                   1,
                   RTC::RTC_OK,
                   RTC::INACTIVE_STATE,
                   {"onDeactivated"}},
        RequestRow{
            "ActiveReset", RTC::ACTIVE_STATE, 2, RTC::PRECONDITION_NOT_MET, RTC::ACTIVE_STATE, {}},
        RequestRow{
            "ErrorActivate", RTC::ERROR_STATE, 0, RTC::PRECONDITION_NOT_MET, RTC::ERROR_STATE, {}},
        RequestRow{"ErrorDeactivate",
                   RTC::ERROR_STATE,
                   1,
                   RTC::PRECONDITION_NOT_MET,
                   RTC::ERROR_STATE,
                   {}},
        RequestRow{
            "ErrorReset", RTC::ERROR_STATE, 2, RTC::RTC_OK, RTC::INACTIVE_STATE, {"onReset"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManualContextFailures, FailedActivationAndResetAreReportedAndContained) {
  FakeComponent comp;
  ManualExecutionContext ec(comp);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  comp.failNext("onActivated", Fault::kStd);
  EXPECT_EQ(ec.activate(), RTC::RTC_ERROR);
  EXPECT_EQ(ec.state(), RTC::ERROR_STATE);
  comp.failNext("onReset", Fault::kError);
  EXPECT_EQ(ec.reset(), RTC::RTC_ERROR);
  EXPECT_EQ(ec.state(), RTC::ERROR_STATE);
  EXPECT_EQ(ec.reset(), RTC::RTC_OK);
  EXPECT_EQ(comp.takeCalls(),
            (Calls{"onInitialize", "onActivated", "onAborting", "onReset", "onReset"}));
}

TEST(ManualContextFailures, FailedInitializeLeavesTheComponentCreated) {
  FakeComponent comp;
  ManualExecutionContext ec(comp);
  comp.failNext("onInitialize", Fault::kCorba);
  EXPECT_EQ(ec.initialize(), RTC::RTC_ERROR);
  EXPECT_EQ(ec.state(), RTC::CREATED_STATE);
  EXPECT_EQ(ec.activate(), RTC::PRECONDITION_NOT_MET);
}

TEST(ManualContextFinalize, DeactivatesAnActiveComponentFirst) {
  FakeComponent comp;
  ManualExecutionContext ec(comp);
  ec.initialize();
  ec.activate();
  comp.takeCalls();
  EXPECT_EQ(ec.finalize(), RTC::RTC_OK);
  EXPECT_EQ(comp.takeCalls(), (Calls{"onDeactivated", "onFinalize"}));
  EXPECT_EQ(ec.state(), RTC::CREATED_STATE);
}

TEST(ManualContextRecovery, RecoversAfterTheDelayKeepingTheComponentsMembers) {
  FakeComponent comp;
  coil::Properties props;
  props.setProperty("exec_cxt.error_recovery", "YES");
  props.setProperty("exec_cxt.error_recovery_delay_ms", "500");
  comp.setProperties(props);
  ManualExecutionContext ec(comp);
  ec.initialize();
  ec.activate();
  ec.tick();
  comp.failNext("onExecute", Fault::kError);
  ec.tick();
  ASSERT_EQ(ec.state(), RTC::ERROR_STATE);
  comp.takeCalls();
  ec.advance(std::chrono::milliseconds(499));
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onError"}));
  EXPECT_EQ(ec.state(), RTC::ERROR_STATE);
  ec.advance(std::chrono::milliseconds(1));
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onError", "onReset", "onActivated"}));
  EXPECT_EQ(ec.state(), RTC::ACTIVE_STATE);
  ec.tick();
  EXPECT_EQ(comp.m_executes, 3);  // the count survived the recovery
}

TEST(ManualContextRecovery, OffByDefaultAndAFailedResetWaitsAnotherDelay) {
  FakeComponent comp;
  ManualExecutionContext ec(comp);
  ec.initialize();
  ec.activate();
  comp.failNext("onExecute", Fault::kError);
  ec.tick();
  ec.advance(std::chrono::seconds(10));
  ec.tick();
  EXPECT_EQ(ec.state(), RTC::ERROR_STATE);  // no recovery unless configured

  ec.setErrorRecovery(true, std::chrono::milliseconds(100));
  comp.failNext("onReset", Fault::kOther);
  comp.takeCalls();
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onError", "onReset"}));
  ec.advance(std::chrono::milliseconds(50));
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onError"}));
  ec.advance(std::chrono::milliseconds(50));
  ec.tick();
  EXPECT_EQ(comp.takeCalls(), (Calls{"onError", "onReset", "onActivated"}));
}

// The periodic context on its own thread: startup, requests served between cycles,
// deactivation and shutdown on stop. Waits on conditions, not on fixed sleeps.
TEST(PeriodicContextTest, RunsCyclesServesRequestsAndStopsInOrder) {
  FakeComponent comp;
  std::vector<std::string> seen;
  rtm::PeriodicExecutionContext ec(comp, 0, 200.0);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  ec.start();
  EXPECT_EQ(ec.request(rtm::PeriodicExecutionContext::Request::kActivate, std::chrono::seconds(5)),
            RTC::RTC_OK);
  EXPECT_EQ(ec.state(), RTC::ACTIVE_STATE);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const unsigned long start = ec.cycles();
  while (ec.cycles() < start + 5 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  ec.stop();
  EXPECT_FALSE(ec.running());
  EXPECT_GE(comp.m_executes, 3);
  const Calls calls = comp.calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "onInitialize");
  EXPECT_EQ(calls[1], "onStartup");
  EXPECT_EQ(calls[2], "onActivated");
  EXPECT_EQ(calls[calls.size() - 2], "onDeactivated");
  EXPECT_EQ(calls.back(), "onShutdown");
}

// The control object's wait: a period and two call time-outs plus a margin, within
// rtmctl's default bound; or the configured one.
TEST(ControlRequestWaitTest, CoversASlowCycleAndStaysWithinTheToolsBound) {
  struct Row {
    const char* call_timeout_ms;
    const char* wait_ms;
    double rate_hz;
    long expected_ms;
  };
  const Row rows[] = {
      {nullptr, nullptr, 10.0, 800},  // the defaults: 100 + 2 * 300 + 100
      {"100", nullptr, 20.0, 350},    // 50 + 2 * 100 + 100
      {nullptr, nullptr, 1.0, 1500},  // 1700, held below rtmctl's 2000
      {nullptr, "3000", 10.0, 3000},  // configured
      {nullptr, "0", 10.0, 800},      // 0: derived
  };
  for (const Row& row : rows) {
    coil::Properties config;
    if (row.call_timeout_ms) config.setProperty("corba.call_timeout_ms", row.call_timeout_ms);
    if (row.wait_ms) config.setProperty("control.request_wait_ms", row.wait_ms);
    EXPECT_EQ(rtm::controlRequestWait(config, row.rate_hz).count(), row.expected_ms)
        << row.rate_hz << " Hz";
  }
}

// A cycle that a hung peer keeps for a call time-out (300 ms) no longer turns a
// deactivation into RTC_ERROR while the component stays active.
TEST(ControlRequestWaitTest, DeactivationAfterASlowCycleIsServed) {
  FakeComponent comp;
  rtm::PeriodicExecutionContext ec(comp, 0, 10.0);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  ec.start();
  ASSERT_EQ(ec.request(rtm::PeriodicExecutionContext::Request::kActivate, std::chrono::seconds(5)),
            RTC::RTC_OK);
  const auto wait = rtm::controlRequestWait(coil::Properties(), ec.rate());
  for (int i = 0; i < 3; ++i) {
    const int before = comp.m_executes;
    comp.m_holdNextMs = 350;
    while (comp.m_executes == before) std::this_thread::yield();  // the slow cycle runs
    EXPECT_EQ(ec.request(rtm::PeriodicExecutionContext::Request::kDeactivate, wait), RTC::RTC_OK);
    EXPECT_EQ(ec.state(), RTC::INACTIVE_STATE);
    ASSERT_EQ(ec.request(rtm::PeriodicExecutionContext::Request::kActivate, wait), RTC::RTC_OK);
  }
  ec.stop();
}

// A request nobody served within its wait is withdrawn: it reports failure and never
// takes effect afterwards.
TEST(PeriodicContextTest, RequestStillQueuedWhenTheWaitEndsFailsAndNeverRuns) {
  FakeComponent comp;
  rtm::PeriodicExecutionContext ec(comp, 0, 200.0);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  // Not started yet, so nothing can serve the request during its wait.
  EXPECT_EQ(
      ec.request(rtm::PeriodicExecutionContext::Request::kActivate, std::chrono::milliseconds(20)),
      RTC::RTC_ERROR);
  ec.start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ec.cycles() < 5 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  ASSERT_GE(ec.cycles(), 5u);
  EXPECT_EQ(ec.state(), RTC::INACTIVE_STATE);
  ec.stop();
  EXPECT_EQ(comp.calls(), (Calls{"onInitialize", "onStartup", "onShutdown"}));
}

// A request starts the context's next cycle at once: at one periodic cycle in 100 s,
// an activation, a deactivation and a reset are each served well within their waits.
TEST(PeriodicContextTest, ARequestIsServedAtOnceWithoutWaitingForThePeriod) {
  FakeComponent comp;
  rtm::PeriodicExecutionContext ec(comp, 0, 0.01);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  ec.start();
  const auto wait = std::chrono::seconds(20);
  using Request = rtm::PeriodicExecutionContext::Request;
  EXPECT_EQ(ec.request(Request::kActivate, wait), RTC::RTC_OK);
  EXPECT_EQ(ec.state(), RTC::ACTIVE_STATE);
  EXPECT_EQ(ec.request(Request::kDeactivate, wait), RTC::RTC_OK);
  EXPECT_EQ(ec.state(), RTC::INACTIVE_STATE);
  ec.stop();
}

// onActivated holds the context until the test lets it go, then fails with a code no
// timed-out request reports.
class HeldActivation : public FakeComponent {
 public:
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_released; });
    return RTC::BAD_PARAMETER;
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_entered; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_entered = false;
  bool m_released = false;
};

// A request the context took before the wait ran out is reported as it ended, even when
// its callback outlasts the wait.
TEST(PeriodicContextTest, RequestBeingServedWhenTheWaitEndsReportsItsOutcome) {
  HeldActivation comp;
  rtm::PeriodicExecutionContext ec(comp, 0, 200.0);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  ec.start();
  auto answer = std::async(std::launch::async, [&ec] {
    return ec.request(rtm::PeriodicExecutionContext::Request::kActivate,
                      std::chrono::milliseconds(20));
  });
  comp.waitEntered();
  // Past the request's wait before the callback ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  comp.release();
  EXPECT_EQ(answer.get(), RTC::BAD_PARAMETER);
  EXPECT_EQ(ec.state(), RTC::ERROR_STATE);
  ec.stop();
}

// The context on its own thread with early cycles. Periods are long (a second) so that
// an early cycle cannot be mistaken for a periodic one; the waits are bounded, never
// fixed sleeps standing for an outcome.
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

template <class Pred>
bool waitFor(Pred pred, Ms limit = Ms(5000)) {
  const auto until = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(Ms(1));
  }
  return true;
}

size_t earlyCount(const std::vector<FakeComponent::Cycle>& cycles, size_t from) {
  size_t n = 0;
  for (size_t i = from; i < cycles.size(); ++i) n += cycles[i].periodic ? 0 : 1;
  return n;
}

class EarlyCycleTest : public ::testing::Test {
 protected:
  FakeComponent comp;
  RTC::TimedString value;
  RTC::InPort<RTC::TimedString> port{"inText", value};
  std::unique_ptr<rtm::PeriodicExecutionContext> ec;

  void start(double rate_hz, const rtm::CyclePolicy& policy) {
    port.setOwner(&comp);
    ec = std::make_unique<rtm::PeriodicExecutionContext>(comp, 0, rate_hz, policy);
    ASSERT_EQ(ec->initialize(), RTC::RTC_OK);
    ec->start();
    ASSERT_EQ(ec->request(rtm::PeriodicExecutionContext::Request::kActivate, Ms(5000)),
              RTC::RTC_OK);
    ASSERT_TRUE(waitFor([&] { return comp.m_executes >= 1; }));
  }
  void TearDown() override {
    if (ec) ec->stop();
  }
  void put(const char* text) {
    RTC::TimedString item;
    item.data = text;
    port.deliver(item);
  }
};

TEST_F(EarlyCycleTest, AnInPortPutStartsACycleLongBeforeThePeriodEnds) {
  start(1.0, rtm::CyclePolicy{});
  const int before = comp.m_executes;
  const auto put_at = Clock::now();
  put("now");
  ASSERT_TRUE(waitFor([&] { return comp.m_executes > before; }));
  const auto cycles = comp.cycles();
  EXPECT_LT(cycles.back().at - put_at, Ms(500));
  EXPECT_FALSE(cycles.back().periodic);
  ASSERT_TRUE(port.read());
  EXPECT_STREQ(value.data.in(), "now");
}

// Everything that arrives while a cycle runs is one more cycle, not one each.
TEST_F(EarlyCycleTest, ABurstDuringACycleGivesOneMoreCycle) {
  start(1.0, rtm::CyclePolicy{});
  port.setBufferLength(100);
  const size_t first = comp.cycles().size();
  comp.m_holdNextMs = 200;
  put("wake");
  ASSERT_TRUE(waitFor([&] { return comp.cycles().size() > first; }));
  for (int i = 0; i < 50; ++i) put("burst");
  ASSERT_TRUE(waitFor([&] { return comp.cycles().size() > first + 1; }));
  std::this_thread::sleep_for(Ms(100));  // room for cycles that should not come
  EXPECT_EQ(earlyCount(comp.cycles(), first), 2u);
}

// After a request: early cycles at 1, 2, 4 ... ms steps until the step reaches the
// 100 ms period (1, 3, 7, 15, 31, 63 ms after the cycle), then the periodic ones alone.
TEST_F(EarlyCycleTest, BackOffAfterARequestFallsBackToThePeriod) {
  rtm::CyclePolicy policy;
  policy.backoff_start = std::chrono::microseconds(1000);
  start(10.0, policy);
  const size_t sent_at = comp.cycles().size();
  comp.m_sendNext = true;
  ASSERT_TRUE(waitFor([&] { return comp.cycles().size() > sent_at + 8; }));
  std::this_thread::sleep_for(Ms(500));
  const auto cycles = comp.cycles();
  size_t next_periodic = sent_at + 1;
  while (next_periodic < cycles.size() && !cycles[next_periodic].periodic) ++next_periodic;
  const size_t early = next_periodic - sent_at - 1;
  EXPECT_GE(early, 3u);
  EXPECT_LE(early, 6u);
  EXPECT_EQ(earlyCount(cycles, next_periodic), 0u);
  EXPECT_GE(cycles.size() - next_periodic, 4u);  // about 5 periods of 100 ms
}

// A component that asks for one thing after another, each from the cycle that saw the
// answer before, keeps the early cycles going: 20 requests within a fraction of the 1 s
// period, where a back-off left to double would be past it after ten.
TEST_F(EarlyCycleTest, ARequestFromABackOffCycleStartsTheBackOffOver) {
  rtm::CyclePolicy policy;
  policy.backoff_start = std::chrono::microseconds(1000);
  start(1.0, policy);
  const size_t first = comp.cycles().size();
  const auto sent_at = Clock::now();
  comp.m_sendCycles = 20;
  put("go");
  ASSERT_TRUE(waitFor([&] { return comp.m_sendCycles == 0; }));
  EXPECT_LT(Clock::now() - sent_at, Ms(500));
  EXPECT_GE(earlyCount(comp.cycles(), first), 19u);
}

// One that sends in every cycle gets backoff_restarts quick cycles, then slows down.
TEST_F(EarlyCycleTest, RestartsFromBackOffCyclesAreBoundedPerPeriod) {
  rtm::CyclePolicy policy;
  policy.backoff_start = std::chrono::microseconds(1000);
  policy.backoff_restarts = 5;
  start(1.0, policy);
  const size_t first = comp.cycles().size();
  comp.m_sendCycles = 1000000;
  put("go");
  std::this_thread::sleep_for(Ms(400));  // well inside one period
  const size_t early = earlyCount(comp.cycles(), first);
  comp.m_sendCycles = 0;
  // The first request, five restarts, then a back-off of doubling steps (1 ... 256 ms).
  EXPECT_GE(early, 6u);
  EXPECT_LE(early, 6u + 10u);
}

TEST_F(EarlyCycleTest, PurePeriodicRunsNoEarlyCycle) {
  rtm::CyclePolicy policy;
  policy.pure_periodic = true;
  start(2.0, policy);
  const int before = comp.m_executes;
  put("later");
  comp.m_sendNext = true;
  std::this_thread::sleep_for(Ms(200));
  EXPECT_EQ(comp.m_executes, before);
  ASSERT_TRUE(waitFor([&] { return comp.m_executes >= before + 2; }));
  EXPECT_EQ(earlyCount(comp.cycles(), 0), 0u);
  EXPECT_EQ(ec->cycles(), ec->periodicCycles());
}

}  // namespace
