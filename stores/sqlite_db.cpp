/*
 * Wraps the SQLite C API in objects that own what they open: a connection, a prepared statement
 * and a transaction that rolls back unless it was committed. A failed prepare stays inside its
 * statement, so binds and steps on it touch nothing and run() returns the stored message.
 * Statements keep the raw connection handle, so one made before a Database is reopened still
 * belongs to the old connection. initialiseSchema() uses all three to set up a store or refuse one
 * of another version.
 */
#include "stores/sqlite_db.h"

#include <utility>

namespace fv {
namespace stores {

Statement::Statement(Database& db, const char* sql) : db_(db.handle()) {
  if (db_ == nullptr) {
    prepare_error_ = "database is not open";
    return;
  }
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    prepare_error_ = sqlite3_errmsg(db_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), prepare_error_(std::move(other.prepare_error_)) {
  // Two owners would finalize the same statement twice; a null handle makes the other's destructor
  // do nothing.
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    prepare_error_ = std::move(other.prepare_error_);
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (stmt_ != nullptr) sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  if (stmt_ != nullptr) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `value` may be a temporary
    // that is gone before step().
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (stmt_ != nullptr) sqlite3_bind_null(stmt_, index);
  return *this;
}

Statement::Step Statement::step() {
  if (stmt_ == nullptr) return Step::kError;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::kRow;
  if (rc == SQLITE_DONE) return Step::kDone;
  return Step::kError;
}

// For statements whose rows are not wanted: a first row counts as success and reset() drops the
// rest. The statement can then be bound and run again.
Status Statement::run() {
  if (stmt_ == nullptr) return Status::Error(prepare_error_);
  const Step s = step();
  Status result = Status::Ok();
  // Read before reset(), whose calls on the same connection may replace the message.
  if (s == Step::kError) result = Status::Error(sqlite3_errmsg(db_));
  reset();
  return result;
}

void Statement::reset() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; after this call each parameter is null until bound
  // again.
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::columnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::columnText(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  // SQL NULL and empty text both come back as ""; columnIsNull() tells them apart.
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::columnIsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Database::~Database() { close(); }

Status Database::open(const std::string& file) {
  close();
  const int rc =
      sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. The message lives in it, so it
    // is copied before close().
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    close();
    return Status::Error("cannot open database " + file + ": " + message);
  }
  // Milliseconds to wait for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  // SQLite keeps this setting per connection, not in the file, so each open must repeat it.
  Status s = execute("PRAGMA foreign_keys = ON");
  if (!s) return s;
  // WAL lets the command-line tool read while the store writes.
  if (file != ":memory:") {
    s = execute("PRAGMA journal_mode = WAL");
    if (!s) return s;
  }
  return Status::Ok();
}

void Database::close() {
  if (db_ != nullptr) {
    // With statements still alive, close_v2 defers the real close until the last one is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

Status Database::execute(const char* sql) {
  if (db_ == nullptr) return Status::Error("database is not open");
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    return Status::Error(message);
  }
  return Status::Ok();
}

int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

std::string Database::lastError() const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : "database is not open";
}

Status stepError(const Database& db, const char* what) {
  return Status::Error(std::string(what) + ": " + db.lastError());
}

Status initialiseSchema(Database& db, int64_t version, const char* schema) {
  Statement read(db, "PRAGMA user_version");
  if (!read.valid()) return Status::Error(read.prepareError());
  if (read.step() != Statement::Step::kRow) return stepError(db, "schema version");
  const int64_t found = read.columnInt(0);
  // Ends the read, so that it is not still active while the transaction below runs.
  read.reset();
  // A new file reads 0, so 0 means "not set up yet" and passes.
  if (found != 0 && found != version) {
    return Status::Error("the database holds schema version " + std::to_string(found) +
                         ", this store reads version " + std::to_string(version));
  }
  Transaction tx(db);
  if (!tx.began()) return tx.began();
  // Runs also when the version already matches, so the schema text must bear being run on a
  // finished database.
  Status s = db.execute(schema);
  if (!s) return s;
  // A pragma takes no bound value; the version is this program's own number.
  s = db.execute(("PRAGMA user_version = " + std::to_string(version)).c_str());
  // Returning here rolls back the schema too: tables and version number are kept together or not
  // at all.
  if (!s) return s;
  return tx.commit();
}

Transaction::Transaction(Database& db) : db_(db) {
  // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not at the
  // first write inside.
  begin_status_ = db_.execute("BEGIN IMMEDIATE");
  open_ = begin_status_.ok;
}

Transaction::~Transaction() {
  if (open_) db_.execute("ROLLBACK");
}

Status Transaction::commit() {
  if (!open_) return Status::Error("no transaction");
  Status s = db_.execute("COMMIT");
  // After a failed COMMIT the flag stays set, and the destructor rolls back.
  if (s) open_ = false;
  return s;
}

}  // namespace stores
}  // namespace fv
