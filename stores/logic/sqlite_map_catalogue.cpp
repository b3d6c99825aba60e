/*
 * Keeps maps, their tile sets and tiles, a summary per zoom level and a numbered plan list in
 * SQLite, with one map for each plan name. registerTileSet() passes a batch through a SetWriter
 * inside one transaction, which changes the tiles and the map_levels summary together. info() and
 * maps() answer from that summary, while tile() and levelTiles() read the tiles themselves. The
 * plan list is a copy of the maps table that changes only when it is made again or an entry is
 * deleted. initialise() has to succeed first, since the statements need its tables.
 */
#include "stores/logic/sqlite_map_catalogue.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace fv {
namespace stores {
namespace {

// Written to the file's user_version by initialiseSchema. As no oldest version is passed, files at
// 0 and 1 are accepted and a higher number is refused.
constexpr int kSchemaVersion = 1;

// The whole script runs on each initialise(), so a statement added here must be harmless when
// repeated. The key of tiles allows one tile per map, level and position, which is why a later set
// covers an earlier one instead of lying beside it. AUTOINCREMENT keeps the number of a deleted
// map from being given out again. synthesis_plans holds plain map numbers without a foreign key,
// so deleting a map does not remove its entry by itself.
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
-- A level's tiles in row order, and its first and last row without reading it all.
CREATE INDEX IF NOT EXISTS tiles_by_row ON tiles (map_no, zoom_level, tile_y, tile_x);
-- What info() and maps() answer, kept with each registration in its transaction: a
-- level's tile count and bounds, so no answer reads the tiles of a whole map.
CREATE TABLE IF NOT EXISTS map_levels (
  map_no INTEGER NOT NULL REFERENCES maps (map_no) ON DELETE CASCADE,
  zoom_level INTEGER NOT NULL,
  tiles INTEGER NOT NULL,
  min_x INTEGER NOT NULL,
  min_y INTEGER NOT NULL,
  max_x INTEGER NOT NULL,
  max_y INTEGER NOT NULL,
  PRIMARY KEY (map_no, zoom_level)) WITHOUT ROWID;
-- A file written before the summary existed gets it made here, once: from then on every
-- level with tiles has its row, so an empty summary beside tiles means an older file.
INSERT INTO map_levels
  SELECT map_no, zoom_level, COUNT(*), MIN(tile_x), MIN(tile_y), MAX(tile_x), MAX(tile_y)
  FROM tiles WHERE NOT EXISTS (SELECT 1 FROM map_levels) GROUP BY map_no, zoom_level;
CREATE TABLE IF NOT EXISTS synthesis_plans (
  no INTEGER PRIMARY KEY,
  map_no INTEGER NOT NULL,
  name TEXT NOT NULL);
)sql";

}  // namespace

Status SqliteMapCatalogue::initialise() { return initialiseSchema(m_db, kSchemaVersion, kSchema); }

