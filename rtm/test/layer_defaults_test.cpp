#include <coil/Properties.h>
#include <gtest/gtest.h>
#include <rtm/ExecutionCore.h>
#include <rtm/LayerDefaults.h>
#include <rtm/OrbOptions.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace rtm {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The socket folder is named by the user's id, the one part not fixed here.
const std::string kUid = std::to_string(::geteuid());
// Goes into the expected socket file name, which differs for each process. Like kUid, it stands
// above the lists that use it, because namespace-scope objects in one source file are initialized
// from top to bottom.
const std::string kPid = std::to_string(::getpid());

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The defaults the operator's guide states: the rows "| `key` | `value` | ..." of its
// settings table, a blank value cell being an empty default.
std::map<std::string, std::string> guideDefaults() {
  std::map<std::string, std::string> out;
  std::istringstream lines(fileText(FV_RTM_SOURCE_DIR "/README.md"));
  const std::regex row(R"(^\| `([a-z_.]+)` \| (?:`([^`]*)`)? *\|)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    std::string value = m[2].str();
    const auto uid = value.find("<uid>");
    if (uid != std::string::npos) value.replace(uid, 5, kUid);
    out[m[1].str()] = value;
  }
  return out;
}

// The keys the layer's own sources read with a fallback to the table: the first text of
// every layerSetting and layerValue call, and what the limits' reader is handed.
std::set<std::string> keysTheLayerReads() {
  std::set<std::string> keys;
  const std::regex call(
      R"re((?:layerSetting|layerValue<[^>]+>)\([^;"]*"([^"]+)"|\bread\("([^"]+)"\))re");
  for (const auto& entry : std::filesystem::directory_iterator(FV_RTM_SOURCE_DIR "/src")) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string text = fileText(entry.path().string());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      keys.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
  }
  return keys;
}

// Keeps the order in which propertyNames() gives the keys, so comparing the result with a Pairs
// list checks order and count as well as the values.
Pairs pairsOf(const coil::Properties& p) {
  Pairs out;
  for (const auto& key : p.propertyNames()) out.emplace_back(key, p.getProperty(key));
  return out;
}

TEST(LayerDefaultsTest, EachKeyOnceAndTheStartingConfigurationHoldsTheTable) {
  Pairs table;
  std::set<std::string> seen;
  for (const auto& d : layerDefaultTable()) {
    EXPECT_TRUE(seen.insert(d.key).second) << d.key << " is listed twice";
    table.emplace_back(d.key, d.value);
  }
  EXPECT_EQ(pairsOf(layerDefaults()), table);
  for (const auto& d : layerDefaultTable()) EXPECT_EQ(layerDefault(d.key), d.value) << d.key;
}

// rtm/README.md promises these values to every program's operator.
TEST(LayerDefaultsTest, EveryDefaultIsTheOneTheGuideStates) {
  const auto guide = guideDefaults();
  ASSERT_EQ(guide.count("corba.call_timeout_ms"), 1u) << "the guide's table was not read";
  for (const auto& d : layerDefaultTable()) {
    const auto stated = guide.find(d.key);
    if (stated == guide.end()) {
      ADD_FAILURE() << d.key << " is not in the guide";
    } else {
      EXPECT_EQ(stated->second, d.value) << d.key;
    }
  }
}

// A key read without a default falls back to "" or 0, which no part of the layer can run
// with; a default nobody reads misleads whoever tunes it.
TEST(LayerDefaultsTest, EveryKeyTheLayerReadsHasADefaultAndEveryDefaultIsRead) {
  const auto read = keysTheLayerReads();
  ASSERT_EQ(read.count("limits.max_text_bytes"), 1u) << "the sources were not read";
  std::set<std::string> defaulted;
  for (const auto& d : layerDefaultTable()) defaulted.insert(d.key);
  for (const auto& key : read) EXPECT_EQ(defaulted.count(key), 1u) << key << " has no default";
  for (const auto& key : defaulted) EXPECT_EQ(read.count(key), 1u) << key << " is never read";
}

TEST(LayerDefaultsTest, SettingPrefersTheConfigurationThenTheDefault) {
  coil::Properties config;
  config.setProperty("corba.call_timeout_ms", "1000");
  config.setProperty("corba.endpoint", "");
  // Text that is no number: the lookup as text returns it untouched, while the numeric lookup
  // below falls back to the table's 250.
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
  EXPECT_EQ(OrbOptions(empty).options(),
            (Pairs{{"clientCallTimeOutPeriod", "300"},
                   {"clientConnectTimeOutPeriod", "300"},
                   {"giopMaxMsgSize", "67108864"},
                   {"connectionWatchPeriod", "1000000"},
                   {"endPoint", "giop:unix:/tmp/rtm-" + kUid + "/" + kPid + ".sock"},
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
