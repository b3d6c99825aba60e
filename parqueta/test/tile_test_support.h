// Test stand-ins for the tile component: a fake of its outside world with switches,
// a preview display that keeps what it was shown, and a temporary "c:/" root that is
// also the working folder (for "resize.jpg").
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/mailbox.h"
#include "common/paths.h"
#include "parqueta/logic/preview_window.h"
#include "parqueta/logic/tile_generation_ports.h"

namespace fv {
namespace parqueta {
namespace test {

namespace fs = std::filesystem;

struct CoordinateCall {
  uint32_t p1, p2;
  double p3, p4, p5, p6, band_min, band_max;
};

// The two stores' mailboxes and the component's own, held as plain values.
// Switches: a guard that fails (the call is not made), a store that refuses.
class FakeTileGenerationPorts : public parqueta::TileGenerationPorts {
 public:
  fv::NoticePair addNotice;  // the image store's notice mailbox
  fv::NoticePair mapNotice;  // the map store's notice mailbox
  parqueta::TileRequest request;
  std::vector<fv::NoticePair> notices;  // every notice the component posted, in order
  fv::NoticePair noticeMailbox;
  std::vector<std::string> coordData;
  bool coordDataNew = false;
  bool periodicCycle = true;  // false: the cycles run are early ones

  bool addGuardFails = false, mapGuardFails = false;
  bool coordinateGuardFails = false, registerGuardFails = false;
  uint16_t coordinateResult = 0, registerResult = 0;

  std::vector<CoordinateCall> coordinateCalls;
  std::vector<std::string> registerCalls;
  int addSets = 0, mapSets = 0, resets = 0, coordReads = 0;

  bool getAddDBNotice(uint32_t& status, uint32_t& detail) override {
    if (addGuardFails) return false;
    status = addNotice.first;
    detail = addNotice.second;
    return true;
  }
  bool setAddDBNotice(uint32_t status, uint32_t detail) override {
    ++addSets;
    if (addGuardFails) return false;
    addNotice = {status, detail};
    return true;
  }
  bool getMapDataDBNotice(uint32_t& status, uint32_t& detail) override {
    if (mapGuardFails) return false;
    status = mapNotice.first;
    detail = mapNotice.second;
    return true;
  }
  bool setMapDataDBNotice(uint32_t status, uint32_t detail) override {
    ++mapSets;
    if (mapGuardFails) return false;
    mapNotice = {status, detail};
    return true;
  }
  bool coordinateDataGet(uint32_t p1, uint32_t p2, double p3, double p4, double p5, double p6,
                         double band_min, double band_max, uint16_t& result) override {
    if (coordinateGuardFails) return false;
    coordinateCalls.push_back({p1, p2, p3, p4, p5, p6, band_min, band_max});
    result = coordinateResult;
    return true;
  }
  bool mapDBReqRegistAddData(const std::string& path, uint16_t& result) override {
    if (registerGuardFails) return false;
    registerCalls.push_back(path);
    result = registerResult;
    return true;
  }
  parqueta::TileRequest getRequest() override { return request; }
  void setNotice(uint32_t p1, uint32_t p2) override {
    notices.push_back({p1, p2});
    noticeMailbox = {p1, p2};
  }
  void resetMailboxes() override {
    ++resets;
    request = parqueta::TileRequest();
    noticeMailbox = fv::NoticePair();
  }
  void clearRequest(const parqueta::TileRequest& served) override {
    if (request == served) request = parqueta::TileRequest();
  }
  bool coordDataIsNew() override { return coordDataNew; }
  void discardCoordData() override { coordDataNew = false; }
  bool isPeriodicCycle() const override { return periodicCycle; }
  std::vector<std::string> readCoordData() override {
    ++coordReads;
    coordDataNew = false;
    return coordData;
  }

  // The image store's answer to a query: the records on the port, then the notice.
  void storeAnswers(const std::vector<std::string>& records) {
    coordData = records;
    coordDataNew = true;
    addNotice = {6, static_cast<uint32_t>(records.size())};
  }
};

// Keeps the images it was shown instead of drawing them.
class FakeDisplay : public parqueta::PreviewDisplay {
 public:
  bool failShow = false;
  int shows = 0, closes = 0;
  cv::Mat last;
  bool open = false;

  bool show(const cv::Mat& image) override {
    if (failShow) return false;
    ++shows;
    last = image.clone();
    open = true;
    return true;
  }
  void closeAll() override {
    ++closes;
    open = false;
  }
  bool isOpen() const override { return open; }
};

// A fresh directory standing for "c:/", with "DBRelateData/MapData", "workspace" and
// the picture root made, and the working folder moved into it for the test.
class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/parqueta-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldCwd = cwd;
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    fv::setCRoot(m_root.string());
    fs::create_directories(m_root / "DBRelateData/MapData");
    fs::create_directories(m_root / "DBRelateData/RobotData/Picture");
    fs::create_directories(m_root / "workspace");
  }
  void TearDown() override {
    fv::setCRoot("");
    if (!m_oldCwd.empty()) {
      EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
    }
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  // A photograph at <picture root>/<folder>/<file> with a pattern that makes every
  // tile different.
  void writePhoto(const std::string& folder, const std::string& file, int width, int height) {
    fs::create_directories(m_root / "DBRelateData/RobotData/Picture" / folder);
    ASSERT_TRUE(cv::imwrite((m_root / "DBRelateData/RobotData/Picture" / folder / file).string(),
                            pattern(width, height)));
  }

  static cv::Mat pattern(int width, int height) {
    cv::Mat m(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x / 4), static_cast<uchar>(y / 4),
                                          static_cast<uchar>((x + y) / 8));
      }
    }
    return m;
  }

  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path tileRoot() const { return m_root / "DBRelateData/MapData/Tile"; }
  fs::path metadataFile() const { return m_root / "workspace/tmp/MapData.Json"; }

  fs::path m_root;
  std::string m_oldCwd;
};

// A photograph record as the image store writes it.
inline std::string recordText(const std::string& folder, const std::string& file,
                              const std::string& plan, double latitude = 35.5,
                              double longitude = 139.25, double altitude = 100, int width = 1000,
                              int height = 700) {
  return "{u'file_name': u'" + file + "', u'folder_path': u'" + folder +
         "', u'image_width': " + std::to_string(width) +
         ", u'image_height': " + std::to_string(height) +
         ", u'robot_identifier': u'drone1', u'camera_no': 1, u'latitude': " +
         std::to_string(latitude) + ", u'longitude': " + std::to_string(longitude) +
         ", u'altitude': " + std::to_string(altitude) +
         ", u'direction': 0.0, u'pitch': 0.0, u'roll': 0.0, u'shooting_time': "
         "u'20240105103000', u'shooting_plan_name': u'" +
         plan + "'}";
}

inline parqueta::TileRequest makeRequest(uint32_t operation, uint32_t zoom = 18) {
  parqueta::TileRequest r;
  r.p1 = operation;
  r.p2 = 1;
  r.p3 = 7;
  r.p4 = 35.5;
  r.p5 = 139.25;
  r.p6 = 35.75;
  r.p7 = 139.5;
  r.p8 = zoom;
  return r;
}

}  // namespace test
}  // namespace parqueta
}  // namespace fv
