/*
 * Starts helper programs for tests and waits, with deadlines, for what they do. A child's output
 * flows through a pipe to a reader thread, which queues whole lines under a mutex; waitLine takes
 * them off on the test's thread. The naming part runs omniNames on a Unix socket and a TCP port,
 * and lookup turns CORBA results into three outcomes that waitBound and waitNotBound poll. Once a
 * child is reaped its status is kept and no more signals go to its pid. Temporary folders last
 * until the process that made them exits.
 */
#include "tests/support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <rtm/NamingClient.h>
#include <rtm/testing/LocalOrb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <omniORB4/Naming.hh>
#include <sstream>
#include <stdexcept>

namespace fvtest {

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& stderr_file, Input input) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  // Close-on-exec, so that no later child holds the write end and the input ends only
  // when the test closes it.
  int in[2] = {-1, -1};
  if (input == Input::kPipe) {
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::signal(SIGPIPE, SIG_IGN);
  }
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers refer into the strings of `all`, which must therefore be complete before they
  // are taken. Building both before the fork leaves the child nothing to allocate, so it cannot
  // hang on a lock another thread held.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  m_pid = ::fork();
  if (m_pid == 0) {
    ::dup2(fds[1], 1);
    const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) ::dup2(err, 2);
    // dup2 clears close-on-exec on the copy, so descriptor 0 survives execv while both original
    // ends of the input pipe close there.
    if (input == Input::kPipe) {
      ::dup2(in[0], 0);
    } else {
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, 0);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (input == Input::kPipe) {
    ::close(in[0]);
    m_input = in[1];
  }
  // read() reports the end only when no write end is left, which is why the parent closed its own
  // copy first. The reader thread owns fds[0] from here and closes it.
  m_reader = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

ChildProcess::~ChildProcess() {
  closeInput();
  if (!m_reaped) {
    ::kill(m_pid, SIGCONT);
    ::kill(m_pid, SIGKILL);
    wait(Ms(5000));
  }
  // The reader stops at the end of the output, so the join must follow the kill: a child still
  // holding its stdout would block it.
  if (m_reader.joinable()) m_reader.join();
}

void ChildProcess::readLoop(int fd) {
  std::string partial;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    partial.append(buf, static_cast<size_t>(n));
    // One read may hold several lines or part of one: chunks "ab\ncd" and "e\n" give the lines
    // "ab" and "cde". The time kept with a line is when its newline was read here, not when the
    // child wrote it.
    for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back({partial.substr(0, nl), Clock::now()});
      partial.erase(0, nl + 1);
      m_cv.notify_all();
    }
  }
  ::close(fd);
  // The flag is set under the mutex, so a waiter cannot miss it between its check of m_eof and its
  // wait.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_eof = true;
  m_cv.notify_all();
}

bool ChildProcess::waitLine(const std::function<bool(const std::string&)>& pred, Ms timeout,
                            Line* found) {
  // The deadline is fixed once, so a stream of lines that do not match cannot extend the wait.
  const auto until = Clock::now() + timeout;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    while (!m_lines.empty()) {
      Line line = m_lines.front();
      m_lines.pop_front();
      // pred runs with m_mutex held, so it must not call waitLine or skipPending on the same
      // child. A line it refuses is already off the queue and is not offered again.
      if (pred(line.text)) {
        if (found) *found = line;
        return true;
      }
    }
    // Tested only after the queue is drained, so lines printed just before the child ended can
    // still match.
    if (m_eof) return false;
    // A line that arrives as the wait times out still gets its turn: the loop gives up only with
    // an empty queue.
    if (m_cv.wait_until(lock, until) == std::cv_status::timeout && m_lines.empty()) return false;
  }
}

bool ChildProcess::waitLineStartingWith(const std::string& prefix, Ms timeout, Line* found) {
  // With prefix "READY" the first five characters are compared; a line shorter than the prefix
  // compares unequal.
  return waitLine([&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; },
                  timeout, found);
}

void ChildProcess::skipPending() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
}

