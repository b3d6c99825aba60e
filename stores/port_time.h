// The time stamp the store components give each value they write on an out-port.
//
// Thread-safety: reads the system clock only; safe from any thread.
#pragma once

#include <rtm/DataTypes.h>

#include <chrono>

namespace fv {
namespace stores {

// Sets `tm` to now: seconds and nanoseconds since the epoch.
inline void stampNow(RTC::Time& tm) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  tm.sec = static_cast<CORBA::ULong>(ns / 1000000000);
  tm.nsec = static_cast<CORBA::ULong>(ns % 1000000000);
}

}  // namespace stores
}  // namespace fv
