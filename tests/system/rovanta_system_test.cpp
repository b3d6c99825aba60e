// The image store with RovantaComp, through real processes: a private naming service,
// AdditionalDataStoreComp with the sample crawler shot imported on its first start, and
// RovantaComp on the shipped configuration. This test process is the client: it writes
// select and slide requests, polls the notice, and hosts the two in-ports that Rovanta's
// out-ports are joined to, so the image set is checked as another process receives it.
#include <gtest/gtest.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/NamingClient.h>
#include <rtm/testing/LocalOrb.h>

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Rovanta.hh"
#include "common/camera_image.h"
#include "tests/support/child_process.h"
#include "tests/support/servant_activation.h"
#include "tests/support/system_run.h"

namespace fs = std::filesystem;
using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

const char* const kAddNotice = "AdditionalDataStore0.rtc/AdditionalDBStsServ.port/AddDBNotice";
const char* const kSelect = "Rovanta0.rtc/CrawlerSelectReqServ.port/CrawlerSelReqImageSelect";
const char* const kSlide = "Rovanta0.rtc/CrawlerSelectReqServ.port/CrawlerSelReqSlide";
const char* const kNotice = "Rovanta0.rtc/CrawlerSelectStsServ.port/CrawlerSelNotice";
// Where this process's in-ports are bound, as a viewer's would be.
const char* const kImagesIn = "Viewer0.rtc/inCrawlerMultiCameraImageDB.inport";
const char* const kPositionIn = "Viewer0.rtc/inCrawlerGpsDataDB.inport";

// The sample shot's cameras A to D as the manifest places them.
const char* const kCameraFiles[] = {"garching_front.jpg", "garching_right.jpg", "garching_back.jpg",
                                    "garching_left.jpg"};

template <class T>
typename T::_var_type resolve(int port, const std::string& path) {
  CORBA::Object_var obj;
  if (fvtest::lookup(port, path, &obj) != fvtest::Lookup::kBound) return T::_nil();
  return T::_narrow(obj);
}

class RovantaSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    m_c = m_run.makeCRoot(FV_SOURCE_DIR, {"crawler"});
    ASSERT_TRUE(m_run.waitReady(Ms(10000)));

    // The in-ports first, so Rovanta's out-ports find them at their first join.
    m_imagesActive.reset(new fvtest::ServantActivation(m_imagesIn.servant()));
    m_positionActive.reset(new fvtest::ServantActivation(m_positionIn.servant()));
    rtm::NamingClient naming(rtm::testing::LocalOrb::orb(), m_run.address());
    ASSERT_EQ(naming.rebind(kImagesIn, m_imagesActive->ref()), rtm::NamingClient::Result::kOk);
    ASSERT_EQ(naming.rebind(kPositionIn, m_positionActive->ref()), rtm::NamingClient::Result::kOk);

    m_store = start(FV_ADDITIONAL_DATA_STORE);
    ASSERT_TRUE(m_store->waitLineStartingWith("[debug]Registered = crawler", Ms(10000)));
    ASSERT_TRUE(fvtest::waitBound(m_run.port(), kAddNotice, Ms(10000)));
    m_rovanta = start(FV_ROVANTA);
    ASSERT_TRUE(fvtest::waitBound(m_run.port(), kNotice, Ms(10000)));
    ASSERT_TRUE(fvtest::waitGuardsQuiet(*m_rovanta)) << "Rovanta joined to the store";
  }

  void TearDown() override {
    m_run.stopPrograms();
    m_imagesActive.reset();
    m_positionActive.reset();
    m_run.end(HasFailure());
  }

  ChildProcess* start(const std::string& exe) {
    const std::vector<std::string> options = {
        "-f",
        std::string(FV_SOURCE_DIR) + "/etc/system.conf",
        "-o",
        "corba.nameservers: " + m_run.address(),
        "-o",
        "system.c_root: " + m_c,
        "-o",
        "exec_cxt.periodic.rate: 50",
        "-o",
        "AdditionalDataStore0.conf.default.import_on_first_start: crawler",
        "-o",
        std::string(
            "connect.Rovanta0.outCrawlerMultiCameraImageDB: Viewer0.inCrawlerMultiCameraImageDB"),
        "-o",
        std::string("connect.Rovanta0.outCrawlerGpsDataDB: Viewer0.inCrawlerGpsDataDB")};
    return m_run.start(exe, options);
  }

  // Polls the notice as the client component does, takes it and empties the mailbox;
  // (4294967295, 4294967295) when none came in time.
  std::pair<CORBA::ULong, CORBA::ULong> awaitNotice() {
    auto notice = resolve<CrawlerSelectStsServ::CrawlerSelNotice>(m_run.port(), kNotice);
    CORBA::ULong p1 = 4294967295u, p2 = 4294967295u;
    if (CORBA::is_nil(notice)) return {p1, p2};
    const auto deadline = fvtest::Clock::now() + Ms(20000);
    while (fvtest::Clock::now() < deadline) {
      notice->GetCrawlerSelNotice(p1, p2);
      if (p1 != 4294967295u || p2 != 4294967295u) {
        notice->usSetCrawlerSelNotice(4294967295u, 4294967295u);
        return {p1, p2};
      }
      std::this_thread::sleep_for(Ms(20));
    }
    return {p1, p2};
  }

  fvtest::SystemRun m_run;
  std::string m_c;
  ChildProcess* m_store = nullptr;
  ChildProcess* m_rovanta = nullptr;

  RTC::MultiCameraImages m_images;
  RTC::InPort<RTC::MultiCameraImages> m_imagesIn{"inCrawlerMultiCameraImageDB", m_images};
  RTC::GPSData m_position;
  RTC::InPort<RTC::GPSData> m_positionIn{"inCrawlerGpsDataDB", m_position};
  std::unique_ptr<fvtest::ServantActivation> m_imagesActive, m_positionActive;
};

