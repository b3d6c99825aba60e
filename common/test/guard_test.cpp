// The consumer guard against real object references: nil, gone, unreachable, alive,
// and a call that raises after its guard passed.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>

#include <string>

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

}  // namespace
