/*
 * Builds a throwaway PostgreSQL server in its own folder and hands out databases on it. The
 * constructor goes step by step from finding the tools to a running server with a guarded role and
 * a template database; a step that fails leaves its reason in m_why, which turns ok() false.
 * PostgreSQL's tools run through runTool, which adds the launcher and the change of user, while
 * SQL goes through libpq over the folder's socket. A watchdog process, tied to this one by a pipe,
 * does the final clean-up.
 */
#include "tests/support/pg_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fvtest {
namespace {

const char* const kDefaultBinDir = "/usr/lib/postgresql/15/bin";
const char* const kTemplate = "fv_template";

// execv does not search PATH, so tools named without a folder are looked up here; empty when none
// is found.
std::string firstTool(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string path = dir + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Runs argv with its output appended to `log`; true when it exits 0. Everything the
// child needs is made before the fork: the test process may have other threads.
bool runLogged(std::vector<std::string> argv_text, const std::string& log) {
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Appending keeps the output of initdb and of each pg_ctl run together in one log.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  // A program ended by a signal counts as failed, and so does one that could not be started,
  // through the child's exit code 127.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string plainName(const std::string& stem) {
  std::string out;
  for (const char c : stem) {
    // "My-Maps 2" becomes "my_maps_2". The server folds unquoted names to lower case but takes a
    // connection string's dbname as written, so both must already agree.
    out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
  }
  // With the cut at 40, the number freshDatabase adds still fits PostgreSQL's limit of 63 bytes
  // for a name.
  return out.substr(0, 40);
}

std::string binDir() {
  const char* bin = std::getenv("FV_PG_BINDIR");
  return bin != nullptr && *bin != '\0' ? bin : kDefaultBinDir;
}

}  // namespace

std::string PgServer::missing() {
  for (const char* tool : {"initdb", "pg_ctl", "postgres"}) {
    if (::access((binDir() + "/" + tool).c_str(), X_OK) != 0) {
      return "no PostgreSQL server here (" + binDir() + "/" + tool +
             " is missing; FV_PG_BINDIR names another folder)";
    }
  }
  // The server will not run as root: its programs then run as the postgres user.
  if (::geteuid() == 0 && (::getpwnam("postgres") == nullptr || firstTool("runuser").empty())) {
    return "running as root, and there is no postgres user or runuser to start the server as";
  }
  return "";
}

PgServer::PgServer(const PgServerOptions& options) : m_options(options), m_bin(binDir()) {
  m_why = missing();
  if (!m_why.empty()) return;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    // missing() has already found this user, so the entry is there to read.
    const passwd* pw = ::getpwnam("postgres");
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    m_asPostgres = true;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = !m_options.parent_dir.empty()      ? m_options.parent_dir
                       : (tmp != nullptr && *tmp != '\0') ? tmp
                                                          : "/tmp";
  // The socket's path is short by law (about 100 bytes): the folder keeps it so.
  std::string pattern = parent + "/fvpg-XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) {
    m_why = "cannot make a folder for the server under " + parent;
    return;
  }
  m_dir = pattern;
  // The folder changes hands before initdb runs, since initdb runs as that user and has to create
  // the data folder inside.
  if (::chown(m_dir.c_str(), uid, gid) != 0 || ::chmod(m_dir.c_str(), 0700) != 0) {
    m_why = "cannot give " + m_dir + " to the server's user";
    return;
  }
  m_data = m_dir + "/data";
  m_log = m_dir + "/server.log";
  // Started before initdb, so that a run cut short during set-up is cleaned up too, but after the
  // paths are set, because the script contains them.
  startWatchdog();
  if (!runTool("initdb",
               {"-D", m_data, "-A", "trust", "-E", "UTF8", "--locale=C", "-N", "-U", "postgres"})) {
    m_why = "initdb failed (see " + m_dir + "/tools.log)";
    return;
  }
  {
    // The first line that matches decides: the guarded role by password, all else trusted.
    std::ofstream hba(m_data + "/pg_hba.conf", std::ios::trunc);
    hba << "local all " << kPasswordRole << " scram-sha-256\nlocal all all trust\n";
    if (!m_options.tcp_address.empty()) {
      hba << "host all " << kPasswordRole << " 0.0.0.0/0 scram-sha-256\n"
          << "host all all 0.0.0.0/0 trust\n";
    }
  }
  if (!start()) return;
  if (!runSql("postgres", std::string("CREATE ROLE ") + kPasswordRole + " LOGIN PASSWORD '" +
                              kPassword + "'")) {
    m_why = m_sqlError;
    return;
  }
  // The extension is installed once, in this template; each database freshDatabase makes is a copy
  // that already has it.
  if (!runSql("postgres", std::string("CREATE DATABASE ") + kTemplate)) {
    m_why = m_sqlError;
    return;
  }
  // Without the spatial extension the photo catalogue says so itself, at its first test.
  runSql(kTemplate, "CREATE EXTENSION IF NOT EXISTS postgis");
}

PgServer::~PgServer() {
  stop();
  // Closing the last write end lets the watchdog's read finish. It comes after stop(), and the
  // wait below means the watchdog has finished its clean-up before the destructor returns.
  if (m_watchdogPipe >= 0) ::close(m_watchdogPipe);
  if (m_watchdog > 0) {
    int status = 0;
    ::waitpid(m_watchdog, &status, 0);
  }
}

PgServer& PgServer::shared() {
  static PgServer server;
  return server;
}

