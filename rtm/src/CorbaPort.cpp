/*
 * Records a port's providers and consumers by name and, once the port has an owner with a manager,
 * passes each new entry on to that manager. Without one, registering only stores the entry.
 */
#include <rtm/CorbaPort.h>
#include <rtm/Manager.h>
#include <rtm/RTObject.h>

namespace RTC {

CorbaPort::CorbaPort(const char* name) : m_name(name ? name : "") {}
CorbaPort::~CorbaPort() = default;

// Providers and consumers share one set of names, so a consumer cannot reuse a provider's name.
bool CorbaPort::nameTaken(const std::string& instance_name) const {
  for (const auto& p : m_providers) {
    if (p.instance_name == instance_name) return true;
  }
  for (const auto& c : m_consumers) {
    if (c.instance_name == instance_name) return true;
  }
  return false;
}

bool CorbaPort::registerProvider(const char* instance_name, const char* type_name,
                                 PortableServer::ServantBase& provider) {
  if (instance_name == nullptr || *instance_name == '\0' || nameTaken(instance_name)) return false;
  // Only the provider's address is kept, so the servant must outlive its use through this entry.
  m_providers.push_back({instance_name, type_name ? type_name : "", &provider});
  if (m_owner != nullptr && m_owner->getManager() != nullptr) {
    m_owner->getManager()->attachProvider(*m_owner, *this, m_providers.back());
  }
  return true;
}

bool CorbaPort::registerConsumer(const char* instance_name, const char* type_name,
                                 CorbaConsumerBase& consumer) {
  if (instance_name == nullptr || *instance_name == '\0' || nameTaken(instance_name)) return false;
  m_consumers.push_back({instance_name, type_name ? type_name : "", &consumer});
  if (m_owner != nullptr && m_owner->getManager() != nullptr) {
    // The manager is handed the stored entry, so the push has to come first.
    m_owner->getManager()->attachConsumer(*m_owner, *this, m_consumers.back());
  }
  return true;
}

}  // namespace RTC
