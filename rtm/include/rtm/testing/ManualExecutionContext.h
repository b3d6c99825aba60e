// rtm::testing::ManualExecutionContext: the execution context a test steps by hand.
// Same states and transitions as the periodic context (rtm/ExecutionCore.h); time is a
// virtual clock that only advance() moves, so the error-recovery delay is deterministic.
// Works with a component constructed with a null manager.
//
// Thread-safety: one test thread.
#pragma once

#include <rtm/ExecutionCore.h>
#include <rtm/RTObject.h>

#include <chrono>

namespace rtm {
namespace testing {

class ManualExecutionContext {
 public:
  // Error recovery follows the component's properties (exec_cxt.error_recovery,
  // exec_cxt.error_recovery_delay_ms) as they are when the context is made.
  explicit ManualExecutionContext(RTC::RTObject_impl& comp);

  RTC::ReturnCode_t initialize();  // onInitialize
  RTC::ReturnCode_t activate();    // onActivated
  RTC::ReturnCode_t deactivate();  // onDeactivated
  RTC::ReturnCode_t reset();       // onReset
  // One period: applies the joined references, then onExecute or onError as the state
  // says.
  void tick();
  // One early cycle (RTObject_impl::isPeriodicCycle false), as when work arrived.
  void tickEarly();
  RTC::ReturnCode_t finalize();  // deactivates when active, then onFinalize
  RTC::LifeCycleState state() const;

  // Additions: override the recovery settings, and move the virtual clock.
  void setErrorRecovery(bool enabled, std::chrono::milliseconds delay);
  void advance(std::chrono::milliseconds by);
  RTC::UniqueId id() const { return m_core.id(); }

 private:
  RTC::RTObject_impl& m_comp;
  ExecutionCore m_core;
  ExecutionCore::Clock::time_point m_now;
};

}  // namespace testing
}  // namespace rtm
