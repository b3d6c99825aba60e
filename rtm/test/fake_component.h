// A component with switches: each callback records its name and returns what the test
// set, or throws the kind of exception the test asked for. Tests that run it on a real
// execution context read it from their own thread, so every member is safe to use from
// any thread.
#pragma once

#include <rtm/CycleSignals.h>
#include <rtm/DataFlowComponentBase.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rtm_test {

enum class Fault { kNone, kError, kCorba, kStd, kOther };

class FakeComponent : public RTC::DataFlowComponentBase {
 public:
  explicit FakeComponent(RTC::Manager* m = nullptr) : RTC::DataFlowComponentBase(m) {}

  std::atomic<int> m_executes{0};

  void failNext(const std::string& callback, Fault f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[callback] = f;
  }
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto out = m_calls;
    m_calls.clear();
    return out;
  }

  RTC::ReturnCode_t onInitialize() override { return run("onInitialize"); }
  RTC::ReturnCode_t onFinalize() override { return run("onFinalize"); }
  RTC::ReturnCode_t onStartup(RTC::UniqueId) override { return run("onStartup"); }
  RTC::ReturnCode_t onShutdown(RTC::UniqueId) override { return run("onShutdown"); }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override { return run("onActivated"); }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override { return run("onDeactivated"); }
  RTC::ReturnCode_t onAborting(RTC::UniqueId) override { return run("onAborting"); }
  RTC::ReturnCode_t onError(RTC::UniqueId) override { return run("onError"); }
  RTC::ReturnCode_t onReset(RTC::UniqueId) override { return run("onReset"); }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    ++m_executes;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_cycles.push_back({std::chrono::steady_clock::now(), isPeriodicCycle()});
    }
    if (m_sendNext.exchange(false)) rtm::noteRequestSent();
    if (m_sendCycles > 0) {
      --m_sendCycles;
      rtm::noteRequestSent();
    }
    const int hold_ms = m_holdNextMs.exchange(0);
    if (hold_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    return run("onExecute");
  }

  // Each onExecute: when it ran and whether it was a periodic cycle.
  struct Cycle {
    std::chrono::steady_clock::time_point at;
    bool periodic;
  };
  std::vector<Cycle> cycles() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cycles;
  }
  // The next onExecute fakes a request sent to a peer / keeps the cycle busy.
  std::atomic<bool> m_sendNext{false};
  // ...and so do as many onExecute as this says (one request after the other).
  std::atomic<int> m_sendCycles{0};
  std::atomic<int> m_holdNextMs{0};
  RTC::ReturnCode_t onStateUpdate(RTC::UniqueId) override { return run("onStateUpdate"); }

 private:
  RTC::ReturnCode_t run(const std::string& name) {
    Fault f = Fault::kNone;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back(name);
      auto it = m_faults.find(name);
      if (it == m_faults.end()) return RTC::RTC_OK;
      f = it->second;
      m_faults.erase(it);  // one shot
    }
    switch (f) {
      case Fault::kNone:
        return RTC::RTC_OK;
      case Fault::kError:
        return RTC::RTC_ERROR;
      case Fault::kCorba:
        throw CORBA::TRANSIENT();
      case Fault::kStd:
        throw std::runtime_error("boom");
      case Fault::kOther:
        throw 42;
    }
    return RTC::RTC_OK;
  }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::map<std::string, Fault> m_faults;  // callback name -> what it does
  std::vector<Cycle> m_cycles;
};

}  // namespace rtm_test
