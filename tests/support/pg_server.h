// A private PostgreSQL server for a test run: `initdb` and `pg_ctl` in a fresh folder,
// as the `postgres` user when the tests run as root (the server refuses root), listening
// on a Unix socket in that folder only, or on TCP as well when asked (a test host of its
// own). It is stopped when the object goes, and by a watchdog process when the test
// process ends any other way (a crash, a kill), so no server outlives its test run.
//
//   fvtest::PgServer& pg = fvtest::PgServer::shared();
//   if (!pg.ok()) GTEST_SKIP() << pg.why();
//   const std::string conninfo = pg.freshDatabase("maps");
//
// The binaries come from FV_PG_BINDIR, else /usr/lib/postgresql/15/bin; without them
// ok() is false and why() says so, for a GTEST_SKIP.
//
// Thread-safety: one test thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fvtest {

struct PgServerOptions {
  // Runs the server's programs through these first (for a test host: "ip netns exec
  // <namespace>"); empty runs them here.
  std::vector<std::string> launcher;
  // When set, the server also listens on TCP at this address.
  std::string tcp_address;
  int port = 5432;
  // Where its folder goes; empty is $TMPDIR, else /tmp.
  std::string parent_dir;
  // Writes reach the disk before a commit returns, as on a deployed server; a test
  // server skips that (its data goes with it anyway), a benchmark's does not.
  bool durable = false;
};

class PgServer {
 public:
  // A role that must give its password (every other connection is trusted), for the
  // tests of how a store finds its password.
  static constexpr const char* kPasswordRole = "fv_guarded";
  static constexpr const char* kPassword = "s3cret-Pa55";

  explicit PgServer(const PgServerOptions& options = PgServerOptions());
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // The one server of this test process, started at its first use.
  static PgServer& shared();
  // Why no server can start here (no binaries, no user to run it as); "" when one can.
  static std::string missing();

  bool ok() const { return m_why.empty(); }
  const std::string& why() const { return m_why; }

  // A new, empty database (with the spatial extension ready) and the connection string
  // that reaches it over the Unix socket; "" when it could not be made (sqlError()).
  std::string freshDatabase(const std::string& stem);
  // The connection string of database `name` over TCP at `address` (tcp_address set).
  std::string tcpConnection(const std::string& name) const;
  const std::string& socketDir() const { return m_dir; }
  const std::string& logFile() const { return m_log; }

  // Runs one SQL text as the server's superuser in database `name`; false with
  // sqlError() saying why.
  bool runSql(const std::string& name, const std::string& sql);
  const std::string& sqlError() const { return m_sqlError; }

  // Stops it at once (as a lost host would), and starts it again on the same folder.
  bool stop();
  bool start();

 private:
  bool runTool(const std::string& tool, const std::vector<std::string>& args);
  void startWatchdog();

  PgServerOptions m_options;
  std::string m_bin;
  std::string m_dir;
  std::string m_data;
  std::string m_log;
  std::string m_why;
  std::string m_sqlError;
  bool m_asPostgres = false;
  bool m_running = false;
  int m_databases = 0;
  pid_t m_watchdog = -1;
  int m_watchdogPipe = -1;
};

}  // namespace fvtest
