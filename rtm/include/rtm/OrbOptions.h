// rtm::OrbOptions: the ORB settings the layer always passes to ORB_init, from the
// configuration (a key it lacks takes the layer's default, rtm/LayerDefaults.h):
//   clientCallTimeOutPeriod    corba.call_timeout_ms
//   clientConnectTimeOutPeriod corba.connect_timeout_ms
//   giopMaxMsgSize             corba.max_message_size
//   endPoint                   corba.endpoint
//   nativeCharCodeSet          UTF-8
//   threadPerConnectionPolicy  0 (a pool), maxServerThreadPoolSize corba.max_server_threads
//   inConScanPeriod            corba.idle_connection_s (scanGranularity at most 5)
//   traceLevel                 0, or logger.orb_trace_level when logger.enable is YES
// Plain value type; no shared state.
#pragma once

#include <coil/Properties.h>
#include <omniORB4/CORBA.h>

#include <string>
#include <utility>
#include <vector>

namespace rtm {

class OrbOptions {
 public:
  explicit OrbOptions(const coil::Properties& config);

  const std::vector<std::pair<std::string, std::string>>& options() const { return m_options; }
  std::string value(const std::string& name) const;

  // Initialises the ORB with these options (plus any -ORB arguments in argv, which win).
  CORBA::ORB_ptr initOrb(int& argc, char** argv) const;

 private:
  std::vector<std::pair<std::string, std::string>> m_options;
};

}  // namespace rtm
