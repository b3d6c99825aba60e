// A servant activated in the test ORB's POA for as long as the object lives: a test that
// fails midway still deactivates it, so no servant is left behind for the next test.
// The servant itself stays owned by the test; the POA never deletes it.
//
// Thread-safety: one thread, like the test that owns it.
#pragma once

#include <rtm/testing/LocalOrb.h>

namespace fvtest {

class ServantActivation {
 public:
  explicit ServantActivation(PortableServer::ServantBase& servant) {
    PortableServer::POA_ptr poa = rtm::testing::LocalOrb::poa();
    m_oid = poa->activate_object(&servant);
    m_ref = poa->id_to_reference(m_oid.in());
  }
  // Handed on (returned from a helper that activates and connects): the activation
  // moves with it, and only the last holder deactivates.
  ServantActivation(ServantActivation&& other) noexcept
      : m_oid(other.m_oid._retn()), m_ref(other.m_ref._retn()), m_active(other.m_active) {
    other.m_active = false;
  }
  ~ServantActivation() { deactivate(); }
  ServantActivation(const ServantActivation&) = delete;
  ServantActivation& operator=(const ServantActivation&) = delete;
  ServantActivation& operator=(ServantActivation&&) = delete;

  // Ends the activation early (a peer that goes away); later calls do nothing.
  void deactivate() {
    if (!m_active) return;
    m_active = false;
    try {
      rtm::testing::LocalOrb::poa()->deactivate_object(m_oid.in());
    } catch (const CORBA::Exception&) {
      // the POA is already shutting down
    }
  }

  CORBA::Object_ptr ref() const { return m_ref.in(); }
  template <class Interface>
  typename Interface::_var_type narrow() const {
    return Interface::_narrow(m_ref.in());
  }

 private:
  PortableServer::ObjectId_var m_oid;
  CORBA::Object_var m_ref;
  bool m_active = true;
};

}  // namespace fvtest
