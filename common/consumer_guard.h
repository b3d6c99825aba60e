// The check that precedes every remote call through a consumer.
//
//   if (!fv::consumerUsable(m_AddDBNoticeCons, "m_AddDBNoticeCons")) return ...;
//   m_AddDBNoticeCons->GetAddDBNotice(status, detail);
//
// Writes "[nil]<member> is not assigned" when the consumer is not joined,
// "[inactive]<member> is inactive" when the remote object says it does not exist,
// and "[error]Unknown exception" when asking raises; returns true only when the
// call may be made. The question costs one remote call (_non_existent), bounded by
// the middleware's call time-out.
//
// guardedCall asks the middleware first: a poll (a get) through a consumer whose peer
// answered the last call, and of which the middleware has heard nothing since (no
// failed call, the joiner has not found the provider down, the reference is the same),
// is made without the question. When such a call cannot reach the peer, it writes the
// line the question would have written and the call counts as not made, so a peer that
// dies or freezes gives the same line in the same cycle as before. A set, which acts on
// the peer, is preceded by the question unless the peer program answered a call earlier
// in the same cycle (through this consumer, or through another consumer of the same
// provider joined for wakes; CorbaConsumerBase::answeredThisCycle): the question would
// then say what that answer said moments before, and a peer that froze or died in
// between is found by the set itself, with the question's line, as it would have been
// found between the question and the set. After any failed call of the cycle to that
// program, its sets ask first again.
//
// Thread-safety: run it on the thread that owns the consumer (the execution thread).
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CycleSignals.h>

#include <any>
#include <cstdint>

namespace fv {

bool objectUsable(CORBA::Object_ptr object, const char* memberName);

// For a call made without the question: when `e` says the peer was not reached, writes
// the question's line for it ("[inactive]..." for a peer whose object is gone,
// "[error]Unknown exception" for one that is not reached) and returns true.
bool logUnreachedPeer(const CORBA::Exception& e, const char* memberName);

// Writes "[error]<operation>() raised <exception name>" for a call that failed after
// its guard had passed (the peer vanished or froze between the two calls).
void logRaisedCall(const char* operation, const CORBA::Exception& e);

template <class T>
bool consumerUsable(RTC::CorbaConsumer<T>& consumer, const char* memberName) {
  if (!objectUsable(consumer._ptr(), memberName)) {
    consumer.forgetPeer();
    return false;
  }
  consumer.notePeerAnswered();
  return true;
}

// The guard, then the call; the exception of a call that raises is translated here,
// once, into a false result, so the component can answer its client.
//
//   guardedCall(m_AddDBNoticeCons, "m_AddDBNoticeCons", "GetAddDBNotice",
//               [&](auto* p) { p->GetAddDBNotice(status, detail); });
template <class T, class Call>
bool guardedCall(RTC::CorbaConsumer<T>& consumer, const char* memberName, const char* operation,
                 Call&& call) {
  const bool known =
      consumer.peerAnswering() && (!rtm::isMailboxSet(operation) || consumer.answeredThisCycle());
  if (!known && !consumerUsable(consumer, memberName)) return false;
  try {
    call(consumer._ptr());
    consumer.notePeerAnswered();
    return true;
  } catch (const CORBA::Exception& e) {
    consumer.forgetPeer();
    if (!known || !logUnreachedPeer(e, memberName)) logRaisedCall(operation, e);
    return false;
  }
}

// A poll of a mailbox that another program of this layer provides, which wakes this
// component whenever one of its mailboxes is set: the guard and the call as guardedCall,
// `value = fetch(ptr)`, and the value kept. Inside a cycle in which another read from
// the same provider had a real answer, a read whose value no wake and no set of this
// program can have changed since is given again without a call (CorbaConsumerBase::
// mayReuseRead): the provider's one real read a cycle finds it dead, frozen or back, with
// the same lines in the same cycle, and the reads after a failed one call as before. A
// provider not joined for wakes is called every time.
//
//   guardedRead(m_GuiReqArrowKeyCons, "m_GuiReqArrowKeyCons", "GetGuiReqArrowKey", key,
//               [](auto* p) { CORBA::ULong a = 0, b = 0; p->GetGuiReqArrowKey(a, b);
//                             return PairKey{a, b}; });
template <class T, class Value, class Fetch>
bool guardedRead(RTC::CorbaConsumer<T>& consumer, const char* memberName, const char* operation,
                 Value& value, Fetch&& fetch) {
  if (consumer.mayReuseRead()) {
    if (const Value* kept = std::any_cast<Value>(&consumer.lastRead())) {
      value = *kept;
      return true;
    }
  }
  const uint64_t changes = rtm::peersChangedCount();
  const bool ok = guardedCall(consumer, memberName, operation, [&](auto* p) { value = fetch(p); });
  if (ok) {
    consumer.keepRead(value, changes);
  } else {
    consumer.dropRead();
  }
  return ok;
}

}  // namespace fv
