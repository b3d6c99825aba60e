/*
 * Keeps a catalogue of maps and their tiles in PostgreSQL and answers lookups from it. Changes
 * after start-up run in a transaction under one writer lock and hand back their results only once
 * it has committed, while a lookup is a single statement outside a transaction. Tiles belong to
 * both a map and a tile set, so deleting either takes the tiles along. Registration keeps
 * per-level totals in map_levels in step with the tiles, and the summaries are read from there, so
 * code that adds or removes tiles must update both.
 */
#include "stores/logic/pg_map_catalogue.h"

namespace fv {
namespace stores {
namespace {

// initialise() passes no oldest version, so 0 and 1 are accepted and a database recorded as 2 is
// refused. The schema text also runs on an existing database, hence IF NOT EXISTS throughout. That
// clause leaves an existing table as it is, so editing a column in the text does not alter old
// databases.
constexpr int kSchemaVersion = 1;
// The map store's writers go one at a time (see PgTransaction).
constexpr int64_t kWriterLock = 0x66760002;

// Texts compare byte by byte ("C"), as SQLite's do, so names match and sort alike.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS maps (
  map_no BIGINT PRIMARY KEY,
  name TEXT COLLATE "C" NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS tile_sets (
  set_folder TEXT COLLATE "C" PRIMARY KEY,
  map_no BIGINT NOT NULL REFERENCES maps (map_no) ON DELETE CASCADE,
  zoom_level INTEGER NOT NULL,
  tile_count BIGINT NOT NULL,
  registered_at TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE INDEX IF NOT EXISTS tile_sets_by_map ON tile_sets (map_no);
CREATE TABLE IF NOT EXISTS tiles (
  map_no BIGINT NOT NULL REFERENCES maps (map_no) ON DELETE CASCADE,
  zoom_level INTEGER NOT NULL,
  tile_x BIGINT NOT NULL,
  tile_y BIGINT NOT NULL,
  set_folder TEXT COLLATE "C" NOT NULL REFERENCES tile_sets (set_folder) ON DELETE CASCADE,
  tilename TEXT COLLATE "C" NOT NULL,
  folderpath TEXT COLLATE "C" NOT NULL,
  createdate TEXT COLLATE "C" NOT NULL,
  plan_name TEXT COLLATE "C" NOT NULL,
  start_latitude DOUBLE PRECISION NOT NULL,
  start_longitude DOUBLE PRECISION NOT NULL,
  end_latitude DOUBLE PRECISION NOT NULL,
  end_longitude DOUBLE PRECISION NOT NULL,
  PRIMARY KEY (map_no, zoom_level, tile_x, tile_y));
CREATE INDEX IF NOT EXISTS tiles_by_set ON tiles (set_folder);
-- A level's tiles in row order, and its first and last row without reading it all.
CREATE INDEX IF NOT EXISTS tiles_by_row ON tiles (map_no, zoom_level, tile_y, tile_x);
-- What info() and maps() answer, kept with each registration in its transaction: a
-- level's tile count and bounds, so no answer reads the tiles of a whole map.
CREATE TABLE IF NOT EXISTS map_levels (
  map_no BIGINT NOT NULL REFERENCES maps (map_no) ON DELETE CASCADE,
  zoom_level INTEGER NOT NULL,
  tiles BIGINT NOT NULL,
  min_x BIGINT NOT NULL,
  min_y BIGINT NOT NULL,
  max_x BIGINT NOT NULL,
  max_y BIGINT NOT NULL,
  PRIMARY KEY (map_no, zoom_level));
CREATE TABLE IF NOT EXISTS synthesis_plans (
  no BIGINT PRIMARY KEY,
  map_no BIGINT NOT NULL,
  name TEXT COLLATE "C" NOT NULL);
)sql";

// Gives an empty list to chain add() calls on. The temporary lives until the end of the full
// expression, so it outlasts the call it is passed to.
PgParams params() { return PgParams(); }

// Passing a uint32_t straight to PgParams::add would be ambiguous between int64_t and double.
// Widening picks the integer form and keeps values above 2147483647 positive.
int64_t wide(uint32_t v) { return static_cast<int64_t>(v); }

}  // namespace

Status PgMapCatalogue::initialise(bool existing_only, bool& created) {
  return initialisePgSchema(m_db, "maps", kSchemaVersion, kSchema, existing_only, created);
}

// Finds or makes the map named by plan_name, replaces the set's own row, loads the tiles through a
// temporary table and merges them in one statement. An early return rolls everything back through
// tx, with map_no still 0. Tiles are stored under their own zoomlevel but the totals under
// batch.zoom_level, so the batch must hold tiles of that one level.
Status PgMapCatalogue::registerTileSet(const TileSetBatch& batch, uint32_t& map_no) {
  map_no = 0;
  PgTransaction tx(m_db, kWriterLock);
  if (!tx.began()) return tx.began();
  const Result<PgRows> found =
      m_db.query("SELECT map_no FROM maps WHERE name = $1", params().add(batch.plan_name));
  if (!found) return found.status();
  // 0 marks a name that was not found, so no map may be stored under that number. The writer lock
  // keeps another registration from adding the same name between this lookup and the insert.
  int64_t map = found->rows() > 0 ? found->integer(0, 0) : 0;
  if (map == 0) {
    const Result<int64_t> number = takeNumbers(m_db, "maps", 1);
    if (!number) return number.status();
    map = *number;
    const Status s = m_db.run("INSERT INTO maps (map_no, name) VALUES ($1, $2)",
                              params().add(map).add(batch.plan_name));
    if (!s) return s;
  }
  // A set registered again loses its earlier tiles first (ON DELETE CASCADE); the level
  // they were on is measured again at the end.
  const Result<PgRows> earlier = m_db.query(
      "SELECT s.map_no, s.zoom_level, (SELECT COUNT(*) FROM tiles t WHERE t.set_folder ="
      " s.set_folder) FROM tile_sets s WHERE s.set_folder = $1",
      params().add(batch.set_folder));
  // The old map, level and tile count are read before the delete, because measureLevel needs them
  // at the end. The tiles are counted afresh since other sets may have taken some over: a set
  // recorded with 100 tiles, 30 of them covered since, loses only 70.
  if (!earlier) return earlier.status();
  Status s = Status::Ok();
  // The old row must go before the insert, as set_folder is the primary key. Its tiles going first
  // also makes the same tiles count as new below, which balances the later subtraction: 4 tiles
  // registered again give 4 + 4 = 8, then 8 - 4 = 4.
  if (earlier->rows() > 0) {
    s = m_db.run("DELETE FROM tile_sets WHERE set_folder = $1", params().add(batch.set_folder));
  }
  // This row comes before the tiles because they refer to it by foreign key. Its tile_count is the
  // batch size, tiles named twice included.
  if (s) {
    s = m_db.run(
        "INSERT INTO tile_sets (set_folder, map_no, zoom_level, tile_count)"
        " VALUES ($1, $2, $3, $4)",
        params()
            .add(batch.set_folder)
            .add(map)
            .add(wide(batch.zoom_level))
            .add(static_cast<int64_t>(batch.tiles.size())));
  }
  // Both tables vanish when the transaction ends, so the next registration on this connection can
  // create them under the same names.
  if (s) {
    s = m_db.execute(
        "CREATE TEMP TABLE tile_batch (seq BIGINT, zoom_level INTEGER, tile_x BIGINT,"
        " tile_y BIGINT, tilename TEXT, folderpath TEXT, createdate TEXT, plan_name TEXT,"
        " start_latitude DOUBLE PRECISION, start_longitude DOUBLE PRECISION,"
        " end_latitude DOUBLE PRECISION, end_longitude DOUBLE PRECISION) ON COMMIT DROP;"
        "CREATE TEMP TABLE covered_sets (set_folder TEXT COLLATE \"C\") ON COMMIT DROP");
  }
  if (!s) return s;
  CopyRows rows;
  rows.reserve(batch.tiles.size() * 160);
  // Numbers the records in batch order, which lets the merge tell the last of two records for one
  // tile.
  int64_t seq = 0;
  // The COPY names no columns, so the values must follow the column order of tile_batch exactly.
  for (const TileRecord& t : batch.tiles) {
    rows.add(seq++)
        .add(wide(t.zoomlevel))
        .add(wide(t.tilecode_x))
        .add(wide(t.tilecode_y))
        .add(t.tilename)
        .add(t.folderpath)
        .add(t.createdate)
        .add(t.syntesispalnname)
        .add(t.startlatitude)
        .add(t.startlongitude)
        .add(t.endlatitude)
        .add(t.endlongitude)
        .endRow();
  }
  const Result<int64_t> copied = m_db.copyIn("COPY tile_batch FROM STDIN", rows.text());
  if (!copied) return copied.status();
  // The sets whose tiles this one covers again, looked up tile by tile by their keys (a
  // subquery per tile, which no plan turns into a walk of the whole map): they may hold
  // nothing afterwards.
  s = m_db.run(
      "INSERT INTO covered_sets SELECT DISTINCT c.set_folder FROM (SELECT"
      " (SELECT t.set_folder FROM tiles t WHERE t.map_no = $1 AND t.zoom_level = b.zoom_level"
      " AND t.tile_x = b.tile_x AND t.tile_y = b.tile_y) AS set_folder FROM tile_batch b) c"
      " WHERE c.set_folder <> $2",
      params().add(map).add(batch.set_folder));
  // The list has to be taken before the merge, which overwrites set_folder and so the former
  // owner. A tile not yet stored gives NULL, which the <> comparison drops.
  if (!s) return s;
  // A tile named twice in one file keeps its last record, as a replacing insert does;
  // a row the insert made (not one it replaced) has no deleting transaction (xmax 0).
  const Result<PgRows> added = m_db.query(
      "WITH up AS (INSERT INTO tiles (map_no, zoom_level, tile_x, tile_y, set_folder, tilename,"
      " folderpath, createdate, plan_name, start_latitude, start_longitude, end_latitude,"
      " end_longitude)"
      " SELECT DISTINCT ON (zoom_level, tile_x, tile_y) $1::BIGINT, zoom_level, tile_x, tile_y,"
      " $2::TEXT, tilename, folderpath, createdate, plan_name, start_latitude, start_longitude,"
      " end_latitude, end_longitude FROM tile_batch"
      " ORDER BY zoom_level, tile_x, tile_y, seq DESC"
      " ON CONFLICT (map_no, zoom_level, tile_x, tile_y) DO UPDATE SET"
      " set_folder = excluded.set_folder, tilename = excluded.tilename,"
      " folderpath = excluded.folderpath, createdate = excluded.createdate,"
      " plan_name = excluded.plan_name, start_latitude = excluded.start_latitude,"
      " start_longitude = excluded.start_longitude, end_latitude = excluded.end_latitude,"
      " end_longitude = excluded.end_longitude"
      " RETURNING (xmax = 0) AS fresh, tile_x, tile_y)"
      " SELECT COUNT(*) FILTER (WHERE fresh), MIN(tile_x), MIN(tile_y), MAX(tile_x),"
      " MAX(tile_y) FROM up",
      params().add(map).add(batch.set_folder));
  // DISTINCT ON is also needed because ON CONFLICT DO UPDATE fails if one statement touches a row
  // twice. With records 0 and 3 for the same tile, the descending seq keeps record 3. The bounds
  // returned span new and replaced tiles, the count only new ones.
  if (!added) return added.status();
  // Sets whose every tile was covered again hold nothing any more.
  s = m_db.run(
      "DELETE FROM tile_sets s USING covered_sets c WHERE s.set_folder = c.set_folder"
      " AND NOT EXISTS (SELECT 1 FROM tiles t WHERE t.set_folder = s.set_folder)");
  // Replaced tiles are already in the level's total, so only new ones are added, and the bounds
  // can only widen here. Take a level of 4 tiles at x 10 to 11, y 5 to 6, and a set covering x 11
  // to 12 in the same rows: 2 of its 4 tiles are new, giving 6 tiles and x 10 to 12.
  if (s) {
    s = m_db.run(
        "INSERT INTO map_levels (map_no, zoom_level, tiles, min_x, min_y, max_x, max_y)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (map_no, zoom_level) DO UPDATE SET"
        " tiles = map_levels.tiles + excluded.tiles,"
        " min_x = LEAST(map_levels.min_x, excluded.min_x),"
        " min_y = LEAST(map_levels.min_y, excluded.min_y),"
        " max_x = GREATEST(map_levels.max_x, excluded.max_x),"
        " max_y = GREATEST(map_levels.max_y, excluded.max_y)",
        params()
            .add(map)
            .add(wide(batch.zoom_level))
            .add(added->integer(0, 0))
            .add(added->integer(0, 1))
            .add(added->integer(0, 2))
            .add(added->integer(0, 3))
            .add(added->integer(0, 4)));
  }
  // Runs after the merge so that the bounds take in the new tiles. It uses the old map and level,
  // which differ from the new ones when the folder was registered elsewhere before.
  if (s && earlier->rows() > 0)
    s = measureLevel(earlier->integer(0, 0), earlier->integer(0, 1), earlier->integer(0, 2));
  if (!s) return s;
  s = tx.commit();
  if (s) map_no = static_cast<uint32_t>(map);
  return s;
}

// Takes `removed` deleted tiles off a level's total and reads its bounds again, inside the
// caller's transaction. With 8 tiles and 4 removed the UPDATE leaves 4. With 4 and 4 its last
// condition skips the row, since MIN and MAX over no tiles would put NULL into NOT NULL columns.
Status PgMapCatalogue::measureLevel(int64_t map, int64_t zoom, int64_t removed) {
  // MIN and MAX of an index's leading columns after the equal ones are single lookups:
  // x by the key, y by the row index.
  const Status s = m_db.run(
      "UPDATE map_levels SET tiles = tiles - $3,"
      " min_x = (SELECT MIN(tile_x) FROM tiles WHERE map_no = $1 AND zoom_level = $2),"
      " max_x = (SELECT MAX(tile_x) FROM tiles WHERE map_no = $1 AND zoom_level = $2),"
      " min_y = (SELECT MIN(tile_y) FROM tiles WHERE map_no = $1 AND zoom_level = $2),"
      " max_y = (SELECT MAX(tile_y) FROM tiles WHERE map_no = $1 AND zoom_level = $2)"
      " WHERE map_no = $1 AND zoom_level = $2 AND tiles - $3 > 0",
      params().add(map).add(zoom).add(removed));
  if (!s) return s;
  // Drops the row of a level left without tiles, so info() finds nothing there. It does nothing
  // when the UPDATE applied.
  return m_db.run(
      "DELETE FROM map_levels WHERE map_no = $1 AND zoom_level = $2 AND NOT EXISTS"
      " (SELECT 1 FROM tiles WHERE map_no = $1 AND zoom_level = $2)",
      params().add(map).add(zoom));
}

// An unknown map or level is no error: the status is Ok and `out` stays empty. keep_zoom describes
// the whole map, not just the level asked for. Levels 18 to 21 give 1, 2, 4 and 8, and as a map
// has one row per level the sum works as a bit mask: levels 18 and 20 give 5.
Status PgMapCatalogue::info(uint32_t map_no, uint32_t zoom_level, std::optional<MapInfo>& out) {
  out.reset();
  const Result<PgRows> r = m_db.prepared(
      "SELECT l.min_x, l.min_y, l.max_x, l.max_y,"
      " (SELECT COALESCE(SUM(1 << (z.zoom_level - 18)), 0) FROM map_levels z"
      " WHERE z.map_no = l.map_no AND z.zoom_level BETWEEN 18 AND 21)"
      " FROM map_levels l WHERE l.map_no = $1 AND l.zoom_level = $2",
      params().add(wide(map_no)).add(wide(zoom_level)));
  if (!r) return Status::Error("map grid: " + r.message());
  if (r->rows() == 0) return Status::Ok();
  MapInfo info;
  info.tilebasecoord_x = r->integer(0, 0);
  info.tilebasecoord_y = r->integer(0, 1);
  // Both bounds are inclusive, so x 10 to 12 is 3 columns. The result is the size of the bounding
  // box, which may have positions without a tile.
  info.tilenum_x = static_cast<uint32_t>(r->integer(0, 2) - r->integer(0, 0) + 1);
  info.tilenum_y = static_cast<uint32_t>(r->integer(0, 3) - r->integer(0, 1) + 1);
  info.keep_zoom = static_cast<uint32_t>(r->integer(0, 4));
  out = info;
  return Status::Ok();
}

// Looks up by the full primary key, so at most one row comes back. A missing tile gives Ok with
// `out` empty.
Status PgMapCatalogue::tile(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
                            std::optional<TileRecord>& out) {
  out.reset();
  const Result<PgRows> r = m_db.prepared(
      "SELECT tilename, folderpath, createdate, plan_name, start_latitude, start_longitude,"
      " end_latitude, end_longitude FROM tiles"
      " WHERE map_no = $1 AND zoom_level = $2 AND tile_x = $3 AND tile_y = $4",
      params().add(wide(map_no)).add(wide(zoom_level)).add(wide(x)).add(wide(y)));
  if (!r) return r.status();
  if (r->rows() == 0) return Status::Ok();
  TileRecord t;
  t.tilename = r->text(0, 0);
  t.folderpath = r->text(0, 1);
  t.createdate = r->text(0, 2);
  t.syntesispalnname = r->text(0, 3);
  t.zoomlevel = zoom_level;
  t.tilecode_x = x;
  t.tilecode_y = y;
  t.startlatitude = r->real(0, 4);
  t.startlongitude = r->real(0, 5);
  t.endlatitude = r->real(0, 6);
  t.endlongitude = r->real(0, 7);
  out = t;
  return Status::Ok();
}

// Returns the tiles row by row, by y and then x, an order the tiles_by_row index supplies. A level
// without tiles gives Ok and an empty list.
Status PgMapCatalogue::levelTiles(uint32_t map_no, uint32_t zoom_level,
                                  std::vector<TileRecord>& out) {
  out.clear();
  const Result<PgRows> r = m_db.prepared(
      "SELECT tile_x, tile_y, tilename, folderpath, createdate, plan_name, start_latitude,"
      " start_longitude, end_latitude, end_longitude FROM tiles"
      " WHERE map_no = $1 AND zoom_level = $2 ORDER BY tile_y, tile_x",
      params().add(wide(map_no)).add(wide(zoom_level)));
  if (!r) return Status::Error("level tiles: " + r.message());
  out.reserve(static_cast<size_t>(r->rows()));
  for (int i = 0; i < r->rows(); ++i) {
    TileRecord t;
    t.zoomlevel = zoom_level;
    t.tilecode_x = static_cast<uint32_t>(r->integer(i, 0));
    t.tilecode_y = static_cast<uint32_t>(r->integer(i, 1));
    t.tilename = r->text(i, 2);
    t.folderpath = r->text(i, 3);
    t.createdate = r->text(i, 4);
    t.syntesispalnname = r->text(i, 5);
    t.startlatitude = r->real(i, 6);
    t.startlongitude = r->real(i, 7);
    t.endlatitude = r->real(i, 8);
    t.endlongitude = r->real(i, 9);
    out.push_back(t);
  }
  return Status::Ok();
}

// Replaces the whole list with one entry per map, numbered from 1 in map_no order: maps 3, 7 and 9
// become entries 1, 2 and 3. Numbers handed out from an earlier list may then mean another map.
Status PgMapCatalogue::makeSynthesisPlanList(size_t& count) {
  count = 0;
  PgTransaction tx(m_db, kWriterLock);
  if (!tx.began()) return tx.began();
  Status s = m_db.run("DELETE FROM synthesis_plans");
  if (!s) return s;
  const Result<PgRows> filled = m_db.query(
      "INSERT INTO synthesis_plans (no, map_no, name)"
      " SELECT ROW_NUMBER() OVER (ORDER BY map_no), map_no, name FROM maps");
  if (!filled) return filled.status();
  s = tx.commit();
  if (s) count = static_cast<size_t>(filled->changed());
  return s;
}

// Gives the list as last built, so maps registered since then are not in it.
Status PgMapCatalogue::synthesisPlanList(std::vector<SynthesisPlanEntry>& out) {
  out.clear();
  const Result<PgRows> r = m_db.query("SELECT no, map_no, name FROM synthesis_plans ORDER BY no");
  if (!r) return r.status();
  for (int i = 0; i < r->rows(); ++i) {
    out.push_back(SynthesisPlanEntry{static_cast<uint32_t>(r->integer(i, 0)),
                                     static_cast<uint32_t>(r->integer(i, 1)), r->text(i, 2)});
  }
  return Status::Ok();
}

// Deletes the map behind the entry, with its tiles, sets and levels, and not just the entry. An
// unknown number returns Ok with `found` false and changes nothing. The other entries keep their
// numbers: removing 2 from 1, 2 and 3 leaves 1 and 3, with `left` at 2.
Status PgMapCatalogue::deleteSynthesisPlan(uint32_t no, bool& found, size_t& left) {
  found = false;
  left = 0;
  PgTransaction tx(m_db, kWriterLock);
  if (!tx.began()) return tx.began();
  const Result<PgRows> entry =
      m_db.query("SELECT map_no FROM synthesis_plans WHERE no = $1", params().add(wide(no)));
  if (!entry) return entry.status();
  if (entry->rows() == 0) return Status::Ok();
  // Tiles and tile sets go with their map (ON DELETE CASCADE).
  Status s = m_db.run("DELETE FROM maps WHERE map_no = $1", params().add(entry->integer(0, 0)));
  // synthesis_plans has no foreign key to maps, so the cascade does not reach this entry.
  if (s) s = m_db.run("DELETE FROM synthesis_plans WHERE no = $1", params().add(wide(no)));
  if (!s) return s;
  // Counted before the commit, so a failure here still rolls the deletion back.
  const Result<PgRows> count = m_db.query("SELECT COUNT(*) FROM synthesis_plans");
  if (!count) return count.status();
  s = tx.commit();
  if (s) {
    found = true;
    left = static_cast<size_t>(count->integer(0, 0));
  }
  return s;
}

// The left join keeps maps without any level, with 0 for both sums. keep_zoom is the mask info()
// gives, while the tile total takes in levels outside 18 to 21 too: 50 tiles on level 17 and 200
// on 18 give 250 tiles and a mask of 1.
Status PgMapCatalogue::maps(std::vector<MapSummary>& out) {
  out.clear();
  const Result<PgRows> r = m_db.query(
      "SELECT m.map_no, m.name, COALESCE(SUM(l.tiles), 0),"
      " COALESCE(SUM(CASE WHEN l.zoom_level BETWEEN 18 AND 21"
      " THEN 1 << (l.zoom_level - 18) END), 0)"
      " FROM maps m LEFT JOIN map_levels l ON l.map_no = m.map_no"
      " GROUP BY m.map_no ORDER BY m.map_no");
  if (!r) return r.status();
  for (int i = 0; i < r->rows(); ++i) {
    MapSummary m;
    m.map_no = static_cast<uint32_t>(r->integer(i, 0));
    m.name = r->text(i, 1);
    m.tiles = static_cast<size_t>(r->integer(i, 2));
    m.keep_zoom = static_cast<uint32_t>(r->integer(i, 3));
    out.push_back(m);
  }
  return Status::Ok();
}

}  // namespace stores
}  // namespace fv
