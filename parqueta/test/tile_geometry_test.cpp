// Altitude bands, footprints and grids, with the worked examples as rows.
#include "parqueta/logic/tile_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"

namespace fv {
namespace parqueta {
namespace {

using parqueta::GridLayout;
using parqueta::GridStatus;
using parqueta::TileCell;

TEST(AltitudeBandTest, EachZoomLevelSelectsItsPair) {
  parqueta::TileGenerationParams p;
  struct Row {
    uint32_t zoom;
    double min, max;
  };
  // Levels 17 and 22 lie outside the four configured levels and are expected to get the pair of
  // level 18, so an unlisted zoom still gives a band.
  const Row rows[] = {{18, 30, 49},  {19, 50, 69}, {20, 70, 89},
                      {21, 90, 110}, {17, 30, 49}, {22, 30, 49}};
  for (const Row& r : rows) {
    const parqueta::AltitudeBand b = parqueta::altitudeBand(p, r.zoom);
    EXPECT_EQ(b.min, r.min) << r.zoom;
    EXPECT_EQ(b.max, r.max) << r.zoom;
  }
  // The rows above equal the defaults, so they would also pass if the bands were constants.
  // Changing one member shows that the band is read from the parameters.
  p.z_lvl20_alt_max = 150;
  EXPECT_EQ(parqueta::altitudeBand(p, 20).max, 150);
}

struct FootprintCase {
  const char* name;
  double altitude, view_angle;
  bool ok;
  double d_lat, d_lon;  // expected half-extents in seconds
};

const FootprintCase kFootprints[] = {
    {"defaults_40m_collapses", 40, 31.5, true, 0, 0},
    {"defaults_100m_one_second", 100, 31.5, true, 1, 1},
    {"altitude_0", 0, 31.5, true, 0, 0},
    // a = 74, d = trunc(300 / 3.4874) = 86, sLat = round(2.79) = 3, q = 64, sLon = round(2.59) = 3
    {"altitude_300", 300, 31.5, true, 3, 3},
    // a = 1: d = trunc(2 / tan 1 deg) = 114, sLat = round(3.70) = 4, q = 85, sLon = round(3.44) = 3
    {"view_angle_178", 2, 178, true, 4, 3},
    {"view_angle_178_5", 2, 178.5, false, 0, 0},
    {"view_angle_180", 2, 180, false, 0, 0},
    {"negative_altitude_is_the_camera_point", -50, 31.5, true, 0, 0},
};

class FootprintTest : public ::testing::TestWithParam<FootprintCase> {};

TEST_P(FootprintTest, MatchesTheWorkedNumbers) {
  const FootprintCase& c = GetParam();
  fv::ScopedLogCapture cap;
  const double lat = 35.681236, lon = 139.767125;
  parqueta::Footprint fp;
  const fv::Status s = parqueta::footprint(lat, lon, c.altitude, c.view_angle, fp);
  // The caller writes the line: the reckoning itself stays silent.
  EXPECT_EQ(cap.text(), "");
  ASSERT_EQ(s.ok, c.ok);
  if (!c.ok) {
    EXPECT_EQ(s.message, "[error]\xce\xb8is invalid!!");
    return;
  }
  EXPECT_NEAR(fp.start_latitude, lat + c.d_lat / 3600, 1e-12);
  EXPECT_NEAR(fp.end_latitude, lat - c.d_lat / 3600, 1e-12);
  EXPECT_NEAR(fp.start_longitude, lon - c.d_lon / 3600, 1e-12);
  EXPECT_NEAR(fp.end_longitude, lon + c.d_lon / 3600, 1e-12);
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const FootprintCase& row, std::ostream* os) { *os << row.name; }

// The row's name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, FootprintTest, ::testing::ValuesIn(kFootprints),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameterized cases run in the suite "Rows/FootprintTest", so this plain TEST with the same
// suite name does not mix two fixtures in one suite.
TEST(FootprintTest, SouthernAndWesternCoordinatesSplitTowardZero) {
  parqueta::Footprint fp;
  ASSERT_TRUE(parqueta::footprint(-33.8688, -151.2093, 100, 31.5, fp));
  // At 100 m the half-extent is one second. With negative coordinates the start must still be the
  // northern and western corner, so the signs are the same as for positive ones.
  EXPECT_NEAR(fp.start_latitude, -33.8688 + 1.0 / 3600, 1e-12);
  EXPECT_NEAR(fp.start_longitude, -151.2093 - 1.0 / 3600, 1e-12);
}

struct Code {
  int x, y;
  uint32_t cx, cy;
};

struct GridCase {
  const char* name;
  GridLayout layout;
  GridStatus status;
  std::vector<Code> cells;
};

GridLayout grid(int w, int h, int ow = 0, int oh = 0, uint32_t x0 = 0, uint32_t y0 = 0) {
  GridLayout g;
  g.width = w;
  g.height = h;
  g.offset_width = ow;
  g.offset_height = oh;
  g.start_x = x0;
  g.start_y = y0;
  return g;
}

// The highest code a cell may carry: one more, 4294967295, already counts as over.
const uint32_t kLast = 4294967294u;

// A cell is kept only if its far edge lies strictly inside the image. At width 768 the third
// column would end at 512 + 256 = 768 and is dropped; at width 1000 it is kept, and a fourth would
// end at 1024.
const GridCase kGrids[] = {
    {"worked_1000x700",
     grid(1000, 700, 0, 0, 100, 200),
     GridStatus::kOk,
     {{0, 0, 100, 200},
      {256, 0, 101, 200},
      {512, 0, 102, 200},
      {0, 256, 100, 201},
      {256, 256, 101, 201},
      {512, 256, 102, 201}}},
    {"right_edge_on_the_border_is_not_cut",
     grid(768, 700, 0, 0, 100, 200),
     GridStatus::kOk,
     {{0, 0, 100, 200}, {256, 0, 101, 200}, {0, 256, 100, 201}, {256, 256, 101, 201}}},
    {"width_512_one_column", grid(512, 300), GridStatus::kOk, {{0, 0, 0, 0}}},
    {"width_513_two_columns", grid(513, 300), GridStatus::kOk, {{0, 0, 0, 0}, {256, 0, 1, 0}}},
    {"offset_pushes_the_second_row_out",
     grid(600, 600, 40, 300),
     GridStatus::kOk,
     {{40, 300, 0, 0}, {296, 300, 1, 0}}},
    {"offset_40_30",
     grid(600, 600, 40, 30),
     GridStatus::kOk,
     {{40, 30, 0, 0}, {296, 30, 1, 0}, {40, 286, 0, 1}, {296, 286, 1, 1}}},
    {"x_saturates_before_the_second_cell",
     grid(1000, 300, 0, 0, kLast, 5),
     GridStatus::kXCoordOver,
     {{0, 0, kLast, 5}}},
    // The second cell would not fit, and the code test still comes first.
    {"x_over_even_when_the_cell_does_not_fit",
     grid(513, 300, 0, 0, kLast, 5),
     GridStatus::kXCoordOver,
     {{0, 0, kLast, 5}}},
    // W = 512 still considers two columns: the code test of the second comes first.
    {"x_over_at_width_512",
     grid(512, 300, 0, 0, kLast, 5),
     GridStatus::kXCoordOver,
     {{0, 0, kLast, 5}}},
    {"x_over_not_reached_when_the_row_ends_first",
     grid(600, 300, 400, 0, kLast, 5),
     GridStatus::kOk,
     {}},
    {"y_saturates_before_the_second_row",
     grid(300, 1000, 0, 0, 3, kLast),
     GridStatus::kYCoordOver,
     {{0, 0, 3, kLast}}},
    {"x_start_already_over", grid(1000, 300, 0, 0, 4294967295u, 0), GridStatus::kXCoordOver, {}},
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, CutsTheCellsInOrder) {
  const GridCase& c = GetParam();
  std::vector<TileCell> cells;
  EXPECT_EQ(parqueta::layGrid(c.layout, cells), c.status);
  // The cells laid before an over status stay in the list, so the rows that stop early are
  // compared in full as well. The size must match before both lists are indexed together.
  ASSERT_EQ(cells.size(), c.cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i].x, c.cells[i].x) << i;
    EXPECT_EQ(cells[i].y, c.cells[i].y) << i;
    EXPECT_EQ(cells[i].code_x, c.cells[i].cx) << i;
    EXPECT_EQ(cells[i].code_y, c.cells[i].cy) << i;
  }
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const GridCase& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Rows, GridTest, ::testing::ValuesIn(kGrids),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridTest, PreviewDrawsCellsWhoseCodesAreOver) {
  // Both start codes are already over, which stops "x_start_already_over" without a cell. With the
  // check off, the size alone decides, giving the three columns and two rows of "worked_1000x700".
  GridLayout g = grid(1000, 700, 0, 0, 4294967295u, 4294967295u);
  g.check_codes = false;
  std::vector<TileCell> cells;
  EXPECT_EQ(parqueta::layGrid(g, cells), GridStatus::kOk);
  EXPECT_EQ(cells.size(), 6u);
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
