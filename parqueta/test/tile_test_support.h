// Test stand-ins for the tile component: a fake of its outside world with switches,
// a preview display that keeps what it was shown, and a fixture over a temporary "c:/"
// root that is also the working folder (for "resize.jpg").
#pragma once

#include <gtest/gtest.h>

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
#include "tests/support/logged_failure.h"
#include "tests/support/temp_c_root.h"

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
  fv::NoticePair m_addNotice;  // the image store's notice mailbox
  fv::NoticePair m_mapNotice;  // the map store's notice mailbox
  parqueta::TileRequest m_request;
  std::vector<fv::NoticePair> m_notices;  // every notice the component posted, in order
  fv::NoticePair m_noticeMailbox;
  std::vector<std::string> m_coordData;
  bool m_coordDataNew = false;
  bool m_periodicCycle = true;  // false: the cycles run are early ones

  bool m_addGuardFails = false, m_mapGuardFails = false;
  bool m_coordinateGuardFails = false, m_registerGuardFails = false;
  uint16_t m_coordinateResult = 0, m_registerResult = 0;

  std::vector<CoordinateCall> m_coordinateCalls;
  std::vector<std::string> m_registerCalls;
  int m_addSets = 0, m_mapSets = 0, m_resets = 0, m_coordReads = 0;

  bool getAddDBNotice(uint32_t& status, uint32_t& detail) override {
    if (m_addGuardFails) return false;
    status = m_addNotice.first;
    detail = m_addNotice.second;
    return true;
  }
  bool setAddDBNotice(uint32_t status, uint32_t detail) override {
    ++m_addSets;
    if (m_addGuardFails) return false;
    m_addNotice = {status, detail};
    return true;
  }
  bool getMapDataDBNotice(uint32_t& status, uint32_t& detail) override {
    if (m_mapGuardFails) return false;
    status = m_mapNotice.first;
    detail = m_mapNotice.second;
    return true;
  }
  bool setMapDataDBNotice(uint32_t status, uint32_t detail) override {
    ++m_mapSets;
    if (m_mapGuardFails) return false;
    m_mapNotice = {status, detail};
    return true;
  }
  bool coordinateDataGet(uint32_t p1, uint32_t p2, double p3, double p4, double p5, double p6,
                         double band_min, double band_max, uint16_t& result) override {
    if (m_coordinateGuardFails) return false;
    m_coordinateCalls.push_back({p1, p2, p3, p4, p5, p6, band_min, band_max});
    result = m_coordinateResult;
    return true;
  }
  bool mapDBReqRegistAddData(const std::string& path, uint16_t& result) override {
    if (m_registerGuardFails) return false;
    m_registerCalls.push_back(path);
    result = m_registerResult;
    return true;
  }
  parqueta::TileRequest getRequest() override { return m_request; }
  void setNotice(uint32_t p1, uint32_t p2) override {
    m_notices.push_back({p1, p2});
    m_noticeMailbox = {p1, p2};
  }
  void resetMailboxes() override {
    ++m_resets;
    m_request = parqueta::TileRequest();
    m_noticeMailbox = fv::NoticePair();
  }
  void clearRequest(const parqueta::TileRequest& served) override {
    if (m_request == served) m_request = parqueta::TileRequest();
  }
  bool coordDataIsNew() override { return m_coordDataNew; }
  void discardCoordData() override { m_coordDataNew = false; }
  bool isPeriodicCycle() const override { return m_periodicCycle; }
  std::vector<std::string> readCoordData() override {
    ++m_coordReads;
    m_coordDataNew = false;
    return m_coordData;
  }

  // The image store's answer to a query: the records on the port, then the notice.
  void storeAnswers(const std::vector<std::string>& records) {
    m_coordData = records;
    m_coordDataNew = true;
    m_addNotice = {6, static_cast<uint32_t>(records.size())};
  }
};

using fvtest::logged;

// Keeps the images it was shown instead of drawing them.
class FakeDisplay : public parqueta::PreviewDisplay {
 public:
  bool m_failShow = false;
  int m_shows = 0, m_closes = 0;
  cv::Mat m_last;
  bool m_open = false;

  fv::Status show(const cv::Mat& image) override {
    if (m_failShow) return fv::Status::Error("");  // silent, as a window that says nothing
    ++m_shows;
    m_last = image.clone();
    m_open = true;
    return fv::Status::Ok();
  }
  fv::Status closeAll() override {
    ++m_closes;
    m_open = false;
    return fv::Status::Ok();
  }
  bool isOpen() const override { return m_open; }
};

// A fresh "c:/" root that is also the working folder, with "DBRelateData/MapData",
// "workspace" and the picture root made; the tile root and the metadata folder are
// left for the component to make.
class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root.makeFolders({fv::kPictureRoot, "c:/DBRelateData/MapData", "c:/workspace"});
  }

  // A photograph at <picture root>/<folder>/<file> with a pattern that makes every
  // tile different.
  void writePhoto(const std::string& folder, const std::string& file, int width, int height) {
    const fs::path picture_folder = m_root.path() / "DBRelateData/RobotData/Picture" / folder;
    fs::create_directories(picture_folder);
    ASSERT_TRUE(cv::imwrite((picture_folder / file).string(), pattern(width, height)));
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

  fs::path tileRoot() const { return m_root.path() / "DBRelateData/MapData/Tile"; }
  fs::path metadataFile() const { return m_root.path() / "workspace/tmp/MapData.Json"; }

  fvtest::TempCRoot m_root{"parqueta-test", fvtest::TempCRoot::Layout::kEmpty, true};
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
  r.operation = operation;
  r.robot_kind = 1;
  r.plan_no = 7;
  r.north = 35.5;
  r.west = 139.25;
  r.south = 35.75;
  r.east = 139.5;
  r.zoom_level = zoom;
  return r;
}

}  // namespace test
}  // namespace parqueta
}  // namespace fv
