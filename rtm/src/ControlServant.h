// rtm::ControlServant: the control object of one component, bound at
// <instance>.rtc/control. Its operations run on the ORB's dispatch threads; they only
// queue requests for the component's execution context (and wait briefly for the
// result) or ask the manager to shut down, so no callback ever runs on an ORB thread.
#pragma once

#include <rtm/Manager.h>
#include <rtm/PeriodicExecutionContext.h>

#include <RtmControl.hh>

namespace rtm {

class ControlServant : public POA_RTMControl::ComponentControl {
 public:
  ControlServant(RTC::Manager& manager, RTC::RTObject_impl& comp, PeriodicExecutionContext& ec);

  char* instance_name() override { return CORBA::string_dup(m_comp.getInstanceName().c_str()); }
  char* type_name() override { return CORBA::string_dup(m_comp.getTypeName().c_str()); }
  char* state() override { return CORBA::string_dup(RTC::toString(m_ec.state())); }
  CORBA::Short activate() override { return ask(PeriodicExecutionContext::Request::kActivate); }
  CORBA::Short deactivate() override { return ask(PeriodicExecutionContext::Request::kDeactivate); }
  CORBA::Short reset() override { return ask(PeriodicExecutionContext::Request::kReset); }
  void exit() override { m_manager.terminate(); }

 private:
  CORBA::Short ask(PeriodicExecutionContext::Request what) {
    // Shorter than a caller's default call time-out, so the answer arrives in time.
    return static_cast<CORBA::Short>(m_ec.request(what, std::chrono::milliseconds(200)));
  }

  RTC::Manager& m_manager;
  RTC::RTObject_impl& m_comp;
  PeriodicExecutionContext& m_ec;
};

}  // namespace rtm
