/*
 * Starts one ORB with its root POA on the first request for either and hands the same pair to
 * later callers; call_once makes competing first callers wait for that one start.
 */
#include <coil/Properties.h>
#include <rtm/OrbOptions.h>
#include <rtm/testing/LocalOrb.h>

#include <mutex>

namespace rtm {
namespace testing {
namespace {

std::once_flag g_once;
CORBA::ORB_ptr g_orb = CORBA::ORB::_nil();
PortableServer::POA_ptr g_poa = PortableServer::POA::_nil();

void initialise() {
  coil::Properties defaults;  // the layer's own defaults: loopback, UTF-8, time-outs
  int argc = 0;
  char* argv[] = {nullptr};
  g_orb = OrbOptions(defaults).initOrb(argc, argv);
  CORBA::Object_var obj = g_orb->resolve_initial_references("RootPOA");
  g_poa = PortableServer::POA::_narrow(obj);
  PortableServer::POAManager_var mgr = g_poa->the_POAManager();
  // A POA manager starts in the holding state, where requests queue up undispatched until this
  // call.
  mgr->activate();
}

}  // namespace

CORBA::ORB_ptr LocalOrb::orb() {
  std::call_once(g_once, initialise);
  return g_orb;
}

PortableServer::POA_ptr LocalOrb::poa() {
  std::call_once(g_once, initialise);
  return g_poa;
}

}  // namespace testing
}  // namespace rtm
