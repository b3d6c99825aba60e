// rtm::SignalPipe: SIGINT and SIGTERM turned into a call on an ordinary thread. The
// handler only writes a byte to a pipe (nothing else is safe in a signal handler); the
// pipe's thread reads it and calls the stop function. SIGPIPE is ignored, so a peer that
// closed its connection costs an error code, never the process.
//
// One per process: a second start() while one runs does nothing and returns false.
// Thread-safety: start and stop belong to one thread (the manager's).
#pragma once

#include <functional>
#include <thread>

namespace rtm {

class SignalPipe {
 public:
  SignalPipe() = default;
  ~SignalPipe() { stop(); }
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Installs the handlers and starts the thread, which calls on_stop for each signal.
  bool start(std::function<void()> on_stop);
  // Puts the default handlers back, ends the thread and closes the pipe.
  void stop();

 private:
  std::thread m_thread;
};

}  // namespace rtm
