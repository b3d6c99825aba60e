// rtm::PeriodicExecutionContext: the one thread that runs a component's callbacks.
//
// Periodic cycles run on absolute deadlines of std::chrono::steady_clock (start + n *
// period), so the period does not drift with the time a cycle takes. A cycle that
// overruns by more than a whole period moves the next deadline to now: missed cycles are
// skipped, not run in a burst. Between two cycles the context applies the references the
// joiner prepared (RTObject_impl::applyPendingLinks) and the requests of other threads
// (activate / deactivate / reset from the control object or the preactivation list).
//
// Early cycles (unless exec_cxt.pure_periodic is YES) run between the periodic ones, so a
// hand-over between components does not cost a period at each step:
//   - work arrived (a set on one of the component's mailboxes, an in-port put; see
//     rtm/CycleSignals.h): the next cycle starts at once; everything that arrives
//     before it starts, or while it runs, is one more cycle, not one each;
//   - the cycle sent a request to a peer: the next cycles follow after
//     exec_cxt.backoff_start_us, then twice that, and so on, each measured from the end
//     of the cycle before, until the step reaches the period. A request sent from any
//     cycle begins the back-off over, so a component that asks a peer for one thing
//     after another (a tile at a time) sees each answer about when it is there; but
//     from back-off cycles only exec_cxt.backoff_restarts times between two periodic
//     cycles, so one that sets a peer's mailbox in every cycle still slows down. An
//     idle component falls back to the periodic cycles alone.
// The periodic deadlines are never moved by early cycles: the configured rate stays the
// slowest pace and the rate of the cycles that RTObject_impl::isPeriodicCycle marks.
// Requests (activate ...) are served before the next cycle, which they start at once as
// arrived work does (with exec_cxt.pure_periodic, at the next periodic one).
//
// Thread-safety: start / stop / request* / state / workArrived are safe from any thread
// except the context's own (a callback must not wait for its own context).
#pragma once

#include <coil/Properties.h>
#include <rtm/CycleSignals.h>
#include <rtm/ExecutionCore.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace rtm {

struct CyclePolicy {
  bool pure_periodic = false;
  // 0: no back-off (work that arrives still starts a cycle).
  std::chrono::microseconds backoff_start{100};
  // How often a request sent from a back-off cycle begins the back-off over between two
  // periodic cycles.
  unsigned long backoff_restarts = 256;
};

// Reads exec_cxt.pure_periodic (YES/NO), exec_cxt.backoff_start_us and
// exec_cxt.backoff_restarts.
CyclePolicy cyclePolicyFrom(const coil::Properties& props);

class PeriodicExecutionContext : private CycleListener {
 public:
  enum class Request { kActivate, kDeactivate, kReset };

  // rate in Hz (values <= 0 mean the default 10).
  PeriodicExecutionContext(RTC::RTObject_impl& comp, RTC::UniqueId ec_id, double rate_hz,
                           const CyclePolicy& policy = CyclePolicy());
  ~PeriodicExecutionContext() override;
  PeriodicExecutionContext(const PeriodicExecutionContext&) = delete;
  PeriodicExecutionContext& operator=(const PeriodicExecutionContext&) = delete;

  ExecutionCore& core() { return m_core; }
  double rate() const { return m_rateHz; }
  const CyclePolicy& policy() const { return m_policy; }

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
  // Number of cycles run so far, and how many of them were periodic.
  unsigned long cycles() const;
  unsigned long periodicCycles() const;

  // Work arrived for the component: starts a cycle at once (see above).
  void workArrived() override;

  // The name the cycles' mailbox sets carry (rtm/Wake.h). REQUIRES: before start.
  void setWakeName(const std::string& name) { m_wakeName = name; }
  const char* wakeName() const override { return m_wakeName.c_str(); }

 private:
  struct Pending {
    Request what;
    bool done = false;
    RTC::ReturnCode_t result = RTC::RTC_OK;
  };
  void requestSent() override { m_sentRequest = true; }
  void run();
  void serveRequests();
  // REQUIRES: m_mutex held. A request was queued: the next cycle starts at once.
  void askCycleLocked();

  RTC::RTObject_impl& m_comp;
  ExecutionCore m_core;
  double m_rateHz;
  std::chrono::nanoseconds m_period;
  CyclePolicy m_policy;
  bool m_sentRequest = false;  // the context's thread only
  std::string m_wakeName;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;    // stop, requests and arrived work
  std::condition_variable m_served;  // request results
  std::deque<std::shared_ptr<Pending>> m_requests;
  bool m_stop = false;
  bool m_running = false;
  bool m_work = false;
  unsigned long m_cycles = 0;
  unsigned long m_periodicCycles = 0;
  std::thread m_thread;
};

}  // namespace rtm
