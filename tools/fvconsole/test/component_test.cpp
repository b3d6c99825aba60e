// The console component in one process: its status polls against a fake Regento on a
// real ORB drive the print-out, the completion is emptied after each read, the views
// arrive on its in-ports and are saved, and Regento's calls reach the key mailboxes.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <regex>
#include <string>

#include "Orchenza.h"
#include "OrchenzaGuiSVC_impl.h"
#include "common/log.h"
#include "console_session.h"
#include "tests/support/servant_activation.h"

namespace fs = std::filesystem;

namespace fv {
namespace tools {
namespace {

// Regento's two status mailboxes as it serves them.
struct FakeMgrSts : public virtual POA_OrchenzaMgrStsServ::OrchenzaMgrSts {
  // Stands for the mode Regento would report. Tests write it directly between ticks, and the next
  // poll reads it.
  CORBA::ULong mode = 0;
  CORBA::UShort usSetOrchenzaMgrSts(CORBA::ULong m) override {
    mode = m;
    return 0;
  }
  void GetOrchenzaMgrSts(CORBA::ULong& m) override { m = mode; }
};

// Both values at 4294967295 mean that the mailbox is empty. A test posts a completion by writing
// the fields directly, while the console empties it through the servant call.
struct FakeCompNotice : public virtual POA_OrchenzaMgrStsServ::OrchenzaMgrCompNotice {
  CORBA::ULong code = 4294967295u, detail = 4294967295u;
  // Counts servant calls only. A test's own posting goes round the setter, so the count is the
  // number of times the console emptied the mailbox.
  int sets = 0;
  CORBA::UShort usSetOrchenzaMgrCompNotice(CORBA::ULong c, CORBA::ULong d) override {
    code = c;
    detail = d;
    ++sets;
    return 0;
  }
  void GetOrchenzaMgrCompNotice(CORBA::ULong& c, CORBA::ULong& d) override {
    c = code;
    d = detail;
  }
};

// Runs the component by hand: nothing is polled until a test calls tick(), so a test decides what
// each poll finds and can compare the log line by line.
class ConsoleComponent : public ::testing::Test {
 protected:
  // The ORB is fetched before the component is built, and the instance name is set before
  // initialize(). The ASSERT macros stop a test whose component never became active.
  void SetUp() override {
    rtm::testing::LocalOrb::orb();
    m_comp.reset(new Orchenza(nullptr));
    coil::Properties profile(orchenzaProfile());
    profile.setProperty("instance_name", "Orchenza0");
    m_comp->setProperties(profile);
    m_ec.reset(new rtm::testing::ManualExecutionContext(*m_comp));
    ASSERT_EQ(m_ec->initialize(), RTC::RTC_OK);
    ASSERT_EQ(m_ec->activate(), RTC::RTC_OK);
  }
  // The context was built on a reference to the component, so it is finalized and destroyed first.
  void TearDown() override {
    m_ec->finalize();
    m_ec.reset();
    m_comp.reset();
  }
  // Puts both fake mailboxes on the ORB and hands their references to the component's consumers.
  // It is a separate step so that a test can also see the component before Regento is there.
  void join() {
    m_stsActivation.reset(new fvtest::ServantActivation(m_sts));
    m_noticeActivation.reset(new fvtest::ServantActivation(m_notice));
    ASSERT_TRUE(m_comp->stsConsumer().setObject(m_stsActivation->ref()));
    ASSERT_TRUE(m_comp->noticeConsumer().setObject(m_noticeActivation->ref()));
  }

