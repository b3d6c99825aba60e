/*
 * Drives one component's execution core by hand on a clock that moves only through advance, so a
 * test decides how much time passes between cycles. Initialise and activate come before the ticks,
 * as with any component.
 */
#include <rtm/testing/ManualExecutionContext.h>

namespace rtm {
namespace testing {

ManualExecutionContext::ManualExecutionContext(RTC::RTObject_impl& comp)
    : m_comp(comp), m_core(comp, 0), m_now(ExecutionCore::Clock::time_point{}) {
  m_core.setRecovery(recoveryPolicyFrom(comp.getProperties()));
}

RTC::ReturnCode_t ManualExecutionContext::initialize() { return m_core.initialize(); }
RTC::ReturnCode_t ManualExecutionContext::activate() { return m_core.activate(m_now); }
RTC::ReturnCode_t ManualExecutionContext::deactivate() { return m_core.deactivate(); }
RTC::ReturnCode_t ManualExecutionContext::reset() { return m_core.reset(); }

void ManualExecutionContext::tick() {
  // Links are applied before the cycle, so a new connection already counts in this one.
  m_comp.applyPendingLinks();
  m_core.tick(m_now, true);
}

void ManualExecutionContext::tickEarly() {
  m_comp.applyPendingLinks();
  // Differs from tick only in this flag; neither moves the clock.
  m_core.tick(m_now, false);
}

RTC::ReturnCode_t ManualExecutionContext::finalize() { return m_core.finalize(); }
RTC::LifeCycleState ManualExecutionContext::state() const { return m_core.state(); }

void ManualExecutionContext::setErrorRecovery(bool enabled, std::chrono::milliseconds delay) {
  m_core.setRecovery(RecoveryPolicy{enabled, delay});
}

void ManualExecutionContext::advance(std::chrono::milliseconds by) { m_now += by; }

}  // namespace testing
}  // namespace rtm
