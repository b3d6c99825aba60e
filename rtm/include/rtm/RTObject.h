// RTC::RTObject_impl: the base of every component hosted on the layer.
//
// A component overrides the life-cycle callbacks it needs; the execution context calls
// them (never two at once). Ports and consumers are members of the component; adding a
// port hands it to the manager, which activates its servants, binds its names and joins
// its connections. With a null manager (in-process tests) ports work locally and
// bindParameter reads the profile given by setProperties.
//
// Thread-safety: callbacks run on the component's execution-context thread, except
// onInitialize and onFinalize, which run on the thread that creates / destroys the
// component. addPort / addInPort / addOutPort / bindParameter / setProperties belong in
// onInitialize (or before the component runs). getInstanceName / getTypeName /
// getProperties are safe from any thread once the component runs.
#pragma once

#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <omniORB4/CORBA.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rtm {
class CycleListener;
class Link;
}  // namespace rtm

namespace RTC {

enum ReturnCode_t {
  RTC_OK = 0,
  RTC_ERROR,
  BAD_PARAMETER,
  UNSUPPORTED,
  OUT_OF_RESOURCES,
  PRECONDITION_NOT_MET
};
enum LifeCycleState { CREATED_STATE, INACTIVE_STATE, ACTIVE_STATE, ERROR_STATE };
typedef unsigned long UniqueId;

const char* toString(ReturnCode_t code);
// "CREATED", "INACTIVE", "ACTIVE", "ERROR"
const char* toString(LifeCycleState state);

class Manager;
class CorbaPort;
class InPortBase;
class OutPortBase;

class RTObject_impl {
 public:
  // manager may be nullptr in in-process tests.
  explicit RTObject_impl(Manager* manager);
  virtual ~RTObject_impl();
  RTObject_impl(const RTObject_impl&) = delete;
  RTObject_impl& operator=(const RTObject_impl&) = delete;

  // The twelve callbacks; the base versions do nothing and return RTC_OK.
  virtual ReturnCode_t onInitialize();
  virtual ReturnCode_t onFinalize();
  virtual ReturnCode_t onStartup(UniqueId ec_id);
  virtual ReturnCode_t onShutdown(UniqueId ec_id);
  virtual ReturnCode_t onActivated(UniqueId ec_id);
  virtual ReturnCode_t onDeactivated(UniqueId ec_id);
  virtual ReturnCode_t onAborting(UniqueId ec_id);
  virtual ReturnCode_t onError(UniqueId ec_id);
  virtual ReturnCode_t onReset(UniqueId ec_id);
  virtual ReturnCode_t onExecute(UniqueId ec_id);
  virtual ReturnCode_t onStateUpdate(UniqueId ec_id);
  virtual ReturnCode_t onRateChanged(UniqueId ec_id);

  std::string getInstanceName() const;  // "Parqueta0" (profile key "instance_name")
  std::string getTypeName() const;      // "Parqueta" (profile key "type_name")
  // The profile the component was created with, plus "instance_name" and the
  // configuration's overrides of "conf.default.<name>".
  const coil::Properties& getProperties() const;

  // Hands the profile in (the manager does this before onInitialize; tests call it
  // themselves when the component has no manager).
  void setProperties(const coil::Properties& props);

  // Inside a callback of the execution-context thread: true when this cycle is one of
  // the configured period's (exec_cxt.periodic.rate), false when it runs early because
  // work arrived or a peer's answer is awaited. Work that must not run faster than the
  // configured rate (a live view's refresh, a window's event handling) runs only on
  // periodic cycles. Always true under a pure periodic context and the manual one's tick().
  bool isPeriodicCycle() const { return m_periodicCycle; }

  // Layer internals, used by the ports, the execution contexts and the manager.
  Manager* getManager() const { return m_pManager; }
  // Swaps in the references the joiner prepared since the last call. Runs on the
  // execution-context thread between two cycles, so no callback ever sees a
  // reference change under it.
  void applyPendingLinks();
  const std::vector<std::shared_ptr<rtm::Link>>& links() const { return m_links; }
  void addLink(std::shared_ptr<rtm::Link> link);
  // Something arrived for the component (an in-port put); safe from any thread. The
  // context that runs the component listens (nullptr: nobody, as under the manual one).
  void notifyWork();
  void setCycleListener(rtm::CycleListener* listener);
  void setPeriodicCycle(bool periodic) { m_periodicCycle = periodic; }
  const std::vector<CorbaPort*>& servicePorts() const { return m_servicePorts; }
  const std::vector<InPortBase*>& inPorts() const { return m_inPorts; }
  const std::vector<OutPortBase*>& outPorts() const { return m_outPorts; }

 protected:
  // Service port: the provider names are bound when it is added (and any provider
  // registered on it later is bound then).
  bool addPort(CorbaPort& port);
  bool addInPort(const char* name, InPortBase& port);
  bool addOutPort(const char* name, OutPortBase& port);

  // Binds a configuration parameter to a member, once: the value is the profile's
  // "conf.default.<name>" (into which the manager has merged the configuration's
  // overrides), def_val when that is not set; a text that cannot be read as T falls
  // back to def_val, and when def_val cannot be read either, var is left as it was.
  // Returns false only in that last case.
  // Supported T: int, unsigned int, unsigned long, short, unsigned short, double, float,
  // std::string, bool ("1"/"0", "true"/"false", "yes"/"no", "on"/"off", any case).
  template <typename T>
  bool bindParameter(const char* name, T& var, const char* def_val);

  Manager* m_pManager;

 private:
  std::string parameterText(const char* name, const char* def_val) const;

  coil::Properties m_properties;
  std::vector<CorbaPort*> m_servicePorts;
  std::vector<InPortBase*> m_inPorts;
  std::vector<OutPortBase*> m_outPorts;
  std::vector<std::shared_ptr<rtm::Link>> m_links;
  std::mutex m_listenerMutex;
  rtm::CycleListener* m_listener = nullptr;
  bool m_periodicCycle = true;
};

}  // namespace RTC

template <typename T>
bool RTC::RTObject_impl::bindParameter(const char* name, T& var, const char* def_val) {
  const char* fallback = def_val ? def_val : "";
  if (coil::stringTo(parameterText(name, fallback), var)) return true;
  return coil::stringTo(fallback, var);
}
