// The execution rates etc/system.conf ships, for benchmarks that run the programs at
// another rate.
#pragma once

#include <coil/Properties.h>

#include <string>
#include <vector>

namespace bench {

// The instances etc/system.conf gives a rate of their own ("Vistrel0.exec_cxt.periodic.rate").
inline std::vector<std::string> instancesWithOwnRate() {
  coil::Properties shipped;
  shipped.load(std::string(FV_SOURCE_DIR) + "/etc/system.conf");
  const std::string key = ".exec_cxt.periodic.rate";
  std::vector<std::string> instances;
  for (const std::string& name : shipped.propertyNames()) {
    if (name.size() > key.size() && name.compare(name.size() - key.size(), key.size(), key) == 0) {
      instances.push_back(name.substr(0, name.size() - key.size()));
    }
  }
  return instances;
}

}  // namespace bench
