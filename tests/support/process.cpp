/*
 * Runs child programs for tests and collects their output through a non-blocking pipe. No thread
 * reads in the background: output moves from the pipe into lines_ only while the caller is inside
 * waitForLine, drain or wait, which all go through readSome. waitForLine then searches lines_ from
 * a position it remembers, bounded below by the last mark. runCommand builds on this for one-shot
 * commands, and NamingService uses both, keeping omniNames as a child and probing it with nameclt
 * until it answers.
 */
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace fvtest {

using Clock = std::chrono::steady_clock;

Process::Process(const std::vector<std::string>& argv, Stderr err, const std::string& workDir) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    // dup2 clears close-on-exec on the copy, so stdout survives execvp while both original pipe
    // ends close.
    dup2(fds[1], STDOUT_FILENO);
    if (err == Stderr::Merge) dup2(fds[1], STDERR_FILENO);
    if (err == Stderr::Discard) {
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    }
    // _exit skips the exit handlers and stdio buffers inherited from the test process. wait
    // reports 126 for a failed chdir and 127 for a failed exec.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held a write end, read could never report end of file.
  close(fds[1]);
  out_ = fds[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGCONT);
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (out_ >= 0) close(out_);
}

// True means bytes arrived, not that a line is complete. Reading "ab\ncd" stores "ab" and keeps
// "cd" in partial_; a later "e\n" completes "cde".
bool Process::readSome(std::chrono::milliseconds timeout) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(timeout.count()));
  if (r <= 0) return false;
  char buf[65536];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n <= 0) {
    if (n == 0) {
      close(out_);
      out_ = -1;
    }
    return false;
  }
  partial_.append(buf, static_cast<size_t>(n));
  size_t pos;
  while ((pos = partial_.find('\n')) != std::string::npos) {
    lines_.push_back(partial_.substr(0, pos));
    partial_.erase(0, pos + 1);
  }
  return true;
}

bool Process::waitForLine(const std::string& needle, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (; searched_ < lines_.size(); ++searched_) {
      if (searched_ >= mark_ && lines_[searched_].find(needle) != std::string::npos) {
        ++searched_;
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (out_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (Clock::now() >= deadline) return false;
      continue;
    }
    readSome(left);
  }
}

std::vector<std::string> Process::linesSinceMark() const {
  return std::vector<std::string>(lines_.begin() + static_cast<long>(mark_), lines_.end());
}

// Independent of waitForLine's position: lines it has already matched count too.
size_t Process::countSinceMark(const std::string& needle) const {
  size_t n = 0;
  for (size_t i = mark_; i < lines_.size(); ++i) {
    if (lines_[i].find(needle) != std::string::npos) ++n;
  }
  return n;
}

// Keeps reading for the whole timeout, even after output has arrived.
void Process::drain(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    readSome(left);
  }
  searched_ = std::max(searched_, mark_);
}

void Process::signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

bool Process::running() {
  if (exited_) return false;
  pid_t r = waitpid(pid_, &status_, WNOHANG);
  // Once reaped, the pid may be reused by the system, so exited_ stops further waitpid and kill
  // calls on it.
  if (r == pid_) exited_ = true;
  return !exited_;
}

int Process::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (running()) {
    if (Clock::now() >= deadline) return -1;
    // Reading while waiting keeps a child from blocking on a full pipe and never exiting.
    readSome(std::chrono::milliseconds(10));
  }
  // Collects what the child wrote just before it ended.
  while (readSome(std::chrono::milliseconds(0))) {
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A child ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reveals the choice. The port is not reserved
  // after close.
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

std::string makeTempDir(const std::string& prefix) {
  std::string templ = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/" + prefix +
                      "XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return std::string(buf.data());
}

std::string runCommand(const std::vector<std::string>& argv, int* exitStatus,
                       std::chrono::milliseconds timeout) {
  Process p(argv, Stderr::Discard);
  // On a time-out st is -1, the output read so far is returned, and p's destructor kills the
  // command.
  int st = p.wait(timeout);
  if (exitStatus) *exitStatus = st;
  std::string out;
  for (const auto& l : p.lines()) out += l + "\n";
  return out;
}

NamingService::NamingService(const std::string& dataDir, int port)
    : port_(port ? port : freePort()), dir_(dataDir) {
  const std::string p = std::to_string(port_);
  process_ = new Process({"omniNames", "-start", p, "-always", "-datadir", dir_, "-errlog",
                          dir_ + "/err.log", "-nohostname", "-ORBendPoint",
                          "giop:tcp:127.0.0.1:" + p},
                         Stderr::Discard);
  // Ready when it answers a listing.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    int st = -1;
    runCommand({"nameclt", "-ORBInitRef", "NameService=" + corbaloc(), "list"}, &st,
               std::chrono::seconds(2));
    if (st == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("omniNames did not start on port " + p);
}

NamingService::~NamingService() { stop(); }

void NamingService::stop() {
  if (process_) {
    process_->signal(SIGTERM);
    process_->wait(std::chrono::seconds(5));
    // Deleting kills the process if SIGTERM did not end it within 5 seconds. The null pointer
    // makes a later stop, such as the destructor's, do nothing.
    delete process_;
    process_ = nullptr;
  }
}

std::string NamingService::address() const { return "127.0.0.1:" + std::to_string(port_); }
std::string NamingService::corbaloc() const {
  return "corbaloc::127.0.0.1:" + std::to_string(port_) + "/NameService";
}

}  // namespace fvtest
