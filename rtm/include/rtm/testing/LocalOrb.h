// rtm::testing::LocalOrb: an ORB for in-process tests, made once per test process:
// loopback endpoint, UTF-8 native code set, the layer's time-outs and message size, an
// active root POA, no naming service. Activate fake servants with
// poa()->activate_object(&servant) or servant._this() and hand the references to
// consumers with setObject.
//
// Thread-safety: orb() and poa() are safe from any thread; the first call initialises.
#pragma once

#include <omniORB4/CORBA.h>

namespace rtm {
namespace testing {

class LocalOrb {
 public:
  // Not duplicated: the ORB lives until the process ends.
  static CORBA::ORB_ptr orb();
  static PortableServer::POA_ptr poa();
};

}  // namespace testing
}  // namespace rtm
