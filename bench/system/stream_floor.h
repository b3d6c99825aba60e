// What the two floor programs of the stream benchmark share: the layer set up as a
// program has it (the layer's defaults under the configuration file, its limits, its
// connection cap and its ORB options), without a manager or a component. Nil, after an
// "[error]" line on standard error, when the transport cannot be set up.
#pragma once

#include <coil/Properties.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Limits.h>
#include <rtm/Logger.h>
#include <rtm/OrbOptions.h>

#include <cstdio>
#include <string>

namespace bench {

inline CORBA::ORB_ptr streamFloorOrb(const std::string& config_file, coil::Properties& config) {
  config = rtm::layerDefaults();
  coil::Properties from_file;
  from_file.load(config_file);
  config.merge(from_file);
  rtm::Logger::configure(config);
  rtm::setLimits(rtm::readLimits(config));
  const rtm::OrbOptions options(config);
  const std::string problem = options.prepareTransport();
  if (!problem.empty()) {
    std::fprintf(stderr, "[error]%s\n", problem.c_str());
    return CORBA::ORB::_nil();
  }
  int argc = 0;
  char* argv[] = {nullptr};
  CORBA::ORB_ptr orb = options.initOrb(argc, argv);
  // The cap hooks into the ORB's interceptors, which exist once the ORB does.
  rtm::installConnectionLimit(rtm::limits().max_connections);
  return orb;
}

}  // namespace bench
