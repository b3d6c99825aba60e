// The PostgreSQL layer of the stores on a private server: how it finds its password and
// keeps it out of the logs, how every wait ends, how it comes back after the server
// did, and that values reach the server and come back unchanged.
#include "stores/logic/pg_db.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "tests/support/pg_server.h"
#include "tests/support/temp_c_root.h"

namespace fv {
namespace stores {
namespace {

using fvtest::PgServer;

// The shared server, or the test is skipped saying why there is none.
#define REQUIRE_SERVER(pg)           \
  PgServer& pg = PgServer::shared(); \
  if (!pg.ok()) GTEST_SKIP() << "no PostgreSQL server: " << pg.why()

struct ShownCase {
  const char* name;
  const char* conninfo;
  const char* shown;
};

void PrintTo(const ShownCase& row, std::ostream* os) { *os << row.name; }

class ConnectionForLogTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ConnectionForLogTest, NeverShowsThePassword) {
  EXPECT_EQ(connectionForLog(GetParam().conninfo), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ConnectionForLogTest,
    ::testing::Values(
        ShownCase{"KeyValue", "host=db1 password=hunter2 dbname=maps", "dbname='maps' host='db1'"},
        ShownCase{"QuotedPassword", "host=db1 password='a b\\'c' user=fv", "user='fv' host='db1'"},
        ShownCase{"Uri", "postgresql://fv:hunter2@db1:5433/maps",
                  "user='fv' dbname='maps' "
                  "host='db1' port='5433'"},
        ShownCase{"UriQueryPassword", "postgresql://db1/maps?password=hunter2",
                  "dbname='maps' host='db1'"},
        // libpq cannot read it, so nothing of it is shown: it may hold the password.
        ShownCase{"Unreadable", "host=db1 password='hunter2",
                  "(a connection string libpq cannot read)"},
        ShownCase{"UnknownKey", "host=db1 secret=hunter2",
                  "(a connection string libpq cannot read)"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.name; });

TEST(PgConnection, APasswordInTheConnectionStringIsRefusedBeforeAnyConnection) {
  PgConnection db;
  // No server at this address: a refusal that tried to connect would say so instead.
  const Status s = db.open("host=/nonexistent dbname=maps password=hunter2");
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message,
            "the connection string holds a password; give it in the password file (passfile, "
            "PGPASSFILE) or in PGPASSWORD");
  EXPECT_FALSE(db.isOpen());
}

// The guarded role gets in with its password from each place a store may keep it, and
// without one the refusal names the connection but not a password.
class PasswordSourceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("PGPASSFILE");
    ::unsetenv("PGPASSWORD");
  }
  std::string writePassFile(const std::string& host, const std::string& db) {
    const std::string path = (m_dir.path() / "pgpass").string();
    std::ofstream(path) << host << ":5432:" << db << ":" << PgServer::kPasswordRole << ":"
                        << PgServer::kPassword << "\n";
    ::chmod(path.c_str(), 0600);
    return path;
  }
  fvtest::TempCRoot m_dir{"fv-pgpass", fvtest::TempCRoot::Layout::kEmpty};
};

TEST_F(PasswordSourceTest, ThePasswordComesFromTheFileOrTheEnvironment) {
  REQUIRE_SERVER(pg);
  const std::string conninfo = pg.freshDatabase("passwords");
  ASSERT_FALSE(conninfo.empty()) << pg.sqlError();
  const std::string dbname =
      conninfo.substr(conninfo.find("dbname=") + 7,
                      conninfo.find(' ', conninfo.find("dbname=")) - conninfo.find("dbname=") - 7);
  const std::string guarded = conninfo + " user=" + PgServer::kPasswordRole;

  {
    PgConnection db;
    const Status s = db.open(guarded);
    EXPECT_FALSE(s) << "no password anywhere";
    EXPECT_EQ(s.message.find(PgServer::kPassword), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("cannot connect to the database (user='fv_guarded'"),
              std::string::npos)
        << s.message;
  }
  const std::string file = writePassFile(pg.socketDir(), dbname);
  {
    PgConnection db;
    EXPECT_TRUE(db.open(guarded + " passfile=" + file)) << "passfile";
    EXPECT_TRUE(db.run("SELECT 1"));
  }
  {
    ::setenv("PGPASSFILE", file.c_str(), 1);
    PgConnection db;
    EXPECT_TRUE(db.open(guarded)) << "PGPASSFILE";
    ::unsetenv("PGPASSFILE");
  }
  {
    ::setenv("PGPASSWORD", PgServer::kPassword, 1);
    PgConnection db;
    EXPECT_TRUE(db.open(guarded)) << "PGPASSWORD";
    EXPECT_EQ(db.shown().find(PgServer::kPassword), std::string::npos) << db.shown();
  }
}

// What a lost or stuck server costs: each wait ends with its own reason, within a
// bound, and the statement after it works again on a connection made anew.
struct WaitCase {
  const char* name;
  PgSettings settings;
  const char* sql;
  const char* reason;
};

void PrintTo(const WaitCase& row, std::ostream* os) { *os << row.name; }

class BoundedWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(BoundedWaitTest, EndsWithItsReasonAndTheNextStatementWorks) {
  REQUIRE_SERVER(pg);
  const std::string conninfo = pg.freshDatabase("waits");
  ASSERT_FALSE(conninfo.empty()) << pg.sqlError();
  PgConnection db;
  ASSERT_TRUE(db.open(conninfo, GetParam().settings));
  const auto began = std::chrono::steady_clock::now();
  const Status s = db.run(GetParam().sql);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_FALSE(s);
  EXPECT_NE(s.message.find(GetParam().reason), std::string::npos) << s.message;
  EXPECT_TRUE(db.run("SELECT 1"));
}

PgSettings withStatementTimeout(int ms) {
  PgSettings s;
  s.statement_timeout_ms = ms;
  return s;
}

PgSettings withReplyWait(int ms) {
  PgSettings s;
  s.reply_wait = std::chrono::milliseconds(ms);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BoundedWaitTest,
    ::testing::Values(
        // The server ends the statement itself.
        WaitCase{"StatementTimeout", withStatementTimeout(200), "SELECT pg_sleep(30)",
                 "canceling statement due to statement timeout"},
        // The server says nothing (as over a link that lost its packets): the layer stops
        // waiting and drops the connection.
        WaitCase{"ReplyWait", withReplyWait(300), "SELECT pg_sleep(30)",
                 "no reply from the database within 300 ms"}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST(PgConnection, ComesBackAfterTheServerDidButNotInsideATransaction) {
  // A server of its own: this one is stopped.
  PgServer pg;
  if (!pg.ok()) GTEST_SKIP() << "no PostgreSQL server: " << pg.why();
  const std::string conninfo = pg.freshDatabase("restart");
  ASSERT_FALSE(conninfo.empty()) << pg.sqlError();
  PgConnection db;
  ASSERT_TRUE(db.open(conninfo));
  ASSERT_TRUE(db.execute("CREATE TABLE t (v BIGINT)"));
  const char* const kLookup = "SELECT COUNT(*) + $1::BIGINT FROM t";
  ASSERT_TRUE(db.prepared(kLookup, PgParams().add(int64_t{0})));
  {
    PgTransaction tx(db);
    ASSERT_TRUE(tx.began());
    ASSERT_TRUE(db.run("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(pg.stop());
    EXPECT_FALSE(db.run("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(pg.start());
    const Status s = db.run("INSERT INTO t VALUES (3)");
    EXPECT_FALSE(s) << "the transaction's first rows went with the old connection";
    EXPECT_EQ(s.message, "the connection to the database was lost");
    EXPECT_FALSE(tx.commit());
  }
  // The statement prepared on the old connection is prepared again on the new one.
  const Result<PgRows> rows = db.prepared(kLookup, PgParams().add(int64_t{0}));
  ASSERT_TRUE(rows) << rows.message();
  EXPECT_EQ(rows->integer(0, 0), 0) << "nothing of the lost transaction";
}

// Texts that the COPY form and the parameters must carry as they are: its separators and
// escapes, the code page's bytes, the bytes that a byte-wise check takes for a backslash.
TEST(PgConnection, ValuesComeBackAsTheyWent) {
  REQUIRE_SERVER(pg);
  const std::string conninfo = pg.freshDatabase("values");
  ASSERT_FALSE(conninfo.empty()) << pg.sqlError();
  PgConnection db;
  ASSERT_TRUE(db.open(conninfo));
  ASSERT_TRUE(db.execute("CREATE TABLE t (seq BIGINT, v TEXT, r DOUBLE PRECISION, n TEXT)"));
  const std::string texts[] = {"",        "a\tb",         "line\nnext",  "back\\slash",
                               "\\N",     "cr\rlf\n",     "表ソ (0x5C)", "trailing\\",
                               "'quote'", "semi;colon --"};
  const double reals[] = {35.01, -0.0, 1e-300, 139.76543210987654, 0.1, 2.5e10, 7, -8, 9, 10};
  CopyRows rows;
  for (int i = 0; i < 10; ++i) {
    rows.add(static_cast<int64_t>(i)).add(texts[i]).add(reals[i]);
    if (i % 2 == 0) {
      rows.addNull();
    } else {
      rows.add(std::string("x"));
    }
    rows.endRow();
  }
  const Result<int64_t> copied = db.copyIn("COPY t FROM STDIN", rows.text());
  ASSERT_TRUE(copied) << copied.message();
  EXPECT_EQ(*copied, 10);
  const Result<PgRows> back = db.query("SELECT v, r, n IS NULL FROM t ORDER BY seq");
  ASSERT_TRUE(back) << back.message();
  ASSERT_EQ(back->rows(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(back->text(i, 0), texts[i]) << i;
    EXPECT_EQ(back->real(i, 1), reals[i]) << i;
    EXPECT_EQ(back->text(i, 2), i % 2 == 0 ? "t" : "f") << i;
  }

  // A parameter is a value, never SQL; bytes in any code page come back whole.
  const std::string cp932 = std::string("\x95\x5c\x83\x5c", 4) + std::string(1, '\0') + "x";
  const Result<PgRows> echoed =
      db.query("SELECT $1::TEXT, $2::BYTEA, $3::DOUBLE PRECISION, $4::BIGINT, $5::TEXT IS NULL",
               PgParams()
                   .add(std::string("1'); DROP TABLE t; --"))
                   .addBytes(cp932)
                   .add(139.76543210987654)
                   .add(static_cast<int64_t>(4294967295))
                   .addNull());
  ASSERT_TRUE(echoed) << echoed.message();
  EXPECT_EQ(echoed->text(0, 0), "1'); DROP TABLE t; --");
  EXPECT_EQ(echoed->bytes(0, 1), cp932);
  EXPECT_EQ(echoed->real(0, 2), 139.76543210987654);
  EXPECT_EQ(echoed->integer(0, 3), 4294967295);
  EXPECT_EQ(echoed->text(0, 4), "t");
  EXPECT_TRUE(db.run("SELECT 1 FROM t")) << "the table is still there";
}

TEST(PgSchema, MadeOnceReadWithoutMakingAndAnotherVersionIsRefused) {
  REQUIRE_SERVER(pg);
  const std::string conninfo = pg.freshDatabase("schema");
  ASSERT_FALSE(conninfo.empty()) << pg.sqlError();
  PgConnection db;
  ASSERT_TRUE(db.open(conninfo));
  bool created = true;
  Status s = initialisePgSchema(db, "things", 2, "CREATE TABLE a (v BIGINT)", true, created);
  EXPECT_EQ(s.message, "the database holds no things catalogue");
  EXPECT_FALSE(created);
  EXPECT_FALSE(db.run("SELECT 1 FROM store_schema")) << "a reader makes nothing";

  ASSERT_TRUE(initialisePgSchema(db, "things", 2, "CREATE TABLE IF NOT EXISTS a (v BIGINT)", false,
                                 created));
  EXPECT_TRUE(created);
  ASSERT_TRUE(initialisePgSchema(db, "things", 2, "CREATE TABLE IF NOT EXISTS a (v BIGINT)", false,
                                 created));
  EXPECT_FALSE(created);
  ASSERT_TRUE(initialisePgSchema(db, "things", 2, "CREATE TABLE c (v BIGINT)", true, created));
  EXPECT_FALSE(db.run("SELECT 1 FROM c")) << "a reader makes nothing";

  ASSERT_TRUE(db.run("UPDATE store_schema SET version = 7"));
  s = initialisePgSchema(db, "things", 2, "CREATE TABLE b (v BIGINT)", false, created);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message, "the database holds schema version 7, this store reads version 2");
  EXPECT_FALSE(db.run("SELECT 1 FROM b")) << "nothing made";
}

}  // namespace
}  // namespace stores
}  // namespace fv
