#include <rtm/CorbaConsumer.h>
// after CORBA.h, which the header brings: omniObjRef.h does not stand alone
#include <omniORB4/omniObjRef.h>

#include <cstring>

namespace rtm {
namespace detail {

bool referenceHasType(CORBA::Object_ptr obj, const char* repo_id) {
  if (CORBA::is_nil(obj) || obj->_NP_is_pseudo()) return false;
  omniObjRef* ref = obj->_PR_getobj();
  if (ref == nullptr) return false;
  // Read from the reference itself: no remote _is_a, so this never blocks the
  // component's thread.
  const char* most_derived = ref->_mostDerivedRepoId();
  if (most_derived == nullptr || *most_derived == '\0') return true;
  if (std::strcmp(most_derived, repo_id) == 0) return true;
  return ref->_ptrToObjRef(repo_id) != nullptr;
}

}  // namespace detail
}  // namespace rtm

namespace RTC {

CorbaConsumerBase::CorbaConsumerBase() : m_objref(CORBA::Object::_nil()) {}
CorbaConsumerBase::~CorbaConsumerBase() = default;

bool CorbaConsumerBase::setObject(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj)) return false;
  m_objref = CORBA::Object::_duplicate(obj);
  forgetPeer();  // a new reference has answered nothing yet
  return true;
}

CORBA::Object_ptr CorbaConsumerBase::getObject() { return m_objref.in(); }

void CorbaConsumerBase::releaseObject() {
  m_objref = CORBA::Object::_nil();
  forgetPeer();
}

}  // namespace RTC
