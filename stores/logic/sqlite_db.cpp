/*
 * Wraps an SQLite connection, its prepared statements and its transactions so that failures come
 * back as values. A Statement is bound, stepped, read and then reset before its next use; run()
 * joins the step and the reset for writes. A failed prepare is kept in the Statement, where binds
 * then do nothing and step() gives kError. Transaction and ReadTransaction begin on construction
 * and end on destruction, and initialiseSchema uses a Statement and a Transaction to check a file
 * and make its tables.
 */
#include "stores/logic/sqlite_db.h"

#include <utility>

namespace fv {
namespace stores {

Statement::Statement(Database& db, const char* sql) : m_db(db.handle()) {
  if (m_db == nullptr) {
    m_prepareError = "database is not open";
    return;
  }
  if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
    m_prepareError = sqlite3_errmsg(m_db);
    m_stmt = nullptr;
  }
}

Statement::~Statement() {
  if (m_stmt != nullptr) sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_prepareError(std::move(other.m_prepareError)) {
  // The source must give up the statement, or both destructors would finalize it.
  other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (m_stmt != nullptr) sqlite3_finalize(m_stmt);
    m_db = other.m_db;
    m_stmt = other.m_stmt;
    m_prepareError = std::move(other.m_prepareError);
    other.m_stmt = nullptr;
  }
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (m_stmt != nullptr) sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (m_stmt != nullptr) sqlite3_bind_double(m_stmt, index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  if (m_stmt != nullptr) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the value may be a
    // temporary.
    sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::bindBlob(int index, const std::string& bytes) {
  if (m_stmt != nullptr) {
    sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (m_stmt != nullptr) sqlite3_bind_null(m_stmt, index);
  return *this;
}

Statement::Step Statement::step() {
  if (m_stmt == nullptr) return Step::kError;
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return Step::kRow;
  if (rc == SQLITE_DONE) return Step::kDone;
  return Step::kError;
}

Status Statement::run() {
  if (m_stmt == nullptr) return Status::Error(m_prepareError);
  const Step s = step();
  Status result = Status::Ok();
  // The error text is read before reset() touches the statement. A returned row counts as success
  // and is dropped.
  if (s == Step::kError) result = Status::Error(sqlite3_errmsg(m_db));
  reset();
  return result;
}

void Statement::reset() {
  if (m_stmt == nullptr) return;
  // sqlite3_reset alone keeps the bound values. Clearing them turns each parameter to NULL, so a
  // forgotten bind cannot reuse the value of the previous run.
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

int64_t Statement::columnInt(int column) const { return sqlite3_column_int64(m_stmt, column); }

double Statement::columnDouble(int column) const { return sqlite3_column_double(m_stmt, column); }

std::string Statement::columnText(int column) const {
  // The text is fetched before its length, so that sqlite3_column_bytes counts the bytes of the
  // UTF-8 form. NULL comes back as an empty string; columnIsNull() tells the two apart.
  const unsigned char* text = sqlite3_column_text(m_stmt, column);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::string_view Statement::columnBlob(int column) const {
  const void* bytes = sqlite3_column_blob(m_stmt, column);
  // SQLite gives a null pointer for a blob of no bytes as well as for NULL; both become an empty
  // view.
  if (bytes == nullptr) return std::string_view();
  return std::string_view(static_cast<const char*>(bytes),
                          static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

bool Statement::columnIsNull(int column) const {
  return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Database::~Database() { close(); }

Status Database::open(const std::string& file) {
  close();
  const int rc =
      sqlite3_open_v2(file.c_str(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, which holds the message and has to be closed.
    std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
    close();
    return Status::Error("cannot open database " + file + ": " + message);
  }
  sqlite3_busy_timeout(m_db, 5000);
  // SQLite keeps this setting per connection, so it is made on each open; ON DELETE CASCADE does
  // nothing without it.
  Status s = execute("PRAGMA foreign_keys = ON");
  // 32 MB of pages rather than 2: the indexes a registration or a query walks stay
  // in memory for catalogues of a season's size, so their cost does not grow with it.
  if (s) s = execute("PRAGMA cache_size = -32768");
  if (!s) return s;
  // WAL lets the command-line tool read while the store writes.
  if (file != ":memory:") {
    s = execute("PRAGMA journal_mode = WAL");
    if (!s) return s;
  }
  return Status::Ok();
}

void Database::close() {
  if (m_db != nullptr) {
    // sqlite3_close_v2 puts off the release while statements are unfinalized, so a Statement may
    // be destroyed after its Database is closed.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
}

Status Database::execute(const char* sql) {
  if (m_db == nullptr) return Status::Error("database is not open");
  char* error = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    return Status::Error(message);
  }
  return Status::Ok();
}

int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }

int Database::changes() const { return sqlite3_changes(m_db); }

std::string Database::lastError() const {
  return m_db != nullptr ? sqlite3_errmsg(m_db) : "database is not open";
}

Status stepError(const Database& db, const char* what) {
  return Status::Error(std::string(what) + ": " + db.lastError());
}

Status initialiseSchema(Database& db, int64_t version, const char* schema, int64_t oldest,
                        const std::function<Status(int64_t found)>& upgrade) {
  Statement read(db, "PRAGMA user_version");
  if (!read.valid()) return Status::Error(read.prepareError());
  if (read.step() != Statement::Step::kRow) return stepError(db, "schema version");
  const int64_t found = read.columnInt(0);
  read.reset();
  // Zero passes whatever oldest is. With oldest 2 and version 4, a file at 1 or 5 is refused and 2
  // to 4 go on.
  if (found != 0 && (found < oldest || found > version)) {
    return Status::Error("the database holds schema version " + std::to_string(found) +
                         ", this store reads version " + std::to_string(version));
  }
  Transaction tx(db);
  if (!tx.began()) return tx.began();
  Status s = db.execute(schema);
  // The upgrade is also called for a new file, with found 0. When it fails, the early return lets
  // tx roll back the tables as well.
  if (s && upgrade) s = upgrade(found);
  if (!s) return s;
  // A pragma takes no bound value; the version is this program's own number.
  s = db.execute(("PRAGMA user_version = " + std::to_string(version)).c_str());
  if (!s) return s;
  return tx.commit();
}

Transaction::Transaction(Database& db) : m_db(db) {
  // IMMEDIATE takes the write lock here, so the wait for another writer comes before the work
  // rather than in the middle of it.
  m_beginStatus = m_db.execute("BEGIN IMMEDIATE");
  m_open = m_beginStatus.ok;
}

Transaction::~Transaction() {
  if (m_open) m_db.execute("ROLLBACK");
}

Status Transaction::commit() {
  if (!m_open) return Status::Error("no transaction");
  Status s = m_db.execute("COMMIT");
  // After a failed COMMIT m_open stays true, so the destructor still rolls back.
  if (s) m_open = false;
  return s;
}

ReadTransaction::ReadTransaction(Database& db) : m_db(db) {
  // Autocommit is off while a transaction is open. SQLite does not nest BEGIN, so the outer
  // transaction then covers the reads, and m_open stays false to keep the destructor from ending
  // it.
  if (m_db.handle() == nullptr || sqlite3_get_autocommit(m_db.handle()) == 0) return;
  m_open = m_db.execute("BEGIN").ok;
}

ReadTransaction::~ReadTransaction() {
  if (m_open) m_db.execute("COMMIT");
}

}  // namespace stores
}  // namespace fv
