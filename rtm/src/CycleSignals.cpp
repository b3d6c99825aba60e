#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>
#include <rtm/CycleSignals.h>

// The served request's service contexts are only reachable through omniORB's own
// stream classes, which must come in this order.
// clang-format off
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/GIOP_S.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "WakeInternal.h"

namespace rtm {
namespace {

// A peer's name is held only this long (the registry's limit on names).
constexpr size_t kMaxSetterBytes = 256;

std::mutex g_servedMutex;
std::vector<CycleListener*> g_served;
thread_local CycleListener* t_current = nullptr;
// The dispatch thread's request: a mailbox set, and the component that sent it when its
// caller named one.
thread_local bool t_servingSet = false;
thread_local std::string t_setter;

CORBA::Boolean onServedRequest(omni::omniInterceptors::serverReceiveRequest_T::info_T& info) {
  t_servingSet = isMailboxSet(info.operation());
  t_setter.clear();
  if (!t_servingSet) return true;
  const IOP::ServiceContextList& contexts = info.giop_s.service_contexts();
  for (CORBA::ULong i = 0; i < contexts.length(); ++i) {
    if (contexts[i].context_id != detail::kSetterContextId) continue;
    const auto& data = contexts[i].context_data;
    t_setter.assign(reinterpret_cast<const char*>(data.get_buffer()),
                    std::min<size_t>(data.length(), kMaxSetterBytes));
  }
  return true;
}

CORBA::Boolean afterServedReply(omni::omniInterceptors::serverSendReply_T::info_T& info) {
  // The reply goes out after the servant stored the value, so the cycle that wakes sees it.
  if (isMailboxSet(info.operation())) {
    {
      std::lock_guard<std::mutex> lock(g_servedMutex);
      for (CycleListener* l : g_served) l->workArrived();
    }
    // ...and so do the consumers joined to this process, but the one that set it.
    detail::servedSetReplied(t_setter);
  }
  t_servingSet = false;
  return true;
}

CORBA::Boolean afterServedException(omni::omniInterceptors::serverSendException_T::info_T&) {
  t_servingSet = false;
  return true;
}

std::atomic<bool> g_stopping{false};

CORBA::Boolean beforeSentRequest(omni::omniInterceptors::clientSendRequest_T::info_T& info) {
  // A program that is stopping waits for no peer: each call a callback still makes
  // fails at once, as a call to a peer that is gone would.
  if (g_stopping.load(std::memory_order_relaxed)) {
    throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
  }
  if (!isMailboxSet(info.operation())) return true;
  // Before the request goes: a read that overlaps the set is not kept as its result.
  notePeersChanged();
  noteRequestSent();
  // The provider wakes every consumer joined to it but the one whose set this is.
  const char* name = t_current != nullptr ? t_current->wakeName() : nullptr;
  if (name != nullptr && *name != '\0') {
    const size_t length = std::min(std::strlen(name), kMaxSetterBytes);
    IOP::ServiceContextList& contexts = info.service_contexts;
    const CORBA::ULong n = contexts.length();
    contexts.length(n + 1);
    contexts[n].context_id = detail::kSetterContextId;
    contexts[n].context_data.length(static_cast<CORBA::ULong>(length));
    std::memcpy(contexts[n].context_data.get_buffer(), name, length);
  }
  return true;
}

}  // namespace

bool isMailboxSet(const char* operation) {
  return operation != nullptr && std::strncmp(operation, "usSet", 5) == 0;
}

void installCycleInterceptors() {
  static std::once_flag once;
  std::call_once(once, [] {
    omni::omniInterceptors* interceptors = omniORB::getInterceptors();
    interceptors->serverReceiveRequest.add(onServedRequest);
    interceptors->serverSendReply.add(afterServedReply);
    interceptors->serverSendException.add(afterServedException);
    interceptors->clientSendRequest.add(beforeSentRequest);
  });
}

void addServedListener(CycleListener* listener) {
  std::lock_guard<std::mutex> lock(g_servedMutex);
  g_served.push_back(listener);
}

void removeServedListener(CycleListener* listener) {
  std::lock_guard<std::mutex> lock(g_servedMutex);
  g_served.erase(std::remove(g_served.begin(), g_served.end(), listener), g_served.end());
}

namespace {
std::atomic<uint64_t> g_peersChanged{0};
std::atomic<uint64_t> g_cycles{0};
thread_local uint64_t t_cycle = 0;
}  // namespace

void setCurrentCycle(CycleListener* listener) {
  t_current = listener;
  t_cycle = listener != nullptr ? g_cycles.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
}

uint64_t currentCycle() { return t_cycle; }

void notePeersChanged() { g_peersChanged.fetch_add(1, std::memory_order_acq_rel); }

uint64_t peersChangedCount() { return g_peersChanged.load(std::memory_order_acquire); }

namespace detail {
bool servingRemoteSet() { return t_servingSet; }
}  // namespace detail

void setStopping(bool stopping) { g_stopping.store(stopping); }

void noteRequestSent() {
  if (t_current != nullptr) t_current->requestSent();
}

void noteWorkLeft() {
  if (t_current != nullptr) t_current->workArrived();
}

}  // namespace rtm
