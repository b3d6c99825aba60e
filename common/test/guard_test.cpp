// The consumer guard against real object references: nil, gone, unreachable, alive,
// and a call that raises after its guard passed.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "Parqueta.hh"
#include "common/consumer_guard.h"
#include "common/log.h"
#include "tests/support/child_process.h"
#include "tests/support/servant_activation.h"

namespace {

// A servant that a test steers: the setter raises while the flag is on, and the getter answers 7
// twice so that a caller can tell the call arrived.
struct Notice : public virtual POA_TileGenerateStsServ::TileGenerateNotice {
  bool raise = false;
  CORBA::UShort usSetTileGenerateNotice(CORBA::ULong, CORBA::ULong) override {
    if (raise) throw CORBA::NO_RESOURCES();
    return 0;
  }
  void GetTileGenerateNotice(CORBA::ULong& a, CORBA::ULong& b) override { a = b = 7; }
};

using Consumer = RTC::CorbaConsumer<TileGenerateStsServ::TileGenerateNotice>;

// Counts the guard's questions: the ORB asks the servant itself whether it exists.
struct CountedNotice : public Notice {
  int questions = 0;
  CORBA::Boolean _non_existent() override {
    ++questions;
    return false;
  }
};

bool poll(Consumer& consumer) {
  CORBA::ULong a = 0, b = 0;
  return fv::guardedCall(consumer, "m_TileGenerateNoticeCons", "GetTileGenerateNotice",
                         [&](auto* p) { p->GetTileGenerateNotice(a, b); });
}

TEST(ConsumerGuard, WritesOneLinePerFailingKindAndPassesALiveObject) {
  Consumer consumer;
  {
    // Each step opens its own capture, so the expected text is the output of that one guard call.
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(fv::consumerUsable(consumer, "m_TileGenerateNoticeCons"));
    EXPECT_EQ(cap.text(), "[nil]m_TileGenerateNoticeCons is not assigned\n");
  }

  Notice servant;
  // Declared after the servant, so the activation is destroyed first and never outlives the object
  // it refers to.
  fvtest::ServantActivation active(servant);
  ASSERT_TRUE(consumer.setObject(active.ref()));
  {
    fv::ScopedLogCapture cap;
    EXPECT_TRUE(fv::consumerUsable(consumer, "m_TileGenerateNoticeCons"));
    EXPECT_EQ(cap.text(), "");
  }

  // The consumer keeps its reference, so this case is no longer nil: the reference is there but
  // its object is gone.
  active.deactivate();
  {
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(fv::consumerUsable(consumer, "m_TileGenerateNoticeCons"));
    EXPECT_EQ(cap.text(), "[inactive]m_TileGenerateNoticeCons is inactive\n");
  }

  // Nobody listens on this port: asking raises, which the guard reports.
  const std::string where =
      "corbaloc::127.0.0.1:" + std::to_string(fvtest::freeLoopbackPort()) + "/Gone";
  CORBA::Object_var gone = rtm::testing::LocalOrb::orb()->string_to_object(where.c_str());
  ASSERT_TRUE(consumer.setObject(gone));
  {
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(fv::consumerUsable(consumer, "m_TileGenerateNoticeCons"));
    // Unlike the two lines above, this one does not carry the consumer's name.
    EXPECT_EQ(cap.text(), "[error]Unknown exception\n");
  }
}

TEST(ConsumerGuard, ACallThatRaisesAfterTheGuardIsReportedAsAFailure) {
  Notice servant;
  fvtest::ServantActivation active(servant);
  Consumer consumer;
  ASSERT_TRUE(consumer.setObject(active.ref()));
  // The object stays active, so the guard itself passes and the failure comes from the call made
  // after it.
  servant.raise = true;
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(fv::guardedCall(consumer, "m_TileGenerateNoticeCons", "usSetTileGenerateNotice",
                               [](auto* p) { p->usSetTileGenerateNotice(1, 2); }));
  // The line is built from the operation name passed as the third argument and the exception's
  // name, and the exception does not leave guardedCall.
  EXPECT_EQ(cap.text(), "[error]usSetTileGenerateNotice() raised NO_RESOURCES\n");
  // The same consumer is used again without a new setObject: one failed call does not spoil it.
  // The 7 reaches the test through the variables the lambda captures by reference.
  servant.raise = false;
  CORBA::ULong a = 0, b = 0;
  EXPECT_TRUE(fv::guardedCall(consumer, "m_TileGenerateNoticeCons", "GetTileGenerateNotice",
                              [&](auto* p) { p->GetTileGenerateNotice(a, b); }));
  EXPECT_EQ(a, 7u);
}

// A poll through a peer that answered the last call asks nothing first; a set always
// asks; news of the middleware (a failed call, the joiner finding the provider down, a
// new reference) brings the question back.
TEST(ConsumerGuard, APollAfterAnAnswerCostsNoQuestionUntilTheMiddlewareForgetsThePeer) {
  CountedNotice servant;
  fvtest::ServantActivation active(servant);
  Consumer consumer;
  ASSERT_TRUE(consumer.setObject(active.ref()));
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(poll(consumer));
  EXPECT_EQ(servant.questions, 1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(poll(consumer));
  EXPECT_EQ(servant.questions, 1);
  EXPECT_TRUE(fv::guardedCall(consumer, "m_TileGenerateNoticeCons", "usSetTileGenerateNotice",
                              [](auto* p) { p->usSetTileGenerateNotice(1, 2); }));
  EXPECT_EQ(servant.questions, 2);
  consumer.forgetPeer();
  EXPECT_TRUE(poll(consumer));
  EXPECT_EQ(servant.questions, 3);
  ASSERT_TRUE(consumer.setObject(active.ref()));
  EXPECT_TRUE(poll(consumer));
  EXPECT_EQ(servant.questions, 4);
  EXPECT_EQ(cap.text(), "");
}

// A set asks first unless the peer program answered a call earlier in the same cycle:
// through the same consumer, or through another consumer of the same provider joined
// for wakes. Outside a cycle, in a new cycle, and after a failed call to the program in
// this one, it asks.
TEST(ConsumerGuard, ASetAsksFirstUnlessTheProgramAnsweredEarlierInTheCycle) {
  CountedNotice notice_servant, request_servant;
  fvtest::ServantActivation notice_on(notice_servant), request_on(request_servant);
  Consumer notice, request, outsider;
  ASSERT_TRUE(notice.setObject(notice_on.ref()));
  ASSERT_TRUE(request.setObject(request_on.ref()));
  ASSERT_TRUE(outsider.setObject(request_on.ref()));
  rtm::WakeJoinedProvider provider;
  notice.setWakeJoined(&provider);
  request.setWakeJoined(&provider);
  const auto set = [](Consumer& c) {
    return fv::guardedCall(c, "m_TileGenerateNoticeCons", "usSetTileGenerateNotice",
                           [](auto* p) { p->usSetTileGenerateNotice(1, 2); });
  };
  struct AnyCycle : public rtm::CycleListener {
    void workArrived() override {}
    void requestSent() override {}
  } any_cycle;
  fv::ScopedLogCapture cap;
  ASSERT_TRUE(poll(notice));
  ASSERT_TRUE(set(request));  // the first set of a reference asks, as ever
  ASSERT_TRUE(set(outsider));
  const int asked_notice = notice_servant.questions, asked_request = request_servant.questions;

  EXPECT_TRUE(set(request));  // outside a cycle
  EXPECT_EQ(request_servant.questions, asked_request + 1);

  rtm::setCurrentCycle(&any_cycle);
  EXPECT_TRUE(set(request));  // nothing answered in this cycle yet
  EXPECT_EQ(request_servant.questions, asked_request + 2);
  EXPECT_TRUE(set(request));  // its own set answered just now
  EXPECT_TRUE(set(notice));   // the program answered through the request's consumer
  EXPECT_EQ(request_servant.questions, asked_request + 2);
  EXPECT_EQ(notice_servant.questions, asked_notice);
  EXPECT_TRUE(set(outsider));  // not joined for wakes: only its own answers count
  EXPECT_EQ(request_servant.questions, asked_request + 3);
  rtm::setCurrentCycle(nullptr);

  rtm::setCurrentCycle(&any_cycle);  // a new cycle: the answers of the last one do not count
  EXPECT_TRUE(poll(notice));
  EXPECT_TRUE(set(request));
  EXPECT_EQ(request_servant.questions, asked_request + 3);
  // A failed call to the program in this cycle takes its sign of life back.
  notice.forgetPeer();
  EXPECT_TRUE(set(request));
  EXPECT_EQ(request_servant.questions, asked_request + 4);
  rtm::setCurrentCycle(nullptr);
  EXPECT_EQ(cap.text(), "");
}

// A peer that goes away after it answered: the poll that finds it gone writes the line
// the question would have written, and so does every poll after it, which asks again.
struct GonePeer {
  const char* name;
  bool unreachable;  // nobody listens (else: the object is gone from a live program)
  const char* line;
};

class ConsumerGuardGonePeer : public ::testing::TestWithParam<GonePeer> {};

TEST_P(ConsumerGuardGonePeer, GivesTheQuestionsLineFromTheFirstPollOn) {
  CountedNotice servant;
  fvtest::ServantActivation active(servant);
  Consumer consumer;
  ASSERT_TRUE(consumer.setObject(active.ref()));
  ASSERT_TRUE(poll(consumer));
  CORBA::Object_var gone;
  if (GetParam().unreachable) {
    // The same reference's peer cannot be reached: a reference to a port nobody listens on,
    // marked as having answered, as the joined reference of a killed program would be.
    const std::string where =
        "corbaloc::127.0.0.1:" + std::to_string(fvtest::freeLoopbackPort()) + "/Gone";
    gone = rtm::testing::LocalOrb::orb()->string_to_object(where.c_str());
    ASSERT_TRUE(consumer.setObject(gone));
    consumer.notePeerAnswered();
  } else {
    active.deactivate();
  }
  for (int i = 0; i < 2; ++i) {
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(poll(consumer));
    EXPECT_EQ(cap.text(), std::string(GetParam().line) + "\n") << "poll " << i;
    EXPECT_FALSE(consumer.peerAnswering());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ConsumerGuardGonePeer,
    ::testing::Values(GonePeer{"ObjectGone", false,
                               "[inactive]m_TileGenerateNoticeCons is inactive"},
                      GonePeer{"NobodyListens", true, "[error]Unknown exception"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads from a provider joined for wakes: one real read of the provider a cycle, the
// other reads given again until a wake or a set of this program, or their age, says the
// value may have changed; a failed read makes the reads after it call, with their lines.
struct ReadNotice : public Notice {
  int gets = 0;
  CORBA::ULong value = 1;
  void GetTileGenerateNotice(CORBA::ULong& a, CORBA::ULong& b) override {
    ++gets;
    a = b = value;
  }
};

struct AnyCycle : public rtm::CycleListener {
  void workArrived() override {}
  void requestSent() override {}
};

// A read of the first number of the notice, inside the cycle `cycle` runs.
bool read(Consumer& consumer, const char* member, CORBA::ULong& value) {
  return fv::guardedRead(consumer, member, "GetTileGenerateNotice", value, [](auto* p) {
    CORBA::ULong a = 0, b = 0;
    p->GetTileGenerateNotice(a, b);
    return a;
  });
}

class GuardedRead : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(first.setObject(first_on.ref()));
    ASSERT_TRUE(second.setObject(second_on.ref()));
    provider.reuse_ms = 60000;
    first.setWakeJoined(&provider);
    second.setWakeJoined(&provider);
  }
  void TearDown() override { rtm::setCurrentCycle(nullptr); }
  // One cycle's poll of both mailboxes; the values read, 0 for a failed read.
  std::pair<CORBA::ULong, CORBA::ULong> cycle() {
    rtm::setCurrentCycle(&any_cycle);
    CORBA::ULong a = 0, b = 0;
    if (!read(first, "m_FirstCons", a)) a = 0;
    if (!read(second, "m_SecondCons", b)) b = 0;
    rtm::setCurrentCycle(nullptr);
    return {a, b};
  }
  ReadNotice first_servant, second_servant;
  fvtest::ServantActivation first_on{first_servant}, second_on{second_servant};
  Consumer first, second;
  rtm::WakeJoinedProvider provider;
  AnyCycle any_cycle;
};

TEST_F(GuardedRead, OneRealReadOfTheProviderACycleUntilSomethingMayHaveChanged) {
  fv::ScopedLogCapture cap;
  EXPECT_EQ(cycle(), std::make_pair(1u, 1u));
  second_servant.value = 2;  // a change no wake told: the safety net's to find
  EXPECT_EQ(cycle(), std::make_pair(1u, 1u));
  EXPECT_EQ(cycle(), std::make_pair(1u, 1u));
  EXPECT_EQ(first_servant.gets, 3);
  EXPECT_EQ(second_servant.gets, 1);
  // A wake arrived, or this program set a mailbox (the layer's interceptor notes a set
  // as it goes out to another program).
  rtm::notePeersChanged();
  EXPECT_EQ(cycle(), std::make_pair(1u, 2u));
  EXPECT_EQ(second_servant.gets, 2);
  // Outside a cycle, and for a consumer not joined for wakes, every read calls.
  CORBA::ULong v = 0;
  EXPECT_TRUE(read(second, "m_SecondCons", v));
  EXPECT_EQ(second_servant.gets, 3);
  second.setWakeJoined(nullptr);
  cycle();
  EXPECT_EQ(second_servant.gets, 4);
  second.setWakeJoined(&provider);
  // A read older than the provider's reuse time calls again.
  provider.reuse_ms = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  cycle();
  EXPECT_EQ(second_servant.gets, 5);
  EXPECT_EQ(cap.text(), "");
}

TEST_F(GuardedRead, AProviderThatGoesAwayGivesEveryReadsLineInTheSameCycleAsItsFirst) {
  EXPECT_EQ(cycle(), std::make_pair(1u, 1u));
  EXPECT_EQ(cycle(), std::make_pair(1u, 1u));
  first_on.deactivate();
  second_on.deactivate();
  for (int i = 0; i < 2; ++i) {
    fv::ScopedLogCapture cap;
    EXPECT_EQ(cycle(), std::make_pair(0u, 0u));
    EXPECT_EQ(cap.text(), "[inactive]m_FirstCons is inactive\n[inactive]m_SecondCons is inactive\n")
        << "cycle " << i;
  }
}

}  // namespace
