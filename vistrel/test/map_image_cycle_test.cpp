// The map-image cycle stepped by hand against a fake store and small generated tile
// sets: the select sequence line by line, window placement and query order on the
// grids that matter, scroll to each edge, zoom over the kept levels, map change both
// ways, the failures that must end with one notice, and the table's dropped cells.
#include "vistrel/logic/map_image_cycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/standard_error_log.h"
#include "vistrel/test/map_test_support.h"

namespace fv {
namespace vistrel {
namespace {

using test::FakeMapImagePorts;
using test::Grid;
using test::TileQuery;
namespace fs = std::filesystem;

// Each test writes a request into the fake ports, steps the cycle one execute() at a time and
// reads back what the ports recorded. The fake answers a query inside the same call, leaving the
// text and the store's notice for the next execute(), so one step of the dialogue costs one cycle.
// A select therefore takes one cycle to ask for the info, one to take it and ask for the first
// tile, and one more for each tile answer. Grids and files must be in place before the request
// that needs them. The ports, the clock value and the cycle are shared by the helpers and live for
// one test.
class CycleTest : public test::TileRootTest {
 protected:
  void SetUp() override {
    CycleEnvironment env;
    // Time is whatever m_now holds when the cycle asks, so it stands still until a test moves it.
    // However many cycles a test runs, the wait limit cannot pass by itself.
    env.clock = [this] { return m_now; };
    m_cycle = std::make_unique<MapImageCycle>(m_ports, env);
    m_cycle->reset();
  }

  // The names of the tile sets written from here on and of the store's records.
  void nameTiles(const test::TileNames& names) {
    // The fixture's copy names the files on disk and the fake's copy goes into the records, so the
    // two must agree or the cycle looks for files nobody wrote. Call this before haveMap(), which
    // writes the files under the names set at that moment.
    m_names = names;
    m_ports.m_names = names;
  }

  // A map of one grid at level 20, its tiles on disk.
  void haveMap(const Grid& g, uint32_t zoom = 20) {
    // A second call for the same level replaces the grid, but tiles already written for the old
    // one stay on disk.
    m_ports.m_grids[zoom] = g;
    writeTileSets(zoom, g);
  }

  // Runs cycles until a notice is posted (at most `limit`); false when none came.
  bool runToNotice(int limit = 200) {
    // Counting from the present size lets a test call this again for each request. The default
    // limit leaves room for the largest window: 1 cycle for the request, 1 for the info and 8 x 8
    // = 64 for the tiles, 66 in all.
    const size_t before = m_ports.m_notices.size();
    for (int i = 0; i < limit && m_ports.m_notices.size() == before; ++i)
      m_lastResult = m_cycle->execute();
    return m_ports.m_notices.size() > before;
  }

  // True only when the select succeeded. Notices come in pairs, success then failure: 0 and 1 for
  // a select, 2 and 3 for a scroll, 4 and 5 for a zoom, 6 and 7 for a map change.
  bool show(uint32_t map_no = 3) {
    m_ports.m_select = map_no;
    return runToNotice() && m_ports.m_notices.back() == 0;
  }

  // Declared ahead of m_cycle so that it is destroyed after it; the cycle works on this very
  // object, which is why a test may change or reassign it between steps.
  FakeMapImagePorts m_ports;
  Clock::time_point m_now{};
  std::unique_ptr<MapImageCycle> m_cycle;
  // What the last execute() inside runToNotice() returned, that is the cycle that posted the
  // notice. Direct calls of execute() do not update it.
  bool m_lastResult = true;
};

TEST_F(CycleTest, SelectOnAFiveByThreeGridLineByLine) {
  const Grid g{100, 200, 5, 3, 4};
  haveMap(g);
  fv::ScopedLogCapture cap;
  m_ports.m_select = 3;
  // The first cycle takes the request and asks for the info at level 20. The fake has its answer,
  // status 2, in the mailbox before this call returns.
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetMapImageReqSelectImage(),Param1 = 3\n"
            "[debug]Matrix Mode = 1\n"
            "[debug]usSetMapDBReqGetAddDataInfo = 0,param1 = 3,param2 = 20\n");
  cap.clear();
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(
      cap.text(),
      "[debug]GetMapDataDBNotice(),Param1 = 2,Param2 = 3\n"
      "[debug]usSetMapDBReqGetAddData = 0,param1 = 3,param2 = 20,param3 = 100,param4 = 200\n");
  // The emptying has to come before the tile query of the same cycle: the fake posts status 4
  // during that query, and clearing the mailbox afterwards would wipe out the answer and leave the
  // cycle waiting.
  EXPECT_EQ(m_ports.m_storeSets, 1) << "the store's mailbox is emptied";
  cap.clear();
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(
      cap.text(),
      "[debug]GetMapDataDBNotice(),Param1 = 4,Param2 = 3\n"
      "[debug]usSetMapDBReqGetAddData = 0,param1 = 3,param2 = 20,param3 = 101,param4 = 200\n");
  ASSERT_TRUE(runToNotice());
  EXPECT_TRUE(m_lastResult);
  const std::string log = cap.text();
  // Searched for rather than compared whole, because the steps of the other tiles stand before it.
  // The last tile's answer, the composing, the notice and the mode change must follow each other
  // with nothing between.
  EXPECT_NE(log.find("[debug]GetMapDataDBNotice(),Param1 = 4,Param2 = 3\n"
                     "[debug]Json data get complete!!\n"
                     "[debug]usSetMapImageNotice(),param1 = 0,param2 = 4294967295\n"
                     "[debug]Matrix Mode = 2\n"),
            std::string::npos)
      << log;

