// RTC::DataFlowComponentBase: the base class the system's components derive from.
// Same thread-safety as RTObject_impl.
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/OutPort.h>
#include <rtm/RTObject.h>

namespace RTC {

class DataFlowComponentBase : public RTObject_impl {
 public:
  using RTObject_impl::RTObject_impl;
};

}  // namespace RTC
