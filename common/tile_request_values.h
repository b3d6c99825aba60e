// The eight values of a tile-generation request (Param1 .. Param8 of
// usSetTileGenerateReqMakeTile, in this order on the wire), as the manager sends them, the
// tile component takes them and the console sets them. The defaults are the empty request.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>

namespace fv {

struct TileRequestValues {
  uint32_t operation = 0;   // 1 makes a tile set, 2 shows the cut-grid preview, 3 closes it
  uint32_t robot_kind = 0;  // the robot whose photographs are asked for, 1 to 3
  uint32_t plan_no = 0;     // the shooting plan they were taken under, not 0
  // The area's edges in degrees, as the image store's coordinate query takes them: the
  // north-west corner, then the south-east one (the store takes either order of each pair).
  double north = 0.0, west = 0.0, south = 0.0, east = 0.0;
  // 18 to 21: picks the altitude band, names the zoom folder and every tile's "zoomlevel".
  uint32_t zoom_level = 18;
  // Reals compared exactly, so a NaN never equals: a request holding one is always new.
  bool operator==(const TileRequestValues& o) const {
    return operation == o.operation && robot_kind == o.robot_kind && plan_no == o.plan_no &&
           north == o.north && west == o.west && south == o.south && east == o.east &&
           zoom_level == o.zoom_level;
  }
  bool operator!=(const TileRequestValues& o) const { return !(*this == o); }
};

}  // namespace fv
