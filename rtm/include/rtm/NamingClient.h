// rtm::NamingClient: the layer's use of CosNaming, with every CORBA exception turned into
// a plain result at this edge. Paths are written "Parqueta0.rtc/TileGenerateReqServ.port/
// TileGenerateReqMakeTile": components separated by '/', id and kind by the last '.'.
//
// Tools and tests use it too, each with a client of its own.
//
// Thread-safety: one thread per client (in a program: the joiner, or the main thread once
// the joiner has stopped).
#pragma once

#include <omniORB4/CORBA.h>
#include <rtm/NamingPath.h>

#include <omniORB4/Naming.hh>
#include <string>
#include <vector>

namespace rtm {

// The corbaloc URI of the naming service at one "corba.nameservers" entry: "host:port"
// over TCP, "/path/of/its.sock" over a Unix socket, "ssl:host:port" over TLS.
std::string nameServiceLocation(const std::string& address);

class NamingClient {
 public:
  enum class Result { kOk, kNotFound, kUnreachable };

  // addresses: one entry as nameServiceLocation reads it, or several separated by commas.
  NamingClient(CORBA::ORB_ptr orb, const std::string& addresses);

  // Binds obj at path, replacing what is there, creating the contexts on the way. Binds in
  // every naming service; kOk when all took it. Binding, resolving and unbinding call the
  // root context only, with the whole path: a naming service behind a front hands out
  // sub-contexts the caller cannot reach.
  Result rebind(const std::string& path, CORBA::Object_ptr obj);
  // Asks the naming services in order; the first that has the name answers. out is
  // nil unless kOk.
  Result resolve(const std::string& path, CORBA::Object_var& out);
  // Whether path names exactly obj in every naming service.
  bool boundTo(const std::string& path, CORBA::Object_ptr obj);
  // Removes the binding (a missing one is fine).
  Result unbind(const std::string& path);
  // Destroys the context at path and removes its binding when it holds nothing; through a
  // front ("ssl:") the context stays, since only the context itself can say it is empty.
  Result removeContextIfEmpty(const std::string& path);
  // From now on each naming call is bounded by ms instead of the ORB's call time-out
  // (0 leaves the ORB's).
  void setCallTimeout(unsigned long ms);

  // Whether each naming service answered its last call (kUnknown before the first).
  enum class Reach { kUnknown, kAnswers, kSilent };
  struct ReachChange {
    std::string address;
    Reach now;
  };
  // The naming services whose reach changed since the last take (kUnknown to kAnswers
  // is no change worth telling).
  std::vector<ReachChange> takeReachChanges();

 private:
  void note(size_t root, bool answered);

  std::vector<CosNaming::NamingContext_var> m_roots;
  std::vector<std::string> m_addresses;
  std::vector<Reach> m_reach;         // per root, as last told
  std::vector<Reach> m_seen;          // per root, as last seen
  unsigned long m_callTimeoutMs = 0;  // 0: the ORB's
};

// Whether obj's program runs and has it: one remote call (_non_existent), bounded by the
// call time-out, so a frozen or killed program's object does not answer.
bool answers(CORBA::Object_ptr obj);

// "host:port" of obj's first TCP profile, for telling an operator which program an
// object lives in; "" when it has none.
std::string endpointOf(CORBA::Object_ptr obj);

}  // namespace rtm
