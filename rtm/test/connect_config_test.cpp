/*
 * Checks the text format of connect settings: the keys built for consumers and out-ports, and the
 * values parsed into provider and in-port paths. Each table row pairs a value with its expected
 * result and runs as a test of its own through a parameterised fixture. In both tables target
 * keeps the entry as written apart from outer blanks, while path is rebuilt from the trimmed parts
 * and stays empty when the entry cannot be read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConnectConfig.h"

namespace rtm {
namespace {

using Status = ConsumerConnect::Status;

TEST(ConnectConfigTest, KeysNameTheInstanceAndItsPort) {
  EXPECT_EQ(consumerConnectKey("Parqueta0", "MapDataServ", "MapDataGet"),
            "connect.Parqueta0.MapDataServ.MapDataGet");
  EXPECT_EQ(outPortConnectKey("Rovanta0", "outGpsData"), "connect.Rovanta0.outGpsData");
}

// The name becomes the suffix of the generated test, so it must be unique in its table and hold
// only letters, digits or underscores.
struct ConsumerRow {
  const char* name;
  const char* value;
  Status status;
  const char* target;
  const char* path;
};

class ConsumerConnectTest : public ::testing::TestWithParam<ConsumerRow> {};

// The consumer here is port "MapDataServ", interface "MapDataGet".
TEST_P(ConsumerConnectTest, ReadsTheProvider) {
  const ConsumerRow& row = GetParam();
  const ConsumerConnect c = parseConsumerConnect(row.value, "MapDataServ", "MapDataGet");
  EXPECT_EQ(c.status, row.status);
  EXPECT_EQ(c.target, row.target);
  EXPECT_EQ(c.path, row.path);
}

// One part names the instance and takes port and interface from the consumer; three parts name all
// of them; other counts are unreadable. Empty parts are not counted, so "MapStore0." has one part
// and is the short form. ".." has none, yet it is unreadable rather than not configured, because
// some text was given.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ConsumerConnectTest,
    ::testing::Values(
        ConsumerRow{"ShortForm", "MapStore0", Status::kOk, "MapStore0",
                    "MapStore0.rtc/MapDataServ.port/MapDataGet"},
        ConsumerRow{"FullForm", "MapStore0.StoreServ.MapRead", Status::kOk,
                    "MapStore0.StoreServ.MapRead", "MapStore0.rtc/StoreServ.port/MapRead"},
        ConsumerRow{"BlanksAround", "  MapStore0 \t", Status::kOk, "MapStore0",
                    "MapStore0.rtc/MapDataServ.port/MapDataGet"},
        ConsumerRow{"BlanksAroundParts", "MapStore0 . StoreServ . MapRead", Status::kOk,
                    "MapStore0 . StoreServ . MapRead", "MapStore0.rtc/StoreServ.port/MapRead"},
        ConsumerRow{"EmptyPartsDropped", "MapStore0..StoreServ.MapRead", Status::kOk,
                    "MapStore0..StoreServ.MapRead", "MapStore0.rtc/StoreServ.port/MapRead"},
        ConsumerRow{"TrailingDotIsShortForm", "MapStore0.", Status::kOk, "MapStore0.",
                    "MapStore0.rtc/MapDataServ.port/MapDataGet"},
        ConsumerRow{"Absent", "", Status::kNotConfigured, "", ""},
        ConsumerRow{"OnlyBlanks", " \t ", Status::kNotConfigured, "", ""},
        ConsumerRow{"TwoParts", "MapStore0.StoreServ", Status::kUnreadable, "MapStore0.StoreServ",
                    ""},
        ConsumerRow{"FourParts", "MapStore0.StoreServ.MapRead.x", Status::kUnreadable,
                    "MapStore0.StoreServ.MapRead.x", ""},
        ConsumerRow{"OnlyDots", "..", Status::kUnreadable, "..", ""}),
    [](const ::testing::TestParamInfo<ConsumerRow>& info) { return info.param.name; });

struct OutPortRow {
  const char* name;
  const char* value;
  std::vector<OutPortConnect> expected;
};

class OutPortConnectTest : public ::testing::TestWithParam<OutPortRow> {};

TEST_P(OutPortConnectTest, ReadsTheInPorts) {
  const OutPortRow& row = GetParam();
  const auto got = parseOutPortConnect(row.value);
  // A wrong count must end the test here, since the loop would otherwise index past the end of
  // expected.
  ASSERT_EQ(got.size(), row.expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].target, row.expected[i].target) << i;
    EXPECT_EQ(got[i].path, row.expected[i].path) << i;
  }
}

// Each in-port needs exactly two parts. Blank items between commas vanish, but unreadable ones
// stay with an empty path: the last row has four items and gives four entries, of which only the
// second has a path.
INSTANTIATE_TEST_SUITE_P(
    Grammar, OutPortConnectTest,
    ::testing::Values(
        OutPortRow{"One", "Blendora0.inGps", {{"Blendora0.inGps", "Blendora0.rtc/inGps.inport"}}},
        OutPortRow{"Several",
                   "Blendora0.inGps, Regento0.inGps,Vistrel0.inPos",
                   {{"Blendora0.inGps", "Blendora0.rtc/inGps.inport"},
                    {"Regento0.inGps", "Regento0.rtc/inGps.inport"},
                    {"Vistrel0.inPos", "Vistrel0.rtc/inPos.inport"}}},
        OutPortRow{"BlanksAndEmptyItems",
                   " , Blendora0 . inGps ,, ",
                   {{"Blendora0 . inGps", "Blendora0.rtc/inGps.inport"}}},
        OutPortRow{"Absent", "", {}},
        OutPortRow{"BadEntriesKeepTheirPlace",
                   "Blendora0, Blendora0.inGps, a.b.c, .x",
                   {{"Blendora0", ""},
                    {"Blendora0.inGps", "Blendora0.rtc/inGps.inport"},
                    {"a.b.c", ""},
                    {".x", ""}}}),
    [](const ::testing::TestParamInfo<OutPortRow>& info) { return info.param.name; });

}  // namespace
}  // namespace rtm
