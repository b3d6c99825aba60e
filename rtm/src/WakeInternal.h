// Between the interceptors (CycleSignals.cpp) and the wake fan-out (Wake.cpp).
#pragma once

#include <string>

namespace rtm {
namespace detail {

// The service context that names the component whose cycle sent a mailbox set.
constexpr unsigned long kSetterContextId = 0x52544d57;  // "RTMW"

// True on a dispatch thread while it serves a remote mailbox set (CycleSignals.cpp).
bool servingRemoteSet();
// The reply of a served set is out: the process's fan-out wakes every consumer but the
// setter (Wake.cpp).
void servedSetReplied(const std::string& setter);

}  // namespace detail
}  // namespace rtm
