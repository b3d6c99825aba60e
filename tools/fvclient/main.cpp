#include <coil/Properties.h>
#include <rtm/OrbOptions.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "fvclient.h"

int main(int argc, char** argv) {
  using namespace fv::tools;
  const Invocation invocation = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (invocation.help || invocation.version) {
    std::cout << invocation.shown;
    return kClientDone;
  }
  if (invocation.usage_error) return refuseLine(std::cerr, "fvclient", invocation.error);

  // A client waits longer for one call than a component does in its cycle: a store may
  // be busy importing when the request arrives. A connection, though, is made at once or
  // not at all, and a naming service that does not answer is said within a second.
  coil::Properties config;
  config.setProperty("corba.call_timeout_ms", "3000");
  config.setProperty("corba.connect_timeout_ms", "800");
  int orb_argc = 1;
  char* orb_argv[] = {argv[0], nullptr};
  CORBA::ORB_var orb;
  int code = kClientBroken;
  try {
    orb = rtm::OrbOptions(config).initOrb(orb_argc, orb_argv);
    code = runInvocation(orb.in(), invocation, std::cout, std::cerr);
  } catch (const CORBA::Exception& e) {
    std::cerr << "fvclient: " << e._name() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "fvclient: " << e.what() << std::endl;
  }
  if (!CORBA::is_nil(orb.in())) {
    try {
      orb->destroy();
    } catch (const CORBA::Exception&) {
    }
  }
  return code;
}
