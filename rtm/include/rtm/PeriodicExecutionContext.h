// rtm::PeriodicExecutionContext: the one thread that runs a component's callbacks.
//
// Cycles run on absolute deadlines of std::chrono::steady_clock (start + n * period), so
// the period does not drift with the time a cycle takes. A cycle that overruns by more
// than a whole period moves the next deadline to now: missed cycles are skipped, not run
// in a burst. Between two cycles the context applies the references the joiner
// prepared (RTObject_impl::applyPendingLinks) and the requests of other threads
// (activate / deactivate / reset from the control object or the preactivation list).
//
// Thread-safety: start / stop / request* / state are safe from any thread except the
// context's own (a callback must not wait for its own context).
#pragma once

#include <rtm/ExecutionCore.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace rtm {

class PeriodicExecutionContext {
 public:
  enum class Request { kActivate, kDeactivate, kReset };

  // rate in Hz (values <= 0 mean the default 10).
  PeriodicExecutionContext(RTC::RTObject_impl& comp, RTC::UniqueId ec_id, double rate_hz);
  ~PeriodicExecutionContext();
  PeriodicExecutionContext(const PeriodicExecutionContext&) = delete;
  PeriodicExecutionContext& operator=(const PeriodicExecutionContext&) = delete;

  ExecutionCore& core() { return m_core; }
  double rate() const { return m_rateHz; }

  // onInitialize on the calling thread; CREATED -> INACTIVE.
  RTC::ReturnCode_t initialize() { return m_core.initialize(); }
  // Starts the thread (onStartup runs first on it).
  void start();
  // Ends the thread after its current cycle: an active component is deactivated
  // (onDeactivated), then onShutdown, all on the context's thread. Waits for it.
  void stop();
  bool running() const;

  // Queues a request for the next cycle and waits up to wait for its result. A request
  // still queued when the wait ends is withdrawn and reported as RTC_ERROR; one the
  // context has begun serving is waited for and reported as it ends.
  RTC::ReturnCode_t request(Request what, std::chrono::milliseconds wait);
  // Queues a request for the next cycle without waiting for it (the preactivation list).
  void post(Request what);
  RTC::LifeCycleState state() const { return m_core.state(); }
  // Number of cycles run so far.
  unsigned long cycles() const;

 private:
  struct Pending {
    Request what;
    bool done = false;
    RTC::ReturnCode_t result = RTC::RTC_OK;
  };
  void run();
  void serveRequests();

  RTC::RTObject_impl& m_comp;
  ExecutionCore m_core;
  double m_rateHz;
  std::chrono::nanoseconds m_period;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;    // stop and requests
  std::condition_variable m_served;  // request results
  std::deque<std::shared_ptr<Pending>> m_requests;
  bool m_stop = false;
  bool m_running = false;
  unsigned long m_cycles = 0;
  std::thread m_thread;
};

}  // namespace rtm
