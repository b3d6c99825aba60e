/*
 * Runs SQL on a PostgreSQL server through libpq's send-and-poll calls, so that the wait for a
 * reply has a deadline. PgConnection reconnects if need be, sends the text with its PgParams, and
 * awaitResult() gathers the reply into a PgRows. A broken or late connection is closed and the
 * next statement opens a new one from the stored keywords, except inside a PgTransaction, whose
 * statements then fail until it ends. Schema set-up and counters are built on these calls.
 */
#include "stores/logic/pg_db.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fv {
namespace stores {
namespace {

// One number for the schema lock of every catalogue: the tables of both stores may
// share a database.
constexpr int64_t kSchemaLock = 0x66760001;

std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// libpq's quoting of a connection-string value.
std::string quotedValue(const std::string& value) {
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

struct ParsedConnection {
  Status status;
  std::vector<std::pair<std::string, std::string>> pairs;  // as given, password too
};

ParsedConnection parseConnection(const std::string& conninfo) {
  ParsedConnection parsed;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (options == nullptr) {
    // The reason may quote the text, password and all; it is not passed on.
    if (error != nullptr) PQfreemem(error);
    parsed.status = Status::Error("the connection string is not one libpq reads");
    return parsed;
  }
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) parsed.pairs.emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(options);
  return parsed;
}

std::string shownConnection(const ParsedConnection& parsed) {
  std::string shown;
  for (const auto& [key, value] : parsed.pairs) {
    if (key == "password") continue;
    if (!shown.empty()) shown += ' ';
    shown += key + "=" + quotedValue(value);
  }
  return shown;
}

}  // namespace

// Keeps the vectors in step, one entry per parameter, as libpq reads them by the same index.
// Format 0 is text, 1 is binary.
void PgParams::push(std::string value, bool is_null, int format) {
  m_lengths.push_back(static_cast<int>(value.size()));
  m_values.push_back(std::move(value));
  m_null.push_back(is_null);
  m_formats.push_back(format);
}

const char* const* PgParams::values() const {
  // Built anew at each call, because a later push() can move the strings. The pointers hold only
  // until the next add or values(), so the list must stay untouched while a send uses them.
  m_pointers.clear();
  for (size_t i = 0; i < m_values.size(); ++i) {
    m_pointers.push_back(m_null[i] ? nullptr : m_values[i].c_str());
  }
  return m_pointers.data();
}

PgParams& PgParams::add(int64_t value) {
  push(std::to_string(value), false, 0);
  return *this;
}

PgParams& PgParams::add(double value) {
  char text[40];
  // 17 significant digits bring a double back to the same value: 0.1 goes out as
  // 0.10000000000000001. The longest such text has 24 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%.17g", value);
  push(text, false, 0);
  return *this;
}

PgParams& PgParams::add(const std::string& value) {
  push(value, false, 0);
  return *this;
}

PgParams& PgParams::addBytes(const std::string& value) {
  push(value, false, 1);
  return *this;
}

PgParams& PgParams::addNull() {
  push(std::string(), true, 0);
  return *this;
}

bool PgRows::isNull(int row, int column) const {
  return PQgetisnull(m_result.get(), row, column) != 0;
}

// Values arrive as text, since the sends ask for result format 0. An SQL NULL comes as an empty
// text and reads as 0 here, so a column that can be null needs isNull() first.
int64_t PgRows::integer(int row, int column) const {
  return std::strtoll(PQgetvalue(m_result.get(), row, column), nullptr, 10);
}

double PgRows::real(int row, int column) const {
  return std::strtod(PQgetvalue(m_result.get(), row, column), nullptr);
}

std::string PgRows::text(int row, int column) const {
  return std::string(PQgetvalue(m_result.get(), row, column),
                     static_cast<size_t>(PQgetlength(m_result.get(), row, column)));
}

std::string PgRows::bytes(int row, int column) const {
  size_t length = 0;
  unsigned char* raw = PQunescapeBytea(
      reinterpret_cast<const unsigned char*>(PQgetvalue(m_result.get(), row, column)), &length);
  if (raw == nullptr) return std::string();
  std::string out(reinterpret_cast<const char*>(raw), length);
  PQfreemem(raw);
  return out;
}

int64_t PgRows::changed() const {
  return m_result ? std::strtoll(PQcmdTuples(m_result.get()), nullptr, 10) : 0;
}

PgConnection::~PgConnection() { close(); }

void PgConnection::close() {
  if (m_conn != nullptr) PQfinish(m_conn);
  m_conn = nullptr;
}

Status PgConnection::open(const std::string& conninfo, const PgSettings& settings) {
  close();
  m_keywords.clear();
  m_values.clear();
  m_settings = settings;
  m_inTransaction = false;
  const ParsedConnection parsed = parseConnection(conninfo);
  if (!parsed.status) return parsed.status;
  m_shown = shownConnection(parsed);
  bool has_options = false;
  for (const auto& [key, value] : parsed.pairs) {
    if (key == "password") {
      return Status::Error(
          "the connection string holds a password; give it in the password file (passfile, "
          "PGPASSFILE) or in PGPASSWORD");
    }
    m_keywords.push_back(key);
    m_values.push_back(value);
    if (key == "options") {
      has_options = true;
      // The caller's options stay, with the timeout added behind them: "-c work_mem=64MB" with a
      // timeout of 3000 becomes "-c work_mem=64MB -c statement_timeout=3000". Options that name
      // statement_timeout themselves are left alone.
      if (value.find("statement_timeout") == std::string::npos) {
        m_values.back() +=
            " -c statement_timeout=" + std::to_string(m_settings.statement_timeout_ms);
      }
    }
  }
  // What bounds each wait, unless the connection string says otherwise.
  const std::pair<const char*, std::string> defaults[] = {
      {"connect_timeout", std::to_string(m_settings.connect_timeout_seconds)},
      {"keepalives", "1"},
      {"keepalives_idle", "5"},
      {"keepalives_interval", "2"},
      {"keepalives_count", "3"},
      {"tcp_user_timeout", "10000"},
      {"client_encoding", "UTF8"},
      {"application_name", "fieldview-store"},
  };
  for (const auto& [key, value] : defaults) {
    bool given = false;
    for (const std::string& k : m_keywords) given = given || k == key;
    if (!given) {
      m_keywords.push_back(key);
      m_values.push_back(value);
    }
  }
  if (!has_options) {
    m_keywords.push_back("options");
    m_values.push_back("-c statement_timeout=" + std::to_string(m_settings.statement_timeout_ms));
  }
  return connect();
}

// Also the way back after a lost link, so it works from the stored keywords alone. A failure
// leaves them in place, and the next statement tries again.
Status PgConnection::connect() {
  close();
  // Prepared statements belong to a server session; names kept from the old one would not be known
  // on the new.
  m_prepared.clear();
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (size_t i = 0; i < m_keywords.size(); ++i) {
    keys.push_back(m_keywords[i].c_str());
    values.push_back(m_values[i].c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (m_conn == nullptr) return Status::Error("cannot connect to the database: out of memory");
  if (PQstatus(m_conn) != CONNECTION_OK) {
    const std::string why = trimmed(PQerrorMessage(m_conn));
    close();
    return Status::Error("cannot connect to the database (" + m_shown + "): " + why);
  }
  // The values of the notices the server sends (a table that already exists) are not
  // the store's to print.
  PQsetNoticeProcessor(
      m_conn, [](void*, const char*) {}, nullptr);
  return Status::Ok();
}

Status PgConnection::ensureConnected() {
  if (m_keywords.empty()) return Status::Error("database is not open");
  if (m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK) return Status::Ok();
  // A transaction's earlier writes went with the old connection: it cannot go on.
  if (m_inTransaction) return Status::Error("the connection to the database was lost");
  return connect();
}

Status PgConnection::lost(const std::string& why) {
  close();
  return Status::Error(why);
}

Status PgConnection::send(const char* sql, const PgParams* params) {
  Status s = ensureConnected();
  if (!s) return s;
  // Without parameters the text goes by the simple protocol, which takes several statements parted
  // by semicolons, as the schema set-up needs; with a parameter list, even an empty one, it must
  // be a single statement.
  const int sent = params != nullptr
                       ? PQsendQueryParams(m_conn, sql, params->count(), nullptr, params->values(),
                                           params->lengths(), params->formats(), 0)
                       : PQsendQuery(m_conn, sql);
  if (sent == 0) {
    const std::string why = trimmed(PQerrorMessage(m_conn));
    if (PQstatus(m_conn) != CONNECTION_OK) return lost("the connection to the database: " + why);
    return Status::Error(why);
  }
  return Status::Ok();
}

// Reads until libpq gives a null result, as only then does it accept another command. Of several
// results the last good one is returned; if one failed, the first error is, once the rest have
// been read.
Result<PgRows> PgConnection::awaitResult() {
  const auto deadline = std::chrono::steady_clock::now() + m_settings.reply_wait;
  PgRows kept;
  std::string error;
  for (;;) {
    // PQgetResult blocks while libpq is busy, which would defeat the deadline, so it is called
    // only when a result is complete.
    while (PQisBusy(m_conn) != 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // The connection is given up, as the late reply could still be on its way when the next
        // statement is sent.
        return Result<PgRows>(lost("no reply from the database within " +
                                   std::to_string(m_settings.reply_wait.count()) + " ms"));
      }
      pollfd fd{PQsocket(m_conn), POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return Result<PgRows>(lost("cannot wait for the database"));
      if (ready > 0 && PQconsumeInput(m_conn) == 0) {
        return Result<PgRows>(
            lost("the connection to the database: " + trimmed(PQerrorMessage(m_conn))));
      }
    }
    PGresult* r = PQgetResult(m_conn);
    if (r == nullptr) break;
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COPY_IN) {
      // The caller sends the rows; the statement's own result comes after them.
      return PgRows(r);
    }
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      if (error.empty()) error = trimmed(PQresultErrorMessage(r));
      PQclear(r);
      if (PQstatus(m_conn) != CONNECTION_OK) {
        return Result<PgRows>(lost("the connection to the database: " + error));
      }
      continue;
    }
    kept = PgRows(r);
  }
  if (!error.empty()) return Result<PgRows>::Error(error);
  return kept;
}

Result<PgRows> PgConnection::query(const char* sql, const PgParams& params) {
  const Status s = send(sql, &params);
  if (!s) return Result<PgRows>(s);
  return awaitResult();
}

Result<PgRows> PgConnection::prepared(const char* sql, const PgParams& params) {
  Status s = ensureConnected();
  if (!s) return Result<PgRows>(s);
  auto it = m_prepared.find(sql);
  if (it == m_prepared.end()) {
    // Names run s1, s2, ... on each connection. A statement that could not be prepared is not
    // entered, so the next attempt prepares it again. The lookup comes after ensureConnected()
    // because a reconnect empties m_prepared.
    const std::string name = "s" + std::to_string(m_prepared.size() + 1);
    if (PQsendPrepare(m_conn, name.c_str(), sql, params.count(), nullptr) == 0) {
      return Result<PgRows>(
          lost("the connection to the database: " + trimmed(PQerrorMessage(m_conn))));
    }
    const Result<PgRows> made = awaitResult();
    if (!made) return made;
    it = m_prepared.emplace(sql, name).first;
  }
  if (PQsendQueryPrepared(m_conn, it->second.c_str(), params.count(), params.values(),
                          params.lengths(), params.formats(), 0) == 0) {
    return Result<PgRows>(
        lost("the connection to the database: " + trimmed(PQerrorMessage(m_conn))));
  }
  return awaitResult();
}

Status PgConnection::run(const char* sql, const PgParams& params) {
  const Result<PgRows> r = query(sql, params);
  return r ? Status::Ok() : r.status();
}

Status PgConnection::execute(const char* sql) {
  const Status s = send(sql, nullptr);
  if (!s) return s;
  const Result<PgRows> r = awaitResult();
  return r ? Status::Ok() : r.status();
}

// `sql` has to be a COPY ... FROM STDIN. The first awaitResult() ends at the server's call for
// rows; the second brings the outcome, where a bad row shows, and the number of rows copied.
Result<int64_t> PgConnection::copyIn(const char* sql, const std::string& data) {
  Status s = send(sql, nullptr);
  if (!s) return Result<int64_t>(s);
  Result<PgRows> started = awaitResult();
  if (!started) return Result<int64_t>(started.status());
  // Sends in pieces, so a lost link shows before all of a large set is buffered.
  constexpr size_t kPiece = 1 << 20;
  // 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848. A piece may end inside a row, as
  // COPY data is one byte stream; empty data ends the copy with no rows.
  for (size_t at = 0; at < data.size(); at += kPiece) {
    const size_t n = std::min(kPiece, data.size() - at);
    if (PQputCopyData(m_conn, data.data() + at, static_cast<int>(n)) != 1) {
      return Result<int64_t>(
          lost("the connection to the database: " + trimmed(PQerrorMessage(m_conn))));
    }
  }
  if (PQputCopyEnd(m_conn, nullptr) != 1) {
    return Result<int64_t>(
        lost("the connection to the database: " + trimmed(PQerrorMessage(m_conn))));
  }
  Result<PgRows> done = awaitResult();
  if (!done) return Result<int64_t>(done.status());
  return done->changed();
}

PgTransaction::PgTransaction(PgConnection& db, int64_t writer_lock) : m_db(db) {
  // BEGIN runs before the flag is set, so it may still reconnect; from then on a lost link makes
  // statements fail instead of running outside the transaction.
  m_beginStatus = m_db.run("BEGIN");
  m_open = m_beginStatus.ok;
  m_db.setInTransaction(m_open);
  if (m_open && writer_lock != 0) {
    // The server frees this lock when the transaction ends, so nothing unlocks it. If taking it
    // fails, m_beginStatus holds the error while m_open stays true, and the destructor rolls back.
    m_beginStatus = m_db.run("SELECT pg_advisory_xact_lock($1)", PgParams().add(writer_lock));
  }
}

PgTransaction::~PgTransaction() {
  // The flag is cleared after the ROLLBACK: if the link is gone, the statement must fail rather
  // than open a new connection that has nothing to roll back.
  if (m_open) m_db.run("ROLLBACK");
  m_db.setInTransaction(false);
}

Status PgTransaction::commit() {
  if (!m_open) return Status::Error("no transaction");
  const Status s = m_db.run("COMMIT");
  // A COMMIT that fails has ended the transaction as well, rolled back.
  m_open = false;
  m_db.setInTransaction(false);
  return s;
}

std::string connectionForLog(const std::string& conninfo) {
  const ParsedConnection parsed = parseConnection(conninfo);
  if (!parsed.status) return "(a connection string libpq cannot read)";
  return shownConnection(parsed);
}

void CopyRows::separate() {
  // Tabs go between columns, so the first column of a row gets none; endRow() sets the state for
  // the next row.
  if (!m_rowStart) m_text += '\t';
  m_rowStart = false;
}

CopyRows& CopyRows::add(const std::string& value) {
  separate();
  // Tab and newline part columns and rows in COPY's text format, and a backslash starts an escape.
  // A value of \N thus goes out as \\N and is not taken for the null that addNull() writes.
  for (const char c : value) {
    switch (c) {
      case '\\':
        m_text += "\\\\";
        break;
      case '\t':
        m_text += "\\t";
        break;
      case '\n':
        m_text += "\\n";
        break;
      case '\r':
        m_text += "\\r";
        break;
      default:
        m_text += c;
    }
  }
  return *this;
}

CopyRows& CopyRows::add(int64_t value) { return add(std::to_string(value)); }

CopyRows& CopyRows::add(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return add(std::string(text));
}

CopyRows& CopyRows::addNull() {
  separate();
  m_text += "\\N";
  return *this;
}

void CopyRows::endRow() {
  m_text += '\n';
  m_rowStart = true;
}

// One transaction under the schema lock, so two stores starting together do this in turn. An early
// return leaves the rollback to the destructor of `tx`, so no version is recorded without its
// tables.
Status initialisePgSchema(PgConnection& db, const char* catalogue, int64_t version,
                          const char* schema, bool existing_only, bool& created, int64_t oldest) {
  created = false;
  PgTransaction tx(db, kSchemaLock);
  if (!tx.began()) return tx.began();
  // A reader asks without making anything: the version table may not be there either.
  const Result<PgRows> there = db.query("SELECT to_regclass('store_schema') IS NOT NULL");
  if (!there) return there.status();
  int64_t found = 0;
  // A query on a missing table would fail and leave the transaction unusable; to_regclass gives
  // NULL instead. `found` stays 0 when there is no table or no row, so 0 cannot serve as a real
  // version.
  if (there->rows() == 1 && there->text(0, 0) == "t") {
    const Result<PgRows> read = db.query("SELECT version FROM store_schema WHERE catalogue = $1",
                                         PgParams().add(std::string(catalogue)));
    if (!read) return read.status();
    if (read->rows() > 0) found = read->integer(0, 0);
  }
  if (found == 0 && existing_only) {
    return Status::Error(std::string("the database holds no ") + catalogue + " catalogue");
  }
  // With oldest 2 and version 4, a catalogue at 3 is accepted and, unless existing_only, marked 4
  // below; 1 and 5 are refused.
  if (found != 0 && (found < oldest || found > version)) {
    return Status::Error("the database holds schema version " + std::to_string(found) +
                         ", this store reads version " + std::to_string(version));
  }
  // A reader of a catalogue that is there changes nothing of it.
  if (existing_only) return tx.commit();
  Status s = db.execute(
      "CREATE TABLE IF NOT EXISTS store_schema (catalogue TEXT COLLATE \"C\" PRIMARY KEY,"
      " version BIGINT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS store_counters (name TEXT COLLATE \"C\" PRIMARY KEY,"
      " last BIGINT NOT NULL)");
  // Runs at each opening that may write, not only the first, so the schema's statements have to
  // accept tables that are already there.
  if (s) s = db.execute(schema);
  if (s) {
    s = db.run(
        "INSERT INTO store_schema (catalogue, version) VALUES ($1, $2)"
        " ON CONFLICT (catalogue) DO UPDATE SET version = excluded.version",
        PgParams().add(std::string(catalogue)).add(version));
  }
  if (!s) return s;
  s = tx.commit();
  created = s.ok && found == 0;
  return s;
}

// Reserves n numbers in a row and returns the first. With `last` at 10 and n = 3, `last` becomes
// 13 and 11 is returned, so 11 to 13 are the caller's; a new counter starts at 1. One statement
// does both, so two callers cannot get the same numbers. initialisePgSchema() must have made the
// table.
Result<int64_t> takeNumbers(PgConnection& db, const char* name, int64_t n) {
  const Result<PgRows> r = db.query(
      "INSERT INTO store_counters (name, last) VALUES ($1, $2)"
      " ON CONFLICT (name) DO UPDATE SET last = store_counters.last + $2"
      " RETURNING last - $2 + 1",
      PgParams().add(std::string(name)).add(n));
  if (!r) return Result<int64_t>(r.status());
  if (r->rows() != 1) return Result<int64_t>::Error(std::string("counter ") + name);
  return r->integer(0, 0);
}

}  // namespace stores
}  // namespace fv