bool ChildProcess::writeInput(const std::string& text) {
  size_t done = 0;
  // A write may take less than it was given: with 10 of 16 bytes taken, done is 10 and the next
  // call sends the last 6.
  while (m_input >= 0 && done < text.size()) {
    const ssize_t n = ::write(m_input, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // Without an open pipe the loop never runs and the answer is false, even for an empty text.
  return m_input >= 0;
}

void ChildProcess::closeInput() {
  if (m_input >= 0) ::close(m_input);
  // The mark makes a second call harmless, such as the destructor's: the descriptor's number may
  // belong to something else by then.
  m_input = -1;
}

void ChildProcess::signal(int sig) {
  // After the child is reaped the system may give its pid to another process, so nothing is sent.
  if (!m_reaped) ::kill(m_pid, sig);
}

namespace {

// Whether every thread of pid is in the stopped state ('T' in /proc/<pid>/task/*/stat; the
// state follows the name in parentheses, which may itself hold spaces or parentheses).
bool allThreadsStopped(pid_t pid) {
  std::error_code ec;
  int threads = 0;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const std::string stat = readFile(task.path().string() + "/stat");
    // In "42 (my prog) T 1" the last ')' is at index 11 and the state at 13. A thread that ended
    // meanwhile reads as an empty text, which counts as not stopped, and the caller polls again.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
    if (stat[name_end + 2] != 'T') return false;
    ++threads;
  }
  // A process whose task folder cannot be listed is not taken for a stopped one.
  return !ec && threads > 0;
}

}  // namespace

bool ChildProcess::waitStopped(Ms timeout) {
  const auto until = Clock::now() + timeout;
  while (!m_reaped && !allThreadsStopped(m_pid)) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(Ms(2));  // polling the threads' state, not waiting a fixed time
  }
  return !m_reaped;
}

int ChildProcess::wait(Ms timeout) {
  const auto until = Clock::now() + timeout;
  while (!m_reaped) {
    // WNOHANG keeps the call from blocking past the deadline. It is tried before the clock is
    // checked, so a zero timeout is a single poll.
    const pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
    if (r == m_pid) {
      m_reaped = true;
      break;
    }
    if (Clock::now() >= until) return -1;
    std::this_thread::sleep_for(Ms(5));  // polling the exit, not waiting a fixed time
  }
  if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
  // A child ended by SIGKILL (9) gives 137, as a shell reports it.
  if (WIFSIGNALED(m_status)) return 128 + WTERMSIG(m_status);
  return -1;
}

