// Child processes for tests that run real programs: start, read their standard
// output line by line with a deadline, signal, wait.
//
// Thread-safety: one Process object is used by one test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace fvtest {

// What happens to a child's standard error.
enum class Stderr { Inherit, Merge, Discard };

class Process {
 public:
  // Starts `argv[0]` with the arguments; standard output (and standard error, when
  // merged) is read through a pipe. The child runs in its own process group.
  explicit Process(const std::vector<std::string>& argv, Stderr err = Stderr::Inherit,
                   const std::string& workDir = "");
  ~Process();  // SIGKILL and reap when still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until a line containing `needle` has arrived (or was already read since the
  // last mark); true when found before the deadline.
  bool waitForLine(const std::string& needle, std::chrono::milliseconds timeout);
  // Every line read so far, and the lines read since mark().
  const std::vector<std::string>& lines() const { return lines_; }
  std::vector<std::string> linesSinceMark() const;
  void mark() { mark_ = lines_.size(); }
  // Reads whatever is available for up to `timeout`.
  void drain(std::chrono::milliseconds timeout);
  size_t countSinceMark(const std::string& needle) const;

  void signal(int sig);
  // Waits for the exit; returns the exit status, 128 + signal when killed, -1 on time-out.
  int wait(std::chrono::milliseconds timeout);
  bool running();

 private:
  bool readSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  bool exited_ = false;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t mark_ = 0;
  size_t searched_ = 0;
};

// omniNames on 127.0.0.1 at a free port, with a fresh data directory.
class NamingService {
 public:
  explicit NamingService(const std::string& dataDir, int port = 0);
  ~NamingService();
  int port() const { return port_; }
  std::string address() const;  // "127.0.0.1:PORT"
  std::string corbaloc() const;  // "corbaloc::127.0.0.1:PORT/NameService"
  void stop();

 private:
  int port_;
  std::string dir_;
  Process* process_ = nullptr;
};

// A TCP port on loopback that nothing listens on now.
int freePort();
// A new empty directory under the system's temporary folder.
std::string makeTempDir(const std::string& prefix);
// Runs a command to its end and returns its standard output (and its exit status).
std::string runCommand(const std::vector<std::string>& argv, int* exitStatus = nullptr,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace fvtest
