// fvtiles: standard-map tiles from the command line.
//
//   fvtiles [-f FILE] [-o "key: value"]... import MAP SOURCE [--zoom Z]
//   fvtiles render PHOTO ZOOM OUT.mbtiles [--start X Y] [--resize F] [--offset W H]
//   fvtiles --help | --version
//
// -f and -o may stand anywhere on the line and apply in the order given; the options of
// a command follow its name.
//
// `import` places the PNG tiles of SOURCE (an MBTiles file or a z/x/y.png folder) beside
// the aerial tiles of map MAP in the map store's database (see std_tile_import.h), and
// prints one "skipped <tile>: <reason>" line per tile it could not take and a summary
// "map = 1,source = mbtiles,zoom = 20,placed = 49,outside = 0,skipped = 0". It reads the
// configuration the store programs read: "system.c_root" and the map store's "database"
// parameter ("MapDataStore0.conf.default.database", or the key without the instance
// number). A refused import prints "fvtiles: <reason>" on err.
//
// `render` is the generator of the shipped sample standard map: the photograph drawn
// as a map and cut into the cells the tile component would cut at zoom ZOOM with its
// settings (start codes, scale factor, offsets; the shipped defaults 0 0, 1, 0 0).
//
// Exit status, from the tools' one table: 0 when every tile the map keeps from the source
// was placed and at least one was; 1 when the import was refused, placed nothing or
// skipped a tile; 2 bad use.
//
// Thread-safety: runFvtiles sets the process's "c:/" root; call it from one thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tool_contract.h"

namespace fv {
namespace tools {

// Exit statuses: the rows of the tools' one table that fvtiles can end with.
constexpr int kTilesPlaced = kExitDone;    // every tile placed; the render written
constexpr int kTilesFailed = kExitFailed;  // refused, nothing placed, a tile skipped
constexpr int kTilesBadUse = kExitBadUse;  // the line refused; nothing read or written

// args: the command line without the program name. --help and --version print to `out`
// and end with kExitDone; a refused line is one line on `err`.
int runFvtiles(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tools
}  // namespace fv
