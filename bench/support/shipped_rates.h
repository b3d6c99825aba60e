// The execution rates etc/system.conf ships, for benchmarks that run the programs at
// another rate.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace bench {

// The instances etc/system.conf gives a rate of their own ("Vistrel0.exec_cxt.periodic.rate").
inline std::vector<std::string> instancesWithOwnRate() {
  std::ifstream in(std::string(FV_SOURCE_DIR) + "/etc/system.conf");
  const std::string key = ".exec_cxt.periodic.rate:";
  std::vector<std::string> instances;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(key);
    if (at != std::string::npos && at > 0 && line[0] != '#') instances.push_back(line.substr(0, at));
  }
  return instances;
}

}  // namespace bench
