// A digest of a data-port value's CDR encoding with its padding zeroed, so that equal
// values give equal digests in any process: how a test tells that a peer got exactly
// what was written without sending it back.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/cdrStream.h>

namespace rtm_test {

template <class T>
CORBA::ULong itemDigest(const T& value) {
  cdrMemoryStream out(CORBA::ULong{0}, true);
  value >>= out;
  CORBA::ULong h = 2166136261u;  // FNV-1a
  const auto* p = static_cast<const unsigned char*>(out.bufPtr());
  for (size_t i = 0; i < out.bufSize(); ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

}  // namespace rtm_test
