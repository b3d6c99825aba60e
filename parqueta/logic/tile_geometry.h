// The numbers of a tile set: the camera-altitude band of a zoom level, the ground
// footprint of a photograph, and the grid of 256-pixel cells with their tile codes.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "common/status.h"
#include "parqueta/logic/tile_generation_params.h"

namespace fv {
namespace parqueta {

constexpr int kTileSize = 256;
// Not a tile code: a code that has run past the end of its range.
constexpr uint32_t kTileCodeOver = 4294967295u;

struct AltitudeBand {
  double min = 0;
  double max = 0;
};

// The band sent with the coordinate query; any zoom level but 19..21 takes 18's.
AltitudeBand altitudeBand(const TileGenerationParams& params, uint32_t zoomLevel);

// North, west, south and east edges in degrees; written into every tile record.
struct Footprint {
  double start_latitude = 0;
  double start_longitude = 0;
  double end_latitude = 0;
  double end_longitude = 0;
};

// The footprint of the camera at (latitude, longitude, altitude) with the full view
// angle in degrees, into `out`. Fails with "[error]θis invalid!!" when the elevation
// angle truncates to 0 (view angles above 178), leaving `out` as it was. A negative
// altitude gives a ground distance of 0, the camera point.
fv::Status footprint(double latitude, double longitude, double altitude, double view_angle,
                     Footprint& out);

struct TileCell {
  int x = 0;  // pixel rectangle in the scaled image, 256 x 256
  int y = 0;
  uint32_t code_x = 0;
  uint32_t code_y = 0;
};

enum class GridStatus { kOk, kYCoordOver, kXCoordOver };

struct GridLayout {
  int width = 0;  // scaled image
  int height = 0;
  int offset_width = 0;
  int offset_height = 0;
  uint32_t start_x = 0;
  uint32_t start_y = 0;
  bool check_codes = true;  // the preview draws the cells without testing codes
};

// Appends the cells to cut in cutting order (rows first, columns within a row): a cell
// is cut when x + 256 < width and y + 256 < height; the first cell of a row that does
// not fit ends the row. A code reaching 4294967295 stops the walk with kYCoordOver
// (before its row) or kXCoordOver (before its cell, ahead of the fit test); the cells
// before it stay in `cells`.
GridStatus layGrid(const GridLayout& layout, std::vector<TileCell>& cells);

}  // namespace parqueta
}  // namespace fv
