// rtm::Link: one configured connection end, between the joiner and the component.
//
// The joiner thread resolves path() in the naming service and offer()s what it found;
// the component's execution-context thread applies the offer between two cycles
// (RTObject_impl::applyPendingLinks). So a reference is never replaced half-way and
// never under a running callback, and naming calls never run on the component's thread.
//
// A link also learns when the reference in use fails: applyPending installs omniORB's
// exception handlers on it, and a call that raises TRANSIENT, COMM_FAILURE,
// OBJECT_NOT_EXIST or TIMEOUT marks the link suspect, so the joiner resolves it again
// without waiting for its slower round. The handlers never ask omniORB to retry a call
// it would not have retried anyway.
//
// Thread-safety: offer / lastResolved / setLastResolved are for the joiner thread,
// applyPending for the execution-context thread; the hand-over takes the link's lock.
// markSuspect (any thread, from the handlers), takeSuspect and setOnSuspect are
// thread-safe.
//
// The joiner also tells a link when its provider is down: its name is not bound (the
// program stopped, or never started), or the object it names no longer answers (a
// killed or frozen program's stale binding). An out-port then skips that in-port
// without a call until the joiner has it back, so a writer never pays call time-outs
// for a program that is not running. A skip counts as delivered only when the joiner
// looked after the write before it asked (askLook): a program that bound its names a
// moment ago is never taken for down on an old look.
#pragma once

#include <omniORB4/CORBA.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace RTC {
class CorbaConsumerBase;
class OutPortBase;
}  // namespace RTC

namespace rtm {

struct WakeJoinedProvider;

class Link {
 public:
  // path: "Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile" or
  // "Blendora0.rtc/inCrawlerGpsDataDB.inport" (CosNaming string form).
  explicit Link(std::string path);
  virtual ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  const std::string& path() const { return m_path; }

  // Joiner thread. Keeps a duplicate; a newer offer replaces one not yet applied.
  void offer(CORBA::Object_ptr obj);
  // Joiner thread: what it resolved last (not duplicated), to see a provider that came
  // back as a new object.
  CORBA::Object_ptr lastResolved() const { return m_lastResolved.in(); }
  void setLastResolved(CORBA::Object_ptr obj) { m_lastResolved = CORBA::Object::_duplicate(obj); }

  // Execution-context thread: applies the pending offer, if any; true when one was
  // applied.
  bool applyPending();

  // How many offers were applied (for tests and the log).
  size_t appliedCount() const;

  // A call through the reference failed; the first mark since the last take calls the
  // hook (the joiner's wake-up).
  void markSuspect();
  // Whether the link was marked since the last take; clears the mark.
  bool takeSuspect();
  bool suspect() const;
  void setOnSuspect(std::function<void()> hook);

  // Joiner thread, after each look: the provider is down (looked_at: when the look
  // began), or back under the reference in use.
  void setDown(bool down, std::chrono::steady_clock::time_point looked_at);
  // Any thread: the end wants a look now (without the joiner's pause between looks).
  void askLook();
  void setOnLookAsked(std::function<void()> hook);
  // Joiner thread: a new reference was offered; the end forgets "down" when it applies
  // it, not before, so nothing is sent to the old reference meanwhile.
  void clearDownOnApply() { m_down = false; }
  bool down() const { return m_down; }

  // A consumer's end: the component's instance name and its wake object, which the
  // joiner registers with the provider whenever it joins it (rtm/Wake.h). REQUIRES:
  // before the link goes to the joiner.
  void setWaker(const std::string& consumer, CORBA::Object_ptr own);
  const std::string& wakeConsumer() const { return m_wakeConsumer; }
  CORBA::Object_ptr wakeOwn() const { return m_wakeOwn.in(); }

  // Joiner thread: whether the end heard the provider answer a call through the
  // reference the joiner last resolved since the previous time it asked (false for an
  // end that makes no calls, and while a new reference waits to be applied).
  bool heardSinceLastAsked();

  // Joiner thread: the provider this end's wakes come from (nullptr: none).
  void noteWakeJoined(WakeJoinedProvider* provider) { onWakeJoined(provider); }

 protected:
  virtual void onWakeJoined(WakeJoinedProvider*) {}
  // Calls the end's peer answered so far; an end that makes no calls keeps 0.
  virtual uint64_t answerCount() const { return 0; }

  virtual bool apply(CORBA::Object_ptr obj) = 0;
  // A call through the reference failed (any thread).
  virtual void onCallFailed() {}
  // The end learns that a look found the provider down, or that it came back under the
  // same reference.
  virtual void onDown(bool, std::chrono::steady_clock::time_point) {}

 private:
  std::string m_path;
  mutable std::mutex m_mutex;
  CORBA::Object_var m_pending;
  bool m_hasPending = false;
  size_t m_applied = 0;
  CORBA::Object_var m_lastResolved;
  bool m_suspect = false;
  std::function<void()> m_onSuspect;
  std::function<void()> m_onLookAsked;
  bool m_down = false;  // the joiner thread's
  std::string m_wakeConsumer;
  CORBA::Object_var m_wakeOwn;
  uint64_t m_answersSeen = 0;  // the joiner thread's
};

// What the consumer's guard may know without asking the peer (CorbaConsumerBase::
// peerAnswering) is forgotten when a call fails or the joiner finds the provider down.
class ConsumerLink : public Link {
 public:
  ConsumerLink(std::string path, RTC::CorbaConsumerBase& consumer);

 protected:
  bool apply(CORBA::Object_ptr obj) override;
  void onCallFailed() override;
  void onDown(bool down, std::chrono::steady_clock::time_point looked_at) override;
  uint64_t answerCount() const override;
  void onWakeJoined(WakeJoinedProvider* provider) override;

 private:
  RTC::CorbaConsumerBase& m_consumer;
};

class OutPortLink : public Link {
 public:
  OutPortLink(std::string path, RTC::OutPortBase& port, size_t target_index);

 protected:
  bool apply(CORBA::Object_ptr obj) override;
  void onDown(bool down, std::chrono::steady_clock::time_point looked_at) override;

 private:
  RTC::OutPortBase& m_port;
  size_t m_index;
};

}  // namespace rtm
