/*
 * Holds a component's properties, ports and links, and carries signals between its ports and the
 * thread that runs its cycles. An added port is recorded by address and, when there is a manager,
 * handed on to it. An arrival goes from the in-port through notifyWork to the listener, while the
 * cycle thread calls applyPendingLinks to take in joined references. Properties must be set before
 * in-ports are added, because the instance name is part of the key for a port's buffer length.
 */
#include <rtm/CorbaPort.h>
#include <rtm/CycleSignals.h>
#include <rtm/Link.h>
#include <rtm/Manager.h>
#include <rtm/PortBase.h>
#include <rtm/RTObject.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace RTC {

const char* toString(ReturnCode_t code) {
  switch (code) {
    case RTC_OK:
      return "RTC_OK";
    case RTC_ERROR:
      return "RTC_ERROR";
    case BAD_PARAMETER:
      return "BAD_PARAMETER";
    case UNSUPPORTED:
      return "UNSUPPORTED";
    case OUT_OF_RESOURCES:
      return "OUT_OF_RESOURCES";
    case PRECONDITION_NOT_MET:
      return "PRECONDITION_NOT_MET";
  }
  // Reached by a number outside the enumeration, since the switch has no default.
  return "UNKNOWN";
}

const char* toString(LifeCycleState state) {
  switch (state) {
    case CREATED_STATE:
      return "CREATED";
    case INACTIVE_STATE:
      return "INACTIVE";
    case ACTIVE_STATE:
      return "ACTIVE";
    case ERROR_STATE:
      return "ERROR";
  }
  return "UNKNOWN";
}

RTObject_impl::RTObject_impl(Manager* manager) : m_pManager(manager) {}
RTObject_impl::~RTObject_impl() = default;

// The default callbacks do nothing and report success, so a component writes only those it needs.
ReturnCode_t RTObject_impl::onInitialize() { return RTC_OK; }
ReturnCode_t RTObject_impl::onFinalize() { return RTC_OK; }
ReturnCode_t RTObject_impl::onStartup(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onShutdown(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onActivated(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onDeactivated(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onAborting(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onError(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onReset(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onExecute(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onStateUpdate(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onRateChanged(UniqueId) { return RTC_OK; }

std::string RTObject_impl::getInstanceName() const {
  return m_properties.getProperty("instance_name");
}

std::string RTObject_impl::getTypeName() const { return m_properties.getProperty("type_name"); }

const coil::Properties& RTObject_impl::getProperties() const { return m_properties; }

// Replaces the whole set; keys missing from props are gone afterwards, not merged.
void RTObject_impl::setProperties(const coil::Properties& props) { m_properties = props; }

// Walks m_links without a lock, so addLink must not run while a cycle thread may be in here.
void RTObject_impl::applyPendingLinks() {
  for (auto& link : m_links) link->applyPending();
}

void RTObject_impl::notifyWork() {
  // Held during the call, so once setCycleListener(nullptr) returns, no workArrived() is still
  // running on the old listener and it may be destroyed. A listener must not call setCycleListener
  // from workArrived(): it would wait for itself.
  std::lock_guard<std::mutex> lock(m_listenerMutex);
  if (m_listener != nullptr) m_listener->workArrived();
}

void RTObject_impl::setCycleListener(rtm::CycleListener* listener) {
  std::lock_guard<std::mutex> lock(m_listenerMutex);
  m_listener = listener;
}

void RTObject_impl::addLink(std::shared_ptr<rtm::Link> link) { m_links.push_back(std::move(link)); }

bool RTObject_impl::addPort(CorbaPort& port) {
  // Duplicates are told by address, not by name. The list keeps the bare pointer, so the port must
  // outlive its use here.
  if (std::find(m_servicePorts.begin(), m_servicePorts.end(), &port) != m_servicePorts.end()) {
    return false;
  }
  m_servicePorts.push_back(&port);
  port.attach(this);
  if (m_pManager != nullptr) {
    for (const auto& p : port.providers()) m_pManager->attachProvider(*this, port, p);
    for (const auto& c : port.consumers()) m_pManager->attachConsumer(*this, port, c);
  }
  return true;
}

bool RTObject_impl::addInPort(const char* name, InPortBase& port) {
  if (name == nullptr || *name == '\0') return false;
  if (std::find(m_inPorts.begin(), m_inPorts.end(), &port) != m_inPorts.end()) return false;
  m_inPorts.push_back(&port);
  port.setOwner(this);
  // Buffer length: the port's own setting, then the one for every in-port; the port keeps
  // the layer's default when neither reads as a length.
  const std::string per_port = getInstanceName() + "." + name + ".buffer_length";
  // The first text that is not empty wins: this component's per-port key, the manager's per-port
  // key, the manager's general key, then the component's general key.
  std::string text = m_properties.getProperty(per_port);
  if (m_pManager != nullptr) {
    const auto& config = m_pManager->getConfig();
    if (text.empty()) text = config.getProperty(per_port);
    if (text.empty()) text = config.getProperty("port.inport.buffer_length");
  }
  if (text.empty()) text = m_properties.getProperty("port.inport.buffer_length");
  unsigned long length = 0;
  // A text that is no number, or "0", does not fall back to the next source: the port keeps the
  // length it has.
  if (coil::stringTo(text, length) && length > 0) port.setBufferLength(length);
  if (m_pManager != nullptr) m_pManager->attachInPort(*this, port);
  return true;
}

bool RTObject_impl::addOutPort(const char* name, OutPortBase& port) {
  if (name == nullptr || *name == '\0') return false;
  if (std::find(m_outPorts.begin(), m_outPorts.end(), &port) != m_outPorts.end()) return false;
  m_outPorts.push_back(&port);
  if (m_pManager != nullptr) m_pManager->attachOutPort(*this, port);
  return true;
}

std::string RTObject_impl::parameterText(const char* name, const char* def_val) const {
  // A name of "gain" reads "conf.default.gain". def_val must not be null, since it is made into a
  // std::string even when the key exists.
  return m_properties.getProperty(std::string("conf.default.") + name, def_val);
}

}  // namespace RTC
