// Test stand-ins for the map-image component: a fake outside world whose map store
// answers from tile grids the test describes, and a temporary "c:/" root (also the
// working folder, for "MapImage.png") holding small generated tile sets, aerial and
// standard, whose tiles are solid colours a test can predict. The names of the set, the
// plan and the tiles are a test's choice (Japanese ones among them).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <utility>
#include <vector>

#include "common/mailbox.h"
#include "common/paths.h"
#include "tests/support/temp_c_root.h"
#include "vistrel/logic/map_image_ports.h"

namespace fv {
namespace vistrel {
namespace test {

namespace fs = std::filesystem;

constexpr int kTilePixels = 4;  // small tiles keep the tests quick
const char* const kSet = "20240501_plan_1";

// The colour of tile (x, y) in the aerial set and in the standard set.
inline cv::Vec3b aerialColour(uint32_t x, uint32_t y) {
  return cv::Vec3b(static_cast<uchar>(x % 256), static_cast<uchar>(y % 256), 10);
}
inline cv::Vec3b stdColour(uint32_t x, uint32_t y) {
  return cv::Vec3b(static_cast<uchar>(y % 256), 200, static_cast<uchar>(x % 256));
}

// One zoom level of a map as the fake store knows it.
struct Grid {
  int32_t base_x = 100, base_y = 200;
  uint32_t columns = 1, rows = 1;
  uint32_t keep_zoom = 4;
};

inline std::string infoText(const Grid& g) {
  return "{u'tilebasecoord_x': " + std::to_string(g.base_x) +
         ", u'tilebasecoord_y': " + std::to_string(g.base_y) +
         ", u'tilenum_x': " + std::to_string(g.columns) +
         ", u'tilenum_y': " + std::to_string(g.rows) +
         ", u'keep_zoom': " + std::to_string(g.keep_zoom) + "}";
}

// How the tile sets of a map are named, in UTF-8 as the store's texts and the file
// system carry them: the set's folder below the tile root, its plan, and what comes
// before the row's code in every tile's name.
struct TileNames {
  std::string set = kSet;
  std::string plan = "plan";
  std::string tile_prefix;
};

inline std::string folderOf(uint32_t zoom, uint32_t x, const std::string& kind = "AerialPhotograph",
                            const TileNames& names = TileNames()) {
  return names.set + "/" + kind + "/" + std::to_string(zoom) + "/" + std::to_string(x);
}

inline std::string tileNameOf(uint32_t y, const TileNames& names = TileNames()) {
  return names.tile_prefix + std::to_string(y) + ".png";
}

// A tile record as the map store writes it.
inline std::string tileText(uint32_t zoom, uint32_t x, uint32_t y,
                            const std::string& kind = "AerialPhotograph",
                            const TileNames& names = TileNames()) {
  return "{u'tilename': u'" + tileNameOf(y, names) + "', u'folderpath': u'" +
         folderOf(zoom, x, kind, names) + "', u'createdate': u'20240501', u'syntesispalnname': u'" +
         names.plan + "', u'zoomlevel': " + std::to_string(zoom) +
         ".0, u'tilecode_x': " + std::to_string(x) + ".0, u'tilecode_y': " + std::to_string(y) +
         ".0, u'startlatitude': 35.25, u'startlongitude': 139.5, u'endlatitude': 35.125, "
         "u'endlongitude': 139.75}";
}

struct TileQuery {
  uint32_t map_no, zoom, x, y;
  bool operator==(const TileQuery& o) const {
    return map_no == o.map_no && zoom == o.zoom && x == o.x && y == o.y;
  }
};

// The store's mailboxes, the component's own and its ports as plain values. With
// `answer` on, the store answers a query at once: the text on its in-port, then its
// notice, both there for the next cycle.
class FakeMapImagePorts : public MapImagePorts {
 public:
  std::map<uint32_t, Grid> m_grids;  // by zoom level
  bool m_answer = true;
  bool m_wrapInList = false;
  TileNames m_names;

  fv::NoticePair m_storeNotice;
  uint32_t m_select = 0, m_scroll = 0, m_zoom = 0, m_mapKind = 0;
  std::vector<uint32_t> m_notices;  // Param1 of every notice posted, in order
  fv::NoticePair m_noticeMailbox;
  std::vector<std::string> m_infoTexts, m_tileTexts;  // unread items of the two in-ports

  bool m_noticeGuardFails = false, m_infoGuardFails = false, m_tileGuardFails = false;
  uint16_t m_infoResult = 0, m_tileResult = 0;

  std::vector<std::pair<uint32_t, uint32_t>> m_infoQueries;
  std::vector<TileQuery> m_tileQueries;
  int m_storeSets = 0;

  std::vector<cv::Mat> m_images;
  std::vector<std::pair<double, double>> m_starts, m_ends;
  // Whether "MapImage.png" was in the working folder at each image, corner and notice.
  std::vector<bool> m_fileAtImage, m_fileAtCorner, m_fileAtNotice;

