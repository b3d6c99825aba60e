// A thin layer over libpq for the two stores' PostgreSQL backend.
//
// Every statement goes with its values as parameters (PQsendQueryParams): no SQL is
// ever built from a value. Errors come back as a Status value; nothing here throws.
//
// No wait is unbounded: the connection is made within `connect_timeout`, the server
// ends a statement after `statement_timeout`, TCP keepalives and `tcp_user_timeout`
// find a lost link, and every reply is awaited for at most the reply wait, after which
// the connection is dropped. A dropped or broken connection is made again at the next
// statement outside a transaction, so a store comes back by itself once the server
// does.
//
// Thread-safety: a PgConnection belongs to one thread (the store's execution thread or
// the tool's main thread).
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"

namespace fv {
namespace stores {

// The values of one statement, $1, $2, ... in the order added. Numbers travel as
// text that reads back exactly (doubles with 17 significant digits); bytes travel in
// binary, for columns that keep a text in any code page.
class PgParams {
 public:
  PgParams& add(int64_t value);
  PgParams& add(double value);
  PgParams& add(const std::string& value);
  PgParams& addBytes(const std::string& value);
  PgParams& addNull();

  int count() const { return static_cast<int>(m_values.size()); }
  // Valid until the next add.
  const char* const* values() const;
  const int* lengths() const { return m_lengths.data(); }
  const int* formats() const { return m_formats.data(); }

 private:
  void push(std::string value, bool is_null, int format);

  std::vector<std::string> m_values;
  std::vector<bool> m_null;
  mutable std::vector<const char*> m_pointers;
  std::vector<int> m_lengths;
  std::vector<int> m_formats;
};

// The rows of one statement, read in text form. Row and column indexes count from 0.
class PgRows {
 public:
  PgRows() = default;
  explicit PgRows(PGresult* result) : m_result(result, &PQclear) {}

  int rows() const { return m_result ? PQntuples(m_result.get()) : 0; }
  bool isNull(int row, int column) const;
  int64_t integer(int row, int column) const;
  double real(int row, int column) const;
  std::string text(int row, int column) const;
  // A bytea column's bytes.
  std::string bytes(int row, int column) const;
  // Rows a write touched.
  int64_t changed() const;

 private:
  std::shared_ptr<PGresult> m_result;
};

// What the connection string may not say, and what it gets when it does not say it.
struct PgSettings {
  int connect_timeout_seconds = 5;
  int statement_timeout_ms = 30000;
  // The longest wait for a reply; then the connection is taken as lost.
  std::chrono::milliseconds reply_wait{40000};
};

class PgConnection {
 public:
  PgConnection() = default;
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Checks `conninfo` (a libpq connection string, "key=value ..." or a URI) and
  // connects. A connection string that holds a password is refused: the password comes
  // from the password file (passfile, PGPASSFILE) or PGPASSWORD.
  Status open(const std::string& conninfo, const PgSettings& settings = PgSettings());
  bool isOpen() const { return m_conn != nullptr; }
  void close();

  // The connection string as it may be logged: without its password.
  const std::string& shown() const { return m_shown; }

  Result<PgRows> query(const char* sql, const PgParams& params = PgParams());
  // The same, prepared at its first use on this connection and kept: for the lookups a
  // store asks again and again, whose plan does not depend on the values.
  Result<PgRows> prepared(const char* sql, const PgParams& params);
  Status run(const char* sql, const PgParams& params = PgParams());
  // Statements without values, several in one text (the schema).
  Status execute(const char* sql);
  // COPY ... FROM STDIN with `data` in COPY's text form (see copyField).
  Result<int64_t> copyIn(const char* sql, const std::string& data);

  // Set by the transaction guard; a lost connection inside it is not made again
  // until the transaction has ended.
  void setInTransaction(bool in) { m_inTransaction = in; }

 private:
  Status ensureConnected();
  Status connect();
  Status send(const char* sql, const PgParams* params);
  Result<PgRows> awaitResult();
  Status lost(const std::string& why);

  PGconn* m_conn = nullptr;
  // The statements prepared on this connection, by their text; gone with it.
  std::map<std::string, std::string> m_prepared;
  std::vector<std::string> m_keywords;
  std::vector<std::string> m_values;
  std::string m_shown;
  PgSettings m_settings;
  bool m_inTransaction = false;
};

// BEGIN on construction; rolls back on destruction unless committed, so a request
// whose writes fail half-way leaves nothing of them. With a `writer_lock`, the
// transaction first waits for the writers holding the same number to end, so the
// writers of one catalogue go one at a time, as SQLite's BEGIN IMMEDIATE has them.
class PgTransaction {
 public:
  explicit PgTransaction(PgConnection& db, int64_t writer_lock = 0);
  ~PgTransaction();
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;

  const Status& began() const { return m_beginStatus; }
  Status commit();

 private:
  PgConnection& m_db;
  Status m_beginStatus;
  bool m_open = false;
};

// `conninfo` with its password removed, for a log line; a placeholder when libpq cannot
// read it, since it may still hold one.
std::string connectionForLog(const std::string& conninfo);

// Rows in COPY's text form: values tab-separated, \N for null, the backslash, tab,
// newline and carriage return escaped.
class CopyRows {
 public:
  CopyRows& add(const std::string& value);
  CopyRows& add(int64_t value);
  CopyRows& add(double value);
  CopyRows& addNull();
  void endRow();

  const std::string& text() const { return m_text; }
  void reserve(size_t bytes) { m_text.reserve(bytes); }

 private:
  void separate();

  std::string m_text;
  bool m_rowStart = true;
};

// Makes the tables of `catalogue` in a new database (`created`) and checks the schema
// version of an old one, as the SQLite side does: a version outside `oldest` to
// `version` is refused and nothing is changed; otherwise `schema` runs and `version` is
// recorded, in one transaction that holds the schema lock, so two stores starting
// together do not make the same tables at once. With `existing_only`, a database
// without the catalogue is an error and nothing is made.
Status initialisePgSchema(PgConnection& db, const char* catalogue, int64_t version,
                          const char* schema, bool existing_only, bool& created,
                          int64_t oldest = 0);

// The next `n` numbers of counter `name` (kept in a table, so a transaction rolled back
// gives its numbers back, as SQLite's AUTOINCREMENT does): the first of them.
Result<int64_t> takeNumbers(PgConnection& db, const char* name, int64_t n);

}  // namespace stores
}  // namespace fv
