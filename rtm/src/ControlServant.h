// rtm::ControlServant: the control object of one component, bound at
// <instance>.rtc/control. Its operations run on the ORB's dispatch threads; they only
// queue requests for the component's execution context (and wait briefly for the
// result) or ask the manager to shut down, so no callback ever runs on an ORB thread.
// The wait covers the cycle in progress and the one that serves the request: a cycle
// whose peer hangs costs a call time-out per call, so a short wait would withdraw a
// request the context was about to serve and answer RTC_ERROR while the state is
// unchanged (see controlRequestWait).
#pragma once

#include <rtm/Manager.h>
#include <rtm/PeriodicExecutionContext.h>

#include <RtmControl.hh>
#include <chrono>

namespace rtm {

class ControlServant : public POA_RTMControl::ComponentControl {
 public:
  ControlServant(RTC::Manager& manager, RTC::RTObject_impl& comp, PeriodicExecutionContext& ec,
                 std::chrono::milliseconds wait);

  char* instance_name() override { return CORBA::string_dup(m_comp.getInstanceName().c_str()); }
  char* type_name() override { return CORBA::string_dup(m_comp.getTypeName().c_str()); }
  char* state() override { return CORBA::string_dup(RTC::toString(m_ec.state())); }
  CORBA::Short activate() override { return ask(PeriodicExecutionContext::Request::kActivate); }
  CORBA::Short deactivate() override { return ask(PeriodicExecutionContext::Request::kDeactivate); }
  CORBA::Short reset() override { return ask(PeriodicExecutionContext::Request::kReset); }
  void exit() override { m_manager.terminate(); }

 private:
  CORBA::Short ask(PeriodicExecutionContext::Request what) {
    return static_cast<CORBA::Short>(m_ec.request(what, m_wait));
  }

  RTC::Manager& m_manager;
  RTC::RTObject_impl& m_comp;
  PeriodicExecutionContext& m_ec;
  std::chrono::milliseconds m_wait;
};

// How long a control request waits for the context: control.request_wait_ms when set
// (above 0), else a period and two call time-outs for the cycle in progress and the
// serving one, plus 100 ms; at most 1500 ms, so that the answer beats rtmctl's default
// 2000 ms bound.
std::chrono::milliseconds controlRequestWait(const coil::Properties& config, double rate_hz);

}  // namespace rtm
