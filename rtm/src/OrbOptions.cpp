#include <coil/stringutil.h>
#include <rtm/CycleSignals.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <rtm/OrbOptions.h>

#include <algorithm>
#include <array>
#include <string>
#include <cctype>

namespace rtm {

OrbOptions::OrbOptions(const coil::Properties& config) {
  // Every remote call is bounded: a frozen peer costs one time-out, never a frozen cycle.
  m_options.emplace_back("clientCallTimeOutPeriod", layerSetting(config, "corba.call_timeout_ms"));
  m_options.emplace_back("clientConnectTimeOutPeriod",
                         layerSetting(config, "corba.connect_timeout_ms"));
  // Whole camera images and four-camera sets travel in one message.
  m_options.emplace_back("giopMaxMsgSize", layerSetting(config, "corba.max_message_size"));
  // The thread that watches the connections wakes on traffic anyway; its periodic
  // rescan (50 ms by default) is most of what an idle program costs.
  m_options.emplace_back(
      "connectionWatchPeriod",
      std::to_string(layerValue<unsigned long>(config, "corba.connection_watch_ms") * 1000));
  m_options.emplace_back("endPoint", layerSetting(config, "corba.endpoint"));
  m_options.emplace_back("nativeCharCodeSet", "UTF-8");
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
