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

CosNaming::Name toName(const std::string& path);
// Every enclosing context of path, deepest first: "A.rtc/B.port/C" -> "A.rtc/B.port", "A.rtc".
std::vector<std::string> enclosingContexts(const std::string& path);

}  // namespace rtm
