// rtm::ExecutionCore: the life-cycle state machine shared by the periodic execution
// context and the manual one used in tests.
//
//   INACTIVE --activate: onActivated OK--> ACTIVE   (failure: onAborting, ERROR)
//   ACTIVE   --tick: onExecute OK, then onStateUpdate--> ACTIVE   (early cycles too)
//   ACTIVE   --tick: onExecute not OK or throws: onAborting--> ERROR
//   ACTIVE   --deactivate: onDeactivated--> INACTIVE
//   ERROR    --tick: onError--> ERROR; with recovery on and the delay passed since the
//               error: onReset, then onActivated--> ACTIVE
//   ERROR    --reset: onReset OK--> INACTIVE (failure: stays ERROR)
// The error state runs on periodic cycles only: onError keeps the configured rate.
// Every callback runs inside a catch-all: CORBA::Exception, std::exception and anything
// else count as RTC_ERROR and never leave the core. Requests that do not fit the state
// return PRECONDITION_NOT_MET and call nothing.
//
// Thread-safety: all calls except state() from one thread (the context's); state() is
// safe from any thread.
#pragma once

#include <rtm/RTObject.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace rtm {

struct RecoveryPolicy {
  bool enabled = false;
  std::chrono::milliseconds delay{500};
};

// Reads exec_cxt.error_recovery (YES/NO) and exec_cxt.error_recovery_delay_ms.
RecoveryPolicy recoveryPolicyFrom(const coil::Properties& props);

class ExecutionCore {
 public:
  using Clock = std::chrono::steady_clock;

  ExecutionCore(RTC::RTObject_impl& component, RTC::UniqueId ec_id);

  void setRecovery(const RecoveryPolicy& policy) { m_recovery = policy; }
  const RecoveryPolicy& recovery() const { return m_recovery; }

  // CREATED -> INACTIVE when onInitialize returns RTC_OK.
  RTC::ReturnCode_t initialize();
  RTC::ReturnCode_t startup();   // onStartup
  RTC::ReturnCode_t shutdown();  // onShutdown
  RTC::ReturnCode_t activate(Clock::time_point now);
  RTC::ReturnCode_t deactivate();
  RTC::ReturnCode_t reset();
  // One cycle: periodic (the configured period's) or early (work arrived, an answer
  // awaited); the component reads which through RTObject_impl::isPeriodicCycle.
  void tick(Clock::time_point now, bool periodic = true);
  // Deactivates an active component, then onFinalize; back to CREATED.
  RTC::ReturnCode_t finalize();

  RTC::LifeCycleState state() const { return m_state.load(); }
  RTC::UniqueId id() const { return m_id; }

 private:
  RTC::ReturnCode_t call(const char* what, const std::function<RTC::ReturnCode_t()>& fn);
  void enterError(Clock::time_point now);

  RTC::RTObject_impl& m_comp;
  RTC::UniqueId m_id;
  std::atomic<RTC::LifeCycleState> m_state{RTC::CREATED_STATE};
  RecoveryPolicy m_recovery;
  Clock::time_point m_errorSince{};
};

}  // namespace rtm
