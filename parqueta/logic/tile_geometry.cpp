/*
 * Does the arithmetic of a tile job: the altitude band to query for a zoom level, the ground area
 * seen from a camera position, and the grid of cells with their X and Y codes. The functions keep
 * no state and depend on their arguments alone. Fractions are cut off at several steps, so the
 * order of the operations is part of the result.
 */
#include "parqueta/logic/tile_geometry.h"

#include <cmath>

namespace fv {
namespace parqueta {

namespace {

// A negative altitude wraps: -1 becomes 4294967295. The result always fits 32 unsigned bits, so
// the cycle can cast it back for its log line.
double asUnsignedReal(int32_t v) { return static_cast<double>(static_cast<uint32_t>(v)); }

// Truncation toward zero into an unsigned 32-bit value; what does not fit (negative,
// NaN, too large) is 0, which the callers treat as "no distance" / "no angle".
uint32_t truncateUnsigned(double v) {
  // Written as a negated test so that NaN, which fails every comparison, is caught too; casting a
  // value out of range would be undefined.
  if (!(v >= 0) || v >= 4294967296.0) return 0;
  return static_cast<uint32_t>(v);
}

struct Dms {
  double base = 0;     // whole degrees plus whole minutes, in degrees
  double seconds = 0;  // what is left, in seconds
};

// For 35.5125 the base is 35.5 and about 45 seconds are left. Truncation goes toward zero, so a
// negative angle gives parts that are all negative or zero and still add up.
Dms split(double v) {
  const double degrees = std::trunc(v);
  const double minutes = std::trunc((v - degrees) * 60);
  Dms d;
  d.seconds = ((v - degrees) * 60 - minutes) * 60;
  d.base = minutes / 60 + degrees;
  return d;
}

// Compares with the room left instead of adding first, so the sum cannot wrap to a small code.
uint32_t saturatingAdd(uint32_t start, uint32_t step) {
  return step >= kTileCodeOver - start ? kTileCodeOver : start + step;
}

}  // namespace

AltitudeBand altitudeBand(const TileGenerationParams& p, uint32_t zoomLevel) {
  switch (zoomLevel) {
    case 19:
      return {asUnsignedReal(p.z_lvl19_alt_min), asUnsignedReal(p.z_lvl19_alt_max)};
    case 20:
      return {asUnsignedReal(p.z_lvl20_alt_min), asUnsignedReal(p.z_lvl20_alt_max)};
    case 21:
      return {asUnsignedReal(p.z_lvl21_alt_min), asUnsignedReal(p.z_lvl21_alt_max)};
    default:
      return {asUnsignedReal(p.z_lvl18_alt_min), asUnsignedReal(p.z_lvl18_alt_max)};
  }
}

// With a view angle of 31.5 and an altitude of 80, the elevation is 74 (from 74.25), the distance
// 22, q 16, and both offsets round to 1 second. An elevation of 0 is refused before its tangent is
// used as a divisor.
fv::Status footprint(double latitude, double longitude, double altitude, double view_angle,
                     Footprint& out) {
  const uint32_t elevation = truncateUnsigned(180 - 0.5 * view_angle - 90);
  if (elevation == 0) return fv::Status::Error("[error]\xce\xb8is invalid!!");
  const uint32_t distance = truncateUnsigned(altitude / std::tan(elevation * 0.017453292519943295));
  const double secondsLat = std::round(distance / 30.827);
  // Unsigned 32-bit arithmetic, truncating: three quarters of the north-south extent.
  const uint32_t q = static_cast<uint32_t>(distance * 6000u) / 8000u;
  const double secondsLon = std::round(q / 24.725);

  const Dms lat = split(latitude);
  const Dms lon = split(longitude);
  // The start corner lies north and west of the camera, the end corner south and east.
  out.start_latitude = (lat.seconds + secondsLat) / 60 / 60 + lat.base;
  out.end_latitude = (lat.seconds - secondsLat) / 60 / 60 + lat.base;
  out.start_longitude = (lon.seconds - secondsLon) / 60 / 60 + lon.base;
  out.end_longitude = (lon.seconds + secondsLon) / 60 / 60 + lon.base;
  return fv::Status::Ok();
}

// Appends to cells row by row without emptying it; when a code runs over, the cells laid before it
// stay in the vector.
GridStatus layGrid(const GridLayout& g, std::vector<TileCell>& cells) {
  const int columns = g.width / kTileSize;
  const int rows = g.height / kTileSize;
  for (int r = 0; r < rows; ++r) {
    const uint32_t code_y = saturatingAdd(g.start_y, static_cast<uint32_t>(r));
    if (g.check_codes && code_y == kTileCodeOver) return GridStatus::kYCoordOver;
    for (int c = 0; c < columns; ++c) {
      const uint32_t code_x = saturatingAdd(g.start_x, static_cast<uint32_t>(c));
      if (g.check_codes && code_x == kTileCodeOver) return GridStatus::kXCoordOver;
      TileCell cell;
      cell.x = g.offset_width + kTileSize * c;
      cell.y = g.offset_height + kTileSize * r;
      cell.code_x = code_x;
      cell.code_y = code_y;
      // x only grows along a row, so the first cell that does not fit ends that row.
      if (!(cell.x + kTileSize < g.width && cell.y + kTileSize < g.height)) break;
      cells.push_back(cell);
    }
  }
  return GridStatus::kOk;
}

}  // namespace parqueta
}  // namespace fv
