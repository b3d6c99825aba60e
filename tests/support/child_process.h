// Test helpers for the multi-process tests: a child program whose standard output is read
// line by line, a private omniNames on a free loopback port, and naming look-ups.
// Every wait is for a condition (a line, a resolvable name, an exit) with a deadline,
// never a fixed sleep.
//
// Thread-safety: a ChildProcess or NameServer belongs to the test's thread (its reader
// thread is its own); makeTempDir and the look-ups may be called from any thread.
#pragma once

#include <omniORB4/CORBA.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fvtest {

using Ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct Line {
  std::string text;
  Clock::time_point at;
};

class ChildProcess {
 public:
  enum class Input { kNone, kPipe };
  // Starts exe with args; stdout is read by the test, stderr goes to stderr_file. With
  // Input::kPipe the child's standard input is a pipe the test writes (SIGPIPE is then
  // ignored in the test process, so a child that died makes writeInput false instead).
  ChildProcess(const std::string& exe, const std::vector<std::string>& args,
               const std::string& stderr_file, Input input = Input::kNone);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return m_pid; }
  // Takes lines in order until one satisfies pred; false when none did in time.
  bool waitLine(const std::function<bool(const std::string&)>& pred, Ms timeout,
                Line* found = nullptr);
  bool waitLineStartingWith(const std::string& prefix, Ms timeout, Line* found = nullptr);
  // Drops the lines read so far.
  void skipPending();
  // Input::kPipe only: writes text whole; false when the child no longer reads.
  bool writeInput(const std::string& text);
  // Ends the child's standard input.
  void closeInput();
  void signal(int sig);
  // After SIGSTOP: true once every thread of the child is stopped. kill() only starts the
  // stop: the thread that takes the signal stops the others when it next runs, and until
  // then, on a busy machine for some time, the rest keep answering calls.
  bool waitStopped(Ms timeout);
  // Exit code, 128 + signal when killed, -1 when it did not end in time.
  int wait(Ms timeout);

 private:
  void readLoop(int fd);

  pid_t m_pid = -1;
  int m_input = -1;
  bool m_reaped = false;
  int m_status = 0;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Line> m_lines;
  bool m_eof = false;
};

class NameServer {
 public:
  // A fresh data dir under dir; listens on the Unix socket <dir>/naming<port>.sock (dir
  // must be this user's only, as makeTempDir's are),
  // which the programs use, and on 127.0.0.1:port for the tests' own look-ups by port.
  NameServer(const std::string& dir, int port);
  ~NameServer();
  bool waitReady(Ms timeout);
  void kill();
  int port() const { return m_port; }
  // The value of "corba.nameservers" (and -n) that reaches it: its socket's path.
  const std::string& address() const { return m_socket; }

 private:
  pid_t m_pid = -1;
  int m_port;
  std::string m_socket;
};

int freeLoopbackPort();
// A fresh folder under $TMPDIR (else /tmp), removed with everything in it when the test
// process ends (unless FV_KEEP_TEST_DIRS=1).
std::string makeTempDir();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// Naming look-ups from the test process (on rtm::testing::LocalOrb).
enum class Lookup { kBound, kNotFound, kUnreachable };
Lookup lookup(int port, const std::string& path, CORBA::Object_var* out = nullptr);
// Waits until path is bound (and, when alive, its object answers _non_existent false).
bool waitBound(int port, const std::string& path, Ms timeout, bool alive = true);
bool waitNotBound(int port, const std::string& path, Ms timeout);

}  // namespace fvtest
