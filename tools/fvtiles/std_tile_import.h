// The import of standard-map tiles for a registered map: PNG tiles of 256 x 256 pixels
// taken from an MBTiles file or from a z/x/y.png folder and placed where the map-image
// component looks for them when the standard map is chosen.
//
// A tile (z, x, y) of the source is placed only when the map keeps a tile at that zoom
// level and tile codes: beside it, with the record's folder path rewritten the way the
// map-image component rewrites it ("AerialPhotograph" -> "std"), under the same tile
// name:
//   c:/DBRelateData/MapData/Tile/<set>/std/<zoom>/<x>/<y>.png
// Source tile codes are XYZ codes (y counted from the north); MBTiles rows count from the
// south and are turned over (y = 2^z - 1 - row). The PNG bytes are copied as they are,
// each file written under a temporary name and renamed, so a reader never sees half of a
// tile. A tile already placed is replaced.
//
// Thread-safety: one thread; the "c:/" root must be set before the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stores/logic/map_catalogue.h"

namespace fv {
namespace tools {

// What an import did. A refused import (status not ok) placed nothing, unless its
// source failed to read part-way through (a damaged MBTiles file).
struct StdTileReport {
  stores::Status status;
  std::string source_kind;            // "mbtiles" or "folder"
  std::vector<uint32_t> zoom_levels;  // the levels read from the source
  size_t placed = 0;
  // Source tiles at those levels that the map keeps no tile for.
  size_t outside = 0;
  // Tiles not placed although the map keeps them, or that cannot be tiles at all:
  // "<z>/<x>/<y>: <reason>" (or "<entry>: <reason>" for a folder entry), in source order.
  std::vector<std::string> skipped;
};

// Places the source's tiles for map `map_no`; `zoom_level` limits the import to one
// level the map keeps, else every level it keeps is read. `source` is a local path or a
// "c:/" path (mapped below the root); a directory is read as a z/x/y.png folder, a file
// as MBTiles.
// Refused, with nothing placed: a missing source, a file that is not SQLite or has no
// "tiles" table, an MBTiles file whose "format" is not "png", a map that is not
// registered, a zoom level it does not keep. Skipped, one line each: a tile that is not a
// PNG image of 256 x 256 pixels, tile codes out of range for the zoom level, a record
// whose folder would lead outside the tile root or holds no "AerialPhotograph" part.
StdTileReport importStdTiles(stores::MapCatalogue& catalogue, uint32_t map_no,
                             std::optional<uint32_t> zoom_level, const std::string& source);

// True for the bytes of a PNG image of 256 x 256 pixels that decodes; `reason` says why
// not otherwise.
bool isStdTileImage(const std::string& bytes, std::string& reason);

}  // namespace tools
}  // namespace fv
