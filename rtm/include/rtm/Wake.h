// The wake across a link (idl/RtmWake.idl): a consumer joined to a provider of this
// layer registers its own wake object with the provider, and every set on one of the
// provider's mailboxes, served from a peer or made by the provider itself, sends a
// one-way wake to each registered consumer, whose execution context then runs a cycle
// at once. The consumers' periodic polls stay: they are what finds a change when a wake
// was lost, and all there is against a provider that is not of this layer.
//
// A wake never holds the provider up: a set only marks the entries due, and one thread
// of the process sends the wakes, each bounded by wake.call_timeout_ms; an entry whose
// wake fails is dropped (its consumer registers again when it joins again). The
// entries are bounded: one per consumer name, at most wake.max_consumers (the oldest
// goes). A consumer that sets a provider's mailbox is not woken by its own set (the
// client interceptor names the setting component in a service context), so two
// components never wake each other in a loop.
//
// Thread-safety: every function and member may be called from any thread.
#pragma once

#include <coil/Properties.h>

#include <RtmWake.hh>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtm {

// The consumers joined to the components of a process, and the thread that wakes them.
class WakeFanout {
 public:
  struct Settings {
    size_t max_consumers = 64;
    unsigned long call_timeout_ms = 50;
  };
  // Reads wake.max_consumers and wake.call_timeout_ms.
  static Settings settingsFrom(const coil::Properties& config);

  explicit WakeFanout(const Settings& settings);
  ~WakeFanout();
  WakeFanout(const WakeFanout&) = delete;
  WakeFanout& operator=(const WakeFanout&) = delete;

  // Replaces the entry of the same name; when the table is full the oldest entry goes.
  // The consumer is woken once at once, for what was set before it joined.
  void join(const std::string& consumer, RTMWake::CycleWake_ptr target);
  // A mailbox changed: every entry but setter's (empty: none) is woken soon.
  void changed(const std::string& setter);
  size_t size() const;
  // How many wakes went out and how many entries were dropped, for tests and the log.
  uint64_t sent() const;
  uint64_t dropped() const;
  // Ends the thread and releases every reference (before the ORB goes); later calls
  // of join and changed do nothing.
  void stop();

 private:
  struct Entry {
    std::string name;
    RTMWake::CycleWake_var target;
    bool due = false;
  };
  void run();

  const Settings m_settings;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Entry> m_entries;  // oldest first
  bool m_due = false;
  bool m_stop = false;
  uint64_t m_sent = 0;
  uint64_t m_dropped = 0;
  std::thread m_thread;
};

// The fan-out that the mailboxes of this process feed (nullptr: none, the sets wake
// nobody outside the process). The manager sets it while it runs; tests set their own.
void setProcessFanout(WakeFanout* fanout);

// A mailbox of this process was set by the component's own code (a notice posted, a
// key stored): its joined consumers are woken. A set served from a peer is told by the
// server interceptor once its reply is out, so this does nothing inside one.
void noteMailboxSet();

// The object bound at <instance>.rtc/wake: the provider's registry (join) and the
// consumer's door (wake, which calls on_wake: the context's workArrived).
class WakeServant : public POA_RTMWake::CycleWake {
 public:
  WakeServant(WakeFanout& fanout, std::function<void()> on_wake);
  void wake() override;
  // Raises BAD_PARAM for an empty or overlong name or a nil target.
  void join(const char* consumer, RTMWake::CycleWake_ptr target) override;

 private:
  WakeFanout& m_fanout;
  std::function<void()> m_onWake;
};

// The longest consumer name a provider takes.
constexpr size_t kMaxWakeNameBytes = 256;

// Joiner thread: registers the consumer (its instance name and its own wake object) with
// the provider's wake object `source`. False when the provider is not of this layer (no
// such object, or one without the operation) or did not take it; the consumer is then
// served by its polls alone.
bool joinWake(CORBA::Object_ptr source, const std::string& consumer, CORBA::Object_ptr own);

}  // namespace rtm
