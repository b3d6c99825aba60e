#include "parqueta/logic/tile_generation_table.h"

namespace parqueta {

namespace {

constexpr TileTransition x{kStay, kNoHandler};  // dropped
constexpr TileTransition stay(int16_t handler) { return {kStay, handler}; }
constexpr TileTransition to(int16_t mode, int16_t handler) { return {mode, handler}; }

// Requests are not read in modes 1 and 3, so their rows are empty there.
// clang-format off
constexpr TileTransition kTable[kEventCount][kModeCount] = {
    //                     idle       wait image data  preview open  wait registration
    /* 0 status 6     */ {x,         stay(1),         x,            x       },
    /* 1 status 7     */ {x,         to(0, 3),        x,            x       },
    /* 2 registered   */ {x,         x,               x,            to(0, 2)},
    /* 3 reg. failed  */ {x,         x,               x,            to(0, 3)},
    /* 4 make tiles   */ {to(1, 0),  x,               to(1, 0),     x       },
    /* 5 preview      */ {to(1, 0),  x,               stay(2),      x       },
    /* 6 close        */ {stay(5),   x,               to(0, 5),     x       },
    /* 7 preview idle */ {x,         x,               stay(4),      x       },
};
// clang-format on

}  // namespace

TileTransition lookUpTransition(uint16_t event, uint16_t mode) {
  if (event >= kEventCount || mode >= kModeCount) return x;
  return kTable[event][mode];
}

}  // namespace parqueta
