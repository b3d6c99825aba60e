// Regento as a component in one process: its status servants as the console reads them,
// its guarded consumers unjoined, and a start-up and one zoom request against fake
// stores, a fake console key and a fake map-image worker on a real ORB.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>

#include <OrchenzaGui.hh>
#include <Vistrel.hh>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "regento/Regento.h"
#include "tests/support/servant_activation.h"
#include "tests/support/store_fakes.h"

namespace fv {
namespace regento {
namespace {

using fvtest::ServantActivation;

TEST(RegentoStatusServants, TheConsoleReadsTheResetValuesAndTheModeIsChecked) {
  rtm::testing::LocalOrb::orb();
  OrchenzaMgrStsSVC_impl mode;
  OrchenzaMgrCompNoticeSVC_impl notice;
  ServantActivation mode_ref(mode), notice_ref(notice);
  auto sts = mode_ref.narrow<OrchenzaMgrStsServ::OrchenzaMgrSts>();
  auto comp = notice_ref.narrow<OrchenzaMgrStsServ::OrchenzaMgrCompNotice>();

  // The variables start at values other than the expected ones, so a getter that wrote nothing
  // would fail the checks below.
  CORBA::ULong m = 99, code = 0, detail = 0;
  sts->GetOrchenzaMgrSts(m);
  comp->GetOrchenzaMgrCompNotice(code, detail);
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(code, 4294967295u);
  EXPECT_EQ(detail, 4294967295u);

  fv::ScopedLogCapture cap;
  EXPECT_EQ(sts->usSetOrchenzaMgrSts(7), 0);
  // 8 is the first number past the last mode. The call has to return 1, log one line and leave the
  // stored 7 alone, which the next read confirms.
  EXPECT_EQ(sts->usSetOrchenzaMgrSts(8), 1);
  EXPECT_EQ(cap.text(), "[error]usSetOrchenzaMgrSts():input parameter error = 8\n");
  sts->GetOrchenzaMgrSts(m);
  EXPECT_EQ(m, 7u);

  EXPECT_EQ(comp->usSetOrchenzaMgrCompNotice(10, 3), 0);
  // The reset is made on the servant directly, while the reads go through the CORBA reference to
  // the same object. Only the code goes back to the empty value; the detail 3 stays.
  notice.reset();
  comp->GetOrchenzaMgrCompNotice(code, detail);
  EXPECT_EQ(code, 4294967295u);
  EXPECT_EQ(detail, 3u);
}

// Answers at once: status 2, which the notice table maps to kEventShootingPlanListMade, is posted
// before the request returns, so the next tick can find it. The notice pointer is not owned and
// has to be set before the first request.
struct FakePlanList : public virtual POA_AdditionalDBReqServ::AddDBReqMakeShootingPlanList {
  fvtest::FakeAddDBNotice* notice = nullptr;
  std::vector<CORBA::ULong> asked;
  CORBA::UShort usSetAddDBReqMakeShootingPlanList(CORBA::ULong kind) override {
    asked.push_back(kind);
    notice->post(2, kind);
    return 0;
  }
  void GetAddDBReqMakeShootingPlanList(CORBA::ULong& kind) override { kind = 0; }
};

struct FakeSynthesisPlanList : public virtual POA_MapDataDBReqServ::MapDBReqMakeSynthesisPlanList {
  fvtest::FakeMapDataDBNotice* notice = nullptr;
  CORBA::UShort usSetMapDBReqMakeSynthesisPlanList(CORBA::ULong) override {
    // Status 6 is read as kEventSynthesisPlanListMade, the event that takes the manager from mode
    // 1 to mode 2.
    notice->post(6, 0);
    return 0;
  }
  void GetMapDBReqMakeSynthesisPlanList(CORBA::ULong& kind) override { kind = 0; }
};

// The test presses the key by writing to second. The component clears it through the set
// operation, which the test sees as second going back to 0.
struct FakeZoomKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqZoomKey {
  CORBA::ULong first = 0, second = 0;
  CORBA::UShort usSetGuiReqZoomKey(CORBA::ULong a, CORBA::ULong b) override {
    first = a;
    second = b;
    return 0;
  }
  void GetGuiReqZoomKey(CORBA::ULong& a, CORBA::ULong& b) override {
    a = first;
    b = second;
  }
};

// Records the request but posts no notice, unlike the plan-list fakes, so the test can look at
// mode 5 before it posts the answer itself.
struct FakeAdjZoom : public virtual POA_VistrelReqServ::MapImageReqAdjZoom {
  std::vector<CORBA::ULong> asked;
  CORBA::UShort usSetMapImageReqAdjZoom(CORBA::ULong d) override {
    asked.push_back(d);
    return 0;
  }
  void GetMapImageReqAdjZoom(CORBA::ULong& d) override { d = 0; }
};

struct FakeMapImageNotice : public virtual POA_MapImageStsServ::MapImageNotice,
                            public fvtest::NoticeSlot {
  CORBA::UShort usSetMapImageNotice(CORBA::ULong a, CORBA::ULong b) override {
    post(a, b);
    return 0;
  }
  void GetMapImageNotice(CORBA::ULong& a, CORBA::ULong& b) override { read(a, b); }
};

class RegentoComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    rtm::testing::LocalOrb::orb();
    m_comp.reset(new Regento(nullptr));
    coil::Properties profile(regentoProfile());
    profile.setProperty("instance_name", "Regento0");
    m_comp->setProperties(profile);
    m_ec.reset(new rtm::testing::ManualExecutionContext(*m_comp));
    ASSERT_EQ(m_ec->initialize(), RTC::RTC_OK);
  }
  // Has to be called before activation, which already sends the first request. When ASSERT_TRUE
  // fails it leaves only this helper; the calling test goes on.
  void join(const char* name, const ServantActivation& servant) {
    ASSERT_TRUE(m_comp->consumer(name)->setObject(servant.ref())) << name;
  }