  // Row by row, each row from the left: 15 queries.
  std::vector<TileQuery> expected;
  for (uint32_t y = 200; y < 203; ++y)
    for (uint32_t x = 100; x < 105; ++x) expected.push_back({3, 20, x, y});
  EXPECT_EQ(m_ports.m_tileQueries, expected);
  EXPECT_EQ(m_ports.m_notices, std::vector<uint32_t>{0});
  EXPECT_EQ(m_ports.m_noticeMailbox, (fv::NoticePair{0, 4294967295u}));
  EXPECT_EQ(m_cycle->mode(), kModeMapShown);
  ASSERT_EQ(m_ports.m_images.size(), 1u);
  EXPECT_TRUE(samePixels(m_ports.m_images[0], expectedView(100, 200, 5, 3)));
  const cv::Mat file = cv::imread((m_root.path() / "MapImage.png").string(), cv::IMREAD_UNCHANGED);
  EXPECT_TRUE(samePixels(file, expectedView(100, 200, 5, 3)));
  // The fake gives the same corners to every tile, so this checks that one start and one end are
  // written with latitude first, whichever tile they are read from.
  EXPECT_EQ(m_ports.m_starts, (std::vector<std::pair<double, double>>{{35.25, 139.5}}));
  EXPECT_EQ(m_ports.m_ends, (std::vector<std::pair<double, double>>{{35.125, 139.75}}));
  // The console gets the image and its corners before the file is written, and the
  // completion notice comes after the file.
  EXPECT_EQ(m_ports.m_fileAtImage, std::vector<bool>{false});
  EXPECT_EQ(m_ports.m_fileAtCorner, (std::vector<bool>{false, false}));
  EXPECT_EQ(m_ports.m_fileAtNotice, std::vector<bool>{true});
  EXPECT_EQ(m_cycle->view().tileCount(), 15u);
  // Records are kept in query order, row by row: index 14 is 2 * 5 + 4, so column 100 + 4 = 104
  // and row 200 + 2 = 202.
  EXPECT_EQ(m_cycle->view().record(14).lTileCodeX, 104);
  EXPECT_EQ(m_cycle->view().record(14).lTileCodeY, 202);
}

// Window placement by the grid's size: first query, number of tiles, image.
struct GridCase {
  const char* name;
  uint32_t columns, rows;
  // Both count from 1, so a tile code is the base plus the cell minus 1.
  uint32_t first_column, first_row;  // grid cells, from 1
  uint32_t view_columns, view_rows;
};

// Each axis is placed by itself. Up to 8 cells the view shows them all from cell 1; beyond that it
// shows 8, starting at (n - 8) / 2 + 1 rounded down: 20 gives 7, 12 gives 3, 10 gives 2 and 9
// gives 1. The 12x3 case has one axis of each sort.
const GridCase kGrids[] = {
    {"5x3", 5, 3, 1, 1, 5, 3}, {"20x20", 20, 20, 7, 7, 8, 8}, {"12x3", 12, 3, 3, 1, 8, 3},
    {"9x9", 9, 9, 1, 1, 8, 8}, {"10x10", 10, 10, 2, 2, 8, 8}, {"8x8", 8, 8, 1, 1, 8, 8},
    {"1x1", 1, 1, 1, 1, 1, 1},
};

TEST_F(CycleTest, TheWindowIsPlacedByTheGridsSize) {
  for (const GridCase& c : kGrids) {
    SCOPED_TRACE(c.name);
    const Grid g{1000, 2000, c.columns, c.rows, 4};
    haveMap(g);
    // The cases share one fixture, so the records of the previous grid must go before the counts
    // below mean anything. The notices may stay, as show() looks at the newest.
    m_ports.m_tileQueries.clear();
    m_ports.m_images.clear();
    ASSERT_TRUE(show());
    ASSERT_EQ(m_ports.m_tileQueries.size(), c.view_columns * c.view_rows);
    EXPECT_EQ(m_ports.m_tileQueries.front(),
              (TileQuery{3, 20, 1000 + c.first_column - 1, 2000 + c.first_row - 1}));
    // For 20x20 the last column is 1000 + 7 + 8 - 2 = 1013: one off because cells count from 1,
    // one more because the last cell is included.
    EXPECT_EQ(m_ports.m_tileQueries.back(),
              (TileQuery{3, 20, 1000 + c.first_column + c.view_columns - 2,
                         2000 + c.first_row + c.view_rows - 2}));
    ASSERT_EQ(m_ports.m_images.size(), 1u);
    EXPECT_TRUE(samePixels(m_ports.m_images[0],
                           expectedView(1000 + c.first_column - 1, 2000 + c.first_row - 1,
                                        c.view_columns, c.view_rows)));
  }
}

TEST_F(CycleTest, ScrollingOnANineByNineGridMovesOneColumnThenStops) {
  haveMap(Grid{100, 200, 9, 9, 4});
  ASSERT_TRUE(show());
  // The window starts on columns 1 to 8 of 9, so direction 4 has exactly one column to move into,
  // after which the first cell is 2 and 2 + 8 - 1 = 9 is the edge.
  m_ports.m_scroll = 4;
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices.back(), 2u);
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(101, 200, 8, 8)));
  EXPECT_EQ(m_cycle->mode(), kModeMapShown);

  fv::ScopedLogCapture cap;
  m_ports.m_scroll = 4;
  ASSERT_TRUE(runToNotice());
  // A scroll refused at the edge is an ordinary outcome: the notice is 3, yet execute() still
  // reports success. The mode passes through 1 and returns to 2 without a query to the store.
  EXPECT_TRUE(m_lastResult);
  EXPECT_EQ(cap.text(),
            "[debug]GetMapImageReqScroll(),Param1 = 4\n"
            "[debug]Matrix Mode = 1\n"
            "[warning]Can not scroll!! m_uwScrollArrow = 4m_stMapDBAddInfo.uwTileNumX = 9,"
            "m_stMapDBAddInfo.uwTileNumY = 9,uwTileNoX = 2,m_uwTileNoY = 1\n"
            "[debug]usSetMapImageNotice(),param1 = 3,param2 = 4294967295\n"
            "[debug]Matrix Mode = 2\n");
  EXPECT_EQ(m_ports.m_images.size(), 2u) << "nothing sent";
}

