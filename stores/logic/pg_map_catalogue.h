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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stores/logic/map_catalogue.h"
#include "stores/logic/pg_db.h"
#include "stores/logic/tile_set_file.h"

namespace fv {
namespace stores {

class PgMapCatalogue : public MapCatalogue {
 public:
  // REQUIRES: db is open and outlives the catalogue.
  explicit PgMapCatalogue(PgConnection& db) : m_db(db) {}
  // The catalogue keeps its connection: what the factory hands out.
  explicit PgMapCatalogue(std::unique_ptr<PgConnection> db)
      : m_owned(std::move(db)), m_db(*m_owned) {}

  // Makes the tables when the database has none (`created`); checks the schema version
  // otherwise. With `existing_only`, a database without them is an error and nothing is
  // made.
  Status initialise(bool existing_only, bool& created);
  Status initialise() {
    bool created = false;
    return initialise(false, created);
  }

  Status registerTileSet(const TileSetBatch& batch, uint32_t& map_no) override;
  Status info(uint32_t map_no, uint32_t zoom_level, std::optional<MapInfo>& out) override;
  Status tile(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
              std::optional<TileRecord>& out) override;
  Status levelTiles(uint32_t map_no, uint32_t zoom_level, std::vector<TileRecord>& out) override;
  Status makeSynthesisPlanList(size_t& count) override;
  Status synthesisPlanList(std::vector<SynthesisPlanEntry>& out) override;
  Status deleteSynthesisPlan(uint32_t no, bool& found, size_t& left) override;
  using MapCatalogue::maps;
  Status maps(std::vector<MapSummary>& out) override;

 private:
  // The summary of a level that lost `removed` tiles: its count, and its bounds measured
  // again; it goes when the level holds no tile.
  Status measureLevel(int64_t map, int64_t zoom, int64_t removed);

  std::unique_ptr<PgConnection> m_owned;
  PgConnection& m_db;
};

}  // namespace stores
}  // namespace fv
