// The eight values of a tile-generation request (Param1 .. Param8 of
// usSetTileGenerateReqMakeTile), as the manager sends them, the tile component takes them
// and the console sets them. The defaults are the empty request.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>

namespace fv {

struct TileRequestValues {
  uint32_t p1 = 0, p2 = 0, p3 = 0;
  double p4 = 0.0, p5 = 0.0, p6 = 0.0, p7 = 0.0;
  uint32_t p8 = 18;
  // Reals compared exactly, so a NaN never equals: a request holding one is always new.
  bool operator==(const TileRequestValues& o) const {
    return p1 == o.p1 && p2 == o.p2 && p3 == o.p3 && p4 == o.p4 && p5 == o.p5 && p6 == o.p6 &&
           p7 == o.p7 && p8 == o.p8;
  }
  bool operator!=(const TileRequestValues& o) const { return !(*this == o); }
};

}  // namespace fv