namespace {

// The statements of one registration, each bound and run by one call, inside the
// caller's transaction. Every one of them reads or writes by an index, so the cost is
// that of the new set, whatever the map already holds.
class SetWriter {
 public:
  // Prepares all statements up front; a failure shows only in prepared(), which has to be asked
  // before the first use. m_addTile and m_coverTile number their parameters alike, so addTile()
  // can bind either one with the same chain. m_growLevel adds to a level's row or makes it: a row
  // with 10 tiles and min_x 5 that takes 3 tiles from x 4 on becomes 13 and 4. It can only widen
  // the bounds, so narrowing them is left to m_measureLevel.
  explicit SetWriter(Database& db)
      : m_db(db),
        m_addMap(db, "INSERT INTO maps (name) VALUES (?1)"),
        m_findMap(db, "SELECT map_no FROM maps WHERE name = ?1"),
        m_findSet(db, "SELECT map_no, zoom_level FROM tile_sets WHERE set_folder = ?1"),
        m_countSet(db, "SELECT COUNT(*) FROM tiles WHERE set_folder = ?1"),
        m_dropSet(db, "DELETE FROM tile_sets WHERE set_folder = ?1"),
        m_addSet(db,
                 "INSERT INTO tile_sets (set_folder, map_no, zoom_level, tile_count)"
                 " VALUES (?1, ?2, ?3, ?4)"),
        m_findTile(db,
                   "SELECT set_folder FROM tiles"
                   " WHERE map_no = ?1 AND zoom_level = ?2 AND tile_x = ?3 AND tile_y = ?4"),
        m_addTile(db,
                  "INSERT INTO tiles (map_no, zoom_level, tile_x, tile_y, set_folder, tilename,"
                  " folderpath, createdate, plan_name, start_latitude, start_longitude,"
                  " end_latitude, end_longitude)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"),
        // A tile covered again keeps its row and its place in the key and row indexes.
        m_coverTile(db,
                    "UPDATE tiles SET set_folder = ?5, tilename = ?6, folderpath = ?7,"
                    " createdate = ?8, plan_name = ?9, start_latitude = ?10,"
                    " start_longitude = ?11, end_latitude = ?12, end_longitude = ?13"
                    " WHERE map_no = ?1 AND zoom_level = ?2 AND tile_x = ?3 AND tile_y = ?4"),
        m_dropIfEmpty(db,
                      "DELETE FROM tile_sets WHERE set_folder = ?1"
                      " AND NOT EXISTS (SELECT 1 FROM tiles WHERE set_folder = ?1)"),
        m_growLevel(db,
                    "INSERT INTO map_levels (map_no, zoom_level, tiles, min_x, min_y, max_x,"
                    " max_y) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                    " ON CONFLICT (map_no, zoom_level) DO UPDATE SET tiles = tiles + ?3,"
                    " min_x = MIN(min_x, ?4), min_y = MIN(min_y, ?5), max_x = MAX(max_x, ?6),"
                    " max_y = MAX(max_y, ?7)"),
        // MIN and MAX of an index's leading columns after the equal ones are single
        // lookups: x by the key, y by the row index.
        m_measureLevel(db,
                       "UPDATE map_levels SET tiles = tiles - ?3,"
                       " min_x = (SELECT MIN(tile_x) FROM tiles WHERE map_no = ?1 AND"
                       " zoom_level = ?2),"
                       " max_x = (SELECT MAX(tile_x) FROM tiles WHERE map_no = ?1 AND"
                       " zoom_level = ?2),"
                       " min_y = (SELECT MIN(tile_y) FROM tiles WHERE map_no = ?1 AND"
                       " zoom_level = ?2),"
                       " max_y = (SELECT MAX(tile_y) FROM tiles WHERE map_no = ?1 AND"
                       " zoom_level = ?2)"
                       " WHERE map_no = ?1 AND zoom_level = ?2"),
        m_dropEmptyLevel(db,
                         "DELETE FROM map_levels WHERE map_no = ?1 AND zoom_level = ?2"
                         " AND tiles <= 0") {}

  Status prepared() const {
    // Reports the first statement that failed to prepare. A new statement member has to be added
    // to this list, or its failure would surface only when it is stepped.
    for (const Statement* st : {&m_addMap, &m_findMap, &m_findSet, &m_countSet, &m_dropSet,
                                &m_addSet, &m_findTile, &m_addTile, &m_coverTile, &m_dropIfEmpty,
                                &m_growLevel, &m_measureLevel, &m_dropEmptyLevel}) {
      if (!st->valid()) return Status::Error(st->prepareError());
    }
    return Status::Ok();
  }

  // Look up first: an ignored insert would still use up an AUTOINCREMENT number.
  Status mapNumber(const std::string& plan, int64_t& map) {
    m_findMap.bind(1, plan);
    const Statement::Step found = m_findMap.step();
    if (found == Statement::Step::kError) return stepError(m_db, "map number");
    // AUTOINCREMENT numbers start at 1, so 0 can stand for a name that has no map yet.
    map = found == Statement::Step::kRow ? m_findMap.columnInt(0) : 0;
    m_findMap.reset();
    if (map != 0) return Status::Ok();
    const Status s = m_addMap.bind(1, plan).run();
    // Read directly after the insert, because the next insert on this connection would replace the
    // value.
    if (s) map = m_db.lastInsertRowId();
    return s;
  }

