// The map-data store's catalogue kept in a SQLite file.
//
// Thread-safety: one thread, that of its database.
#pragma once

#include <memory>

#include "stores/logic/map_catalogue.h"
#include "stores/logic/sqlite_db.h"

namespace fv {
namespace stores {

class SqliteMapCatalogue : public MapCatalogue {
 public:
  // REQUIRES: db is open and outlives the catalogue.
  explicit SqliteMapCatalogue(Database& db) : m_db(db) {}
  // The catalogue keeps its database: what the factory hands out.
  explicit SqliteMapCatalogue(std::unique_ptr<Database> db)
      : m_owned(std::move(db)), m_db(*m_owned) {}

  // Creates the tables when the file is new; checks the schema version otherwise.
  Status initialise();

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
  std::unique_ptr<Database> m_owned;
  Database& m_db;
  // Prepared at the first use and kept: a view asks for many tiles, a client for the
  // grid often.
  Statement m_level;
  Statement m_levels;
  Statement m_tile;
};

}  // namespace stores
}  // namespace fv