TEST_F(CycleTest, AnEightByEightGridCannotScrollAnyWay) {
  haveMap(Grid{100, 200, 8, 8, 4});
  ASSERT_TRUE(show());
  for (uint32_t direction = 1; direction <= 4; ++direction) {
    fv::ScopedLogCapture cap;
    m_ports.m_scroll = direction;
    ASSERT_TRUE(runToNotice());
    EXPECT_EQ(m_ports.m_notices.back(), 3u);
    EXPECT_NE(
        cap.text().find("[warning]Can not scroll!! m_uwScrollArrow = " + std::to_string(direction) +
                        "m_stMapDBAddInfo.uwTileNumX = 8,m_stMapDBAddInfo.uwTileNumY = 8,"
                        "uwTileNoX = 1,m_uwTileNoY = 1\n"),
        std::string::npos);
  }
  // The 64 tiles of the first display and no more: the four refusals ask the store for nothing.
  EXPECT_EQ(m_ports.m_tileQueries.size(), 64u);
}

// From the start window of a 12 x 12 grid (cells 3 to 10), scrolling one way until
// the edge: the moves that succeed and the window at the edge.
struct EdgeCase {
  uint32_t direction;
  int moves;
  uint32_t x0, y0;  // tile codes of the window's first cell at the edge
};

TEST_F(CycleTest, ScrollingReachesEachEdgeAndStopsThere) {
  haveMap(Grid{100, 200, 12, 12, 4});
  // The start window's first cell is column 3, row 3, so its codes are 102 and 202, with two cells
  // free on each side. Direction 1 lowers the row to 200, 2 raises it to 204, 3 lowers the column
  // to 100 and 4 raises it to 104.
  const EdgeCase cases[] = {{1, 2, 102, 200}, {2, 2, 102, 204}, {3, 2, 100, 202}, {4, 2, 104, 202}};
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.direction);
    // Selecting again puts the window back at its start, so each direction is measured from the
    // same place.
    ASSERT_TRUE(show());
    int moves = 0;
    for (;;) {
      m_ports.m_scroll = c.direction;
      ASSERT_TRUE(runToNotice());
      // Leaves on the first notice that is not a successful scroll. A refusal sends no image, so
      // the last image recorded is still the window at the edge.
      if (m_ports.m_notices.back() != 2u) break;
      ++moves;
    }
    EXPECT_EQ(m_ports.m_notices.back(), 3u);
    EXPECT_EQ(moves, c.moves);
    EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(c.x0, c.y0, 8, 8)));
  }
}

