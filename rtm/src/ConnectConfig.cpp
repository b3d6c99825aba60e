/*
 * Builds the keys of the connect settings and turns their values into naming paths, reporting bad
 * input in the result instead of throwing or logging.
 */
#include "ConnectConfig.h"

#include <coil/stringutil.h>
#include <rtm/NamingPath.h>

namespace rtm {

std::string consumerConnectKey(const std::string& instance, const std::string& port,
                               const std::string& interface_name) {
  return "connect." + instance + "." + port + "." + interface_name;
}

std::string outPortConnectKey(const std::string& instance, const std::string& port) {
  return "connect." + instance + "." + port;
}

ConsumerConnect parseConsumerConnect(const std::string& value, const std::string& port,
                                     const std::string& interface_name) {
  ConsumerConnect out;
  out.target = coil::trim(value);
  if (out.target.empty()) return out;
  const auto parts = coil::splitList(out.target, '.');
  // With port "P" and interface "I", "A0" gives providerPath("A0", "P", "I") and "A0.Q.J" gives
  // providerPath("A0", "Q", "J"); two parts, as in "A0.Q", are unreadable.
  if (parts.size() == 1) {
    out.path = providerPath(parts[0], port, interface_name);
  } else if (parts.size() == 3) {
    out.path = providerPath(parts[0], parts[1], parts[2]);
  } else {
    out.status = ConsumerConnect::Status::kUnreadable;
    return out;
  }
  out.status = ConsumerConnect::Status::kOk;
  return out;
}

std::vector<OutPortConnect> parseOutPortConnect(const std::string& value) {
  std::vector<OutPortConnect> out;
  for (const auto& target : coil::splitList(value, ',')) {
    OutPortConnect entry;
    entry.target = target;
    const auto parts = coil::splitList(target, '.');
    // "A0.in, B0" yields two entries, the second with an empty path; its target is kept so the
    // caller can still name the item.
    if (parts.size() == 2) entry.path = inPortPath(parts[0], parts[1]);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace rtm