  FakeMgrSts m_sts;
  FakeCompNotice m_notice;
  // Declared after the two servants, because members are destroyed in reverse order: the
  // activations end while their servants still exist. The component is already gone by then,
  // through TearDown().
  std::unique_ptr<fvtest::ServantActivation> m_stsActivation, m_noticeActivation;
  std::unique_ptr<Orchenza> m_comp;
  std::unique_ptr<rtm::testing::ManualExecutionContext> m_ec;
};

TEST_F(ConsoleComponent, RegentosStatusDrivesThePrintOutAndEachCompletionIsEmptiedOnce) {
  fv::ScopedLogCapture cap;
  // Two polls with nothing joined must print the "not joined yet" line once, not once a poll.
  m_ec->tick();
  m_ec->tick();
  join();
  // The notice still holds its empty values here, so this tick prints the answer and the mode but
  // no completion.
  m_sts.mode = 0;
  m_ec->tick();
  // Mode and completion change before the same tick. The expected text has the mode first, so
  // "ready" stands above the start-up's completion.
  m_sts.mode = 2;
  m_notice.code = 0;
  m_ec->tick();
  // Reading a completion writes the empty pair back. Without that, the next tick would find code 0
  // again and print it twice.
  EXPECT_EQ(m_notice.code, 4294967295u);
  EXPECT_EQ(m_notice.detail, 4294967295u);
  // A tick on the emptied mailbox adds no line and no write, which the count of 4 below confirms.
  m_ec->tick();
  // Two equal postings in a row are two completions, since each was emptied.
  m_notice.code = 14;
  m_ec->tick();
  m_notice.code = 14;
  m_ec->tick();
  m_notice.code = 10;
  // A detail other than 4294967295 is printed after the code, as "10, 3". The earlier postings
  // left the detail empty and show the code alone.
  m_notice.detail = 3;
  m_ec->tick();
  // One emptying for each posting: 0, 14, 14 and 10. The ticks that found the mailbox empty made
  // no call.
  EXPECT_EQ(m_notice.sets, 4);
  EXPECT_EQ(cap.text(),
            "Regento does not answer: its status mailbox is not joined yet\n"
            "Regento answers\n"
            "mode = 0 (start-up: making the first shooting-plan list)\n"
            "mode = 2 (ready)\n"
            "completion = 0 (done): the start-up is complete: the system is ready for requests\n"
            "completion = 14 (done): the map was scrolled\n"
            "completion = 14 (done): the map was scrolled\n"
            "completion = 10, 3 (done): the synthesis plan list was deleted\n");
  cap.clear();
  // The consumer keeps its reference but the object behind it is gone, so the next call raises a
  // CORBA exception. Two ticks again give one line.
  m_stsActivation->deactivate();
  m_ec->tick();
  m_ec->tick();
  EXPECT_EQ(cap.text(), "Regento does not answer: GetOrchenzaMgrSts() raised OBJECT_NOT_EXIST\n");
  // The lost Regento must not put the component into its error state, or it could not go on
  // polling.
  EXPECT_EQ(m_ec->state(), RTC::ACTIVE_STATE);
}

TEST_F(ConsoleComponent, ACompletionAfterARequestSaysHowLongItTook) {
  join();
  // This tick runs before the capture starts, so the lines for the answer and the mode stay out of
  // the text compared below.
  m_sts.mode = 2;
  m_ec->tick();
  // The session works on the component's own mailboxes and board. That is how a completion found
  // by a later tick can be measured against a request set here.
  ConsoleSession session(m_comp->keys(), m_comp->board(), m_comp->views(), SessionLimits(),
                         [](const std::string&) {});
  fv::ScopedLogCapture cap;
  ASSERT_EQ(session.run(parseCommands({"arrow", "map", "left"}).commands.at(0)), kExitDone);
  // Map is view 0 and left is direction 3, hence the pair 0, 3.
  EXPECT_EQ(m_comp->keys().arrow(), (PairKey{0, 3}));
  m_notice.code = 14;
  m_ec->tick();
  // The elapsed time differs from run to run, so only its form is checked: seconds with three
  // decimals.
  EXPECT_TRUE(
      std::regex_match(cap.text(), std::regex("completion = 14 \\(done\\): the map was scrolled; "
                                              "[0-9]+\\.[0-9]{3} s after the arrow request\n")))
      << cap.text();
  // The tick above has already read the completion and no further tick comes during this call, so
  // the wait has to end without a new one.
  EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), kExitDone);
}

TEST_F(ConsoleComponent, ViewsArriveOnTheInPortsAndAreSavedAsPng) {
  RTC::CameraImage map;
  map.width = 2;
  map.height = 1;
  // Six different bytes for two pixels of three channels, so that a swapped channel or a shifted
  // pixel shows in the saved file.
  const uint8_t bgr[] = {10, 20, 30, 40, 50, 60};
  map.pixels.length(6);
  for (int i = 0; i < 6; ++i) map.pixels[i] = bgr[i];
  RTC::GPSData start{}, end{};
  start.latitude = 35.5;
  start.longitude = 139.25;
  end.latitude = 35.25;
  end.longitude = 139.5;
  RTC::CameraImage broken;
  broken.width = 2;
  broken.height = 2;
  // A picture of 2 x 2 pixels needs 2 * 2 * 3 = 12 bytes. With 5 it must be refused, while the
  // position sent with it is still kept.
  broken.pixels.length(5);
  RTC::GPSData crawler{};
  crawler.latitude = 36.0;
  crawler.longitude = 140.125;

  fv::ScopedLogCapture cap;
  // All five deliveries wait on the in-ports until the one tick below, which combines the image
  // and its two corners into a single line.
  m_comp->mapImagePort().deliver(map);
  m_comp->mapStartPort().deliver(start);
  m_comp->mapEndPort().deliver(end);
  m_comp->crawlerViewPort().deliver(broken);
  m_comp->crawlerPositionPort().deliver(crawler);
  m_ec->tick();
  // The views are kept before the status is read, so a completion never comes before
  // the view it announces.
  EXPECT_EQ(cap.text(),
            "map image = 2 x 1, corners 35.5, 139.25 to 35.25, 139.5\n"
            "[error]crawler view not kept: 5 bytes for 2 x 2 pixels\n"
            "crawler view = none, position 36, 140.125\n"
            "Regento does not answer: its status mailbox is not joined yet\n");

  // The process id in the name keeps test runs side by side from writing the same file.
  const fs::path file =
      fs::temp_directory_path() / ("fvconsole-map-" + std::to_string(getpid()) + ".png");
  std::string out;
  ConsoleSession session(m_comp->keys(), m_comp->board(), m_comp->views(), SessionLimits(),
                         [&](const std::string& l) { out += l + "\n"; });
  EXPECT_EQ(session.run(parseCommands({"save", "map", file.string()}).commands.at(0)), kExitDone);
  // The broken view was not kept, so there is nothing to save and no second file to remove.
  EXPECT_EQ(session.run(parseCommands({"save", "view", file.string() + "2"}).commands.at(0)),
            kExitFailed);
  const cv::Mat saved = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
  // Removed before the assertions, since a failing ASSERT leaves the test at once and would leave
  // the file behind.
  fs::remove(file);
  // imread() returns an empty matrix when it cannot read, and the type check then stops the test
  // before any pixel is accessed.
  ASSERT_EQ(saved.type(), CV_8UC3);
  ASSERT_EQ(saved.cols, 2);
  ASSERT_EQ(saved.rows, 1);
  // OpenCV holds colour pixels as blue, green, red, the order of the bytes sent, so they come back
  // unchanged.
  EXPECT_EQ(saved.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(saved.at<cv::Vec3b>(0, 1), cv::Vec3b(40, 50, 60));
  EXPECT_EQ(out, "saved map image 2 x 1 to " + file.string() +
                     "\nnot saved: no crawler view has arrived\n");
}

// A live crawler view as Blendora sends it, 5 images a second with its position: ten
// seconds of the same size and place print one line, not two a frame.
TEST_F(ConsoleComponent, ALiveViewPrintsALineOnlyWhenItChanges) {
  join();
  m_sts.mode = 2;
  m_ec->tick();
  RTC::CameraImage view;
  view.width = 2;
  view.height = 1;
  view.pixels.length(6);
  RTC::GPSData where{};
  where.latitude = 36.07;
  where.longitude = 140.1;
  fv::ScopedLogCapture cap;
  // 50 frames stand for ten seconds at 5 images a second, without any real waiting.
  for (int frame = 0; frame < 50; ++frame) {
    view.pixels[0] = static_cast<CORBA::Octet>(frame);  // the picture itself changes
    m_comp->crawlerViewPort().deliver(view);
    m_comp->crawlerPositionPort().deliver(where);
    m_ec->tick();
  }
  EXPECT_EQ(cap.text(), "crawler view = 2 x 1, position 36.07, 140.1\n");
  // The version counts pictures, whether or not a line was printed. Positions do not raise it: 50
  // frames with a position each give 50, not 100.
  EXPECT_EQ(m_comp->views().version(ViewKind::kCrawler), 50u);
  // 1 x 2 needs the same 6 bytes as 2 x 1, so the new line has to come from the changed dimensions
  // and not from the data length.
  view.width = 1;
  view.height = 2;
  m_comp->crawlerViewPort().deliver(view);
  m_comp->crawlerPositionPort().deliver(where);
  m_ec->tick();
  EXPECT_EQ(cap.text(),
            "crawler view = 2 x 1, position 36.07, 140.1\n"
            "crawler view = 1 x 2, position 36.07, 140.1\n");
}

// A deactivated Regento keeps answering with the mode 0 of its reset: the probe of its
// component's state makes that "stopped", and an active one's mode 0 a start-up again.
TEST_F(ConsoleComponent, ADeactivatedRegentoIsShownAsStopped) {
  // Three answers are possible: active, not active, and empty when the state cannot be told. The
  // probe reads this variable anew at each call.
  std::optional<bool> active = false;
  int asked = 0;
  m_comp->setRegentoActiveProbe([&] {
    ++asked;
    return active;
  });
  join();
  m_sts.mode = 2;
  m_ec->tick();
  EXPECT_EQ(asked, 0);  // only mode 0 can hide a stop
  fv::ScopedLogCapture cap;
  m_sts.mode = 0;
  // Two polls of mode 0 with an inactive component ask twice but print the "stopped" line once.
  m_ec->tick();
  m_ec->tick();
  active = true;
  // The mailbox still holds 0, and only the probe's answer changed. That alone must print the
  // start-up line.
  m_ec->tick();
  active.reset();  // cannot be told: the mode stands as read
  m_ec->tick();
  EXPECT_EQ(cap.text(),
            "Regento is stopped (deactivated): requests wait in their mailboxes until it is "
            "activated again\n"
            "mode = 0 (start-up: making the first shooting-plan list)\n");
  // One question for each of the four ticks at mode 0, and none for the tick at mode 2.
  EXPECT_EQ(asked, 4);
}

// Regento's side of the key mailboxes: what the console set is what it gets, and its
// write-back of the empty request is what the console sees as taken.
TEST(ConsoleKeyServants, RegentoReadsWhatWasSetAndItsWriteBackEmptiesTheMailbox) {
  rtm::testing::LocalOrb::orb();
  // The seven servants share this one store, so a value set here by the console side is read
  // through CORBA below. It is declared first and so outlives the servants and their activations.
  KeyMailboxes keys;
  GuiReqDBRegistKeySVC_impl regist(keys);
  GuiReqSynthesisPlanListDelKeySVC_impl plan(keys);
  GuiReqTileGenerationKeySVC_impl tile(keys);
  GuiReqDisplayUpdateKeySVC_impl display(keys);
  GuiReqArrowKeySVC_impl arrow(keys);
  GuiReqZoomKeySVC_impl zoom(keys);
  GuiReqMapChangeKeySVC_impl map(keys);
  fvtest::ServantActivation a1(regist), a2(plan), a3(tile), a4(display), a5(arrow), a6(zoom),
      a7(map);
  // The calls below go through narrowed object references, as a client's would, and not straight
  // to the servant objects.
  auto r1 = a1.narrow<OrchenzaGuiDBReqServ::GuiReqDBRegistKey>();
  auto r2 = a2.narrow<OrchenzaGuiDBReqServ::GuiReqSynthesisPlanListDelKey>();
  auto r3 = a3.narrow<OrchenzaGuiDBReqServ::GuiReqTileGenerationKey>();
  auto r4 = a4.narrow<OrchenzaGuiDBReqServ::GuiReqDisplayUpdateKey>();
  auto r5 = a5.narrow<OrchenzaGuiDBReqServ::GuiReqArrowKey>();
  auto r6 = a6.narrow<OrchenzaGuiDBReqServ::GuiReqZoomKey>();
  auto r7 = a7.narrow<OrchenzaGuiDBReqServ::GuiReqMapChangeKey>();

  // Empty values first, as Regento finds them before any request.
  CORBA::String_var text;
  // out() releases the string held so far, so the same variable can take the second read further
  // down.
  r1->GetGuiReqDBRegistKey(text.out());
  EXPECT_STREQ(text.in(), "");
  // Starting at 9 shows an output that the servant left unset, since no expected empty value is 9.
  CORBA::ULong a = 9, b = 9, c = 9, p8 = 9;
  CORBA::Double d4 = 9, d5 = 9, d6 = 9, d7 = 9;
  r3->GetGuiReqTileGenerationKey(a, b, c, d4, d5, d6, d7, p8);
  EXPECT_EQ((std::vector<double>{double(a), double(b), double(c), d4, d5, d6, d7, double(p8)}),
            (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 18}));
  // The empty display update is 0, 3, 0 and not all zeros, because 0, 0, 0 is a request of its
  // own: the one that clears.
  r4->GetGuiReqDisplayUpdateKey(a, b, c);
  EXPECT_EQ((std::vector<CORBA::ULong>{a, b, c}), (std::vector<CORBA::ULong>{0, 3, 0}));

  keys.setRegisterText("plan-A");
  keys.setPlanListNo(4);
  // The eight values all differ, so two arguments in the wrong order would be noticed.
  keys.setTile(TileKey{1, 2, 3, 35.5, 139.5, 60.0, 1.5, 21});
  keys.setDisplay(DisplayKey{5, 2, 7});
  keys.setArrow(PairKey{1, 2});
  keys.setZoom(PairKey{0, 1});
  keys.setMapChange(PairKey{0, 1});
  r1->GetGuiReqDBRegistKey(text.out());
  EXPECT_STREQ(text.in(), "plan-A");
  r2->GetGuiReqSynthesisPlanListDelKey(a);
  EXPECT_EQ(a, 4u);
  r3->GetGuiReqTileGenerationKey(a, b, c, d4, d5, d6, d7, p8);
  EXPECT_EQ((std::vector<double>{double(a), double(b), double(c), d4, d5, d6, d7, double(p8)}),
            (std::vector<double>{1, 2, 3, 35.5, 139.5, 60.0, 1.5, 21}));
  r4->GetGuiReqDisplayUpdateKey(a, b, c);
  EXPECT_EQ((std::vector<CORBA::ULong>{a, b, c}), (std::vector<CORBA::ULong>{5, 2, 7}));
  r5->GetGuiReqArrowKey(a, b);
  EXPECT_EQ((std::vector<CORBA::ULong>{a, b}), (std::vector<CORBA::ULong>{1, 2}));
  r6->GetGuiReqZoomKey(a, b);
  EXPECT_EQ((std::vector<CORBA::ULong>{a, b}), (std::vector<CORBA::ULong>{0, 1}));
  r7->GetGuiReqMapChangeKey(a, b);
  EXPECT_EQ((std::vector<CORBA::ULong>{a, b}), (std::vector<CORBA::ULong>{0, 1}));

  // Each write-back repeats the empty values, including zoom level 18 and view source 3. The
  // register text and the map change get none here, yet the loop below expects them not to count
  // as untaken either.
  EXPECT_EQ(r2->usSetGuiReqSynthesisPlanListDelKey(0), 0);
  EXPECT_EQ(r3->usSetGuiReqTileGenerationKey(0, 0, 0, 0.0, 0.0, 0.0, 0.0, 18), 0);
  EXPECT_EQ(r4->usSetGuiReqDisplayUpdateKey(0, 3, 0), 0);
  EXPECT_EQ(r5->usSetGuiReqArrowKey(0, 0), 0);
  EXPECT_EQ(r6->usSetGuiReqZoomKey(0, 0), 0);
  for (KeyKind kind :
       {KeyKind::kRegister, KeyKind::kTileGeneration, KeyKind::kDisplayUpdate,
        KeyKind::kPlanListDelete, KeyKind::kArrow, KeyKind::kZoom, KeyKind::kMapChange}) {
    EXPECT_FALSE(keys.holdsUntaken(kind)) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace tools
}  // namespace fv
