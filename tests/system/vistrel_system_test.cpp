// The map-image component through real processes: a private naming service, the two
// stores, ParquetaComp making two tile sets (levels 20 and 19) of one plan from the
// sample photographs, and VistrelComp on the shipped configuration. The test process
// plays the manager (it writes the requests and takes the notices) and the map viewer
// (its in-port, bound in the naming service, takes "outMapImageData"); each image that
// arrives is compared pixel by pixel with the tiles on disk.
#include <gtest/gtest.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/NamingClient.h>
#include <rtm/testing/LocalOrb.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Vistrel.hh"
#include "tests/support/child_process.h"
#include "tests/support/system_run.h"

namespace fs = std::filesystem;
using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

const char* const kMapNotice = "MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice";
const char* const kAddNotice = "AdditionalDataStore0.rtc/AdditionalDBStsServ.port/AddDBNotice";
const char* const kVistrelReq = "Vistrel0.rtc/VistrelReqServ.port/";
const char* const kVistrelNotice = "Vistrel0.rtc/MapImageStsServ.port/MapImageNotice";
const char* const kViewerPort = "Orchenza0.rtc/inMapImageData.inport";

// One tile grid of a zoom level as it lies on disk.
struct DiskGrid {
  fs::path zoom_folder;  // .../AerialPhotograph/<zoom>
  uint32_t x0 = 0, y0 = 0, columns = 0, rows = 0;
};

DiskGrid gridOnDisk(const fs::path& tileRoot, uint32_t zoom) {
  DiskGrid g;
  std::set<uint32_t> xs, ys;
  for (const auto& e : fs::recursive_directory_iterator(tileRoot)) {
    const fs::path p = e.path();
    if (!e.is_regular_file() || p.extension() != ".png") continue;
    if (p.parent_path().parent_path().filename() != std::to_string(zoom)) continue;
    if (p.parent_path().parent_path().parent_path().filename() != "AerialPhotograph") continue;
    g.zoom_folder = p.parent_path().parent_path();
    xs.insert(static_cast<uint32_t>(std::stoul(p.parent_path().filename().string())));
    ys.insert(static_cast<uint32_t>(std::stoul(p.stem().string())));
  }
  if (xs.empty()) return g;
  g.x0 = *xs.begin();
  g.y0 = *ys.begin();
  g.columns = *xs.rbegin() - g.x0 + 1;
  g.rows = *ys.rbegin() - g.y0 + 1;
  return g;
}

// The view of `columns` x `rows` tiles from (x, y), pasted from the tile files.
cv::Mat viewFromFiles(const fs::path& zoom_folder, uint32_t x, uint32_t y, uint32_t columns,
                      uint32_t rows) {
  cv::Mat view(static_cast<int>(rows) * 256, static_cast<int>(columns) * 256, CV_8UC3);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const fs::path tile = zoom_folder / std::to_string(x + c) / (std::to_string(y + r) + ".png");
      const cv::Mat t = cv::imread(tile.string(), cv::IMREAD_COLOR);
      if (t.size() != cv::Size(256, 256)) return cv::Mat();
      t.copyTo(view(cv::Rect(static_cast<int>(c) * 256, static_cast<int>(r) * 256, 256, 256)));
    }
  }
  return view;
}

// The standard-map tile set beside each aerial one: every tile inverted, so a tile of
// the wrong set shows.
void writeStandardTiles(const fs::path& tileRoot) {
  std::vector<fs::path> aerial;
  for (const auto& e : fs::recursive_directory_iterator(tileRoot)) {
    if (e.is_regular_file() && e.path().extension() == ".png") aerial.push_back(e.path());
  }
  for (const fs::path& p : aerial) {
    const fs::path column = p.parent_path(), zoom = column.parent_path();
    const fs::path set = zoom.parent_path().parent_path();
    const fs::path out = set / "std" / zoom.filename() / column.filename() / p.filename();
    fs::create_directories(out.parent_path());
    cv::Mat t = cv::imread(p.string(), cv::IMREAD_COLOR);
    ASSERT_TRUE(cv::imwrite(out.string(), cv::Scalar::all(255) - t));
  }
}

class VistrelSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    m_c = m_run.makeCRoot(FV_SOURCE_DIR, {"aerial"});
    m_run.enter();
    ASSERT_TRUE(m_run.waitReady(Ms(10000)));
  }

  void TearDown() override {
    m_run.stopPrograms();
    if (m_viewerBound) {
      PortableServer::POA_ptr poa = rtm::testing::LocalOrb::poa();
      PortableServer::ObjectId_var id = poa->servant_to_id(&m_viewer.servant());
      poa->deactivate_object(id.in());
    }
    m_run.end(HasFailure());
  }

  ChildProcess* start(const std::string& exe, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf", "-o",
        "corba.nameservers: " + m_run.address(), "-o", "system.c_root: " + m_c, "-o",
        "exec_cxt.periodic.rate: 100", "-o",
        "AdditionalDataStore0.conf.default.import_on_first_start: aerial",
        // 2048-pixel photographs scaled by 1.25: grids of 9 x 9 whole tiles, which scroll.
        "-o", "Parqueta0.conf.default.01_Image_Resize: 1.25"};
    args.insert(args.end(), extra.begin(), extra.end());
    return m_run.start(exe, args);
  }

  int client(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-n", m_run.address(), "--timeout", "60"};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess c(FV_CLIENT, all, m_run.dir() + "/fvclient.err");
    c.waitLineStartingWith("notice = ", Ms(65000));
    return c.wait(Ms(10000));
  }

  // The viewer's in-port, bound where the configuration sends the map image.
  void bindViewer() {
    PortableServer::POA_ptr poa = rtm::testing::LocalOrb::poa();
    PortableServer::ObjectId_var id = poa->activate_object(&m_viewer.servant());
    CORBA::Object_var ref = poa->id_to_reference(id.in());
    rtm::NamingClient naming(rtm::testing::LocalOrb::orb(), m_run.address());
    ASSERT_EQ(naming.rebind(kViewerPort, ref.in()), rtm::NamingClient::Result::kOk);
    m_viewerBound = true;
  }

  template <class T>
  typename T::_ptr_type resolve(const std::string& path) {
    CORBA::Object_var obj;
    if (fvtest::lookup(m_run.port(), path, &obj) != fvtest::Lookup::kBound) return T::_nil();
    return T::_narrow(obj.in());
  }

  // Waits for the component's notice and empties its mailbox; 4294967295 when none came.
  CORBA::ULong takeNotice(Ms timeout = Ms(30000)) {
    MapImageStsServ::MapImageNotice_var notice =
        resolve<MapImageStsServ::MapImageNotice>(kVistrelNotice);
    if (CORBA::is_nil(notice)) return 4294967295u;
    const auto until = fvtest::Clock::now() + timeout;
    while (fvtest::Clock::now() < until) {
      CORBA::ULong p1 = 0, p2 = 0;
      notice->GetMapImageNotice(p1, p2);
      if (p1 != 4294967295u) {
        notice->usSetMapImageNotice(4294967295u, 4294967295u);
        return p1;
      }
      std::this_thread::sleep_for(Ms(5));
    }
    return 4294967295u;
  }

  // The image that came on the viewer's port since the last call (the newest).
  cv::Mat takeImage() {
    bool got = false;
    while (m_viewer.isNew()) got = m_viewer.read() || got;
    if (!got) return cv::Mat();
    cv::Mat m(m_image.height, m_image.width, CV_8UC3);
    if (m_image.pixels.length() != m.total() * 3) return cv::Mat();
    std::memcpy(m.data, m_image.pixels.get_buffer(), m_image.pixels.length());
    return m;
  }

  fvtest::SystemRun m_run;
  std::string m_c;
  RTC::CameraImage m_image;
  RTC::InPort<RTC::CameraImage> m_viewer{"inMapImageData", m_image};
  bool m_viewerBound = false;
};

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST_F(VistrelSystem, ShowsScrollsZoomsAndSwitchesAMapMadeByTheTileComponent) {
  start(FV_ADDITIONAL_DATA_STORE);
  start(FV_MAP_DATA_STORE);
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), kAddNotice, Ms(10000)));
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), kMapNotice, Ms(10000)));
  start(FV_PARQUETA);
  ASSERT_TRUE(fvtest::waitBound(
      m_run.port(), "Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile", Ms(10000)));
  // Plan 1 over the sample area at levels 20 (photographs from 70 to 89 m) and 19.
  for (const char* zoom : {"20", "19"}) {
    ASSERT_EQ(client({"make-tiles", "1", "1", "1", "36.085", "140.095", "36.045", "140.115", zoom}),
              0)
        << zoom;
  }
  const fs::path tileRoot = m_c + "/DBRelateData/MapData/Tile";
  const DiskGrid g20 = gridOnDisk(tileRoot, 20), g19 = gridOnDisk(tileRoot, 19);
  ASSERT_EQ(g20.columns, 9u);
  ASSERT_EQ(g20.rows, 9u);
  ASSERT_EQ(g19.columns, 9u);
  ASSERT_EQ(g19.rows, 9u);
  writeStandardTiles(tileRoot);

  bindViewer();
  ChildProcess* vistrel = start(FV_VISTREL);
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), kVistrelNotice, Ms(10000)));
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), "Vistrel0.rtc/inMapAdditinalData.inport", Ms(10000)));

  VistrelReqServ::MapImageReqSelectImage_var select =
      resolve<VistrelReqServ::MapImageReqSelectImage>(std::string(kVistrelReq) +
                                                      "MapImageReqSelectImage");
  VistrelReqServ::MapImageReqScroll_var scroll =
      resolve<VistrelReqServ::MapImageReqScroll>(std::string(kVistrelReq) + "MapImageReqScroll");
  VistrelReqServ::MapImageReqAdjZoom_var zoom =
      resolve<VistrelReqServ::MapImageReqAdjZoom>(std::string(kVistrelReq) + "MapImageReqAdjZoom");
  VistrelReqServ::MapImageReqAdjMapChange_var change =
      resolve<VistrelReqServ::MapImageReqAdjMapChange>(std::string(kVistrelReq) +
                                                       "MapImageReqAdjMapChange");
  ASSERT_FALSE(CORBA::is_nil(select) || CORBA::is_nil(scroll) || CORBA::is_nil(zoom) ||
               CORBA::is_nil(change));

  // Map 1 at level 20: the window of a 9 x 9 grid is its cells 1 to 8.
  const auto asked = fvtest::Clock::now();
  ASSERT_EQ(select->usSetMapImageReqSelectImage(1), 0);
  ASSERT_EQ(takeNotice(), 0u);
  const auto answered = fvtest::Clock::now();
  EXPECT_TRUE(sameImage(takeImage(), viewFromFiles(g20.zoom_folder, g20.x0, g20.y0, 8, 8)));
  std::cout << "select -> notice, 64 tiles, 100 Hz: "
            << std::chrono::duration_cast<Ms>(answered - asked).count() << " ms" << std::endl;

  ASSERT_EQ(scroll->usSetMapImageReqScroll(4), 0);
  ASSERT_EQ(takeNotice(), 2u);
  EXPECT_TRUE(sameImage(takeImage(), viewFromFiles(g20.zoom_folder, g20.x0 + 1, g20.y0, 8, 8)));
  ASSERT_EQ(scroll->usSetMapImageReqScroll(4), 0);
  ASSERT_EQ(takeNotice(), 3u) << "the right edge";
  EXPECT_TRUE(takeImage().empty());

  ASSERT_EQ(zoom->usSetMapImageReqAdjZoom(2), 0);
  ASSERT_EQ(takeNotice(), 4u);
  EXPECT_TRUE(sameImage(takeImage(), viewFromFiles(g19.zoom_folder, g19.x0, g19.y0, 8, 8)));

  ASSERT_EQ(change->usSetMapImageReqAdjMapChange(1), 0);
  ASSERT_EQ(takeNotice(), 6u);
  const cv::Mat standard = takeImage();
  const cv::Mat aerial = viewFromFiles(g19.zoom_folder, g19.x0, g19.y0, 8, 8);
  EXPECT_TRUE(sameImage(standard, cv::Scalar::all(255) - aerial));
  EXPECT_TRUE(sameImage(cv::imread(m_run.dir() + "/MapImage.png", cv::IMREAD_COLOR), standard))
      << "the file written beside the image sent";

  // Refused at the door: the ParamErr line, nothing stored.
  EXPECT_EQ(select->usSetMapImageReqSelectImage(0), 1);
  EXPECT_TRUE(vistrel->waitLineStartingWith(
      "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqSelectImage():ParamErr = 0",
      Ms(5000)));
}

}  // namespace
