#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>
#include <rtm/CycleSignals.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace rtm {
namespace {

std::mutex g_servedMutex;
std::vector<CycleListener*> g_served;
thread_local CycleListener* t_current = nullptr;

CORBA::Boolean afterServedReply(omni::omniInterceptors::serverSendReply_T::info_T& info) {
  // The reply goes out after the servant stored the value, so the cycle that wakes sees it.
  if (isMailboxSet(info.operation())) {
    std::lock_guard<std::mutex> lock(g_servedMutex);
    for (CycleListener* l : g_served) l->workArrived();
  }
  return true;
}

std::atomic<bool> g_stopping{false};

CORBA::Boolean beforeSentRequest(omni::omniInterceptors::clientSendRequest_T::info_T& info) {
  // A program that is stopping waits for no peer: each call a callback still makes
  // fails at once, as a call to a peer that is gone would.
  if (g_stopping.load(std::memory_order_relaxed)) {
    throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
  }
  if (isMailboxSet(info.operation())) noteRequestSent();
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
    interceptors->serverSendReply.add(afterServedReply);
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

void setCurrentCycle(CycleListener* listener) { t_current = listener; }

void setStopping(bool stopping) { g_stopping.store(stopping); }

void noteRequestSent() {
  if (t_current != nullptr) t_current->requestSent();
}

void noteWorkLeft() {
  if (t_current != nullptr) t_current->workArrived();
}

}  // namespace rtm