  bool getMapDataDBNotice(uint32_t& status, uint32_t& detail) override {
    if (m_noticeGuardFails) return false;
    status = m_storeNotice.first;
    detail = m_storeNotice.second;
    return true;
  }
  bool setMapDataDBNotice(uint32_t status, uint32_t detail) override {
    ++m_storeSets;
    if (m_noticeGuardFails) return false;
    m_storeNotice = {status, detail};
    return true;
  }
  bool mapDBReqGetAddDataInfo(uint32_t map_no, uint32_t zoom_level, uint16_t& result) override {
    if (m_infoGuardFails) return false;
    m_infoQueries.push_back({map_no, zoom_level});
    result = m_infoResult;
    if (result == 0 && m_answer) {
      auto g = m_grids.find(zoom_level);
      if (g == m_grids.end()) {
        m_storeNotice = {3, 0};
      } else {
        m_infoTexts.push_back(wrap(infoText(g->second)));
        m_storeNotice = {2, map_no};
      }
    }
    return true;
  }
  bool mapDBReqGetAddData(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
                          uint16_t& result) override {
    if (m_tileGuardFails) return false;
    m_tileQueries.push_back({map_no, zoom_level, x, y});
    result = m_tileResult;
    if (result == 0 && m_answer) {
      m_tileTexts.push_back(wrap(tileText(zoom_level, x, y, "AerialPhotograph", m_names)));
      m_storeNotice = {4, map_no};
    }
    return true;
  }
  uint32_t takeSelectImage() override { return std::exchange(m_select, 0); }
  uint32_t takeScroll() override { return std::exchange(m_scroll, 0); }
  uint32_t takeAdjZoom() override { return std::exchange(m_zoom, 0); }
  uint32_t mapChange() override { return m_mapKind; }
  void setMapImageNotice(uint32_t p1, uint32_t p2) override {
    m_notices.push_back(p1);
    m_fileAtNotice.push_back(fs::exists("MapImage.png"));
    m_noticeMailbox = {p1, p2};
  }
  void resetMailboxes() override {
    m_select = m_scroll = m_zoom = m_mapKind = 0;
    m_noticeMailbox = fv::NoticePair();
  }
  bool readMapInfo(std::string& text) override { return takeLast(m_infoTexts, text); }
  bool readTileRecord(std::string& text) override { return takeLast(m_tileTexts, text); }
  void discardMapInfo() override { m_infoTexts.clear(); }
  void discardTileRecords() override { m_tileTexts.clear(); }
  void writeMapImage(const cv::Mat& image) override {
    m_images.push_back(image.clone());
    m_fileAtImage.push_back(fs::exists("MapImage.png"));
  }
  void writeStartGps(double lat, double lon) override {
    m_starts.push_back({lat, lon});
    m_fileAtCorner.push_back(fs::exists("MapImage.png"));
  }
  void writeEndGps(double lat, double lon) override {
    m_ends.push_back({lat, lon});
    m_fileAtCorner.push_back(fs::exists("MapImage.png"));
  }

 private:
  std::string wrap(const std::string& text) const {
    return m_wrapInList ? "[\"" + text + "\"]" : text;
  }
  static bool takeLast(std::vector<std::string>& items, std::string& text) {
    if (items.empty()) return false;
    text = items.back();
    items.clear();
    return true;
  }
};

// A fresh, empty "c:/" root that is also the working folder.
class TileRootTest : public ::testing::Test {
  // Public for the tables of cases that spoil one tile.
 public:
  fs::path tilePath(uint32_t zoom, uint32_t x, uint32_t y,
                    const std::string& kind = "AerialPhotograph") const {
    return m_root.path() / "DBRelateData/MapData/Tile" / folderOf(zoom, x, kind, m_names) /
           tileNameOf(y, m_names);
  }

 protected:
  // Both tile sets of the grid at `zoom`: each tile one colour, with a white first pixel
  // so a tile pasted turned or shifted shows.
  void writeTileSets(uint32_t zoom, const Grid& g) {
    for (uint32_t r = 0; r < g.rows; ++r) {
      for (uint32_t c = 0; c < g.columns; ++c) {
        const uint32_t x = g.base_x + c, y = g.base_y + r;
        writeTile(tilePath(zoom, x, y), aerialColour(x, y));
        writeTile(tilePath(zoom, x, y, "std"), stdColour(x, y));
      }
    }
  }

  static void writeTile(const fs::path& path, const cv::Vec3b& colour) {
    fs::create_directories(path.parent_path());
    cv::Mat tile(kTilePixels, kTilePixels, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]));
    tile.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 255, 255);
    ASSERT_TRUE(cv::imwrite(path.string(), tile));
  }

  // What the view of columns x0.. and rows y0.. must look like, built from the colours.
  static cv::Mat expectedView(uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows,
                              bool standard = false) {
    cv::Mat m(static_cast<int>(rows) * kTilePixels, static_cast<int>(columns) * kTilePixels,
              CV_8UC3);
    for (int py = 0; py < m.rows; ++py) {
      for (int px = 0; px < m.cols; ++px) {
        const uint32_t x = x0 + px / kTilePixels, y = y0 + py / kTilePixels;
        const bool first = px % kTilePixels == 0 && py % kTilePixels == 0;
        m.at<cv::Vec3b>(py, px) = first      ? cv::Vec3b(255, 255, 255)
                                  : standard ? stdColour(x, y)
                                             : aerialColour(x, y);
      }
    }
    return m;
  }

  static bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
  }

  fvtest::TempCRoot m_root{"vistrel-test", fvtest::TempCRoot::Layout::kEmpty, true};
  TileNames m_names;  // of the tile sets written
};

}  // namespace test
}  // namespace vistrel
}  // namespace fv
