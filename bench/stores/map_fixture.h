// Maps of a given number of tiles for the map store's benchmarks, built through the
// catalogue interface from tile sets of 165 tiles (15 x 11, the set one photograph
// leaves at zoom 20), so that any backend builds them the same way.
#pragma once

#include <cstdint>
#include <string>

#include "store_bench.h"
#include "stores/logic/map_catalogue.h"

namespace fvbench {

constexpr uint32_t kSetColumns = 15;
constexpr uint32_t kSetRows = 11;
constexpr uint32_t kZoom = 20;

// Set `k` of the plan: its own block of the grid, blocks 40 to a row.
inline fv::stores::TileSetBatch syntheticSet(const std::string& plan, const std::string& folder,
                                             uint32_t k, uint32_t columns = kSetColumns,
                                             uint32_t rows = kSetRows) {
  fv::stores::TileSetBatch b;
  b.set_folder = folder;
  b.plan_name = plan;
  b.zoom_level = kZoom;
  const uint32_t x0 = 930000 + (k % 40) * kSetColumns;
  const uint32_t y0 = 410000 + (k / 40) * kSetRows;
  for (uint32_t y = y0; y < y0 + rows; ++y) {
    for (uint32_t x = x0; x < x0 + columns; ++x) {
      fv::stores::TileRecord t;
      t.tilename = std::to_string(y) + ".png";
      t.folderpath = folder + "/AerialPhotograph/20/" + std::to_string(x);
      t.createdate = "20270102";
      t.syntesispalnname = plan;
      t.zoomlevel = kZoom;
      t.tilecode_x = x;
      t.tilecode_y = y;
      t.startlatitude = 35.0 + y * 1e-5;
      t.startlongitude = 139.0 + x * 1e-5;
      t.endlatitude = t.startlatitude - 1e-5;
      t.endlongitude = t.startlongitude + 1e-5;
      b.tiles.push_back(std::move(t));
    }
  }
  return b;
}

// The map of plan "survey" holding `tiles` tiles (whole sets, the last one cut short),
// map number 1 of its catalogue. Built when the catalogue holds no map yet.
inline void fillMap(fv::stores::MapCatalogue& maps, size_t tiles) {
  std::vector<fv::stores::MapSummary> held;
  if (!maps.maps(held)) fail("maps", "cannot list");
  if (!held.empty()) return;
  const size_t per = kSetColumns * kSetRows;
  for (uint32_t k = 0; static_cast<size_t>(k) * per < tiles; ++k) {
    const size_t left = tiles - k * per;
    fv::stores::TileSetBatch b;
    if (left >= per) {
      b = syntheticSet("survey", "set-" + std::to_string(k), k);
    } else {
      b = syntheticSet("survey", "set-" + std::to_string(k), k, kSetColumns,
                       static_cast<uint32_t>((left + kSetColumns - 1) / kSetColumns));
      b.tiles.resize(left);
    }
    uint32_t map = 0;
    const fv::stores::Status s = maps.registerTileSet(b, map);
    if (!s) fail("building the map", s.message);
  }
}

}  // namespace fvbench
