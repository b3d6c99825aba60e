// The text form of naming-service paths that the layer, its tools and the README share:
// "Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile", components separated
// by '/', id and kind by the last '.'.
//
// Thread-safety: pure functions.
#pragma once

#include <omniORB4/CORBA.h>

#include <omniORB4/Naming.hh>
#include <string>
#include <vector>

namespace rtm {

// Where a component's objects are bound: "<instance>.rtc/<object>" ("control", "wake"),
// a provider "<instance>.rtc/<port>.port/<interface>", an in-port "<instance>.rtc/<port>.inport".
inline std::string componentObjectPath(const std::string& instance, const std::string& object) {
  return instance + ".rtc/" + object;
}
inline std::string providerPath(const std::string& instance, const std::string& port,
                                const std::string& interface_name) {
  return componentObjectPath(instance, port + ".port/" + interface_name);
}
inline std::string inPortPath(const std::string& instance, const std::string& port) {
  return componentObjectPath(instance, port + ".inport");
}

CosNaming::Name toName(const std::string& path);
// Every enclosing context of path, deepest first: "A.rtc/B.port/C" -> "A.rtc/B.port", "A.rtc".
std::vector<std::string> enclosingContexts(const std::string& path);

}  // namespace rtm