  // A set registered again loses its earlier tiles first; the level they were on is
  // measured again at the end.
  Status dropEarlierCopy(const std::string& set_folder) {
    m_findSet.bind(1, set_folder);
    const Statement::Step found = m_findSet.step();
    if (found == Statement::Step::kError) return stepError(m_db, "tile set");
    if (found == Statement::Step::kDone) {
      m_findSet.reset();
      return Status::Ok();
    }
    // Map and level come from the stored row rather than from the batch, which may name another
    // plan or zoom level for the same folder. They are copied before the reset ends the row.
    m_shrunk = Level{m_findSet.columnInt(0), m_findSet.columnInt(1), 0};
    m_findSet.reset();
    // Counted before the delete, and from the tiles themselves rather than from tile_count. If a
    // set came with 4 tiles and a later set covered 1 of them, that tile now belongs to the later
    // set, so 3 are removed here.
    m_countSet.bind(1, set_folder);
    if (m_countSet.step() != Statement::Step::kRow) return stepError(m_db, "tile set count");
    m_shrunk->removed = m_countSet.columnInt(0);
    m_countSet.reset();
    // The cascade takes the tiles that still carry this folder. The row has to go before addSet(),
    // since set_folder is the primary key of tile_sets.
    return m_dropSet.bind(1, set_folder).run();
  }

  Status addSet(const TileSetBatch& batch, int64_t map) {
    // Has to run before the first addTile(), because each tile row refers to its set by
    // set_folder.
    return m_addSet.bind(1, batch.set_folder)
        .bind(2, map)
        .bind(3, static_cast<int64_t>(batch.zoom_level))
        .bind(4, static_cast<int64_t>(batch.tiles.size()))
        .run();
  }

  Status addTile(const TileSetBatch& batch, int64_t map, const TileRecord& t) {
    // Looks up the position first, because the outcome decides between insert and update and
    // whether the level's count grows. A tile is stored under its own zoomlevel while finish()
    // counts it under the batch's, so the two must agree.
    m_findTile.bind(1, map)
        .bind(2, static_cast<int64_t>(t.zoomlevel))
        .bind(3, static_cast<int64_t>(t.tilecode_x))
        .bind(4, static_cast<int64_t>(t.tilecode_y));
    const Statement::Step found = m_findTile.step();
    if (found == Statement::Step::kError) return stepError(m_db, "tile");
    if (found == Statement::Step::kRow) {
      // Covered again: the set it came from may now hold nothing.
      const std::string earlier = m_findTile.columnText(0);
      // A position repeated within the batch finds the batch's own folder. It is then updated in
      // place, neither counted again nor noted as taken from another set.
      if (earlier != batch.set_folder) m_covered.insert(earlier);
    } else {
      ++m_added;
    }
    // Both results are kept by now: earlier is a copy of the text, and found picks the statement
    // below.
    m_findTile.reset();
    Statement& write = found == Statement::Step::kRow ? m_coverTile : m_addTile;
    return write.bind(1, map)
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
  }

  // Sets whose every tile was covered again hold nothing any more; the summary takes
  // the new tiles and, after a set registered again, measures its level anew.
  Status finish(const TileSetBatch& batch, int64_t map) {
    Status s;
    // Runs after all tiles are written, when it is settled what each earlier set still holds. A
    // set of 4 tiles that lost 4 is deleted; one that lost 3 keeps its row.
    for (const std::string& set : m_covered) {
      s = m_dropIfEmpty.bind(1, set).run();
      if (!s) return s;
    }
    // Without this test an empty batch would write the starting extremes below into the summary as
    // bounds.
    if (!batch.tiles.empty()) {
      // Each extreme starts at the far end of the range, so the first tile replaces all four.
      int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
      for (const TileRecord& t : batch.tiles) {
        min_x = std::min<int64_t>(min_x, t.tilecode_x);
        min_y = std::min<int64_t>(min_y, t.tilecode_y);
        max_x = std::max<int64_t>(max_x, t.tilecode_x);
        max_y = std::max<int64_t>(max_y, t.tilecode_y);
      }
      // m_added goes in rather than the batch size, because a covered tile is already in the
      // level's count: 5 tiles of which 2 cover others add 3. The bounds may take in all 5, as the
      // covered positions lie within them already.
      s = m_growLevel.bind(1, map)
              .bind(2, static_cast<int64_t>(batch.zoom_level))
              .bind(3, m_added)
              .bind(4, min_x)
              .bind(5, min_y)
              .bind(6, max_x)
              .bind(7, max_y)
              .run();
      if (!s) return s;
    }
    // Comes after the growth and after the new tiles are in place, because the bounds are read
    // back from the tiles table. The count works out in two steps: a level of 10 tiles whose set
    // of 4 returns with 5 new positions goes to 15 above and to 11 here. If the dropped tiles held
    // the highest x, max_x comes down to the highest one left.
    if (m_shrunk) {
      s = m_measureLevel.bind(1, m_shrunk->map)
              .bind(2, m_shrunk->zoom)
              .bind(3, m_shrunk->removed)
              .run();
      if (s) s = m_dropEmptyLevel.bind(1, m_shrunk->map).bind(2, m_shrunk->zoom).run();
    }
    return s;
  }

