/*
 * Asks a remote object whether it can be called, logging each refusal and returning false for it.
 */
#include "common/consumer_guard.h"

#include <ostream>

#include "common/log.h"

namespace fv {

bool objectUsable(CORBA::Object_ptr object, const char* memberName) {
  if (CORBA::is_nil(object)) {
    log() << "[nil]" << memberName << " is not assigned" << std::endl;
    return false;
  }
  // The question is itself a remote call and may raise, for instance when the peer cannot be
  // reached.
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

void logRaisedCall(const char* operation, const CORBA::Exception& e) {
  log() << "[error]" << operation << "() raised " << e._name() << std::endl;
}

}  // namespace fv
