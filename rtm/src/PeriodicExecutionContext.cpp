#include <coil/stringutil.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <rtm/PeriodicExecutionContext.h>

#include <algorithm>

namespace rtm {

CyclePolicy cyclePolicyFrom(const coil::Properties& props) {
  CyclePolicy policy;
  policy.pure_periodic = coil::isTrue(layerSetting(props, "exec_cxt.pure_periodic"));
  policy.backoff_start =
      std::chrono::microseconds(layerValue<unsigned long>(props, "exec_cxt.backoff_start_us"));
  policy.backoff_restarts = layerValue<unsigned long>(props, "exec_cxt.backoff_restarts");
  return policy;
}

PeriodicExecutionContext::PeriodicExecutionContext(RTC::RTObject_impl& comp, RTC::UniqueId ec_id,
                                                   double rate_hz, const CyclePolicy& policy)
    : m_comp(comp), m_core(comp, ec_id), m_rateHz(rate_hz > 0 ? rate_hz : 10.0), m_policy(policy) {
  m_period = std::chrono::nanoseconds(static_cast<long long>(1e9 / m_rateHz));
  if (m_period.count() <= 0) m_period = std::chrono::nanoseconds(1);
}

PeriodicExecutionContext::~PeriodicExecutionContext() { stop(); }

void PeriodicExecutionContext::start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running || m_thread.joinable()) return;
    m_stop = false;
    m_running = true;
  }
  // Registered outside m_mutex: an arrival calls workArrived() under the listeners' own
  // locks, and workArrived() takes m_mutex, so holding it here could deadlock with an
  // ORB thread delivering a value.
  if (!m_policy.pure_periodic) {
    m_comp.setCycleListener(this);
    addServedListener(this);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_thread = std::thread([this] { run(); });
}

void PeriodicExecutionContext::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  // Nothing may reach this context once it is gone.
  removeServedListener(this);
  m_comp.setCycleListener(nullptr);
}

void PeriodicExecutionContext::workArrived() {
  if (m_policy.pure_periodic) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_work) return;  // the coming cycle takes this too
    m_work = true;
  }
  m_wake.notify_all();
}

unsigned long PeriodicExecutionContext::periodicCycles() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_periodicCycles;
}

bool PeriodicExecutionContext::running() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

unsigned long PeriodicExecutionContext::cycles() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cycles;
}

RTC::ReturnCode_t PeriodicExecutionContext::request(Request what, std::chrono::milliseconds wait) {
  auto pending = std::make_shared<Pending>();
  pending->what = what;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_stop) return RTC::PRECONDITION_NOT_MET;
  m_requests.push_back(pending);
  askCycleLocked();
  m_wake.notify_all();
  if (m_served.wait_for(lock, wait, [&] { return pending->done; })) return pending->result;
  const auto queued = std::find(m_requests.begin(), m_requests.end(), pending);
  if (queued != m_requests.end()) {
    // Withdrawn, so a request its caller was told failed can never take effect later.
    m_requests.erase(queued);
    return RTC::RTC_ERROR;
  }
  // The context took it before the wait ran out and its callback is running now: the
  // caller gets the outcome it will have, not a guess.
  m_served.wait(lock, [&] { return pending->done; });
  return pending->result;
}

void PeriodicExecutionContext::post(Request what) {
  auto pending = std::make_shared<Pending>();
  pending->what = what;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
    m_requests.push_back(std::move(pending));
    askCycleLocked();
  }
  m_wake.notify_all();
}

void PeriodicExecutionContext::askCycleLocked() {
  // A request is served before the next cycle, which it starts at once, as work does (an
  // activation at a slow rate would wait a whole period); periodic-only contexts keep
  // their pace.
  if (!m_policy.pure_periodic) m_work = true;
}

void PeriodicExecutionContext::serveRequests() {
  std::deque<std::shared_ptr<Pending>> batch;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    batch.swap(m_requests);
  }
  if (batch.empty()) return;
  for (auto& p : batch) {
    switch (p->what) {
      case Request::kActivate:
        // onActivated may call peers: it sees the references joined so far.
        m_comp.applyPendingLinks();
        p->result = m_core.activate(ExecutionCore::Clock::now());
        break;
      case Request::kDeactivate:
        p->result = m_core.deactivate();
        break;
      case Request::kReset:
        p->result = m_core.reset();
        break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : batch) p->done = true;
  }
  m_served.notify_all();
}

void PeriodicExecutionContext::run() {
  using Clock = ExecutionCore::Clock;
  m_core.startup();
  Clock::time_point deadline = Clock::now();  // of the next periodic cycle
  std::chrono::nanoseconds backoff{0};        // 0: no early cycle planned
  bool work_woke = false;
  bool at_deadline = true;     // the wait that ended was for the periodic deadline
  unsigned long restarts = 0;  // of the back-off from its own cycles, since the last periodic
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) break;
      // What arrived until now is this cycle's to see.
      m_work = false;
    }
    serveRequests();
    // Joined references change only here, between two cycles.
    m_comp.applyPendingLinks();
    const auto start = Clock::now();
    // A timed wait may end a hair before its deadline: the wait it was, not the clock
    // read after it, says whether this is the periodic cycle.
    const bool periodic = start >= deadline || (at_deadline && !work_woke);
    m_sentRequest = false;
    setCurrentCycle(this);
    m_core.tick(start, periodic);
    setCurrentCycle(nullptr);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_cycles;
      if (periodic) ++m_periodicCycles;
    }
    const auto now = Clock::now();
    if (periodic) {
      deadline += m_period;
      if (now - deadline > m_period) deadline = now;  // skip missed cycles, no burst
    }
    if (periodic) restarts = 0;
    // A request sent from a cycle of the back-off itself starts it over only so often: a
    // component that sets a peer's mailbox in every cycle must still slow down.
    const bool backoff_cycle = !periodic && !work_woke;
    const bool restart = !backoff_cycle || restarts < m_policy.backoff_restarts;
    if (m_sentRequest && restart && !m_policy.pure_periodic && m_policy.backoff_start.count() > 0) {
      backoff = m_policy.backoff_start;
      if (backoff_cycle) ++restarts;
    } else if (backoff.count() > 0) {
      backoff *= 2;
    }
    if (backoff >= m_period) backoff = std::chrono::nanoseconds(0);
    const auto wake_at = backoff.count() > 0 ? std::min(deadline, now + backoff) : deadline;
    at_deadline = wake_at == deadline;
    std::unique_lock<std::mutex> lock(m_mutex);
    work_woke = m_wake.wait_until(lock, wake_at, [this] { return m_stop || m_work; }) && m_work;
  }
  // Requests still queued get an answer instead of a wait that nothing ends.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_requests) {
      p->result = RTC::PRECONDITION_NOT_MET;
      p->done = true;
    }
    m_requests.clear();
  }
  m_served.notify_all();
  m_core.deactivate();
  m_core.shutdown();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
}

}  // namespace rtm