NameServer::NameServer(const std::string& dir, int port) : m_port(port) {
  // Port, pid and clock together give each server a data folder of its own, so one restarted on
  // the same port starts with no bindings from before.
  const std::string data = dir + "/ns" + std::to_string(port) + "_" + std::to_string(::getpid()) +
                           "_" + std::to_string(Clock::now().time_since_epoch().count());
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec) throw std::runtime_error("mkdir " + data + ": " + ec.message());
  // The socket's folder is the guard: only this user may enter it.
  std::filesystem::permissions(data, std::filesystem::perms::owner_all, ec);
  // Named by the port, not the data dir: a restarted naming service is found where it was.
  m_socket = dir + "/naming" + std::to_string(port) + ".sock";
  const std::string p = std::to_string(port);
  const std::string endpoint = "giop:tcp:127.0.0.1:" + p;
  const std::string unix_endpoint = "giop:unix:" + m_socket;
  const std::string errlog = data + "/err.log";
  m_pid = ::fork();
  if (m_pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("omniNames", "omniNames", "-start", p.c_str(), "-always", "-datadir", data.c_str(),
             "-errlog", errlog.c_str(), "-nohostname", "-ORBendPoint", unix_endpoint.c_str(),
             "-ORBendPoint", endpoint.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

NameServer::~NameServer() { kill(); }

void NameServer::kill() {
  // The test also covers a failed fork: kill() with pid -1 would signal every process this user
  // may signal.
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    // Waiting for the exit means the old process no longer holds its port when a new server is
    // started.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }
}

bool NameServer::waitReady(Ms timeout) {
  const auto until = Clock::now() + timeout;
  CORBA::ORB_ptr orb = rtm::testing::LocalOrb::orb();
  // Both ways in: a connection this process kept to a naming service that was killed
  // fails its first call, which must happen here and not in the test's first look-up.
  for (const std::string& address : {m_socket, "127.0.0.1:" + std::to_string(m_port)}) {
    CORBA::Object_var obj = orb->string_to_object(rtm::nameServiceLocation(address).c_str());
    bool ready = false;
    while (!ready && Clock::now() < until) {
      try {
        // _non_existent is a remote call, so a false answer proves that the server is serving, not
        // merely that the address parses. An exception means not yet, and both addresses share one
        // deadline.
        ready = !obj->_non_existent();
      } catch (const CORBA::Exception&) {
      }
      if (!ready) std::this_thread::sleep_for(Ms(10));
    }
    if (!ready) return false;
  }
  return true;
}

int freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick an unused port; getsockname then reads back which one it was.
  addr.sin_port = 0;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

namespace {

// The folders makeTempDir made, removed when the test process ends. A forked child that
// ends without exec'ing shares the list but not the folders' lifetime: only the process
// that made them removes them. FV_KEEP_TEST_DIRS=1 keeps them to look at after a run.
class TempDirs {
 public:
  ~TempDirs() {
    const char* keep = std::getenv("FV_KEEP_TEST_DIRS");
    if (::getpid() != m_owner || (keep != nullptr && std::string(keep) == "1")) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& dir : m_dirs) {
      // The error_code form keeps remove_all from throwing out of a destructor.
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  void add(const std::string& dir) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dirs.push_back(dir);
  }

 private:
  // Taken when the list is built, at the first makeTempDir, so a child forked later sees a
  // different pid in the destructor.
  const pid_t m_owner = ::getpid();
  std::mutex m_mutex;
  std::vector<std::string> m_dirs;
};

TempDirs& tempDirs() {
  static TempDirs dirs;
  return dirs;
}

}  // namespace

std::string makeTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rtm_system_XXXXXX";
  // mkdtemp writes the unique suffix over the X's in place, hence the writable buffer, and creates
  // the folder for this user only, as NameServer requires.
  const char* d = ::mkdtemp(&tmpl[0]);
  if (d == nullptr) throw std::runtime_error("mkdtemp " + tmpl);
  tempDirs().add(d);
  return d;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  // A file that cannot be opened gives an empty string and no error; allThreadsStopped relies on
  // that.
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

Lookup lookup(int port, const std::string& path, CORBA::Object_var* out) {
  try {
    CORBA::ORB_ptr orb = rtm::testing::LocalOrb::orb();
    const std::string loc = "corbaloc::127.0.0.1:" + std::to_string(port) + "/NameService";
    CORBA::Object_var obj = orb->string_to_object(loc.c_str());
    // The unchecked narrow asks the server nothing, so resolve below is the call that finds out
    // whether it is there.
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_unchecked_narrow(obj);
    CORBA::Object_var found = root->resolve(rtm::toName(path));
    // _retn hands the reference over to the caller. For the other outcomes *out is left as it was.
    if (out) *out = found._retn();
    return Lookup::kBound;
  } catch (const CosNaming::NamingContext::NotFound&) {
    // NotFound is itself a CORBA::Exception, so its handler has to come first. It means the server
    // answered and has no such name.
    return Lookup::kNotFound;
  } catch (const CORBA::Exception&) {
    return Lookup::kUnreachable;
  }
}

bool waitBound(int port, const std::string& path, Ms timeout, bool alive) {
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    CORBA::Object_var obj;
    if (lookup(port, path, &obj) == Lookup::kBound) {
      // A name can stay bound after its object's process has died, so alive also needs an answer
      // from the object itself.
      if (!alive) return true;
      try {
        if (!obj->_non_existent()) return true;
      } catch (const CORBA::Exception&) {
      }
    }
    std::this_thread::sleep_for(Ms(10));
  }
  return false;
}

bool waitNotBound(int port, const std::string& path, Ms timeout) {
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    // kUnreachable does not count: a server that gives no answer says nothing about the name.
    if (lookup(port, path) == Lookup::kNotFound) return true;
    std::this_thread::sleep_for(Ms(10));
  }
  return false;
}

}  // namespace fvtest
