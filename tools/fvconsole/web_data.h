// The JSON the operator's page reads of the two stores: the grid of a map's tile set with
// the footprint each tile's record carries, and every registered photograph with its
// position, footprint and the tile request that would cut it. The records are passed on
// as the stores keep them; the page places each tile on its cell of the footprint.
//
// Each reply only reads the catalogue it is given: the web console's one catalogue of
// each store, opened once.
//
// Thread-safety: the caller holds the catalogue's lock for the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stores/logic/map_catalogue.h"
#include "stores/logic/photo_catalogue.h"

namespace fv {
namespace tools {

// A route's answer: an HTTP status and, for 200, a JSON text.
struct DataReply {
  int status = 200;
  std::string body;
};

// One zoom level of a map: {"map_no", "zoom", "base_x", "base_y", "columns", "rows",
// "tiles": [{"x", "y", "start": [lat, lon], "end": [lat, lon]}]}, the tiles in row order.
// nullopt when the map has no tile at that level.
std::optional<std::string> tileGridJson(stores::MapCatalogue& maps, uint32_t map_no,
                                        uint32_t zoom_level);

// The same level as a list in column order: [{"x", "y", "start", "end"}], the tiles
// whose codes lie within the grid's size counted from 0. nullopt when the map has no
// tile at that level.
std::optional<std::string> tileSetJson(stores::MapCatalogue& maps, uint32_t map_no,
                                       uint32_t zoom_level);

// Every photograph of the image store, in photograph-number order, at most `limit`:
// {"photos": [{"no", "robot_kind", "plan_no", "plan", "robot", "camera", "shot_no",
// "time", "folder", "file", "position": [lat, lon], "altitude", "zoom", "footprint":
// [north, west, south, east]}], "more": bool}. "zoom" is the level whose altitude band
// (the tile job's defaults) holds the photograph, null when none does; the footprint is
// the tile job's for the default view angle.
std::string photoLayerJson(stores::PhotoCatalogue& photos, size_t limit, std::string& why);

// The routes: the store's catalogue (null while the store has made none), the path's
// segments as the request wrote them. 404 when the store has no such data, 503 when the
// catalogue cannot be read (the reason in the log).
DataReply tileGridReply(stores::MapCatalogue* maps, const std::string& map_no,
                        const std::string& zoom_level);
DataReply photoLayerReply(stores::PhotoCatalogue* photos);

}  // namespace tools
}  // namespace fv