TEST_F(CycleTest, ZoomFollowsTheKeptLevels) {
  // Levels 18 and 21 kept (9); at 21 the store reports only level 18 (1).
  haveMap(Grid{100, 200, 2, 2, 9}, 20);
  // The value 9 is 1 + 8, the bit for level 18 and the bit for level 21. Each info answer replaces
  // the kept levels, so the next zoom is decided by the grid last loaded and not by the one first
  // selected.
  haveMap(Grid{400, 800, 3, 2, 9}, 18);
  haveMap(Grid{1600, 3200, 4, 4, 1}, 21);
  ASSERT_TRUE(show());

  m_ports.m_zoom = 2;  // out of 20 without 19: 18
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices.back(), 4u);
  EXPECT_EQ(m_ports.m_infoQueries.back(), (std::pair<uint32_t, uint32_t>{3, 18}));
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(400, 800, 3, 2)));

  m_ports.m_zoom = 1;  // in at 18 with 9: 21
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices.back(), 4u);
  EXPECT_EQ(m_cycle->view().zoomLevel(), 21u);
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(1600, 3200, 4, 4)));

  {
    fv::ScopedLogCapture cap;
    m_ports.m_zoom = 1;  // nothing above 21
    ASSERT_TRUE(runToNotice());
    EXPECT_NE(cap.text().find("[warning]Can not adjust zoom level!! = 1, 21\n"), std::string::npos);
    EXPECT_EQ(m_ports.m_notices.back(), 5u);
    EXPECT_EQ(m_cycle->mode(), kModeMapShown);
  }

  m_ports.m_zoom = 2;  // out at 21 with 1: 18
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices.back(), 4u);
  EXPECT_EQ(m_ports.m_infoQueries.back(), (std::pair<uint32_t, uint32_t>{3, 18}));

  fv::ScopedLogCapture cap;
  m_ports.m_zoom = 2;  // nothing below 18
  ASSERT_TRUE(runToNotice());
  EXPECT_NE(cap.text().find("[warning]Can not adjust zoom level!! = 2, 18\n"), std::string::npos);
  EXPECT_EQ(m_ports.m_notices.back(), 5u);
}

TEST_F(CycleTest, MapChangeSwitchesTileSetsBothWaysAndOnlyOnAChange) {
  haveMap(Grid{100, 200, 3, 2, 4});
  ASSERT_TRUE(show());
  const size_t queries = m_ports.m_tileQueries.size();
  // The first value differs from the 0 the cycle starts with, and each one differs from the one
  // before, so each step is a change that must be served.
  const uint32_t kinds[] = {1, 0, 1};
  for (uint32_t kind : kinds) {
    m_ports.m_mapKind = kind;
    ASSERT_TRUE(runToNotice());
    EXPECT_EQ(m_ports.m_notices.back(), 6u);
    EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(100, 200, 3, 2, kind == 1)));
    EXPECT_EQ(m_cycle->mode(), kModeMapShown);
  }
  // The records already held serve both kinds; only the files are read again, from the other set's
  // folder.
  EXPECT_EQ(m_ports.m_tileQueries.size(), queries) << "no query for a map change";
  const size_t notices = m_ports.m_notices.size();
  // The map kind is a level that reading does not clear, unlike the other requests, so the cycle
  // has to compare it with the value it last saw.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices.size(), notices) << "the same level again asks for nothing";
}

TEST_F(CycleTest, RequestsBeforeAnyMapAreAcknowledgedAndTheMapKindIsKept) {
  haveMap(Grid{100, 200, 2, 2, 4});
  fv::ScopedLogCapture cap;
  m_ports.m_scroll = 1;
  m_ports.m_zoom = 1;
  m_ports.m_mapKind = 1;
  // One request is taken per cycle, in the order scroll, zoom, map change. With no map there is
  // nothing to do, but the client still gets the success notices.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices, (std::vector<uint32_t>{2, 4, 6}));
  EXPECT_EQ(m_cycle->mode(), kModeNoMap);
  EXPECT_EQ(cap.text().find("Matrix Mode"), std::string::npos);
  ASSERT_TRUE(show());
  // The kind asked for before the first map was remembered, so the first display already uses the
  // standard set.
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(100, 200, 2, 2, true)));
}

TEST_F(CycleTest, RequestsWrittenWhileWaitingAreTakenInOrderOnceIdle) {
  haveMap(Grid{100, 200, 9, 9, 4});
  m_ports.m_grids[20] = Grid{100, 200, 9, 9, 4};
  m_ports.m_select = 3;
  ASSERT_TRUE(m_cycle->execute());
  m_ports.m_select = 5;  // replaced before it is taken
  m_ports.m_select = 7;
  m_ports.m_scroll = 4;
  // Far fewer than the 66 cycles the first select needs, so the cycle is still collecting tiles
  // and must leave the request mailboxes alone.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_cycle->mode(), kModeWaitStore);
  EXPECT_EQ(m_ports.m_select, 7u) << "not taken while waiting";
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices, std::vector<uint32_t>{0});
  // The select is served before the scroll written with it. Map 5 is never asked for, since the
  // mailbox holds one value and 7 overwrote it.
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_infoQueries.back(), (std::pair<uint32_t, uint32_t>{7, 20}));
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices, (std::vector<uint32_t>{0, 0, 2}));
}

