/*
 * Keeps a list of consumers and wakes each one through a CORBA call when a mailbox is set, so that
 * they need not wait for their next poll. Setting threads only mark entries as due and signal; the
 * fan-out's own thread collects the due entries and makes the calls without the lock. A consumer
 * enters through joinWake, which calls the provider's WakeServant, and leaves when a wake fails,
 * when a newer one needs its place, or at stop. Sets reach the fan-out through one process-wide
 * pointer, so they do nothing until setProcessFanout has registered it.
 */
#include <rtm/CycleSignals.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <rtm/Wake.h>

#include <algorithm>

#include "WakeInternal.h"

namespace rtm {
namespace {

// Held during the whole changed() call, so once setProcessFanout(nullptr) returns, no set is still
// using the old fan-out. The order is this mutex first, then the fan-out's own.
std::mutex g_fanoutMutex;
WakeFanout* g_fanout = nullptr;

void changedInProcess(const std::string& setter) {
  std::lock_guard<std::mutex> lock(g_fanoutMutex);
  if (g_fanout != nullptr) g_fanout->changed(setter);
}

}  // namespace

namespace detail {
void servedSetReplied(const std::string& setter) { changedInProcess(setter); }
}  // namespace detail

WakeFanout::Settings WakeFanout::settingsFrom(const coil::Properties& config) {
  Settings s;
  // At least 1, because join() reads the front entry once the list is full, and with a limit of 0
  // an empty list would count as full.
  s.max_consumers = std::max<size_t>(1, layerValue<size_t>(config, "wake.max_consumers"));
  s.call_timeout_ms = layerValue<unsigned long>(config, "wake.call_timeout_ms");
  return s;
}

WakeFanout::WakeFanout(const Settings& settings) : m_settings(settings) {
  m_thread = std::thread([this] { run(); });
}

WakeFanout::~WakeFanout() { stop(); }

void WakeFanout::join(const std::string& consumer, RTMWake::CycleWake_ptr target) {
  RTMWake::CycleWake_var ref = RTMWake::CycleWake::_duplicate(target);
  // A wake to a consumer that froze waits no longer than this, and only the fan-out's
  // own thread waits.
  if (m_settings.call_timeout_ms != 0) {
    omniORB::setClientCallTimeout(ref.in(), static_cast<CORBA::ULong>(m_settings.call_timeout_ms));
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stop) return;
  // A consumer that joins again replaces its entry and moves to the back, which does not count as
  // dropped. With a limit of 2 and entries A, B, a new join of A gives B, A; then C pushes out B.
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& e) { return e.name == consumer; }),
                  m_entries.end());
  if (m_entries.size() >= m_settings.max_consumers) {
    RTM_LOG("wake: " << m_entries.front().name << " dropped for " << consumer
                     << " (wake.max_consumers)");
    m_entries.erase(m_entries.begin());
    ++m_dropped;
  }
  // Woken once at once: what was set before it joined is not missed until its next poll.
  Entry e;
  e.name = consumer;
  e.target = ref._retn();
  e.due = true;
  m_entries.push_back(std::move(e));
  m_due = true;
  RTM_LOG("wake: " << consumer << " joined");
  m_wake.notify_one();
}

void WakeFanout::changed(const std::string& setter) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
    bool any = false;
    for (Entry& e : m_entries) {
      // The setter is not woken for its own change. An empty setter matches no name that
      // WakeServant::join lets in, so it wakes them all.
      if (e.name == setter) continue;
      e.due = true;
      any = true;
    }
    if (!any) return;
    m_due = true;
  }
  m_wake.notify_one();
}

size_t WakeFanout::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}

uint64_t WakeFanout::sent() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sent;
}

uint64_t WakeFanout::dropped() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dropped;
}

// Joining the thread waits for the batch being sent, and the entries are cleared only after that.
// A repeated call finds nothing to join.
void WakeFanout::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
}

void WakeFanout::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_due; });
    if (m_stop) return;
    // Cleared before the calls go out, so a change that comes during them sets the flags again and
    // causes another pass. Several changes before one pass merge into a single wake.
    m_due = false;
    std::vector<std::pair<std::string, RTMWake::CycleWake_var>> batch;
    for (Entry& e : m_entries) {
      if (!e.due) continue;
      e.due = false;
      batch.emplace_back(e.name, RTMWake::CycleWake::_duplicate(e.target.in()));
    }
    // Sent without the lock: sets and joins never wait for a consumer.
    lock.unlock();
    // These pointers are borrowed from the batch, whose references keep the objects alive, so
    // comparing addresses below cannot match a new object at a reused address.
    std::vector<std::pair<std::string, CORBA::Object_ptr>> failed;
    for (auto& b : batch) {
      bool ok = true;
      try {
        b.second->wake();
      } catch (const CORBA::Exception& ex) {
        RTM_LOG("wake: " << b.first << " not reached (" << ex._name() << "); dropped");
        ok = false;
      }
      if (!ok) failed.emplace_back(b.first, b.second.in());
    }
    lock.lock();
    m_sent += batch.size() - failed.size();
    for (const auto& f : failed) {
      // Only the entry that failed: one that joined again meanwhile stays.
      const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.name == f.first && e.target.in() == f.second;
      });
      if (it != m_entries.end()) {
        m_entries.erase(it);
        ++m_dropped;
      }
    }
  }
}

void setProcessFanout(WakeFanout* fanout) {
  std::lock_guard<std::mutex> lock(g_fanoutMutex);
  g_fanout = fanout;
}

void noteMailboxSet() {
  // A set served for a remote caller is announced by servedSetReplied instead, which knows the
  // setter's name and can leave it out.
  if (detail::servingRemoteSet()) return;
  changedInProcess(std::string());
}

WakeServant::WakeServant(WakeFanout& fanout, std::function<void()> on_wake)
    : m_fanout(fanout), m_onWake(std::move(on_wake)) {}

void WakeServant::wake() {
  // Before the cycle it starts: that cycle reads its providers again.
  notePeersChanged();
  if (m_onWake) m_onWake();
}

void WakeServant::join(const char* consumer, RTMWake::CycleWake_ptr target) {
  // The caller's joinWake catches this exception and returns false.
  if (consumer == nullptr || *consumer == '\0' ||
      std::char_traits<char>::length(consumer) > kMaxWakeNameBytes || CORBA::is_nil(target)) {
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  }
  m_fanout.join(consumer, target);
}

bool joinWake(CORBA::Object_ptr source, const std::string& consumer, CORBA::Object_ptr own) {
  if (CORBA::is_nil(source) || CORBA::is_nil(own)) return false;
  try {
    // No remote _is_a: a provider whose object lacks the operation says so when called.
    RTMWake::CycleWake_var registry = RTMWake::CycleWake::_unchecked_narrow(source);
    RTMWake::CycleWake_var self = RTMWake::CycleWake::_unchecked_narrow(own);
    registry->join(consumer.c_str(), self.in());
    return true;
  } catch (const CORBA::Exception& e) {
    RTM_LOG("wake: " << consumer << " not joined (" << e._name() << "); polled only");
    return false;
  }
}

}  // namespace rtm
