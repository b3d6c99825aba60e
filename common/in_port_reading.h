// Reading an in-port for the value last received. A component that asked a peer serves
// the newest answer only: older unread values are dropped on the way, so a stale answer
// is never taken for the current one, and discarding empties the port before a new
// request goes out.
//
// Thread-safety: the component's execution thread, like the port's read().
#pragma once

#include <rtm/DataTypes.h>
#include <rtm/InPort.h>

#include <string>
#include <vector>

namespace fv {

// Reads every unread value; the port's bound variable then holds the newest. True when
// at least one value was read.
template <class T>
bool readNewest(RTC::InPort<T>& port) {
  bool received = false;
  while (port.isNew()) received = port.read() || received;
  return received;
}

// Drops every unread value.
template <class T>
void discardUnread(RTC::InPort<T>& port) {
  while (port.isNew()) port.read();
}

// The texts of a record list as plain strings.
inline std::vector<std::string> stringsOf(const RTC::TimedStringSeq& value) {
  std::vector<std::string> texts;
  texts.reserve(value.data.length());
  for (CORBA::ULong i = 0; i < value.data.length(); ++i) {
    texts.emplace_back(static_cast<const char*>(value.data[i]));
  }
  return texts;
}

}  // namespace fv
