// The map-data store's catalogue: maps, their tile sets and tiles, and the synthesis
// plan list, as the store's service, the operator's tools and the web console ask for
// them. Nothing here knows where the rows live; sqlite_map_catalogue.h keeps them in a
// SQLite file and catalogue_factory.h picks the kind the settings name.
//
// A map gathers every tile set of one synthesis plan name ("syntesispalnname"), at
// any zoom level; its number is given when its first tile set is registered and is
// never reused. A later tile set of the same plan adds its zoom level or replaces
// the tiles it covers again. The synthesis plan list is a snapshot of the maps, made
// on request; its numbers are positions 1, 2, ... in map-number order and stay as they
// are (with gaps after a deletion) until the list is made again.
//
// Thread-safety: one thread at a time (the store's execution thread, the tool's main
// thread, or a caller that holds its own lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "stores/logic/tile_set_file.h"

namespace fv {
namespace stores {

using Status = fv::Status;

struct MapInfo {
  int64_t tilebasecoord_x = 0;
  int64_t tilebasecoord_y = 0;
  uint32_t tilenum_x = 0;
  uint32_t tilenum_y = 0;
  uint32_t keep_zoom = 0;  // 1 = 18, 2 = 19, 4 = 20, 8 = 21
};

struct SynthesisPlanEntry {
  uint32_t no = 0;
  uint32_t map_no = 0;
  std::string name;
};

struct MapSummary {
  uint32_t map_no = 0;
  std::string name;
  uint32_t keep_zoom = 0;
  size_t tiles = 0;
};

class MapCatalogue {
 public:
  virtual ~MapCatalogue() = default;

  // Stores the tile set in one transaction; `map_no` gets the map it joined.
  // REQUIRES: the batch came from readTileSetFile without error.
  virtual Status registerTileSet(const TileSetBatch& batch, uint32_t& map_no) = 0;

  // The grid of the map's tiles at the zoom level; nullopt when it has none there.
  virtual Status info(uint32_t map_no, uint32_t zoom_level, std::optional<MapInfo>& out) = 0;
  virtual Status tile(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
                      std::optional<TileRecord>& out) = 0;
  // Every tile of the map at the zoom level in one read, ordered by row (tile_y), then
  // column (tile_x); empty when it has none there.
  virtual Status levelTiles(uint32_t map_no, uint32_t zoom_level, std::vector<TileRecord>& out) = 0;

  virtual Status makeSynthesisPlanList(size_t& count) = 0;
  virtual Status synthesisPlanList(std::vector<SynthesisPlanEntry>& out) = 0;
  // Removes entry `no` of the list and the map it names (its rows; the tile files
  // stay on disk). `found` is false when the list holds no such entry.
  virtual Status deleteSynthesisPlan(uint32_t no, bool& found, size_t& left) = 0;

  virtual Status maps(std::vector<MapSummary>& out) = 0;
  // The older pointer form, still used by the multi-process tests (tests/system/);
  // remove once they take the reference form.
  Status maps(std::vector<MapSummary>* out) { return maps(*out); }
};

// The map-data info record text in the dictionary-literal form.
std::string mapInfoText(const MapInfo& info);
// The synthesis plan list as the get operation returns it: a JSON array of
// {"no", "map_no", "name"} objects, in UTF-8.
std::string synthesisPlanListJson(const std::vector<SynthesisPlanEntry>& entries);

}  // namespace stores
}  // namespace fv
