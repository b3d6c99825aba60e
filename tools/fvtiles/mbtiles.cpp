/*
 * Reads and writes MBTiles files, which are SQLite databases, through the SQLite C interface and
 * the store's own database classes. MbtilesReader must open a file successfully before metadata or
 * forEachTile can give anything; until then its handle is null and both report that without
 * touching SQLite. writeMbtiles works on its own: it replaces the target file, creates the tables
 * and fills them within one transaction. Rows are flipped on writing, while the reader hands them
 * on as stored.
 */
#include "tools/fvtiles/mbtiles.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fv {
namespace tools {
namespace {

using stores::Status;

// Closes a statement however the function that prepared it ends.
struct Prepared {
  sqlite3_stmt* stmt = nullptr;
  // Finalizing a null statement does nothing, so this also holds when the prepare failed.
  ~Prepared() { sqlite3_finalize(stmt); }
};

bool hasSqliteHeader(const std::string& local_path) {
  static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  char head[sizeof(kHeader)] = {};
  std::ifstream in(local_path, std::ios::binary);
  in.read(head, sizeof(head));
  // A file shorter than 16 bytes fails on the count, before the contents are compared.
  return in.gcount() == static_cast<std::streamsize>(sizeof(head)) &&
         std::memcmp(head, kHeader, sizeof(head)) == 0;
}

}  // namespace

MbtilesReader::~MbtilesReader() { sqlite3_close(m_db); }

Status MbtilesReader::open(const std::string& local_path) {
  // Lets one reader be opened again for another file. Closing a null handle does nothing, and the
  // reset to null keeps a failed open from leaving a dangling handle.
  sqlite3_close(m_db);
  m_db = nullptr;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(local_path, ec)) return Status::Error("no such file");
  // Checked first: SQLite itself would only complain at the first query.
  if (!hasSqliteHeader(local_path)) return Status::Error("not an SQLite file");
  if (sqlite3_open_v2(local_path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and that handle must still be
    // closed. The message is copied first because it belongs to the handle.
    const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    return Status::Error("cannot open: " + message);
  }
  // Compiling the query is enough to prove that the tiles table and its four columns exist; no row
  // is read. An empty table therefore opens without error.
  Prepared probe;
  if (sqlite3_prepare_v2(m_db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1,
                         &probe.stmt, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(m_db);
    sqlite3_close(m_db);
    m_db = nullptr;
    return Status::Error("no tiles table (" + message + ")");
  }
  return Status::Ok();
}

// Gives nothing when the reader is not open, the metadata table is absent or the name has no row.
// A row whose value is NULL gives an empty string instead, so callers can tell the two apart.
std::optional<std::string> MbtilesReader::metadata(const std::string& name) {
  Prepared q;
  if (m_db == nullptr || sqlite3_prepare_v2(m_db, "SELECT value FROM metadata WHERE name = ?1", -1,
                                            &q.stmt, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  sqlite3_bind_text(q.stmt, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(q.stmt) != SQLITE_ROW) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(q.stmt, 0);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Visits the tiles of one level by column, then row. A level without tiles is a success with no
// visits, and an error midway comes after some tiles have already been visited.
Status MbtilesReader::forEachTile(
    uint32_t zoom_level,
    const std::function<void(int64_t column, int64_t row, const std::string& data)>& visit) {
  Prepared q;
  if (m_db == nullptr || sqlite3_prepare_v2(m_db,
                                            "SELECT tile_column, tile_row, tile_data FROM tiles"
                                            " WHERE zoom_level = ?1 ORDER BY tile_column, tile_row",
                                            -1, &q.stmt, nullptr) != SQLITE_OK) {
    return Status::Error(m_db != nullptr ? sqlite3_errmsg(m_db) : "not open");
  }
  sqlite3_bind_int64(q.stmt, 1, zoom_level);
  for (;;) {
    const int rc = sqlite3_step(q.stmt);
    if (rc == SQLITE_DONE) return Status::Ok();
    if (rc != SQLITE_ROW) return Status::Error(sqlite3_errmsg(m_db));
    // The blob is fetched before its size, the order SQLite advises, and copied because the
    // pointer lasts only until the next step. SQLite returns null for an empty blob as well as for
    // NULL, and both become empty data.
    const void* blob = sqlite3_column_blob(q.stmt, 2);
    const int size = sqlite3_column_bytes(q.stmt, 2);
    const std::string data =
        blob != nullptr ? std::string(static_cast<const char*>(blob), size) : std::string();
    visit(sqlite3_column_int64(q.stmt, 0), sqlite3_column_int64(q.stmt, 1), data);
  }
}

Status writeMbtiles(const std::string& local_path,
                    const std::vector<std::pair<std::string, std::string>>& metadata,
                    const std::vector<MbtilesTile>& tiles) {
  std::error_code ec;
  // The CREATE TABLE statements below would fail on tables left by an earlier run. That there is
  // no old file to remove is not an error.
  std::filesystem::remove(local_path, ec);
  stores::Database db;
  Status s = db.open(local_path);
  // A file handed to others is one file: no write-ahead log beside it, which a
  // read-only reader could not open.
  if (s) s = db.execute("PRAGMA journal_mode = DELETE");
  if (!s) return s;
  s = db.execute(
      "CREATE TABLE metadata (name TEXT, value TEXT);"
      "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
      " tile_data BLOB);"
      "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);");
  if (!s) return s;
  // Every return before the commit at the end leaves the inserts uncommitted.
  stores::Transaction tx(db);
  if (!tx.began()) return tx.began();
  stores::Statement addMeta(db, "INSERT INTO metadata (name, value) VALUES (?1, ?2)");
  if (!addMeta.valid()) return Status::Error(addMeta.prepareError());
  for (const auto& [name, value] : metadata) {
    s = addMeta.bind(1, name).bind(2, value).run();
    if (!s) return s;
  }
  // Prepared here rather than through stores::Statement, which binds no blobs: readers
  // take tile_data as one.
  Prepared addTile;
  if (sqlite3_prepare_v2(db.handle(),
                         "INSERT INTO tiles (zoom_level, tile_column, tile_row, tile_data)"
                         " VALUES (?1, ?2, ?3, ?4)",
                         -1, &addTile.stmt, nullptr) != SQLITE_OK) {
    return Status::Error(db.lastError());
  }
  for (const MbtilesTile& t : tiles) {
    sqlite3_bind_int64(addTile.stmt, 1, t.zoom_level);
    sqlite3_bind_int64(addTile.stmt, 2, t.x);
    // MBTiles counts rows from the south, so y goes through flipRow while x is stored as it is.
    sqlite3_bind_int64(addTile.stmt, 3, flipRow(t.zoom_level, t.y));
    sqlite3_bind_blob(addTile.stmt, 4, t.png.data(), static_cast<int>(t.png.size()),
                      SQLITE_TRANSIENT);
    const int rc = sqlite3_step(addTile.stmt);
    // The statement has to be reset before new values can be bound for the next tile. The result
    // was saved in rc beforehand, and a second tile at the same zoom, column and row fails here on
    // the unique index.
    sqlite3_reset(addTile.stmt);
    if (rc != SQLITE_DONE) return Status::Error(db.lastError());
  }
  return tx.commit();
}

}  // namespace tools
}  // namespace fv
