#include <coil/Properties.h>
#include <gtest/gtest.h>
#include <rtm/ExecutionCore.h>
#include <rtm/LayerDefaults.h>
#include <rtm/OrbOptions.h>

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rtm {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The socket folder is named by the user's id, the one part not fixed here.
const std::string kUid = std::to_string(::geteuid());
const std::string kPid = std::to_string(::getpid());

// Written out by hand: rtm/README.md promises these values to every program's operator.
const Pairs kExpectedDefaults = {
    {"corba.nameservers", "/tmp/rtm-" + kUid + "/naming.sock"},
    {"corba.endpoint", "giop:unix:"},
    {"corba.socket_dir", "/tmp/rtm-" + kUid},
    {"corba.ssl.ca_file", ""},
    {"corba.ssl.key_file", ""},
    {"corba.ssl.key_password_file", ""},
    {"corba.call_timeout_ms", "300"},
    {"corba.connect_timeout_ms", "300"},
    {"corba.max_message_size", "67108864"},
    {"corba.connection_watch_ms", "1000"},
    {"exec_cxt.periodic.rate", "10"},
    {"exec_cxt.pure_periodic", "NO"},
    {"exec_cxt.backoff_start_us", "100"},
    {"exec_cxt.backoff_restarts", "256"},
    {"exec_cxt.error_recovery", "NO"},
    {"exec_cxt.error_recovery_delay_ms", "500"},
    {"control.request_wait_ms", "0"},
    {"naming.refresh_ms", "250"},
    {"naming.check_ms", "1000"},
    {"naming.unbind_timeout_ms", "50"},
    {"wake.max_consumers", "64"},
    {"wake.call_timeout_ms", "50"},
    {"port.inport.buffer_length", "8"},
    {"limits.max_text_bytes", "16777216"},
    {"limits.max_item_bytes", "67108864"},
    {"limits.max_queued_bytes", "33554432"},
    {"limits.logged_text_bytes", "1024"},
    {"corba.connection_threads", "64"},
    {"corba.max_server_threads", "32"},
    {"corba.max_connections", "4096"},
    {"corba.idle_connection_s", "10"},
    {"logger.enable", "NO"},
    {"logger.orb_trace_level", "10"},
};

Pairs pairsOf(const coil::Properties& p) {
  Pairs out;
  for (const auto& key : p.propertyNames()) out.emplace_back(key, p.getProperty(key));
  return out;
}

TEST(LayerDefaultsTest, TableHoldsEveryDefaultOnce) {
  Pairs table;
  for (const auto& d : layerDefaultTable()) table.emplace_back(d.key, d.value);
  EXPECT_EQ(table, kExpectedDefaults);  // a key listed twice would show here
  EXPECT_EQ(pairsOf(layerDefaults()), kExpectedDefaults);
}

TEST(LayerDefaultsTest, SettingPrefersTheConfigurationThenTheDefault) {
  coil::Properties config;
  config.setProperty("corba.call_timeout_ms", "1000");
  config.setProperty("corba.endpoint", "");
  config.setProperty("naming.refresh_ms", "soon");
  struct Row {
    const char* key;
    const char* text;
  };
  const Row rows[] = {
      {"corba.call_timeout_ms", "1000"},         // configured
      {"corba.endpoint", ""},                    // configured empty stays empty
      {"corba.connect_timeout_ms", "300"},       // absent: the default
      {"naming.refresh_ms", "soon"},             // the text as it is
      {"manager.components.preactivation", ""},  // no default
  };
  for (const auto& row : rows) {
    EXPECT_EQ(layerSetting(config, row.key), row.text) << row.key;
  }
  EXPECT_EQ(layerValue<unsigned long>(config, "corba.call_timeout_ms"), 1000u);
  EXPECT_EQ(layerValue<unsigned long>(config, "naming.refresh_ms"), 250u);  // unreadable
  EXPECT_EQ(layerValue<double>(config, "exec_cxt.periodic.rate"), 10.0);
}

// The parts that read defaulted settings get the table's values from an empty
// configuration.
TEST(LayerDefaultsTest, ReadersOfAnEmptyConfigurationGetTheDefaults) {
  const coil::Properties empty;
  EXPECT_EQ(OrbOptions(empty).options(), (Pairs{{"clientCallTimeOutPeriod", "300"},
                                                {"clientConnectTimeOutPeriod", "300"},
                                                {"giopMaxMsgSize", "67108864"},
                                                {"connectionWatchPeriod", "1000000"},
                                                {"endPoint", "giop:unix:/tmp/rtm-" + kUid +
                                                                 "/" + kPid + ".sock"},
                                                {"unixTransportDirectory", "/tmp/rtm-" + kUid},
                                                {"unixTransportPermission", "600"},
                                                {"nativeCharCodeSet", "UTF-8"},
                                                {"threadPerConnectionPolicy", "1"},
                                                {"threadPerConnectionUpperLimit", "64"},
                                                {"threadPerConnectionLowerLimit", "48"},
                                                {"maxServerThreadPoolSize", "32"},
                                                {"inConScanPeriod", "10"},
                                                {"scanGranularity", "5"},
                                                {"traceLevel", "0"},
                                                {"traceExceptions", "0"},
                                                {"traceInvocations", "0"}}));
  coil::Properties logging;
  logging.setProperty("logger.enable", "YES");
  EXPECT_EQ(OrbOptions(logging).value("traceLevel"), "10");

  const RecoveryPolicy policy = recoveryPolicyFrom(empty);
  EXPECT_FALSE(policy.enabled);
  EXPECT_EQ(policy.delay, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace rtm
