// A thin layer over SQLite for the two stores.
//
// Every statement is prepared once and its values are bound (sqlite3_bind_*): no
// SQL is ever built from a value. Errors come back as a Status value; nothing here
// throws.
//
// Thread-safety: a Database and its Statements belong to one thread (the store's
// execution thread, or the command-line tool's main thread). Two processes may open
// the same file: writers wait up to the busy time-out for each other.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace fv {
namespace stores {

// The stores speak the system's one error value.
using Status = fv::Status;

class Database;

// One prepared statement. Bind indexes count from 1, column indexes from 0.
class Statement {
 public:
  enum class Step { kRow, kDone, kError };

  Statement() = default;
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return m_stmt != nullptr; }
  const std::string& prepareError() const { return m_prepareError; }

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, const std::string& value);
  Statement& bindBlob(int index, const std::string& bytes);
  Statement& bindNull(int index);

  Step step();
  // Runs a statement that returns no rows; then resets it for the next use.
  Status run();
  // Clears the bindings and rewinds, ready for new values.
  void reset();

  int64_t columnInt(int column) const;
  double columnDouble(int column) const;
  std::string columnText(int column) const;
  // The column's bytes as they are, without a copy: valid until the statement steps,
  // is reset or reads this column again.
  std::string_view columnBlob(int column) const;
  bool columnIsNull(int column) const;

 private:
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  std::string m_prepareError;
};

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (and creates when missing) the file; ":memory:" gives a private in-memory
  // database for tests. Turns on foreign keys and a busy time-out.
  Status open(const std::string& file);
  bool isOpen() const { return m_db != nullptr; }
  void close();

  // For statements without values (schema, pragmas) only.
  Status execute(const char* sql);

  int64_t lastInsertRowId() const;
  int changes() const;
  std::string lastError() const;
  sqlite3* handle() { return m_db; }

 private:
  sqlite3* m_db = nullptr;
};

// "<what>: <the database's last error>", for a step that failed.
Status stepError(const Database& db, const char* what);

// Steps a prepared statement to its end, handing each row to `row(statement)`; a step
// that fails ends it with stepError(db, what).
template <class Row>
Status eachRow(Statement& s, const Database& db, const char* what, Row&& row) {
  for (;;) {
    const Statement::Step st = s.step();
    if (st == Statement::Step::kDone) return Status::Ok();
    if (st == Statement::Step::kError) return stepError(db, what);
    row(s);
  }
}

// Makes the tables of a new file and checks the schema version of an old one: a file
// that records a version outside `oldest` to `version` (0 is a new file) is refused
// and left as it is; otherwise `schema` (statements that may run again, CREATE ... IF
// NOT EXISTS, and what brings an older file up to date) runs and `version` is
// recorded, in one transaction. `upgrade`, when given, runs in that transaction after
// `schema` with the version found, for what an older file needs that SQL cannot make.
Status initialiseSchema(Database& db, int64_t version, const char* schema, int64_t oldest = 0,
                        const std::function<Status(int64_t found)>& upgrade = nullptr);

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed, so
// a request whose writes fail half-way leaves nothing of them.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  const Status& began() const { return m_beginStatus; }
  Status commit();

 private:
  Database& m_db;
  Status m_beginStatus;
  bool m_open = false;
};

// One read transaction over several statements, when none is open yet: each statement
// outside a transaction takes and drops the file's locks on its own, which costs more
// than a lookup by key itself. Ended (its snapshot let go) on destruction.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database& m_db;
  bool m_open = false;
};

}  // namespace stores
}  // namespace fv
