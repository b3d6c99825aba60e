// A service interface as both ends of a link spell it: the port its provider and its
// consumers are registered on, its instance name and its type name. Each provider's
// header beside this one lists what that program provides, so the provider's
// registration and every consumer's wiring take the same constant and a misspelt name
// cannot compile.
//
// Thread-safety: constants and pure functions.
#pragma once

#include <cstddef>
#include <string>

namespace fv {
namespace contract {

struct ServiceInterface {
  const char* port;
  const char* instance;
  const char* type;  // the port's module joined to the instance name by "::"
};

constexpr bool sameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Whether the type name is "<port>::<instance>", the rule every link of the system keeps;
// the headers check their constants with it at compile time.
constexpr bool typeNameJoins(const ServiceInterface& link) {
  const char* t = link.type;
  for (const char* p = link.port; *p != '\0'; ++p, ++t) {
    if (*t != *p) return false;
  }
  return t[0] == ':' && t[1] == ':' && sameText(t + 2, link.instance);
}

template <size_t N>
constexpr bool typeNamesJoin(const ServiceInterface* const (&links)[N]) {
  for (const ServiceInterface* link : links) {
    if (!typeNameJoins(*link)) return false;
  }
  return true;
}

// Where the naming service holds `link` as the program running as `component` provides
// it, the path the middleware binds each provider at:
// "Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile".
inline std::string namingPath(const std::string& component, const ServiceInterface& link) {
  return component + ".rtc/" + link.port + ".port/" + link.instance;
}

// The registrations through one constant, on any port that registers by instance and
// type name.
template <class Port, class Servant>
bool provide(Port& port, const ServiceInterface& link, Servant& servant) {
  return port.registerProvider(link.instance, link.type, servant);
}

template <class Port, class Consumer>
bool consume(Port& port, const ServiceInterface& link, Consumer& consumer) {
  return port.registerConsumer(link.instance, link.type, consumer);
}

}  // namespace contract
}  // namespace fv