TEST_F(CycleTest, ListWrappedRecordsReadLikeBareOnes) {
  haveMap(Grid{100, 200, 3, 3, 4});
  m_ports.m_wrapInList = true;
  ASSERT_TRUE(show());
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(100, 200, 3, 3)));
}

TEST_F(CycleTest, AGreyTileIsReadAsThreeEqualChannels) {
  haveMap(Grid{100, 200, 2, 1, 4});
  cv::Mat grey(test::kTilePixels, test::kTilePixels, CV_8UC1, cv::Scalar(77));
  // Written after haveMap(), which would otherwise overwrite it. It replaces the second tile, so
  // the expected patch starts at x = 4, and it has no white first pixel.
  ASSERT_TRUE(cv::imwrite(tilePath(20, 101, 200).string(), grey));
  ASSERT_TRUE(show());
  cv::Mat expected = expectedView(100, 200, 2, 1);
  expected(cv::Rect(test::kTilePixels, 0, test::kTilePixels, test::kTilePixels))
      .setTo(cv::Scalar(77, 77, 77));
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expected));
}

// A plan named in Japanese: the store's texts are UTF-8, the records hold them in CP932
// (where the second byte of "表" and of "ソ" is 0x5C), the files here are named in UTF-8.
const test::TileNames kJapaneseNames{"20240501_圃場調査_1", "圃場調査", "表ソ"};

TEST_F(CycleTest, AJapanesePlanIsComposedFromItsFilesInBothMapKinds) {
  nameTiles(kJapaneseNames);
  haveMap(Grid{100, 200, 2, 2, 4});
  fv::ScopedLogCapture cap;
  ASSERT_TRUE(show()) << cap.text();
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(100, 200, 2, 2)));
  const MapDBAddData& first = m_cycle->view().record(0);
  EXPECT_EQ(first.strPlanName, "\x95\xde\x8f\xea\x92\xb2\x8d\xb8");
  // The literal is split because a hex escape runs on through any hex digits that follow: joined
  // up, the 200 would become part of the last escape. The byte 0x5C is also the ASCII backslash,
  // so code that handles the name byte by byte could take it for a separator.
  EXPECT_EQ(first.strTileName,
            "\x95\x5c\x83\x5c"
            "200.png");
  EXPECT_EQ(first.strFolderPath,
            "20240501_\x95\xde\x8f\xea\x92\xb2\x8d\xb8_1/AerialPhotograph/20/100");
  m_ports.m_mapKind = 1;
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices.back(), 6u) << cap.text();
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(100, 200, 2, 2, true)));
}

TEST_F(CycleTest, AMissingJapaneseTileHasItsLineInUtf8WithNoLineOfOpenCVBefore) {
  nameTiles(kJapaneseNames);
  haveMap(Grid{100, 200, 2, 2, 4});
  // The set is complete except for this tile, the last of the four, so the answers all arrive and
  // the failure comes only when the image is composed.
  fs::remove(tilePath(20, 101, 201));
  fv::ScopedLogCapture cap;
  // Anything OpenCV prints to standard error would land in the same capture. The unbroken text
  // expected below therefore also shows that it printed nothing before the component's own line.
  const fv::StandardErrorToLog opencv_to_log;  // as in the component
  m_ports.m_select = 3;
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices, std::vector<uint32_t>{1});
  const std::string log = cap.text();
  EXPECT_NE(log.find("[debug]Json data get complete!!\n"
                     "Input image read error!! = c:/DBRelateData/MapData/Tile/20240501_圃場調査_1/"
                     "AerialPhotograph/20/101/表ソ201.png\n"
                     "[debug]usSetMapImageNotice(),param1 = 1,param2 = 4294967295\n"),
            std::string::npos)
      << log;
}

// Failures inside a request: the line saying why, the request's failure notice, the
// cycle reports the failure, and the component is back in the mode it came from.
struct FailureCase {
  const char* name;
  // Runs after the grid and its tiles are in place, because some cases spoil a tile that must
  // exist first.
  std::function<void(CycleTest&, FakeMapImagePorts&)> arrange;
  // Empty where no particular line is expected; searching for an empty string succeeds at once, so
  // that check then asks for nothing.
  std::string line;
};