TEST_F(RovantaSystem, AStoredShotArrivesAsFourCameraImagesAndItsPosition) {
  auto select = resolve<CrawlerSelectReqServ::CrawlerSelReqImageSelect>(m_run.port(), kSelect);
  ASSERT_FALSE(CORBA::is_nil(select));
  // The sample crawler shot is the store's first shot: key 1.
  ASSERT_EQ(select->usSetCrawlerSelReqImageSelect(1), 0);
  EXPECT_EQ(awaitNotice(), std::make_pair(CORBA::ULong{0}, CORBA::ULong{0}));

  // The image set and the position were written before the notice.
  ASSERT_TRUE(m_imagesIn.isNew());
  ASSERT_TRUE(m_imagesIn.read());
  EXPECT_FALSE(m_imagesIn.isNew()) << "one image set per shot";
  ASSERT_EQ(m_images.data.length(), 4u);
  for (CORBA::ULong i = 0; i < 4; ++i) {
    const RTC::CameraImage& image = m_images.data[i];
    EXPECT_EQ(image.width, 1024) << "camera " << i;
    EXPECT_EQ(image.height, 512) << "camera " << i;
    ASSERT_TRUE(fv::cameraImageIntact(image)) << "camera " << i;
    const cv::Mat expected = cv::imread(
        m_c + "/DBRelateData/RobotData/Picture/crawler/" + kCameraFiles[i], cv::IMREAD_COLOR);
    ASSERT_FALSE(expected.empty());
    const cv::Mat got = fv::cameraImageView(image);
    EXPECT_EQ(cv::countNonZero(got.reshape(1) != expected.reshape(1)), 0) << "camera " << i;
  }
  ASSERT_TRUE(m_positionIn.read());
  EXPECT_EQ(m_position.latitude, 36.075);
  EXPECT_EQ(m_position.longitude, 140.105);
  EXPECT_EQ(m_position.fix_type, 1);
}

TEST_F(RovantaSystem, AShotTheStoreDoesNotHaveEndsWithTheFailureNoticeOfItsRequest) {
  auto select = resolve<CrawlerSelectReqServ::CrawlerSelReqImageSelect>(m_run.port(), kSelect);
  auto slide = resolve<CrawlerSelectReqServ::CrawlerSelReqSlide>(m_run.port(), kSlide);
  ASSERT_FALSE(CORBA::is_nil(select));
  ASSERT_FALSE(CORBA::is_nil(slide));
  ASSERT_EQ(select->usSetCrawlerSelReqImageSelect(99), 0);
  EXPECT_EQ(awaitNotice(), std::make_pair(CORBA::ULong{1}, CORBA::ULong{0}));
  // The plan has one shot: there is none next to it.
  ASSERT_EQ(select->usSetCrawlerSelReqImageSelect(1), 0);
  EXPECT_EQ(awaitNotice(), std::make_pair(CORBA::ULong{0}, CORBA::ULong{0}));
  ASSERT_EQ(slide->usSetCrawlerSelReqSlide(2), 0);
  EXPECT_EQ(awaitNotice(), std::make_pair(CORBA::ULong{3}, CORBA::ULong{0}));
  EXPECT_TRUE(m_rovanta->waitLineStartingWith(
      "[debug]usSetShootingTimeDateGet = 0,param1 = 2,param2 = 1,param3 = 3,param4 = 1", Ms(5000)));
  // Only the select that found its shot sent anything.
  EXPECT_TRUE(m_imagesIn.read());
  EXPECT_FALSE(m_imagesIn.isNew());
}

}  // namespace
