#include <rtm/CorbaPort.h>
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

void RTObject_impl::setProperties(const coil::Properties& props) { m_properties = props; }

void RTObject_impl::applyPendingLinks() {
  for (auto& link : m_links) link->applyPending();
}

void RTObject_impl::addLink(std::shared_ptr<rtm::Link> link) { m_links.push_back(std::move(link)); }

bool RTObject_impl::addPort(CorbaPort& port) {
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
  // Buffer length: per port, then for every in-port, then the built-in 8.
  const std::string per_port = getInstanceName() + "." + name + ".buffer_length";
  std::string text = m_properties.getProperty(per_port);
  if (m_pManager != nullptr) {
    const auto& config = m_pManager->getConfig();
    if (text.empty()) text = config.getProperty(per_port);
    if (text.empty()) text = config.getProperty("port.inport.buffer_length");
  }
  if (text.empty()) text = m_properties.getProperty("port.inport.buffer_length");
  unsigned long length = 0;
  if (rtm::detail::parseValue(text, length) && length > 0) port.setBufferLength(length);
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
  return m_properties.getProperty(std::string("conf.default.") + name, def_val);
}

}  // namespace RTC

namespace rtm {
namespace detail {
namespace {

std::string trimmed(const std::string& text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

bool parseSigned(const std::string& text, long long lo, long long hi, long long& out) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end == t.c_str() || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool parseUnsigned(const std::string& text, unsigned long long hi, unsigned long long& out) {
  const std::string t = trimmed(text);
  if (t.empty() || t[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
  if (errno != 0 || end == t.c_str() || *end != '\0' || v > hi) return false;
  out = v;
  return true;
}

bool parseReal(const std::string& text, double& out) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (errno == ERANGE || end == t.c_str() || *end != '\0') return false;
  out = v;
  return true;
}

template <typename T>
bool assignSigned(const std::string& text, T& out) {
  long long v = 0;
  if (!parseSigned(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v)) {
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

template <typename T>
bool assignUnsigned(const std::string& text, T& out) {
  unsigned long long v = 0;
  if (!parseUnsigned(text, std::numeric_limits<T>::max(), v)) return false;
  out = static_cast<T>(v);
  return true;
}

}  // namespace

bool parseValue(const std::string& text, int& out) { return assignSigned(text, out); }
bool parseValue(const std::string& text, short& out) { return assignSigned(text, out); }
bool parseValue(const std::string& text, unsigned int& out) { return assignUnsigned(text, out); }
bool parseValue(const std::string& text, unsigned long& out) { return assignUnsigned(text, out); }
bool parseValue(const std::string& text, unsigned short& out) { return assignUnsigned(text, out); }

bool parseValue(const std::string& text, double& out) { return parseReal(text, out); }

bool parseValue(const std::string& text, float& out) {
  double v = 0;
  if (!parseReal(text, v)) return false;
  if (v > std::numeric_limits<float>::max() || v < -std::numeric_limits<float>::max()) {
    return false;
  }
  out = static_cast<float>(v);
  return true;
}

bool parseValue(const std::string& text, std::string& out) {
  out = text;
  return true;
}

bool parseValue(const std::string& text, bool& out) {
  std::string t = trimmed(text);
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (t == "1" || t == "true" || t == "yes" || t == "on") {
    out = true;
    return true;
  }
  if (t == "0" || t == "false" || t == "no" || t == "off") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace detail
}  // namespace rtm