TEST_F(CycleTest, AFailedSelectEndsWithItsNoticeAndTheModeItCameFrom) {
  const FailureCase cases[] = {
      {"info_guard", [](CycleTest&, FakeMapImagePorts& p) { p.m_infoGuardFails = true; }, ""},
      {"info_refused", [](CycleTest&, FakeMapImagePorts& p) { p.m_infoResult = 2; },
       "[error]usSetMapDBReqGetAddDataInfo = 2,param1 = 3,param2 = 20\n"},
      {"tile_refused", [](CycleTest&, FakeMapImagePorts& p) { p.m_tileResult = 1; },
       "[error]usSetMapDBReqGetAddData = 1,param1 = 3,param2 = 20,param3 = 100,param4 = 200\n"},
      {"tile_guard", [](CycleTest&, FakeMapImagePorts& p) { p.m_tileGuardFails = true; }, ""},
      {"missing_tile",
       [](CycleTest& t, FakeMapImagePorts&) { fs::remove(t.tilePath(20, 101, 201)); },
       "Input image read error!! = c:/DBRelateData/MapData/Tile/20240501_plan_1/"
       "AerialPhotograph/20/101/201.png\n"},
      {"tile_of_another_size",
       [](CycleTest& t, FakeMapImagePorts&) {
         // The matrix takes rows first, so this tile is 4 wide and 5 high, and the log line gives
         // them as 4, 5. Its pixels are left unset, since only the size matters here.
         ASSERT_TRUE(cv::imwrite(t.tilePath(20, 100, 201).string(), cv::Mat(5, 4, CV_8UC3)));
       },
       "[error]Tile image size is wrong!! = c:/DBRelateData/MapData/Tile/20240501_plan_1/"
       "AerialPhotograph/20/100/201.png, 4, 5\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so the cycle keeps working on the same object while its records and
    // switches return to their defaults. The reset and haveMap() that follow bring back the
    // starting mode and any tile an earlier case spoiled.
    m_ports = FakeMapImagePorts();
    m_cycle->reset();
    haveMap(Grid{100, 200, 2, 2, 4});
    c.arrange(*this, m_ports);
    fv::ScopedLogCapture cap;
    m_ports.m_select = 3;
    ASSERT_TRUE(runToNotice());
    EXPECT_FALSE(m_lastResult);
    EXPECT_EQ(m_ports.m_notices, std::vector<uint32_t>{1});
    EXPECT_EQ(m_cycle->mode(), kModeNoMap);
    EXPECT_TRUE(m_ports.m_images.empty());
    EXPECT_NE(cap.text().find(c.line), std::string::npos) << cap.text();
    EXPECT_TRUE(cap.text().find("[debug]Matrix Mode = 0\n") != std::string::npos);
  }
}

TEST_F(CycleTest, AFailedScrollGoesBackToTheShownMapWhichStillWorks) {
  haveMap(Grid{100, 200, 9, 9, 4});
  ASSERT_TRUE(show());
  // Column 108 is the ninth, just outside the shown columns 100 to 107, so the map already
  // displayed is unaffected and only the scroll to the right meets the gap.
  fs::remove(tilePath(20, 108, 204));
  m_ports.m_scroll = 4;
  ASSERT_TRUE(runToNotice());
  EXPECT_FALSE(m_lastResult);
  EXPECT_EQ(m_ports.m_notices.back(), 3u);
  EXPECT_EQ(m_cycle->mode(), kModeMapShown);
  // The shown window is the one restored: a map change recomposes it.
  m_ports.m_mapKind = 1;
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices.back(), 6u);
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(100, 200, 8, 8, true)));
}

TEST_F(CycleTest, AFailedMapChangeKeepsTheKindShownForTheScrollsAfterIt) {
  haveMap(Grid{100, 200, 9, 9, 4});
  // Only the standard set goes; the aerial files stay, so the select and the later scroll can
  // succeed while the map change cannot.
  fs::remove_all(m_root.path() / "DBRelateData/MapData/Tile" / test::kSet / "std");
  ASSERT_TRUE(show());
  m_ports.m_mapKind = 1;
  ASSERT_TRUE(runToNotice());
  EXPECT_FALSE(m_lastResult);
  EXPECT_EQ(m_ports.m_notices, (std::vector<uint32_t>{0, 7}));
  EXPECT_EQ(m_cycle->mode(), kModeMapShown);
  // The level still reads 1 although the aerial set is shown. The cycle must remember the level it
  // has seen, not only the kind displayed, or it would fail again on each cycle.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices.size(), 2u) << "the level is taken once";

  m_ports.m_scroll = 4;
  ASSERT_TRUE(runToNotice());
  EXPECT_TRUE(m_lastResult);
  EXPECT_EQ(m_ports.m_notices.back(), 2u);
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(101, 200, 8, 8)));
  // The client's next change of the level is served: back to the kind still shown.
  m_ports.m_mapKind = 0;
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices.back(), 6u);
  EXPECT_TRUE(samePixels(m_ports.m_images.back(), expectedView(101, 200, 8, 8)));
}

