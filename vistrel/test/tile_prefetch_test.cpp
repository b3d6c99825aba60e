// The tiles read and decoded as their records come must give what the one-shot
// composition gives for the same records: the same pixels, byte for byte, and the same
// line for the first bad tile. Then the view that ends half-way: its pending tiles
// dropped, and the next view composed whole.
#include "vistrel/logic/tile_prefetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/standard_error_log.h"
#include "vistrel/logic/map_composer.h"
#include "vistrel/logic/map_image_cycle.h"
#include "vistrel/test/map_test_support.h"

namespace fv {
namespace vistrel {
namespace {

using test::Grid;
namespace fs = std::filesystem;

// The path lines expected in the cases below spell this zoom out as /20/, so a change here has to
// be made there too.
constexpr uint32_t kZoom = 20;

class TilePrefetchTest : public test::TileRootTest {
 public:
  // The records of the grid's tiles in view order.
  std::vector<MapDBAddData> records(const Grid& g) const {
    std::vector<MapDBAddData> out;
    // Rows outside, columns inside: the record of column c and row r lands at index r * columns +
    // c. With four columns, index 5 is column 1 of row 1, tile 101/201 for a grid based at
    // 100/200.
    for (uint32_t r = 0; r < g.rows; ++r) {
      for (uint32_t c = 0; c < g.columns; ++c) {
        MapDBAddData d;
        d.strFolderPath = test::folderOf(kZoom, g.base_x + c);
        d.strTileName = test::tileNameOf(g.base_y + r);
        out.push_back(d);
      }
    }
    return out;
  }

