/*
 * Turns SIGINT and SIGTERM into bytes on a process-wide pipe, which a thread reads to run on_stop
 * outside signal context. start() makes the pipe before the thread and the handlers that use it,
 * and stop() restores the handlers before taking the rest down. Descriptors at -1 mean that
 * start() may run.
 */
#include "SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace rtm {
namespace {

// The handler can reach nothing but a global.
int g_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
  if (g_signalPipe[1] >= 0) {
    const char c = 's';
    ssize_t n = ::write(g_signalPipe[1], &c, 1);
    (void)n;
  }
}

}  // namespace

bool SignalPipe::start(std::function<void()> on_stop) {
  if (g_signalPipe[0] >= 0 || ::pipe(g_signalPipe) != 0) return false;
  ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
  ::fcntl(g_signalPipe[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(g_signalPipe[1], F_SETFD, FD_CLOEXEC);
  m_thread = std::thread([on_stop] {
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(g_signalPipe[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      // 'q' is stop()'s own byte.
      if (n != 1 || c == 'q') break;
      on_stop();
    }
  });
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

void SignalPipe::stop() {
  if (!m_thread.joinable()) return;
  // The default actions go back first, so a later signal no longer writes to a descriptor about to
  // be closed.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  const char q = 'q';
  ssize_t n = ::write(g_signalPipe[1], &q, 1);
  (void)n;
  m_thread.join();
  ::close(g_signalPipe[0]);
  ::close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}

}  // namespace rtm
