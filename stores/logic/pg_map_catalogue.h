// The map-data store's catalogue on PostgreSQL: the same maps, tile sets, tiles and
// synthesis plan list as the SQLite catalogue (map_catalogue.h), with the same numbers
// and the same answers in the same order, for a store whose database is on a server.
//
// Map numbers come from a counter row written in the registration's transaction, so a
// registration that is rolled back gives its number back, as on SQLite.
//
// Thread-safety: one thread (the store's execution thread or the tool's main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stores/logic/map_catalogue.h"
#include "stores/logic/pg_db.h"
#include "stores/logic/tile_set_file.h"

namespace fv {
namespace stores {

class PgMapCatalogue {
 public:
  // REQUIRES: db is open and outlives the catalogue.
  explicit PgMapCatalogue(PgConnection& db) : m_db(db) {}

  Status initialise();

  Status registerTileSet(const TileSetBatch& batch, uint32_t& map_no);
  Status info(uint32_t map_no, uint32_t zoom_level, std::optional<MapInfo>& out);
  Status tile(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
              std::optional<TileRecord>& out);
  Status makeSynthesisPlanList(size_t& count);
  Status synthesisPlanList(std::vector<SynthesisPlanEntry>& out);
  Status deleteSynthesisPlan(uint32_t no, bool& found, size_t& left);
  Status maps(std::vector<MapSummary>& out);

 private:
  PgConnection& m_db;
};

}  // namespace stores
}  // namespace fv