TEST_F(CycleTest, ANoticeWithAnEmptyPortFailsTheRequest) {
  haveMap(Grid{100, 200, 2, 2, 4});
  m_ports.m_select = 3;
  ASSERT_TRUE(m_cycle->execute());
  ASSERT_TRUE(m_cycle->execute());  // the info; the first tile asked
  // The store's notice stays in its mailbox while its text is gone, so the next cycle is told of a
  // tile it cannot read.
  m_ports.m_tileTexts.clear();
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(m_cycle->execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetMapDataDBNotice(),Param1 = 4,Param2 = 3\n"
            "[error]Map data is empty!!\n"
            "[debug]usSetMapImageNotice(),param1 = 1,param2 = 4294967295\n"
            "[debug]Matrix Mode = 0\n");
}

TEST_F(CycleTest, AnOlderUnreadAnswerIsNeverServed) {
  haveMap(Grid{100, 200, 2, 1, 4});
  m_ports.m_select = 3;
  ASSERT_TRUE(m_cycle->execute());
  ASSERT_TRUE(m_cycle->execute());
  // A late answer to an earlier request sits under the answer to this one.
  m_ports.m_tileTexts.insert(m_ports.m_tileTexts.begin(), test::tileText(20, 555, 555));
  ASSERT_TRUE(runToNotice());
  EXPECT_EQ(m_ports.m_notices.back(), 0u);
  // The newest text is the one read and those under it are dropped, so the record holds column 100
  // and not 555.
  EXPECT_EQ(m_cycle->view().record(0).lTileCodeX, 100);
}

TEST_F(CycleTest, TheStoresFailureOfAZoomEndsInModeZero) {
  haveMap(Grid{100, 200, 2, 2, 12});
  ASSERT_TRUE(show());
  // The 12 contains the bit 8, so level 21 is offered and the query is really sent.
  m_ports.m_zoom = 1;  // 21: the fake has no grid there and answers 3
  fv::ScopedLogCapture cap;
  ASSERT_TRUE(runToNotice());
  EXPECT_FALSE(m_lastResult);
  // A failure reported by the store drops the shown map and goes to mode 0, where a missing tile
  // or a timeout returns to the mode before. Here the mode line also comes before the notice, the
  // reverse of those cases.
  EXPECT_NE(cap.text().find("[debug]GetMapDataDBNotice(),Param1 = 3,Param2 = 0\n"
                            "[debug]Matrix Mode = 0\n"
                            "[debug]usSetMapImageNotice(),param1 = 5,param2 = 4294967295\n"),
            std::string::npos)
      << cap.text();
  EXPECT_EQ(m_cycle->mode(), kModeNoMap);
}

TEST_F(CycleTest, AStoreThatNeverAnswersCostsTheRequestAfterTheLimit) {
  haveMap(Grid{100, 200, 2, 2, 4});
  ASSERT_TRUE(show());
  m_ports.m_answer = false;
  m_ports.m_scroll = 1;  // 2 x 2 cannot scroll: served at once
  ASSERT_TRUE(runToNotice());
  m_ports.m_zoom = 2;
  ASSERT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_cycle->mode(), kModeWaitStore);
  m_now += std::chrono::milliseconds(5000);
  // Exactly 5000 ms is still allowed; the wait ends only when more has passed, as the extra
  // millisecond below shows.
  EXPECT_TRUE(m_cycle->execute()) << "still within the limit";
  fv::ScopedLogCapture cap;
  m_now += std::chrono::milliseconds(1);
  EXPECT_FALSE(m_cycle->execute());
  EXPECT_EQ(cap.text(),
            "[error]Map data store did not answer!! = 5000\n"
            "[debug]usSetMapImageNotice(),param1 = 5,param2 = 4294967295\n"
            "[debug]Matrix Mode = 2\n");
  // The request had already chosen another level to ask for, so giving up must also restore the
  // level of the map still on display.
  EXPECT_EQ(m_cycle->view().zoomLevel(), 20u) << "the level the map is shown at";
}

TEST_F(CycleTest, UnknownStoreStatusesAreLeftAloneAndRequestsPolledTheSameCycle) {
  haveMap(Grid{100, 200, 2, 2, 4});
  m_ports.m_storeNotice = {7, 9};
  m_ports.m_scroll = 2;
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetMapImageReqScroll(),Param1 = 2\n"
            "[debug]usSetMapImageNotice(),param1 = 2,param2 = 4294967295\n");
  // A status the cycle does not know is neither cleared nor counted as this cycle's work, so the
  // scroll is served in the same call.
  EXPECT_EQ(m_ports.m_storeNotice, (fv::NoticePair{7, 9}));
  EXPECT_EQ(m_ports.m_storeSets, 0);
}