  // The execution context is built on *m_comp and declared after it, so it is destroyed first.
  std::unique_ptr<Regento> m_comp;
  std::unique_ptr<rtm::testing::ManualExecutionContext> m_ec;
};

TEST_F(RegentoComponent, ActivationWithoutTheImageStoreEndsInModeSevenWithoutACode) {
  fv::ScopedLogCapture cap;
  ASSERT_EQ(m_ec->activate(), RTC::RTC_OK);
  EXPECT_EQ(cap.text(),
            "[debug]Matrix Mode = 0\n"
            "[nil]m_AddDBReqMakeShootingPlanListCons is not assigned\n"
            "[debug]Matrix Mode = 7\n");
  EXPECT_EQ(m_comp->modeServant().mode(), 7u);
  EXPECT_EQ(m_comp->completionServant().notice().first, 4294967295u);

  cap.clear();
  // One tick tries the five notice mailboxes and then the seven keys, in this order. Mode 7 does
  // not stop the polling.
  m_ec->tick();
  EXPECT_EQ(cap.text(),
            "[nil]m_AddDBNoticeCons is not assigned\n"
            "[nil]m_TileGenerateNoticeCons is not assigned\n"
            "[nil]m_MapDataDBNoticeCons is not assigned\n"
            "[nil]m_MapImageNoticeCons is not assigned\n"
            "[nil]m_CrawlerViewNoticeCons is not assigned\n"
            "[nil]m_GuiReqDBRegistKeyCons is not assigned\n"
            "[nil]m_GuiReqTileGenerationKeyCons is not assigned\n"
            "[nil]m_GuiReqDisplayUpdateKeyCons is not assigned\n"
            "[nil]m_GuiReqSynthesisPlanListDelKeyCons is not assigned\n"
            "[nil]m_GuiReqArrowKeyCons is not assigned\n"
            "[nil]m_GuiReqZoomKeyCons is not assigned\n"
            "[nil]m_GuiReqMapChangeKeyCons is not assigned\n");
  EXPECT_EQ(m_ec->state(), RTC::ACTIVE_STATE);

  // Deactivation resets the status: the console reads mode 0 again.
  ASSERT_EQ(m_ec->deactivate(), RTC::RTC_OK);
  EXPECT_EQ(m_comp->modeServant().mode(), 0u);
}

TEST_F(RegentoComponent, StartsUpAndCarriesOutAZoomAgainstRealReferences) {
  fvtest::FakeAddDBNotice add_notice;
  fvtest::FakeMapDataDBNotice map_notice;
  FakePlanList plan_list;
  plan_list.notice = &add_notice;
  FakeSynthesisPlanList synthesis;
  synthesis.notice = &map_notice;
  FakeZoomKey zoom_key;
  FakeAdjZoom adj_zoom;
  FakeMapImageNotice image_notice;
  // Declared after the fakes, so the activations are destroyed while the servants they refer to
  // still exist.
  ServantActivation a(add_notice), b(map_notice), c(plan_list), d(synthesis), e(zoom_key),
      f(adj_zoom), g(image_notice);
  join("AddDBNotice", a);
  join("MapDataDBNotice", b);
  join("AddDBReqMakeShootingPlanList", c);
  join("MapDBReqMakeSynthesisPlanList", d);
  join("GuiReqZoomKey", e);
  join("MapImageReqAdjZoom", f);
  join("MapImageNotice", g);

  {
    fv::ScopedLogCapture quiet;  // the unjoined consumers' guard lines
    ASSERT_EQ(m_ec->activate(), RTC::RTC_OK);
    // Activation asks for kind 1. Tick 1 takes that notice in mode 0, asks for kind 2 and goes to
    // mode 1; tick 2 takes the second notice and asks for the synthesis plan list; tick 3 takes
    // status 6 and reaches mode 2. Three ticks are needed because pollNotices returns at most one
    // event.
    for (int i = 0; i < 3; ++i) m_ec->tick();
  }
  EXPECT_EQ(plan_list.asked, (std::vector<CORBA::ULong>{1, 2}));
  EXPECT_EQ(m_comp->modeServant().mode(), 2u);
  EXPECT_EQ(m_comp->completionServant().notice(), (fv::NoticePair{0, 4294967295u}));
  EXPECT_EQ(add_notice.status(), 4294967295u);
  EXPECT_EQ(map_notice.status(), 4294967295u);

  zoom_key.second = 1;
  {
    fv::ScopedLogCapture quiet;
    m_ec->tick();
  }
  EXPECT_EQ(adj_zoom.asked, (std::vector<CORBA::ULong>{1}));
  // A key left in place would be read as a new press on a later tick.
  EXPECT_EQ(zoom_key.second, 0u);
  EXPECT_EQ(m_comp->modeServant().mode(), 5u);
  // Status 4 maps to kEventMapAdjusted, which leads from mode 5 to mode 2. The detail may be the
  // empty value, because readNotice judges by the status alone whether the mailbox is empty.
  image_notice.post(4, 4294967295u);
  {
    fv::ScopedLogCapture quiet;
    m_ec->tick();
  }
  EXPECT_EQ(m_comp->modeServant().mode(), 2u);
  EXPECT_EQ(m_comp->completionServant().notice(), (fv::NoticePair{16, 4294967295u}));
  EXPECT_EQ(image_notice.status(), 4294967295u);
  // The fakes are locals and go before the fixture's component does, so it is deactivated while
  // they can still be reached.
  m_ec->deactivate();
}

TEST(RegentoWaitLimits, ComeFromTheConfigurationAndABadValueKeepsTheDefault) {
  coil::Properties config;
  config.setProperty("regento.tile_generation_wait_ms", "1200000");
  // 0 is below the smallest accepted value, 1, so the default of 30000 stays and a line is logged.
  // The registration key is not set at all, which gives its default of 60000 without a line.
  config.setProperty("regento.zoom_wait_ms", "0");
  fv::ScopedLogCapture cap;
  const WaitLimits limits = waitLimitsFrom(config);
  EXPECT_EQ(limits.limit[kWaitTileGeneration].count(), 1200000);
  EXPECT_EQ(limits.limit[kWaitZoom].count(), 30000);
  EXPECT_EQ(limits.limit[kWaitRegistration].count(), 60000);
  EXPECT_EQ(cap.text(),
            "[error]regento.zoom_wait_ms is not a whole number of milliseconds from 1 = 0, 30000 "
            "is used\n");
}

TEST(RegentoErrorRecovery, ComesFromTheConfigurationWithZeroForNever) {
  // Here 0 is a valid value, unlike in the wait limits. A missing key gives 3000 silently; a
  // negative number or a word gives 3000 with a line.
  struct Row {
    const char* value;  // nullptr: the key is missing
    long long ms;
    const char* line;
  };
  const Row rows[] = {
      {nullptr, 3000, ""},
      {"0", 0, ""},
      {"500", 500, ""},
      {"-1", 3000,
       "[error]regento.error_recovery_ms is not a whole number of milliseconds = -1, 3000 is "
       "used\n"},
      {"soon", 3000,
       "[error]regento.error_recovery_ms is not a whole number of milliseconds = soon, 3000 is "
       "used\n"},
  };
  for (const Row& row : rows) {
    coil::Properties config;
    if (row.value) config.setProperty("regento.error_recovery_ms", row.value);
    // Created anew for each row, so the captured text holds the output of that row only.
    fv::ScopedLogCapture cap;
    EXPECT_EQ(errorRecoveryFrom(config).count(), row.ms) << (row.value ? row.value : "missing");
    EXPECT_EQ(cap.text(), row.line);
  }
}

}  // namespace
}  // namespace regento
}  // namespace fv
