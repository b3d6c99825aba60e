// BlendoraComp's live view through real processes: crawlercam writes the sample crawler
// shot to its live in-ports, a live synthesis request arrives from this process, and the
// view and its position arrive on in-ports that this process serves as the viewer.
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/NamingPath.h>
#include <rtm/testing/LocalOrb.h>

#include <chrono>
#include <omniORB4/Naming.hh>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>

#include "Blendora.hh"
#include "tests/support/child_process.h"
#include "tests/support/servant_activation.h"
#include "tests/support/system_run.h"
#include "tests/support/viewer_in_ports.h"

using namespace std::chrono_literals;

namespace {

// Starts BlendoraComp and crawlercam against a private naming service and plays the viewer and the
// requester for them. SetUp binds this process's in-ports under Viewer0.rtc before either program
// starts, because Blendora0's connect options name them there. The test then repeats a live
// request until its notice reads 0 and 1, and compares the view that arrives, byte for byte, with
// one composed here from the same photographs.
const std::string kBin = FV_BIN_DIR;
const std::string kSource = FV_SOURCE_DIR;

// Polls `ready` until it holds or the deadline passes.
template <class Ready>
bool waitFor(Ready&& ready, fvtest::Ms timeout) {
  // The clock is looked at only after a failed poll, so `ready` runs at least once, and once more
  // after the last sleep. A call that blocks inside `ready` can overrun the timeout.
  const auto deadline = fvtest::Clock::now() + timeout;
  while (!ready()) {
    if (fvtest::Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class BlendoraLiveView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_run.waitReady(10s));
    bindViewer("Viewer0.rtc/inCrawlerViewImage.inport", m_viewerIn.view_activation.ref());
    bindViewer("Viewer0.rtc/inCrawlerGpsData.inport", m_viewerIn.position_activation.ref());

    const std::vector<std::string> common = {"-f", kSource + "/etc/system.conf", "-o",
                                             "corba.nameservers: " + m_run.address()};
    std::vector<std::string> blendora = common;
    for (const char* o : {"connect.Blendora0.outCrawlerViewImage: Viewer0.inCrawlerViewImage",
                          "connect.Blendora0.outCrawlerGpsData: Viewer0.inCrawlerGpsData",
                          "exec_cxt.periodic.rate: 20", "corba.call_timeout_ms: 2000"}) {
      blendora.insert(blendora.end(), {"-o", o});
    }
    m_blendora.reset(new fvtest::ChildProcess(kBin + "/BlendoraComp", blendora,
                                              m_run.dir() + "/BlendoraComp.err"));
    std::vector<std::string> cam = common;
    cam.insert(cam.end(),
               {"-o", "CrawlerCam0.conf.default.image_folder: " + kSource + "/data/samples/crawler",
                "-o", "CrawlerCam0.exec_cxt.periodic.rate: 10"});
    m_cam.reset(
        new fvtest::ChildProcess(kBin + "/crawlercam", cam, m_run.dir() + "/crawlercam.err"));
    // resolve() looks a name up once without retrying, so the synthesis service has to be bound
    // before the test body runs.
    ASSERT_TRUE(fvtest::waitBound(
        m_run.port(), "Blendora0.rtc/CrawlerViewReqServ.port/CrawlerViewReqSynthesis", 10s));
    ASSERT_TRUE(m_cam->waitLineStartingWith("[debug]crawlercam: 1 image sets, 1 positions", 10s));
  }

  void bindViewer(const std::string& path, CORBA::Object_ptr ref) {
    CORBA::Object_var obj =
        rtm::testing::LocalOrb::orb()->string_to_object(m_run.location().c_str());
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
    // Both in-ports share the Viewer0.rtc context: the first call creates it, the second gets
    // AlreadyBound and goes on. rebind then also replaces an entry left under the same name.
    try {
      CosNaming::NamingContext_var ctx = root->bind_new_context(rtm::toName("Viewer0.rtc"));
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
    }
    root->rebind(rtm::toName(path), ref);
  }

  // _narrow gives nil for an object of another interface, so callers check the result before using
  // it.
  template <class Interface>
  typename Interface::_var_type resolve(const std::string& path) {
    CORBA::Object_var obj =
        rtm::testing::LocalOrb::orb()->string_to_object(m_run.corbaname(path).c_str());
    return Interface::_narrow(obj);
  }

  // Members are destroyed in reverse order, so both child processes go before the naming service
  // they use, and these in-ports go last.
  fvtest::CrawlerViewInPorts m_viewerIn;

  fvtest::SystemRun m_run;
  std::unique_ptr<fvtest::ChildProcess> m_blendora;
  std::unique_ptr<fvtest::ChildProcess> m_cam;
};

TEST_F(BlendoraLiveView, ALiveRequestShowsTheCamerasAndRenewsTheView) {
  auto synthesis = resolve<CrawlerViewReqServ::CrawlerViewReqSynthesis>(
      "Blendora0.rtc/CrawlerViewReqServ.port/CrawlerViewReqSynthesis");
  auto notice = resolve<CrawlerViewStsServ::CrawlerViewNotice>(
      "Blendora0.rtc/CrawlerViewStsServ.port/CrawlerViewNotice");
  ASSERT_FALSE(CORBA::is_nil(synthesis));
  ASSERT_FALSE(CORBA::is_nil(notice));

  // The first live set may not be there yet; the request is written again until served.
  CORBA::ULong p1 = 0, p2 = 0;
  // Any pair other than 0 and 1 is reset to 4294967295 before the next request, so an old answer
  // is not read twice. A request that returns non-zero is retried after waitFor's 20 ms; an
  // accepted one gets a further 200 ms to be served.
  ASSERT_TRUE(waitFor(
      [&] {
        notice->GetCrawlerViewNotice(p1, p2);
        if (p1 == 0 && p2 == 1) return true;
        if (p1 != 4294967295u) notice->usSetCrawlerViewNotice(4294967295u, 4294967295u);
        if (synthesis->usSetCrawlerViewReqSynthesis(1, 0) != 0) return false;
        std::this_thread::sleep_for(200ms);
        return false;
      },
      15s));
  // Reset here so that the last check can tell whether a later renewal wrote a notice.
  notice->usSetCrawlerViewNotice(4294967295u, 4294967295u);

  // The loop below empties the buffer, so `view` holds the newest frame received.
  ASSERT_TRUE(waitFor([&] { return m_viewerIn.view_in.isNew(); }, 10s));
  while (m_viewerIn.view_in.isNew()) m_viewerIn.view_in.read();
  ASSERT_EQ(m_viewerIn.view.width, 1920);
  ASSERT_EQ(m_viewerIn.view.height, 1000);
  ASSERT_EQ(m_viewerIn.view.pixels.length(), 5760000u);
  // Wraps the received buffer without copying: 1920 x 1000 x 3 bytes is the 5760000 asserted
  // above. It is valid only until `view` is read into again.
  const cv::Mat got(1000, 1920, CV_8UC3, m_viewerIn.view.pixels.get_buffer());

  // Cameras A to D of the sample shot (1024 x 512) fitted to 640 x 320 at their places.
  cv::Mat want(1000, 1920, CV_8UC3, cv::Scalar::all(205));
  // Names and places pair by index and form a cross: right starts at x = 640 + 640 = 1280, and
  // back ends at y = 660 + 320 = 980, which leaves 20 rows below as above. Uncovered corners keep
  // the grey 205.
  const char* files[] = {"front", "right", "back", "left"};
  const cv::Point places[] = {{640, 20}, {1280, 340}, {640, 660}, {0, 340}};
  for (int i = 0; i < 4; ++i) {
    const cv::Mat photo =
        cv::imread(kSource + "/data/samples/crawler/garching_" + files[i] + ".jpg");
    // Also catches a photograph that could not be read, since imread then returns an empty image.
    ASSERT_EQ(photo.size(), cv::Size(1024, 512));
    cv::Mat fitted;
    cv::resize(photo, fitted, cv::Size(640, 320), 0, 0, cv::INTER_LINEAR);
    // Size and type match the region, so copyTo writes into `want` itself rather than into a new
    // buffer.
    fitted.copyTo(want(cv::Rect(places[i], cv::Size(640, 320))));
  }
  cv::Mat diff;
  cv::absdiff(got, want, diff);
  // countNonZero takes a single channel, hence the reshape; one differing byte fails the test.
  EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);

  ASSERT_TRUE(waitFor([&] { return m_viewerIn.position_in.isNew(); }, 5s));
  m_viewerIn.position_in.read();
  EXPECT_EQ(m_viewerIn.position.latitude, 36.075);
  EXPECT_EQ(m_viewerIn.position.longitude, 140.105);
  EXPECT_EQ(m_viewerIn.position.fix_type, 1);

  // The live view is renewed from the camera source's later sets, with no more notices.
  ASSERT_TRUE(waitFor([&] { return m_viewerIn.view_in.isNew(); }, 5s));
  notice->GetCrawlerViewNotice(p1, p2);
  EXPECT_EQ(p1, 4294967295u);
}

}  // namespace
