/*
 * Drives one component through its life cycle by running its callbacks and moving m_state
 * according to what they return. The callbacks go through call(), which turns an exception into
 * RTC_ERROR, so the transitions only compare return codes. A failed activation or a failed active
 * tick leads through enterError() to ERROR_STATE, and reset(), called from outside or by tick()
 * after the recovery delay, leads back to INACTIVE_STATE. The caller passes the time in, and the
 * recovery delay is measured between those values.
 */
#include <coil/stringutil.h>
#include <rtm/ExecutionCore.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <rtm/OrbOptions.h>

#include <exception>

namespace rtm {

RecoveryPolicy recoveryPolicyFrom(const coil::Properties& props) {
  RecoveryPolicy policy;
  policy.enabled = coil::isTrue(layerSetting(props, "exec_cxt.error_recovery"));
  policy.delay = std::chrono::milliseconds(
      layerValue<unsigned long>(props, "exec_cxt.error_recovery_delay_ms"));
  return policy;
}

ExecutionCore::ExecutionCore(RTC::RTObject_impl& component, RTC::UniqueId ec_id)
    : m_comp(component), m_id(ec_id) {}

RTC::ReturnCode_t ExecutionCore::call(const char* what,
                                      const std::function<RTC::ReturnCode_t()>& fn) {
  // Nothing a component throws may end the process or the context's thread.
  try {
    const RTC::ReturnCode_t rc = fn();
    if (rc != RTC::RTC_OK) {
      RTM_LOG(m_comp.getInstanceName() << ": " << what << " returned " << RTC::toString(rc));
    }
    return rc;
  } catch (const CORBA::Exception& e) {
    RTM_LOG(m_comp.getInstanceName() << ": " << what << " raised CORBA " << e._name());
  } catch (const std::exception& e) {
    RTM_LOG(m_comp.getInstanceName() << ": " << what << " raised " << e.what());
  } catch (...) {
    RTM_LOG(m_comp.getInstanceName() << ": " << what << " raised an unknown exception");
  }
  return RTC::RTC_ERROR;
}

// A failed onInitialize leaves CREATED_STATE, so initialize() may be tried again, while finalize()
// refuses to run.
RTC::ReturnCode_t ExecutionCore::initialize() {
  if (m_state != RTC::CREATED_STATE) return RTC::PRECONDITION_NOT_MET;
  const auto rc = call("onInitialize", [this] { return m_comp.onInitialize(); });
  if (rc == RTC::RTC_OK) m_state = RTC::INACTIVE_STATE;
  return rc;
}

RTC::ReturnCode_t ExecutionCore::startup() {
  return call("onStartup", [this] { return m_comp.onStartup(m_id); });
}

RTC::ReturnCode_t ExecutionCore::shutdown() {
  return call("onShutdown", [this] { return m_comp.onShutdown(m_id); });
}

// onAborting runs while m_state still holds the old state, and its result is ignored: the error
// state is entered either way. m_errorSince starts the delay that tick() measures.
void ExecutionCore::enterError(Clock::time_point now) {
  call("onAborting", [this] { return m_comp.onAborting(m_id); });
  m_state = RTC::ERROR_STATE;
  m_errorSince = now;
}

RTC::ReturnCode_t ExecutionCore::activate(Clock::time_point now) {
  if (m_state != RTC::INACTIVE_STATE) return RTC::PRECONDITION_NOT_MET;
  const auto rc = call("onActivated", [this] { return m_comp.onActivated(m_id); });
  if (rc == RTC::RTC_OK) {
    m_state = RTC::ACTIVE_STATE;
  } else {
    // A failed activation ends in the error state, not the inactive one, so reset() has to succeed
    // before the next activate().
    enterError(now);
  }
  return rc;
}

RTC::ReturnCode_t ExecutionCore::deactivate() {
  if (m_state != RTC::ACTIVE_STATE) return RTC::PRECONDITION_NOT_MET;
  const auto rc = call("onDeactivated", [this] { return m_comp.onDeactivated(m_id); });
  // A deactivation always ends the active state: the program must be able to stop.
  m_state = RTC::INACTIVE_STATE;
  return rc;
}

RTC::ReturnCode_t ExecutionCore::reset() {
  if (m_state != RTC::ERROR_STATE) return RTC::PRECONDITION_NOT_MET;
  const auto rc = call("onReset", [this] { return m_comp.onReset(m_id); });
  if (rc == RTC::RTC_OK) m_state = RTC::INACTIVE_STATE;
  return rc;
}

void ExecutionCore::tick(Clock::time_point now, bool periodic) {
  m_comp.setPeriodicCycle(periodic);
  switch (m_state.load()) {
    case RTC::ACTIVE_STATE: {
      if (call("onExecute", [this] { return m_comp.onExecute(m_id); }) != RTC::RTC_OK) {
        enterError(now);
        return;
      }
      if (call("onStateUpdate", [this] { return m_comp.onStateUpdate(m_id); }) != RTC::RTC_OK) {
        enterError(now);
      }
      return;
    }
    case RTC::ERROR_STATE: {
      // Ticks outside the period do nothing here, so extra wake-ups neither repeat onError nor
      // bring recovery forward.
      if (!periodic) return;
      call("onError", [this] { return m_comp.onError(m_id); });
      // With a delay of 500 ms and an error at 1000 ms, a tick at 1400 ms only runs onError and
      // one at 1500 ms also resets. If the activation after the reset fails, enterError() restarts
      // the delay.
      if (m_recovery.enabled && now - m_errorSince >= m_recovery.delay) {
        RTM_LOG(m_comp.getInstanceName() << ": recovering from the error state");
        if (reset() == RTC::RTC_OK) {
          activate(now);
        } else {
          m_errorSince = now;  // try again after another delay
        }
      }
      return;
    }
    case RTC::CREATED_STATE:
    case RTC::INACTIVE_STATE:
      return;
  }
}

// An active component is deactivated first, so onDeactivated comes before onFinalize. The state
// returns to CREATED_STATE even when onFinalize fails, so a second finalize() is refused and
// initialize() may run again.
RTC::ReturnCode_t ExecutionCore::finalize() {
  if (m_state == RTC::CREATED_STATE) return RTC::PRECONDITION_NOT_MET;
  if (m_state == RTC::ACTIVE_STATE) deactivate();
  const auto rc = call("onFinalize", [this] { return m_comp.onFinalize(); });
  m_state = RTC::CREATED_STATE;
  return rc;
}

}  // namespace rtm