  void writeGrid(const Grid& g) { writeTileSets(kZoom, g); }
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before a composition reads it.
  static void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
};

// The result of either way of composing, kept together so that a test can compare status and
// pixels side by side.
struct Composed {
  fv::Status status;
  cv::Mat image;
};

// The composer gets a bare pointer with the window's size, so records must hold at least columns *
// rows entries.
Composed oneShot(const std::vector<MapDBAddData>& records, const Grid& g, uint32_t kind) {
  Composed out;
  out.status = composeMapImage(records.data(), g.columns, g.rows, kind, out.image);
  return out;
}

// Takes one whole view through the prefetch: start, one add for each record in view order, then
// finish with the same window and kind. A true finish only says that the window was served; a bad
// tile still gives true, with the failure in the status.
Composed prefetched(TilePrefetch& prefetch, const std::vector<MapDBAddData>& records, const Grid& g,
                    uint32_t kind) {
  Composed out;
  prefetch.start(g.columns, g.rows, kind);
  for (const MapDBAddData& r : records) prefetch.add(r);
  EXPECT_TRUE(prefetch.finish(g.columns, g.rows, kind, out.image, out.status));
  return out;
}

// Compares row by row over the pixel bytes alone, since a cv::Mat may have padding between rows.
// Two empty images of one type count as equal, so check the status before relying on this.
bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int y = 0; y < a.rows; ++y) {
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
  }
  return true;
}

struct SpoilCase {
  const char* name;
  // Runs once the grid is on disk and the records are built, and may change either. The fixture is
  // passed in because the lambdas capture nothing.
  std::function<void(TilePrefetchTest&, std::vector<MapDBAddData>&)> spoil;
  // Matched as a prefix of the message, so a case may leave out the tail.
  const char* line;  // nullptr: composed
};

TEST_F(TilePrefetchTest, TilesReadAsTheyComeGiveTheOneShotImageAndLine) {
  const Grid g{100, 200, 4, 3, 4};
  const SpoilCase cases[] = {
      {"all_good", [](TilePrefetchTest&, std::vector<MapDBAddData>&) {}, nullptr},
      {"missing_in_the_middle",
       [](TilePrefetchTest& t, std::vector<MapDBAddData>&) {
         fs::remove(t.tilePath(kZoom, 102, 201));
       },
       "Input image read error!! = c:/DBRelateData/MapData/Tile/20240501_plan_1/"
       "AerialPhotograph/20/102/201.png"},
      {"missing_first",
       [](TilePrefetchTest& t, std::vector<MapDBAddData>&) {
         fs::remove(t.tilePath(kZoom, 100, 200));
       },
       "Input image read error!! = c:/DBRelateData/MapData/Tile/20240501_plan_1/"
       "AerialPhotograph/20/100/200.png"},
      {"another_size",
       [](TilePrefetchTest& t, std::vector<MapDBAddData>&) {
         // cv::Mat takes rows first, so this tile is 4 wide and 5 high and the line ends in "4,
         // 5". An ASSERT in here leaves only the lambda; the case loop goes on.
         ASSERT_TRUE(cv::imwrite(t.tilePath(kZoom, 101, 202).string(), cv::Mat(5, 4, CV_8UC3)));
       },
       "[error]Tile image size is wrong!! = c:/DBRelateData/MapData/Tile/20240501_plan_1/"
       "AerialPhotograph/20/101/202.png, 4, 5"},
      {"first_of_another_size",
       [](TilePrefetchTest& t, std::vector<MapDBAddData>&) {
         // The first tile sets the size that the others must have. With 6 by 6 here, the line
         // names the next tile, 101/200, with its ordinary 4 by 4.
         ASSERT_TRUE(cv::imwrite(t.tilePath(kZoom, 100, 200).string(), cv::Mat(6, 6, CV_8UC3)));
       },
       "[error]Tile image size is wrong!! = c:/DBRelateData/MapData/Tile/20240501_plan_1/"
       "AerialPhotograph/20/101/200.png, 4, 4"},
      {"not_an_image",
       [](TilePrefetchTest& t, std::vector<MapDBAddData>&) {
         writeBytes(t.tilePath(kZoom, 103, 201), "no picture here");
       },
       "Input image read error!! = c:/DBRelateData/MapData/Tile/20240501_plan_1/"
       "AerialPhotograph/20/103/201.png"},
      {"a_fifo",
       [](TilePrefetchTest& t, std::vector<MapDBAddData>&) {
         const fs::path p = t.tilePath(kZoom, 101, 201);
         // mkfifo fails on a name that exists, so the tile goes first. A plain blocking open of a
         // FIFO for reading waits for a writer, and none comes here, so both ways must report the
         // tile instead of waiting on it.
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "Input image read error!! = c:/DBRelateData/MapData/Tile/20240501_plan_1/"
       "AerialPhotograph/20/101/201.png"},
      {"outside_the_root",
       [](TilePrefetchTest&, std::vector<MapDBAddData>& r) {
         // Only the record changes and the files stay whole, so the refusal has to come from the
         // path itself.
         r[5].strFolderPath = "../../../../etc";
         r[5].strTileName = "passwd";
       },
       "[error]Tile path leads outside the tile root!! = "},
  };
  for (const SpoilCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh tree; otherwise a removed tile or the FIFO of one case would
    // carry over into the next.
    fs::remove_all(m_root.path() / "DBRelateData/MapData/Tile");
    writeGrid(g);
    std::vector<MapDBAddData> recs = records(g);
    c.spoil(*this, recs);
    fv::ScopedLogCapture cap;
    const fv::StandardErrorToLog opencv_to_log;  // a line of OpenCV's own would show
    const Composed one = oneShot(recs, g, 0);
    TilePrefetch prefetch;
    const Composed ahead = prefetched(prefetch, recs, g, 0);
    EXPECT_EQ(ahead.status.ok, one.status.ok);
    // The whole message must agree here, including the tail that the prefix check below does not
    // cover.
    EXPECT_EQ(ahead.status.message, one.status.message);
    if (c.line == nullptr) {
      ASSERT_TRUE(ahead.status.ok) << ahead.status.message;
      EXPECT_TRUE(sameBytes(ahead.image, one.image));
      // Compared with the expected view as well, so that the same mistake in both ways would still
      // show.
      EXPECT_TRUE(sameBytes(ahead.image, expectedView(100, 200, 4, 3)));
    } else {
      EXPECT_FALSE(ahead.status.ok);
      EXPECT_EQ(ahead.status.message.rfind(c.line, 0), 0u) << ahead.status.message;
      EXPECT_TRUE(ahead.image.empty());
    }
    // Bad tiles are reported through the status alone; neither way may add a log line of its own.
    EXPECT_EQ(cap.text(), "");
  }
}

TEST_F(TilePrefetchTest, TilesNotDecodedInPlaceArePastedAsInTheOneShot) {
  // A tile that is no PNG (a BMP of the right size) and a first tile that is no PNG
  // (no layout ahead: every tile decoded alone) are pasted; the pixels stay the same.
  const Grid g{100, 200, 3, 2, 4};
  for (const bool first : {false, true}) {
    SCOPED_TRACE(first ? "first_is_bmp" : "middle_is_bmp");
    fs::remove_all(m_root.path() / "DBRelateData/MapData/Tile");
    writeGrid(g);
    const uint32_t x = first ? 100 : 101, y = first ? 200 : 201;
    std::vector<uchar> bmp;
    // BMP keeps the decoded pixels without loss, so the expected view still holds. The file keeps
    // its .png name, so the name does not tell what the content is.
    ASSERT_TRUE(cv::imencode(".bmp", cv::imread(tilePath(kZoom, x, y).string()), bmp));
    writeBytes(tilePath(kZoom, x, y), std::string(bmp.begin(), bmp.end()));
    const std::vector<MapDBAddData> recs = records(g);
    const Composed one = oneShot(recs, g, 0);
    TilePrefetch prefetch;
    const Composed ahead = prefetched(prefetch, recs, g, 0);
    ASSERT_TRUE(ahead.status.ok) << ahead.status.message;
    EXPECT_TRUE(sameBytes(ahead.image, one.image));
    EXPECT_TRUE(sameBytes(ahead.image, expectedView(100, 200, 3, 2)));
  }
}

TEST_F(TilePrefetchTest, AnIncompleteOrOtherWindowIsDeclinedAndTheNextOneServed) {
  const Grid g{100, 200, 3, 3, 4};
  writeGrid(g);
  const std::vector<MapDBAddData> recs = records(g);
  TilePrefetch prefetch;
  cv::Mat image;
  fv::Status status;

  // Half the records: declined, and the work is gone (a second finish declines too).
  prefetch.start(3, 3, 0);
  for (size_t i = 0; i < 4; ++i) prefetch.add(recs[i]);
  EXPECT_FALSE(prefetch.finish(3, 3, 0, image, status));
  EXPECT_FALSE(prefetch.finish(3, 3, 0, image, status));

  // Every record, but the window or the kind composed is another.
  prefetch.start(3, 3, 0);
  // Started and filled anew before each try, because a declined finish has already dropped the
  // work.
  for (const MapDBAddData& r : recs) prefetch.add(r);
  EXPECT_FALSE(prefetch.finish(3, 3, 1, image, status));
  prefetch.start(3, 3, 0);
  for (const MapDBAddData& r : recs) prefetch.add(r);
  // 9 by 1 holds as many tiles as 3 by 3, so the record count alone cannot tell the two windows
  // apart; the shape has to be compared.
  EXPECT_FALSE(prefetch.finish(9, 1, 0, image, status));

  // More records than the window holds.
  prefetch.start(3, 2, 0);
  // Nine records for six places. The first six are the right ones for 3 by 2, so only the surplus
  // can be the reason to decline.
  for (const MapDBAddData& r : recs) prefetch.add(r);
  EXPECT_FALSE(prefetch.finish(3, 2, 0, image, status));
  // None of the declined calls above may have touched the caller's image.
  EXPECT_TRUE(image.empty());

  // Cancelled half-way, then started again: the whole window.
  prefetch.start(3, 3, 0);
  for (size_t i = 0; i < 5; ++i) prefetch.add(recs[i]);
  prefetch.cancel();
  const Composed ahead = prefetched(prefetch, recs, g, 0);
  ASSERT_TRUE(ahead.status.ok) << ahead.status.message;
  EXPECT_TRUE(sameBytes(ahead.image, expectedView(100, 200, 3, 3)));

  // A copy has no work of its own; an assignment drops the target's.
  prefetch.start(3, 3, 0);
  for (const MapDBAddData& r : recs) prefetch.add(r);
  TilePrefetch copy(prefetch);
  EXPECT_FALSE(copy.finish(3, 3, 0, image, status));
  // All nine records were added to prefetch above, so without the drop on assignment the finish
  // below could have served them.
  prefetch = copy;
  EXPECT_FALSE(prefetch.finish(3, 3, 0, image, status));
}

// A store whose answer to one tile query is a record that cannot be read.
class BadRecordPorts : public test::FakeMapImagePorts {
 public:
  size_t m_badQuery = 0;  // 1-based; 0: none
  bool mapDBReqGetAddData(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
                          uint16_t& result) override {
    // The base answers first, so the count compared below already includes this query. The return
    // value stays as it was: the query succeeds, and the fault shows only when the cut-off text is
    // read.
    const bool ok = FakeMapImagePorts::mapDBReqGetAddData(map_no, zoom_level, x, y, result);
    if (m_badQuery != 0 && m_tileQueries.size() == m_badQuery && !m_tileTexts.empty()) {
      m_tileTexts.back() = "{u'tilename': u'half";
    }
    return ok;
  }
};

TEST_F(TilePrefetchTest, AViewEndedByABadRecordDropsItsTilesAndTheNextViewIsWhole) {
  const Grid g{100, 200, 8, 8, 4};
  writeGrid(g);
  BadRecordPorts ports;
  ports.m_grids[kZoom] = g;
  ports.m_badQuery = 37;  // after 36 tiles handed to the prefetch
  CycleEnvironment env;
  Clock::time_point now{};
  // The clock stands still for the whole test, so no time limit measured with it can end a view.
  env.clock = [&now] { return now; };
  MapImageCycle cycle(ports, env);
  cycle.reset();
  // Steps the cycle until one more notice arrives. The cap of 500 steps turns a cycle that never
  // answers into a failed assertion instead of an endless loop.
  const auto runToNotice = [&] {
    const size_t before = ports.m_notices.size();
    for (int i = 0; i < 500 && ports.m_notices.size() == before; ++i) cycle.execute();
    return ports.m_notices.size() > before;
  };
  fv::ScopedLogCapture cap;
  ports.m_select = 3;
  ASSERT_TRUE(runToNotice());
  // The failed view is announced with 1 and the good one further down with 0.
  EXPECT_EQ(ports.m_notices.back(), 1u) << cap.text();
  EXPECT_TRUE(ports.m_images.empty());

  ports.m_badQuery = 0;
  ports.m_select = 3;
  ASSERT_TRUE(runToNotice());
  ASSERT_EQ(ports.m_notices.back(), 0u) << cap.text();
  // One image over both views: the failed one delivered none.
  ASSERT_EQ(ports.m_images.size(), 1u);
  EXPECT_TRUE(sameBytes(ports.m_images.back(), expectedView(100, 200, 8, 8)));
  cv::Mat one;
  std::vector<MapDBAddData> held;
  // Composes the 64 records the cycle itself holds, 8 by 8, in one go, which ties the delivered
  // image to those records as well as to the expected view.
  for (uint32_t i = 0; i < 64; ++i) held.push_back(cycle.view().record(i));
  ASSERT_TRUE(composeMapImage(held.data(), 8, 8, 0, one).ok);
  EXPECT_TRUE(sameBytes(ports.m_images.back(), one));
}

}  // namespace
}  // namespace vistrel
}  // namespace fv
