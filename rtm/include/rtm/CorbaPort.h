// RTC::CorbaPort: a service port holding the interfaces a component provides (servants)
// and uses (consumers), each under an interface instance name.
//
// Provided interface "TileGenerateReqMakeTile" on port "TileGenerateReqServ" of
// "Parqueta0" is bound at Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile;
// a consumer registered under the same names is joined by the configuration key
// connect.<instance>.<port>.<interface>.
//
// The servants are the component's members; the port only points at them. The manager
// activates them when the port is added and deactivates them (waiting for calls in
// progress) before the component is deleted.
// Thread-safety: registration belongs in onInitialize, on one thread.
#pragma once

#include <omniORB4/CORBA.h>

#include <string>
#include <vector>

namespace RTC {

class CorbaConsumerBase;
class RTObject_impl;

class CorbaPort {
 public:
  struct Provider {
    std::string instance_name;
    std::string type_name;
    PortableServer::ServantBase* servant;
  };
  struct Consumer {
    std::string instance_name;
    std::string type_name;
    CorbaConsumerBase* consumer;
  };

  explicit CorbaPort(const char* name);
  ~CorbaPort();
  CorbaPort(const CorbaPort&) = delete;
  CorbaPort& operator=(const CorbaPort&) = delete;

  // False when the instance name is empty or already used on this port.
  bool registerProvider(const char* instance_name, const char* type_name,
                        PortableServer::ServantBase& provider);
  bool registerConsumer(const char* instance_name, const char* type_name,
                        CorbaConsumerBase& consumer);

  const std::string& getName() const { return m_name; }
  const std::vector<Provider>& providers() const { return m_providers; }
  const std::vector<Consumer>& consumers() const { return m_consumers; }

  // Set by RTObject_impl::addPort; later registrations are then handed on at once.
  void attach(RTObject_impl* owner) { m_owner = owner; }

 private:
  bool nameTaken(const std::string& instance_name) const;

  std::string m_name;
  std::vector<Provider> m_providers;
  std::vector<Consumer> m_consumers;
  RTObject_impl* m_owner = nullptr;
};

}  // namespace RTC