 private:
  // The map and zoom level that a set registered again was on before, with the number of tiles it
  // still held there when it was dropped.
  struct Level {
    int64_t map;
    int64_t zoom;
    int64_t removed;
  };

  Database& m_db;
  Statement m_addMap;
  Statement m_findMap;
  Statement m_findSet;
  Statement m_countSet;
  Statement m_dropSet;
  Statement m_addSet;
  Statement m_findTile;
  Statement m_addTile;
  Statement m_coverTile;
  Statement m_dropIfEmpty;
  Statement m_growLevel;
  Statement m_measureLevel;
  Statement m_dropEmptyLevel;
  // Folders of other sets that lost at least one tile to this batch. A set, so a folder that lost
  // many tiles is checked once.
  std::set<std::string> m_covered;
  // Tiles put at positions that were free. Nothing sets this, m_covered or m_shrunk back, so a
  // SetWriter serves one registration only.
  int64_t m_added = 0;
  // Stays empty when the folder was not registered before; finish() then leaves out the new
  // measurement.
  std::optional<Level> m_shrunk;
};

}  // namespace

Status SqliteMapCatalogue::registerTileSet(const TileSetBatch& batch, uint32_t& map_no) {
  // The caller sees a map number only after the commit has succeeded; on a failure it stays 0 and
  // tx rolls back whatever was written. The steps depend on their order: the set needs the map's
  // number, the old copy must be gone before the set is added, the tiles need the set's row, and
  // the summary needs the tiles.
  map_no = 0;
  Transaction tx(m_db);
  if (!tx.began()) return tx.began();
  // Declared after tx and therefore destroyed before it, so the statements are finalized by the
  // time a rollback runs, even when one of them was left in the middle of a step.
  SetWriter writer(m_db);
  Status s = writer.prepared();
  int64_t map = 0;
  if (s) s = writer.mapNumber(batch.plan_name, map);
  if (s) s = writer.dropEarlierCopy(batch.set_folder);
  if (s) s = writer.addSet(batch, map);
  // Stops at the first tile that fails, and s carries that error past the remaining steps.
  for (size_t i = 0; s && i < batch.tiles.size(); ++i)
    s = writer.addTile(batch, map, batch.tiles[i]);
  if (s) s = writer.finish(batch, map);
  if (!s) return s;
  s = tx.commit();
  if (s) map_no = static_cast<uint32_t>(map);
  return s;
}

Status SqliteMapCatalogue::info(uint32_t map_no, uint32_t zoom_level, std::optional<MapInfo>& out) {
  // A level without tiles is no error: the result is Ok with out left empty. Callers have to test
  // both.
  out.reset();
  // Prepared on the first call and kept for later ones, so each path below has to reset what it
  // stepped.
  if (!m_level.valid()) {
    m_level = Statement(m_db,
                        "SELECT min_x, min_y, max_x, max_y FROM map_levels"
                        " WHERE map_no = ?1 AND zoom_level = ?2 AND tiles > 0");
    m_levels = Statement(m_db, "SELECT zoom_level FROM map_levels WHERE map_no = ?1 AND tiles > 0");
  }
  if (!m_level.valid()) return Status::Error(m_level.prepareError());
  if (!m_levels.valid()) return Status::Error(m_levels.prepareError());
  m_level.bind(1, static_cast<int64_t>(map_no)).bind(2, static_cast<int64_t>(zoom_level));
  const Statement::Step found = m_level.step();
  if (found == Statement::Step::kError) {
    m_level.reset();
    return stepError(m_db, "map grid");
  }
  if (found == Statement::Step::kDone) {
    m_level.reset();
    return Status::Ok();
  }
  MapInfo info;
  // The bounds are inclusive, hence the 1: min_x 100 and max_x 103 give 4 columns. The grid is the
  // rectangle around the tiles, so a position inside it may still have no tile.
  info.tilebasecoord_x = m_level.columnInt(0);
  info.tilebasecoord_y = m_level.columnInt(1);
  info.tilenum_x = static_cast<uint32_t>(m_level.columnInt(2) - m_level.columnInt(0) + 1);
  info.tilenum_y = static_cast<uint32_t>(m_level.columnInt(3) - m_level.columnInt(1) + 1);
  m_level.reset();
  m_levels.bind(1, static_cast<int64_t>(map_no));
  for (;;) {
    const Statement::Step st = m_levels.step();
    if (st == Statement::Step::kDone) break;
    if (st == Statement::Step::kError) {
      m_levels.reset();
      return stepError(m_db, "map zoom levels");
    }
    const int64_t z = m_levels.columnInt(0);
    // Bit 0 stands for level 18 and bit 3 for level 21. Levels 18 and 20 together give 1 + 4 = 5;
    // a level outside this range sets no bit, as the shift would not fit it.
    if (z >= 18 && z <= 21) info.keep_zoom |= 1u << (z - 18);
  }
  m_levels.reset();
  // Assigned only now, so a failure while the levels are read leaves out empty.
  out = info;
  return Status::Ok();
}

