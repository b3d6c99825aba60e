// The frame of a test that runs real programs: a fresh run folder, a private naming
// service on a Unix socket in it (and on a free loopback port for look-ups by port), the programs
// the test starts (each one's standard error in <run>/<program>.err), and, where the test asks, a
// "c:/" root in the run folder with sample photographs and the working folder moved into the run
// folder.
//
//   fvtest::SystemRun m_run;                 // before the members that use it
//   ASSERT_TRUE(m_run.waitReady(Ms(10000)));  // in SetUp
//   m_run.end(HasFailure());                  // in TearDown
//
// Thread-safety: one per test, on the test's thread; the working folder is process-wide.
#pragma once

#include <rtm/NamingClient.h>
#include <signal.h>

#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace fvtest {

// Makes <dir>/c a "c:/" root with the picture root, the map-data folder and the
// workspace, and copies each sample folder (<source>/data/samples/<name>) into the
// picture root; returns the root's path.
inline std::string makeSampleCRoot(const std::string& dir, const std::string& source,
                                   std::initializer_list<const char*> samples) {
  namespace fs = std::filesystem;
  const std::string c = dir + "/c";
  const std::string picture = c + "/DBRelateData/RobotData/Picture";
  fs::create_directories(picture);
  fs::create_directories(c + "/DBRelateData/MapData");
  fs::create_directories(c + "/workspace");
  for (const char* folder : samples) {
    fs::copy(source + "/data/samples/" + folder, picture + "/" + folder,
             fs::copy_options::recursive);
  }
  return c;
}

// A run folder removed, or kept and named on standard error when the test failed.
inline void endRunFolder(const std::string& dir, bool failed) {
  if (!failed) {
    std::filesystem::remove_all(dir);
  } else {
    std::cerr << "run folder kept: " << dir << std::endl;
  }
}

// One of the consumer guard's lines: a consumer not joined, a peer not active, or a call
// that raised.
inline bool isGuardLine(const std::string& line) {
  return line.rfind("[nil]", 0) == 0 || line.rfind("[inactive]", 0) == 0 ||
         line == "[error]Unknown exception";
}

class SystemRun {
 public:
  SystemRun()
      : m_dir(makeTempDir()),
        m_port(freeLoopbackPort()),
        m_naming(std::make_unique<NameServer>(m_dir, m_port)) {}
  ~SystemRun() { stopAll(); }
  SystemRun(const SystemRun&) = delete;
  SystemRun& operator=(const SystemRun&) = delete;

  bool waitReady(Ms timeout) { return m_naming->waitReady(timeout); }

  // The naming service killed (SIGKILL) and a new one started empty on the same port, as
  // after a crash that lost its data; waitReady() then waits for it.
  void restartNaming() {
    m_naming.reset();
    m_naming = std::make_unique<NameServer>(m_dir, m_port);
  }

  const std::string& dir() const { return m_dir; }
  int port() const { return m_port; }
  // The value of "corba.nameservers" and -n: the naming service's Unix socket.
  std::string address() const { return m_naming->address(); }
  // The corbaloc URI of the naming service, for tools that take one.
  std::string location() const { return rtm::nameServiceLocation(address()); }
  // The corbaname URI of the object bound at path: "corbaname:" + location() + "#" + path.
  std::string corbaname(const std::string& path) const {
    return "corbaname:" + location().substr(std::string("corbaloc:").size()) + "#" + path;
  }

  // Makes <run>/c a "c:/" root with the sample folders (makeSampleCRoot).
  std::string makeCRoot(const std::string& source, std::initializer_list<const char*> samples) {
    return makeSampleCRoot(m_dir, source, samples);
  }

  // The working folder moves into the run folder until end(), for programs that write
  // working files in their current folder.
  void enter() {
    m_oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
  }

  ChildProcess* start(const std::string& exe, const std::vector<std::string>& args) {
    const std::string name = std::filesystem::path(exe).filename().string();
    m_programs.push_back(std::make_unique<ChildProcess>(exe, args, m_dir + "/" + name + ".err"));
    return m_programs.back().get();
  }

  // SIGTERM, and up to 5 s for the program to end.
  static void stop(ChildProcess& program) {
    program.signal(SIGTERM);
    program.wait(Ms(5000));
  }

  // SIGTERM to each program start() started, newest first, each stopped as above.
  void stopPrograms() {
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it) stop(**it);
    m_programs.clear();
  }

  // The programs stopped and the naming service ended; the run folder
  // removed, or kept and named on standard error when the test failed.
  void end(bool failed) {
    stopAll();
    endRunFolder(m_dir, failed);
  }

 private:
  void stopAll() {
    stopPrograms();
    m_naming.reset();
    if (!m_oldCwd.empty()) std::filesystem::current_path(m_oldCwd);
    m_oldCwd.clear();
  }

  std::string m_dir;
  int m_port;
  std::unique_ptr<NameServer> m_naming;
  std::vector<std::unique_ptr<ChildProcess>> m_programs;
  std::filesystem::path m_oldCwd;
};

// True once `program` has written none of the consumer guard's lines for 15 cycles at
// 50 Hz (300 ms): its consumers are joined. The lines it wrote until then are dropped.
inline bool waitGuardsQuiet(ChildProcess& program) {
  const auto deadline = Clock::now() + Ms(15000);
  while (Clock::now() < deadline) {
    const bool guard_line = program.waitLine(isGuardLine, Ms(300));
    if (!guard_line) return true;
  }
  return false;
}

}  // namespace fvtest
