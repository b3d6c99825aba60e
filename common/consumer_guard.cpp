/*
 * Turns a peer's failures into log lines and a bool: objectUsable asks before a call is made,
 * while logUnreachedPeer and logRaisedCall sort the exception of a call that has already failed.
 */
#include "common/consumer_guard.h"

#include <ostream>

#include "common/log.h"

namespace fv {

bool objectUsable(CORBA::Object_ptr object, const char* memberName) {
  // The nil test has to come first, since the question below is itself a call through the
  // reference.
  if (CORBA::is_nil(object)) {
    log() << "[nil]" << memberName << " is not assigned" << std::endl;
    return false;
  }
  try {
    if (object->_non_existent()) {
      log() << "[inactive]" << memberName << " is inactive" << std::endl;
      return false;
    }
  } catch (...) {
    log() << "[error]Unknown exception" << std::endl;
    return false;
  }
  return true;
}

bool logUnreachedPeer(const CORBA::Exception& e, const char* memberName) {
  // What _non_existent gives for the same peer: true for an object that is gone, an
  // exception for one that cannot be reached.
  if (CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr) {
    log() << "[inactive]" << memberName << " is inactive" << std::endl;
    return true;
  }
  if (CORBA::TRANSIENT::_downcast(&e) != nullptr || CORBA::COMM_FAILURE::_downcast(&e) != nullptr ||
      CORBA::TIMEOUT::_downcast(&e) != nullptr || CORBA::NO_RESPONSE::_downcast(&e) != nullptr ||
      CORBA::OBJ_ADAPTER::_downcast(&e) != nullptr || CORBA::INV_OBJREF::_downcast(&e) != nullptr) {
    log() << "[error]Unknown exception" << std::endl;
    return true;
  }
  // Nothing is written for any other exception, so guardedCall goes on to logRaisedCall and a
  // failed call still gives exactly one line.
  return false;
}

void logRaisedCall(const char* operation, const CORBA::Exception& e) {
  log() << "[error]" << operation << "() raised " << e._name() << std::endl;
}

}  // namespace fv