Status SqliteMapCatalogue::tile(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
                                std::optional<TileRecord>& out) {
  // As in info(), Ok with an empty out means that there is no such tile, and the statement is kept
  // between calls.
  out.reset();
  if (!m_tile.valid()) {
    m_tile = Statement(m_db,
                       "SELECT tilename, folderpath, createdate, plan_name, start_latitude,"
                       " start_longitude, end_latitude, end_longitude FROM tiles"
                       " WHERE map_no = ?1 AND zoom_level = ?2 AND tile_x = ?3 AND tile_y = ?4");
  }
  Statement& s = m_tile;
  if (!s.valid()) return Status::Error(s.prepareError());
  s.bind(1, static_cast<int64_t>(map_no))
      .bind(2, static_cast<int64_t>(zoom_level))
      .bind(3, static_cast<int64_t>(x))
      .bind(4, static_cast<int64_t>(y));
  const Statement::Step st = s.step();
  if (st != Statement::Step::kRow) {
    // The error text is taken before the reset touches the statement.
    const Status done = st == Statement::Step::kError ? stepError(m_db, "tile") : Status::Ok();
    s.reset();
    return done;
  }
  TileRecord t;
  t.tilename = s.columnText(0);
  t.folderpath = s.columnText(1);
  t.createdate = s.columnText(2);
  t.syntesispalnname = s.columnText(3);
  // The key columns are not selected, since the row was found by exactly these values.
  t.zoomlevel = zoom_level;
  t.tilecode_x = x;
  t.tilecode_y = y;
  t.startlatitude = s.columnDouble(4);
  t.startlongitude = s.columnDouble(5);
  t.endlatitude = s.columnDouble(6);
  t.endlongitude = s.columnDouble(7);
  s.reset();
  out = t;
  return Status::Ok();
}

Status SqliteMapCatalogue::levelTiles(uint32_t map_no, uint32_t zoom_level,
                                      std::vector<TileRecord>& out) {
  // The tiles come row by row, by y and then by x, as in (1,0), (2,0), (1,1). The index
  // tiles_by_row holds them in that order, so SQLite need not sort them.
  out.clear();
  Statement s(m_db,
              "SELECT tile_x, tile_y, tilename, folderpath, createdate, plan_name, start_latitude,"
              " start_longitude, end_latitude, end_longitude FROM tiles"
              " WHERE map_no = ?1 AND zoom_level = ?2 ORDER BY tile_y, tile_x");
  if (!s.valid()) return Status::Error(s.prepareError());
  s.bind(1, static_cast<int64_t>(map_no)).bind(2, static_cast<int64_t>(zoom_level));
  const Status done = eachRow(s, m_db, "level tiles", [&](const Statement& row) {
    TileRecord t;
    t.zoomlevel = zoom_level;
    t.tilecode_x = static_cast<uint32_t>(row.columnInt(0));
    t.tilecode_y = static_cast<uint32_t>(row.columnInt(1));
    t.tilename = row.columnText(2);
    t.folderpath = row.columnText(3);
    t.createdate = row.columnText(4);
    t.syntesispalnname = row.columnText(5);
    t.startlatitude = row.columnDouble(6);
    t.startlongitude = row.columnDouble(7);
    t.endlatitude = row.columnDouble(8);
    t.endlongitude = row.columnDouble(9);
    out.push_back(std::move(t));
  });
  // A step that fails half-way would otherwise leave part of a level that looks like a whole one.
  if (!done) out.clear();
  return done;
}