void PgServer::startWatchdog() {
  // A process of its own waits for this one's end (the pipe's last writer gone), then
  // stops the server and removes its folder, however this process ended.
  int fds[2];
  // Close-on-exec keeps the write end out of the server and the tools; a copy there would hold the
  // watchdog back after this process had gone. If there is no pipe, set-up goes on without a
  // watchdog.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> stop_args = m_options.launcher;
  if (m_asPostgres) {
    for (const char* a : {"runuser", "-u", "postgres", "--"}) {
      stop_args.push_back(std::string(a) == "runuser" ? firstTool("runuser") : a);
    }
  }
  // read blocks until the pipe closes. The commands are joined by semicolons, so the folder is
  // removed even when pg_ctl finds no server to stop.
  std::string script = "read _ignored; ";
  for (const std::string& a : stop_args) script += "'" + a + "' ";
  script += "'" + m_bin + "/pg_ctl' -D '" + m_data + "' -m immediate stop >/dev/null 2>&1; ";
  const char* keep = std::getenv("FV_KEEP_TEST_DIRS");
  if (keep == nullptr || std::string(keep) != "1") script += "rm -rf '" + m_dir + "'";
  std::string sh = "/bin/sh";
  std::string dash_c = "-c";
  char* argv[] = {&sh[0], &dash_c[0], &script[0], nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[0], 0);
    // Its own process group: a signal to the test's group does not end it first.
    ::setpgid(0, 0);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    return;
  }
  m_watchdog = pid;
  m_watchdogPipe = fds[1];
}

bool PgServer::runTool(const std::string& tool, const std::vector<std::string>& args) {
  // The order is launcher, runuser, tool: a launcher such as "ip netns exec" needs root, so it has
  // to run before the change of user.
  std::vector<std::string> argv = m_options.launcher;
  if (m_asPostgres) {
    argv.insert(argv.end(), {firstTool("runuser"), "-u", "postgres", "--"});
  }
  argv.push_back(m_bin + "/" + tool);
  argv.insert(argv.end(), args.begin(), args.end());
  // Only the first word needs a full path for execv: a launcher's "ip" is looked up, while a path
  // such as m_bin's stays as it is.
  if (argv[0].empty() || argv[0][0] != '/') argv[0] = firstTool(argv[0]);
  return runLogged(argv, m_dir + "/tools.log");
}

bool PgServer::start() {
  std::string settings = "-c listen_addresses='" + m_options.tcp_address + "' -k " + m_dir +
                         " -p " + std::to_string(m_options.port);
  // Commits still survive stop(), because the log has been handed to the kernel by then; only a
  // crash of the whole machine could lose them.
  if (!m_options.durable) settings += " -c fsync=off -c full_page_writes=off";
  // A client lost over TCP ends its session within seconds, and with it its locks.
  if (!m_options.tcp_address.empty()) {
    // One idle second and then three probes a second apart: a vanished client is given up after
    // about 4 seconds.
    settings += " -c tcp_keepalives_idle=1 -c tcp_keepalives_interval=1 -c tcp_keepalives_count=3";
  }
  // -w makes pg_ctl return only when the server accepts connections, or after 60 seconds, so
  // runSql can connect straight away.
  if (!runTool("pg_ctl", {"-D", m_data, "-l", m_log, "-w", "-t", "60", "-o", settings, "start"})) {
    m_why = "the server did not start (see " + m_log + ")";
    return false;
  }
  m_running = true;
  return true;
}

bool PgServer::stop() {
  if (!m_running) return true;
  // Cleared before the tool runs, so a stop that failed is not tried again by the destructor.
  m_running = false;
  // An immediate stop skips the closing checkpoint; the next start() recovers from the write-ahead
  // log.
  return runTool("pg_ctl", {"-D", m_data, "-m", "immediate", "-w", "stop"});
}

bool PgServer::runSql(const std::string& name, const std::string& sql) {
  const std::string conninfo = "host=" + m_dir + " port=" + std::to_string(m_options.port) +
                               " dbname=" + name + " user=postgres connect_timeout=10";
  // libpq gives back a connection object even when connecting failed, so the message is read from
  // it and PQfinish is called on both paths.
  PGconn* conn = PQconnectdb(conninfo.c_str());
  bool done = PQstatus(conn) == CONNECTION_OK;
  if (done) {
    PGresult* r = PQexec(conn, sql.c_str());
    done = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    // The message belongs to the result, so it is copied before PQclear frees it.
    if (!done) m_sqlError = sql + ": " + PQresultErrorMessage(r);
    PQclear(r);
  } else {
    m_sqlError = "cannot connect to the test server: " + std::string(PQerrorMessage(conn));
  }
  PQfinish(conn);
  return done;
}

std::string PgServer::freshDatabase(const std::string& stem) {
  if (!ok()) return "";
  // The counter goes up on every call, so asking twice for "maps" gives maps_1 and maps_2.
  const std::string name = plainName(stem) + "_" + std::to_string(++m_databases);
  // PostgreSQL refuses to copy a template that has other sessions on it. runSql closes its
  // connection each time, and this one goes to the postgres database, so the template is free.
  if (!runSql("postgres", "CREATE DATABASE " + name + " TEMPLATE " + kTemplate)) return "";
  return "host=" + m_dir + " port=" + std::to_string(m_options.port) + " dbname=" + name +
         " user=postgres";
}

std::string PgServer::tcpConnection(const std::string& name) const {
  // Only the text is put together here; nothing checks that the database exists or that the server
  // listens on TCP.
  return "host=" + m_options.tcp_address + " port=" + std::to_string(m_options.port) +
         " dbname=" + name + " user=postgres";
}

}  // namespace fvtest
