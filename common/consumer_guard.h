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
// Thread-safety: run it on the thread that owns the consumer (the execution thread).
#pragma once

#include <rtm/CorbaConsumer.h>

namespace fv {

bool objectUsable(CORBA::Object_ptr object, const char* memberName);

// Writes "[error]<operation>() raised <exception name>" for a call that failed after
// its guard had passed (the peer vanished or froze between the two calls).
void logRaisedCall(const char* operation, const CORBA::Exception& e);

template <class T>
bool consumerUsable(RTC::CorbaConsumer<T>& consumer, const char* memberName) {
  return objectUsable(consumer._ptr(), memberName);
}

// The guard, then the call; the exception of a call that raises is translated here,
// once, into a false result, so the component can answer its client.
//
//   guardedCall(m_AddDBNoticeCons, "m_AddDBNoticeCons", "GetAddDBNotice",
//               [&](auto* p) { p->GetAddDBNotice(status, detail); });
template <class T, class Call>
bool guardedCall(RTC::CorbaConsumer<T>& consumer, const char* memberName, const char* operation,
                 Call&& call) {
  if (!consumerUsable(consumer, memberName)) return false;
  try {
    call(consumer._ptr());
    return true;
  } catch (const CORBA::Exception& e) {
    logRaisedCall(operation, e);
    return false;
  }
}

}  // namespace fv