Status SqliteMapCatalogue::makeSynthesisPlanList(size_t& count) {
  // Replaces the list with one entry per map, numbered from 1 in the order of the map numbers:
  // maps 2, 5 and 9 become entries 1, 2 and 3. Both statements share a transaction, so a failed
  // insert brings the old list back.
  count = 0;
  Transaction tx(m_db);
  if (!tx.began()) return tx.began();
  Status s = m_db.execute("DELETE FROM synthesis_plans");
  if (!s) return s;
  s = m_db.execute(
      "INSERT INTO synthesis_plans (no, map_no, name)"
      " SELECT ROW_NUMBER() OVER (ORDER BY map_no), map_no, name FROM maps");
  if (!s) return s;
  // Gives the rows of the latest insert, update or delete, which is the insert above and not the
  // emptying before it.
  count = static_cast<size_t>(m_db.changes());
  return tx.commit();
}

Status SqliteMapCatalogue::synthesisPlanList(std::vector<SynthesisPlanEntry>& out) {
  // Reads the list as it was last made; a map registered since then is not in it.
  out.clear();
  Statement s(m_db, "SELECT no, map_no, name FROM synthesis_plans ORDER BY no");
  if (!s.valid()) return Status::Error(s.prepareError());
  return eachRow(s, m_db, "synthesis plan list", [&](const Statement& row) {
    out.push_back(SynthesisPlanEntry{static_cast<uint32_t>(row.columnInt(0)),
                                     static_cast<uint32_t>(row.columnInt(1)), row.columnText(2)});
  });
}

Status SqliteMapCatalogue::deleteSynthesisPlan(uint32_t no, bool& found, size_t& left) {
  // Deletes the map behind an entry together with the entry. The other entries keep their numbers,
  // so removing 2 from 1, 2, 3 leaves 1 and 3 until the list is made again.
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
  // An unknown number is no error: found stays false, and left stays 0 without the list having
  // been counted. Nothing was written, so the rollback by tx undoes nothing.
  if (st == Statement::Step::kDone) return Status::Ok();
  // The argument is an entry number, not a map number; the map's own number is copied here before
  // the reset ends the row.
  const int64_t map = find.columnInt(0);
  find.reset();
  // Tiles and tile sets go with their map (ON DELETE CASCADE).
  Status s = dropMap.bind(1, map).run();
  if (!s) return s;
  s = dropEntry.bind(1, static_cast<int64_t>(no)).run();
  if (!s) return s;
  // Counted inside the transaction, so the deleted entry is already left out.
  if (count.step() != Statement::Step::kRow) return stepError(m_db, "synthesis plan count");
  left = static_cast<size_t>(count.columnInt(0));
  // Ends the count's read, so no statement is still in the middle of its rows when the transaction
  // commits.
  count.reset();
  s = tx.commit();
  if (s) found = true;
  return s;
}

Status SqliteMapCatalogue::maps(std::vector<MapSummary>& out) {
  out.clear();
  // The LEFT JOIN keeps a map without tiles, with 0 for both sums. The test on l.tiles stands in
  // the join because in a WHERE it would drop such a map. The second sum works as a bitwise or,
  // since each level from 18 to 21 gives its own power of two: levels 18 and 20 make 5, as in
  // info(). Other levels give NULL, which SUM passes over.
  Statement s(m_db,
              "SELECT m.map_no, m.name, IFNULL(SUM(l.tiles), 0),"
              " IFNULL(SUM(DISTINCT CASE WHEN l.zoom_level BETWEEN 18 AND 21"
              " THEN 1 << (l.zoom_level - 18) END), 0)"
              " FROM maps m LEFT JOIN map_levels l ON l.map_no = m.map_no AND l.tiles > 0"
              " GROUP BY m.map_no ORDER BY m.map_no");
  if (!s.valid()) return Status::Error(s.prepareError());
  return eachRow(s, m_db, "maps", [&](const Statement& row) {
    MapSummary m;
    m.map_no = static_cast<uint32_t>(row.columnInt(0));
    m.name = row.columnText(1);
    m.tiles = static_cast<size_t>(row.columnInt(2));
    m.keep_zoom = static_cast<uint32_t>(row.columnInt(3));
    out.push_back(m);
  });
}

}  // namespace stores
}  // namespace fv
