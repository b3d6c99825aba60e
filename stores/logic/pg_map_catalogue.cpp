#include "stores/logic/pg_map_catalogue.h"

namespace fv {
namespace stores {
namespace {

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
CREATE TABLE IF NOT EXISTS synthesis_plans (
  no BIGINT PRIMARY KEY,
  map_no BIGINT NOT NULL,
  name TEXT COLLATE "C" NOT NULL);
)sql";

PgParams params() { return PgParams(); }

int64_t wide(uint32_t v) { return static_cast<int64_t>(v); }

}  // namespace

Status PgMapCatalogue::initialise(bool existing_only, bool& created) {
  return initialisePgSchema(m_db, "maps", kSchemaVersion, kSchema, existing_only, created);
}

Status PgMapCatalogue::registerTileSet(const TileSetBatch& batch, uint32_t& map_no) {
  map_no = 0;
  PgTransaction tx(m_db, kWriterLock);
  if (!tx.began()) return tx.began();
  const Result<PgRows> found =
      m_db.query("SELECT map_no FROM maps WHERE name = $1", params().add(batch.plan_name));
  if (!found) return found.status();
  int64_t map = found->rows() > 0 ? found->integer(0, 0) : 0;
  if (map == 0) {
    const Result<int64_t> number = takeNumbers(m_db, "maps", 1);
    if (!number) return number.status();
    map = *number;
    const Status s = m_db.run("INSERT INTO maps (map_no, name) VALUES ($1, $2)",
                              params().add(map).add(batch.plan_name));
    if (!s) return s;
  }
  // The set's earlier tiles go with it (ON DELETE CASCADE).
  Status s =
      m_db.run("DELETE FROM tile_sets WHERE set_folder = $1", params().add(batch.set_folder));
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
  if (s) {
    s = m_db.execute(
        "CREATE TEMP TABLE tile_batch (seq BIGINT, zoom_level INTEGER, tile_x BIGINT,"
        " tile_y BIGINT, tilename TEXT, folderpath TEXT, createdate TEXT, plan_name TEXT,"
        " start_latitude DOUBLE PRECISION, start_longitude DOUBLE PRECISION,"
        " end_latitude DOUBLE PRECISION, end_longitude DOUBLE PRECISION) ON COMMIT DROP");
  }
  if (!s) return s;
  CopyRows rows;
  rows.reserve(batch.tiles.size() * 160);
  int64_t seq = 0;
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
  // A tile named twice in one file keeps its last record, as a replacing insert does.
  s = m_db.run(
      "INSERT INTO tiles (map_no, zoom_level, tile_x, tile_y, set_folder, tilename,"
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
      " end_longitude = excluded.end_longitude",
      params().add(map).add(batch.set_folder));
  // Sets whose every tile was covered again by a newer set hold nothing any more.
  if (s) {
    s = m_db.run(
        "DELETE FROM tile_sets s WHERE s.map_no = $1 AND NOT EXISTS"
        " (SELECT 1 FROM tiles t WHERE t.set_folder = s.set_folder)",
        params().add(map));
  }
  if (!s) return s;
  s = tx.commit();
  if (s) map_no = static_cast<uint32_t>(map);
  return s;
}

Status PgMapCatalogue::info(uint32_t map_no, uint32_t zoom_level, std::optional<MapInfo>& out) {
  out.reset();
  const Result<PgRows> grid = m_db.query(
      "SELECT MIN(tile_x), MIN(tile_y), MAX(tile_x), MAX(tile_y), COUNT(*) FROM tiles"
      " WHERE map_no = $1 AND zoom_level = $2",
      params().add(wide(map_no)).add(wide(zoom_level)));
  if (!grid) return grid.status();
  if (grid->rows() != 1 || grid->integer(0, 4) == 0) return Status::Ok();
  const Result<PgRows> zooms = m_db.query("SELECT DISTINCT zoom_level FROM tiles WHERE map_no = $1",
                                          params().add(wide(map_no)));
  if (!zooms) return zooms.status();
  MapInfo info;
  info.tilebasecoord_x = grid->integer(0, 0);
  info.tilebasecoord_y = grid->integer(0, 1);
  info.tilenum_x = static_cast<uint32_t>(grid->integer(0, 2) - grid->integer(0, 0) + 1);
  info.tilenum_y = static_cast<uint32_t>(grid->integer(0, 3) - grid->integer(0, 1) + 1);
  for (int r = 0; r < zooms->rows(); ++r) {
    const int64_t z = zooms->integer(r, 0);
    if (z >= 18 && z <= 21) info.keep_zoom |= 1u << (z - 18);
  }
  out = info;
  return Status::Ok();
}

Status PgMapCatalogue::tile(uint32_t map_no, uint32_t zoom_level, uint32_t x, uint32_t y,
                            std::optional<TileRecord>& out) {
  out.reset();
  const Result<PgRows> r = m_db.query(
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

Status PgMapCatalogue::levelTiles(uint32_t map_no, uint32_t zoom_level,
                                  std::vector<TileRecord>& out) {
  out.clear();
  const Result<PgRows> r = m_db.query(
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
  if (s) s = m_db.run("DELETE FROM synthesis_plans WHERE no = $1", params().add(wide(no)));
  if (!s) return s;
  const Result<PgRows> count = m_db.query("SELECT COUNT(*) FROM synthesis_plans");
  if (!count) return count.status();
  s = tx.commit();
  if (s) {
    found = true;
    left = static_cast<size_t>(count->integer(0, 0));
  }
  return s;
}

Status PgMapCatalogue::maps(std::vector<MapSummary>& out) {
  out.clear();
  const Result<PgRows> r = m_db.query(
      "SELECT m.map_no, m.name, COUNT(t.tile_x),"
      " COALESCE(SUM(DISTINCT CASE WHEN t.zoom_level BETWEEN 18 AND 21"
      " THEN 1 << (t.zoom_level - 18) END), 0)"
      " FROM maps m LEFT JOIN tiles t ON t.map_no = m.map_no"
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
