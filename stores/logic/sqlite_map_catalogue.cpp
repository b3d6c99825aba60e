#include "stores/logic/sqlite_map_catalogue.h"

namespace fv {
namespace stores {
namespace {

constexpr int kSchemaVersion = 1;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS maps (
  map_no INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS tile_sets (
  set_folder TEXT PRIMARY KEY,
  map_no INTEGER NOT NULL REFERENCES maps (map_no) ON DELETE CASCADE,
  zoom_level INTEGER NOT NULL,
  tile_count INTEGER NOT NULL,
  registered_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE IF NOT EXISTS tiles (
  map_no INTEGER NOT NULL REFERENCES maps (map_no) ON DELETE CASCADE,
  zoom_level INTEGER NOT NULL,
  tile_x INTEGER NOT NULL,
  tile_y INTEGER NOT NULL,
  set_folder TEXT NOT NULL REFERENCES tile_sets (set_folder) ON DELETE CASCADE,
  tilename TEXT NOT NULL,
  folderpath TEXT NOT NULL,
  createdate TEXT NOT NULL,
  plan_name TEXT NOT NULL,
  start_latitude REAL NOT NULL,
  start_longitude REAL NOT NULL,
  end_latitude REAL NOT NULL,
  end_longitude REAL NOT NULL,
  PRIMARY KEY (map_no, zoom_level, tile_x, tile_y));
CREATE INDEX IF NOT EXISTS tiles_by_set ON tiles (set_folder);
CREATE TABLE IF NOT EXISTS synthesis_plans (
  no INTEGER PRIMARY KEY,
  map_no INTEGER NOT NULL,
  name TEXT NOT NULL);
)sql";

}  // namespace

Status SqliteMapCatalogue::initialise() { return initialiseSchema(m_db, kSchemaVersion, kSchema); }

Status SqliteMapCatalogue::registerTileSet(const TileSetBatch& batch, uint32_t& map_no) {
  map_no = 0;
  Transaction tx(m_db);
  if (!tx.began()) return tx.began();
  // Look up first: an ignored insert would still use up an AUTOINCREMENT number.
  Statement addMap(m_db, "INSERT INTO maps (name) VALUES (?1)");
  Statement findMap(m_db, "SELECT map_no FROM maps WHERE name = ?1");
  Statement dropSet(m_db, "DELETE FROM tile_sets WHERE set_folder = ?1");
  Statement addSet(m_db,
                   "INSERT INTO tile_sets (set_folder, map_no, zoom_level, tile_count)"
                   " VALUES (?1, ?2, ?3, ?4)");
  Statement addTile(m_db,
                    "INSERT OR REPLACE INTO tiles (map_no, zoom_level, tile_x, tile_y,"
                    " set_folder, tilename, folderpath, createdate, plan_name, start_latitude,"
                    " start_longitude, end_latitude, end_longitude)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  // Sets whose every tile was covered again by a newer set hold nothing any more.
  Statement dropEmptySets(m_db,
                          "DELETE FROM tile_sets WHERE map_no = ?1 AND set_folder NOT IN"
                          " (SELECT set_folder FROM tiles WHERE map_no = ?1)");
  for (const Statement* st : {&addMap, &findMap, &dropSet, &addSet, &addTile, &dropEmptySets}) {
    if (!st->valid()) return Status::Error(st->prepareError());
  }
  Status s;
  findMap.bind(1, batch.plan_name);
  const Statement::Step found = findMap.step();
  if (found == Statement::Step::kError) return stepError(m_db, "map number");
  int64_t map = found == Statement::Step::kRow ? findMap.columnInt(0) : 0;
  findMap.reset();
  if (map == 0) {
    s = addMap.bind(1, batch.plan_name).run();
    if (!s) return s;
    map = m_db.lastInsertRowId();
  }

  s = dropSet.bind(1, batch.set_folder).run();
  if (!s) return s;
  s = addSet.bind(1, batch.set_folder)
          .bind(2, map)
          .bind(3, static_cast<int64_t>(batch.zoom_level))
          .bind(4, static_cast<int64_t>(batch.tiles.size()))
          .run();
  if (!s) return s;
  for (const TileRecord& t : batch.tiles) {
    s = addTile.bind(1, map)
            .bind(2, static_cast<int64_t>(t.zoomlevel))
            .bind(3, static_cast<int64_t>(t.tilecode_x))
            .bind(4, static_cast<int64_t>(t.tilecode_y))
            .bind(5, batch.set_folder)
            .bind(6, t.tilename)
            .bind(7, t.folderpath)
            .bind(8, t.createdate)
            .bind(9, t.syntesispalnname)
            .bind(10, t.startlatitude)
            .bind(11, t.startlongitude)
            .bind(12, t.endlatitude)
            .bind(13, t.endlongitude)
            .run();
    if (!s) return s;
  }
  s = dropEmptySets.bind(1, map).run();
  if (!s) return s;
  s = tx.commit();
  if (s) map_no = static_cast<uint32_t>(map);
  return s;
}

Status SqliteMapCatalogue::info(uint32_t map_no, uint32_t zoom_level, std::optional<MapInfo>& out) {
  out.reset();
  Statement grid(m_db,
                 "SELECT MIN(tile_x), MIN(tile_y), MAX(tile_x), MAX(tile_y), COUNT(*) FROM tiles"
                 " WHERE map_no = ?1 AND zoom_level = ?2");
  Statement zooms(m_db, "SELECT DISTINCT zoom_level FROM tiles WHERE map_no = ?1");
  if (!grid.valid()) return Status::Error(grid.prepareError());
  if (!zooms.valid()) return Status::Error(zooms.prepareError());
  grid.bind(1, static_cast<int64_t>(map_no)).bind(2, static_cast<int64_t>(zoom_level));
  if (grid.step() != Statement::Step::kRow) return stepError(m_db, "map grid");
  if (grid.columnInt(4) == 0) return Status::Ok();
  MapInfo info;
  info.tilebasecoord_x = grid.columnInt(0);
  info.tilebasecoord_y = grid.columnInt(1);
  info.tilenum_x = static_cast<uint32_t>(grid.columnInt(2) - grid.columnInt(0) + 1);
  info.tilenum_y = static_cast<uint32_t>(grid.columnInt(3) - grid.columnInt(1) + 1);
  zooms.bind(1, static_cast<int64_t>(map_no));
  for (;;) {
    const Statement::Step st = zooms.step();
    if (st == Statement::Step::kDone) break;
    if (st == Statement::Step::kError) return stepError(m_db, "map zoom levels");
    const int64_t z = zooms.columnInt(0);
    if (z >= 18 && z <= 21) info.keep_zoom |= 1u << (z - 18);
  }
  out = info;
  return Status::Ok();
}

Status SqliteMapCatalogue::tile(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
                                std::optional<TileRecord>& out) {
  out.reset();
  Statement s(m_db,
              "SELECT tilename, folderpath, createdate, plan_name, start_latitude,"
              " start_longitude, end_latitude, end_longitude FROM tiles"
              " WHERE map_no = ?1 AND zoom_level = ?2 AND tile_x = ?3 AND tile_y = ?4");
  if (!s.valid()) return Status::Error(s.prepareError());
  s.bind(1, static_cast<int64_t>(map_no))
      .bind(2, static_cast<int64_t>(zoom_level))
      .bind(3, static_cast<int64_t>(x))
      .bind(4, static_cast<int64_t>(y));
  const Statement::Step st = s.step();
  if (st == Statement::Step::kError) return stepError(m_db, "tile");
  if (st == Statement::Step::kDone) return Status::Ok();
  TileRecord t;
  t.tilename = s.columnText(0);
  t.folderpath = s.columnText(1);
  t.createdate = s.columnText(2);
  t.syntesispalnname = s.columnText(3);
  t.zoomlevel = zoom_level;
  t.tilecode_x = x;
  t.tilecode_y = y;
  t.startlatitude = s.columnDouble(4);
  t.startlongitude = s.columnDouble(5);
  t.endlatitude = s.columnDouble(6);
  t.endlongitude = s.columnDouble(7);
  out = t;
  return Status::Ok();
}

Status SqliteMapCatalogue::levelTiles(uint32_t map_no, uint32_t zoom_level,
                                      std::vector<TileRecord>& out) {
  out.clear();
  Statement s(m_db,
              "SELECT tile_x, tile_y, tilename, folderpath, createdate, plan_name, start_latitude,"
              " start_longitude, end_latitude, end_longitude FROM tiles"
              " WHERE map_no = ?1 AND zoom_level = ?2 ORDER BY tile_y, tile_x");
  if (!s.valid()) return Status::Error(s.prepareError());
  s.bind(1, static_cast<int64_t>(map_no)).bind(2, static_cast<int64_t>(zoom_level));
  for (;;) {
    const Statement::Step st = s.step();
    if (st == Statement::Step::kDone) return Status::Ok();
    if (st == Statement::Step::kError) {
      out.clear();
      return stepError(m_db, "level tiles");
    }
    TileRecord t;
    t.zoomlevel = zoom_level;
    t.tilecode_x = static_cast<uint32_t>(s.columnInt(0));
    t.tilecode_y = static_cast<uint32_t>(s.columnInt(1));
    t.tilename = s.columnText(2);
    t.folderpath = s.columnText(3);
    t.createdate = s.columnText(4);
    t.syntesispalnname = s.columnText(5);
    t.startlatitude = s.columnDouble(6);
    t.startlongitude = s.columnDouble(7);
    t.endlatitude = s.columnDouble(8);
    t.endlongitude = s.columnDouble(9);
    out.push_back(std::move(t));
  }
}

Status SqliteMapCatalogue::makeSynthesisPlanList(size_t& count) {
  count = 0;
  Transaction tx(m_db);
  if (!tx.began()) return tx.began();
  Status s = m_db.execute("DELETE FROM synthesis_plans");
  if (!s) return s;
  s = m_db.execute(
      "INSERT INTO synthesis_plans (no, map_no, name)"
      " SELECT ROW_NUMBER() OVER (ORDER BY map_no), map_no, name FROM maps");
  if (!s) return s;
  count = static_cast<size_t>(m_db.changes());
  return tx.commit();
}

Status SqliteMapCatalogue::synthesisPlanList(std::vector<SynthesisPlanEntry>& out) {
  out.clear();
  Statement s(m_db, "SELECT no, map_no, name FROM synthesis_plans ORDER BY no");
  if (!s.valid()) return Status::Error(s.prepareError());
  for (;;) {
    const Statement::Step st = s.step();
    if (st == Statement::Step::kDone) return Status::Ok();
    if (st == Statement::Step::kError) return stepError(m_db, "synthesis plan list");
    out.push_back(SynthesisPlanEntry{static_cast<uint32_t>(s.columnInt(0)),
                                     static_cast<uint32_t>(s.columnInt(1)), s.columnText(2)});
  }
}

Status SqliteMapCatalogue::deleteSynthesisPlan(uint32_t no, bool& found, size_t& left) {
  found = false;
  left = 0;
  Transaction tx(m_db);
  if (!tx.began()) return tx.began();
  Statement find(m_db, "SELECT map_no FROM synthesis_plans WHERE no = ?1");
  Statement dropMap(m_db, "DELETE FROM maps WHERE map_no = ?1");
  Statement dropEntry(m_db, "DELETE FROM synthesis_plans WHERE no = ?1");
  Statement count(m_db, "SELECT COUNT(*) FROM synthesis_plans");
  for (const Statement* st : {&find, &dropMap, &dropEntry, &count}) {
    if (!st->valid()) return Status::Error(st->prepareError());
  }
  find.bind(1, static_cast<int64_t>(no));
  const Statement::Step st = find.step();
  if (st == Statement::Step::kError) return stepError(m_db, "synthesis plan");
  if (st == Statement::Step::kDone) return Status::Ok();
  const int64_t map = find.columnInt(0);
  find.reset();
  // Tiles and tile sets go with their map (ON DELETE CASCADE).
  Status s = dropMap.bind(1, map).run();
  if (!s) return s;
  s = dropEntry.bind(1, static_cast<int64_t>(no)).run();
  if (!s) return s;
  if (count.step() != Statement::Step::kRow) return stepError(m_db, "synthesis plan count");
  left = static_cast<size_t>(count.columnInt(0));
  count.reset();
  s = tx.commit();
  if (s) found = true;
  return s;
}

Status SqliteMapCatalogue::maps(std::vector<MapSummary>& out) {
  out.clear();
  Statement s(m_db,
              "SELECT m.map_no, m.name, COUNT(t.tile_x),"
              " IFNULL(SUM(DISTINCT CASE WHEN t.zoom_level BETWEEN 18 AND 21"
              " THEN 1 << (t.zoom_level - 18) END), 0)"
              " FROM maps m LEFT JOIN tiles t ON t.map_no = m.map_no"
              " GROUP BY m.map_no ORDER BY m.map_no");
  if (!s.valid()) return Status::Error(s.prepareError());
  for (;;) {
    const Statement::Step st = s.step();
    if (st == Statement::Step::kDone) return Status::Ok();
    if (st == Statement::Step::kError) return stepError(m_db, "maps");
    MapSummary m;
    m.map_no = static_cast<uint32_t>(s.columnInt(0));
    m.name = s.columnText(1);
    m.tiles = static_cast<size_t>(s.columnInt(2));
    m.keep_zoom = static_cast<uint32_t>(s.columnInt(3));
    out.push_back(m);
  }
}

}  // namespace stores
}  // namespace fv
