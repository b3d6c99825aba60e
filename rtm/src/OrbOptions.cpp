#include <coil/stringutil.h>
#include <rtm/CycleSignals.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <rtm/OrbOptions.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace rtm {

OrbOptions::OrbOptions(const coil::Properties& config) {
  // Every remote call is bounded: a frozen peer costs one time-out, never a frozen cycle.
  m_options.emplace_back("clientCallTimeOutPeriod", layerSetting(config, "corba.call_timeout_ms"));
  m_options.emplace_back("clientConnectTimeOutPeriod",
                         layerSetting(config, "corba.connect_timeout_ms"));
  // Whole camera images and four-camera sets travel in one message.
  m_options.emplace_back("giopMaxMsgSize", layerSetting(config, "corba.max_message_size"));
  m_options.emplace_back("endPoint", layerSetting(config, "corba.endpoint"));
  m_options.emplace_back("nativeCharCodeSet", "UTF-8");
  // A pool of dispatch threads, not one per connection: an idle connection then costs a
  // socket and no thread. The scan closes idle connections after corba.idle_connection_s:
  // one that never sent anything, and one whose request never completes, which holds a
  // pool thread until then (omniORB 4.2's serverCallTimeOutPeriod does not end it).
  m_options.emplace_back("threadPerConnectionPolicy", "0");
  m_options.emplace_back("maxServerThreadPoolSize",
                         layerSetting(config, "corba.max_server_threads"));
  const unsigned long idle_s = layerValue<unsigned long>(config, "corba.idle_connection_s");
  m_options.emplace_back("inConScanPeriod", std::to_string(idle_s));
  m_options.emplace_back("scanGranularity", std::to_string(std::clamp(idle_s, 1ul, 5ul)));
  const bool logging = coil::isTrue(layerSetting(config, "logger.enable"));
  m_options.emplace_back("traceLevel",
                         logging ? layerSetting(config, "logger.orb_trace_level") : "0");
  m_options.emplace_back("traceExceptions", "0");
  m_options.emplace_back("traceInvocations", "0");
}

std::string OrbOptions::value(const std::string& name) const {
  for (const auto& o : m_options) {
    if (o.first == name) return o.second;
  }
  return "";
}

CORBA::ORB_ptr OrbOptions::initOrb(int& argc, char** argv) const {
  // ORB_init wants a null-terminated array of {name, value} pairs.
  std::vector<std::array<const char*, 2>> table;
  for (const auto& o : m_options) table.push_back({o.first.c_str(), o.second.c_str()});
  table.push_back({nullptr, nullptr});
  Logger::captureOmniOrbLog();
  CORBA::ORB_ptr orb =
      CORBA::ORB_init(argc, argv, "omniORB4", reinterpret_cast<const char*(*)[2]>(table.data()));
  // omniORB makes its interceptor lists in ORB_init; no call can pass before this returns.
  installCycleInterceptors();
  return orb;
}

}  // namespace rtm
