#include "ControlServant.h"

#include <rtm/LayerDefaults.h>

#include <algorithm>

namespace rtm {

// Out of line: the generated skeleton's virtual bases confuse the compiler's bounds
// warnings when this constructor is inlined into a new-expression.
ControlServant::ControlServant(RTC::Manager& manager, RTC::RTObject_impl& comp,
                               PeriodicExecutionContext& ec, std::chrono::milliseconds wait)
    : m_manager(manager), m_comp(comp), m_ec(ec), m_wait(wait) {}

std::chrono::milliseconds controlRequestWait(const coil::Properties& config, double rate_hz) {
  const auto set = layerValue<unsigned long>(config, "control.request_wait_ms");
  if (set > 0) return std::chrono::milliseconds(set);
  const auto call = layerValue<unsigned long>(config, "corba.call_timeout_ms");
  const double period_ms = 1000.0 / (rate_hz > 0 ? rate_hz : 10.0);
  const auto derived = static_cast<unsigned long>(period_ms) + 2 * call + 100;
  return std::chrono::milliseconds(std::min<unsigned long>(derived, 1500));
}

}  // namespace rtm
