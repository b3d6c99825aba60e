#include "ControlServant.h"

namespace rtm {

// Out of line: the generated skeleton's virtual bases confuse the compiler's bounds
// warnings when this constructor is inlined into a new-expression.
ControlServant::ControlServant(RTC::Manager& manager, RTC::RTObject_impl& comp,
                               PeriodicExecutionContext& ec)
    : m_manager(manager), m_comp(comp), m_ec(ec) {}

}  // namespace rtm