TEST_F(CycleTest, AStoreNoticeOutsideAWaitIsTakenAndDropped) {
  for (uint16_t mode : {kModeNoMap, kModeMapShown}) {
    m_cycle->enterModeForTest(mode);
    // The four statuses the cycle knows. Outside a wait each is cleared and logged and changes
    // nothing else: no mode line, no notice to the client.
    for (uint32_t status = 2; status <= 5; ++status) {
      m_ports.m_storeNotice = {status, 1};
      m_ports.m_select = 3;
      fv::ScopedLogCapture cap;
      EXPECT_TRUE(m_cycle->execute());
      EXPECT_EQ(cap.text(),
                "[debug]GetMapDataDBNotice(),Param1 = " + std::to_string(status) + ",Param2 = 1\n");
      EXPECT_EQ(m_ports.m_select, 3u) << "a cycle that takes a store notice takes no request";
      EXPECT_EQ(m_cycle->mode(), mode);
    }
    m_ports.m_select = 0;
  }
  EXPECT_TRUE(m_ports.m_notices.empty());
}

TEST_F(CycleTest, AnUnassignedNoticeConsumerStillLetsRequestsIn) {
  // The fake now refuses to read the store's mailbox and leaves the outputs untouched. That must
  // count as no notice, not as a failure, or no request would ever be reached.
  m_ports.m_noticeGuardFails = true;
  m_ports.m_zoom = 1;
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices, std::vector<uint32_t>{4});
}

TEST_F(CycleTest, ResetPutsEverythingBack) {
  haveMap(Grid{100, 200, 3, 3, 4});
  ASSERT_TRUE(show());
  // Leaves something behind in the mailboxes and both in-ports, so the checks below would catch a
  // reset that skipped one of them.
  m_ports.m_select = 4;
  m_ports.m_mapKind = 1;
  m_ports.m_tileTexts = {"x"};
  m_ports.m_infoTexts = {"y"};
  fv::ScopedLogCapture cap;
  m_cycle->reset();
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_cycle->mode(), kModeNoMap);
  EXPECT_EQ(m_cycle->event(), fv::kNoCell);
  EXPECT_EQ(m_cycle->action(), fv::kNoCell);
  EXPECT_EQ(m_cycle->noticeKind(), 0u);
  // The level after a reset is 18, although a select asks at 20 whatever stood here before.
  EXPECT_EQ(m_cycle->view().zoomLevel(), 18u);
  EXPECT_EQ(m_cycle->view().tileCount(), 0u);
  EXPECT_EQ(m_cycle->view().info().uwTileNumX, 0u);
  EXPECT_EQ(m_cycle->view().record(0).strTileName, "");
  EXPECT_EQ(m_cycle->view().record(0).lZoomLevel, 18);
  EXPECT_EQ(m_ports.m_select, 0u);
  EXPECT_EQ(m_ports.m_noticeMailbox, fv::NoticePair());
  EXPECT_TRUE(m_ports.m_tileTexts.empty());
  EXPECT_TRUE(m_ports.m_infoTexts.empty());
}

// Every (event, mode) the table does not list drops the event.
TEST(MapImageTable, CellsNotListedDropTheirEvent) {
  // Rows are events, columns the modes no map, waiting and shown. The first four events come from
  // the store and count only while waiting; the last four are client requests and count only
  // outside a wait.
  const bool listed[kEventCount][kModeCount] = {
      {false, true, false}, {false, true, false}, {false, true, false}, {false, true, false},
      {true, false, true},  {true, false, true},  {true, false, true},  {true, false, true},
  };
  for (uint16_t e = 0; e < kEventCount; ++e) {
    for (uint16_t m = 0; m < kModeCount; ++m) {
      const fv::CycleCell cell = lookUpCell(e, m);
      EXPECT_EQ(!cell.dropped(), listed[e][m]) << e << "/" << m;
      if (!listed[e][m]) {
        EXPECT_EQ(cell.next_mode, fv::kNoCell);
      }
    }
  }
  // Indexes one past the table, event 8 and mode 3, must give an empty cell instead of reading
  // beyond it.
  EXPECT_EQ(lookUpCell(8, 0).action, fv::kNoCell);
  EXPECT_EQ(lookUpCell(0, 3).action, fv::kNoCell);
  EXPECT_EQ(lookUpCell(kEventTileFailed, kModeWaitStore).next_mode, kModeNoMap);
  // A listed cell may also have no next mode: a scroll without a map is acknowledged and the mode
  // stays as it is. Whether an event is dropped must therefore be asked of dropped(), not judged
  // by next_mode.
  EXPECT_EQ(lookUpCell(kEventScroll, kModeNoMap).next_mode, fv::kNoCell);
}

}  // namespace
}  // namespace vistrel
}  // namespace fv
