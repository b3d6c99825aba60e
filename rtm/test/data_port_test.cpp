#include <gtest/gtest.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/OutPort.h>

#include <thread>

namespace {

RTC::TimedString text(const char* s) {
  RTC::TimedString v;
  v.tm.sec = 0;
  v.tm.nsec = 0;
  v.data = CORBA::string_dup(s);
  return v;
}

class InPortBufferTest : public ::testing::Test {
 protected:
  RTC::TimedString value;
  RTC::InPort<RTC::TimedString> in{"inText", value};

  std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (in.read()) out.push_back(static_cast<const char*>(value.data));
    return out;
  }
};

TEST_F(InPortBufferTest, EmptyPortReadsNothingAndLeavesTheValue) {
  value = text("before");
  EXPECT_TRUE(in.isEmpty());
  EXPECT_FALSE(in.isNew());
  EXPECT_FALSE(in.read());
  EXPECT_STREQ(value.data, "before");
}

TEST_F(InPortBufferTest, ReadTakesTheOldestUnreadFirst) {
  in.deliver(text("a"));
  in.deliver(text("b"));
  EXPECT_TRUE(in.isNew());
  ASSERT_TRUE(in.read());
  EXPECT_STREQ(value.data, "a");
  in.deliver(text("c"));
  EXPECT_EQ(drain(), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(in.isEmpty());
}

TEST_F(InPortBufferTest, FullBufferOverwritesTheOldestUnread) {
  EXPECT_EQ(in.bufferLength(), 8u);
  for (int i = 0; i < 10; ++i) in.deliver(text(std::to_string(i).c_str()));
  EXPECT_EQ(drain(), (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(InPortBufferTest, ShorterBufferDropsTheOldestOnShrinkAndKeepsAtLeastOne) {
  for (int i = 0; i < 4; ++i) in.deliver(text(std::to_string(i).c_str()));
  in.setBufferLength(2);
  EXPECT_EQ(drain(), (std::vector<std::string>{"2", "3"}));
  in.setBufferLength(0);
  EXPECT_EQ(in.bufferLength(), 1u);
  in.deliver(text("x"));
  in.deliver(text("y"));
  EXPECT_EQ(drain(), (std::vector<std::string>{"y"}));
}

TEST_F(InPortBufferTest, WritersOnOtherThreadsLoseNothingWithinTheBuffer) {
  in.setBufferLength(4000);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 1000; ++i)
        in.deliver(text((std::to_string(t) + ":" + std::to_string(i)).c_str()));
    });
  }
  for (auto& w : writers) w.join();
  const auto got = drain();
  ASSERT_EQ(got.size(), 4000u);
  // Per writer, arrival order is kept.
  std::vector<int> next(4, 0);
  for (const auto& s : got) {
    const int t = s[0] - '0';
    EXPECT_EQ(std::stoi(s.substr(2)), next[t]++);
  }
}

TEST(OutPortLocalTest, WriteReachesEveryLocallyWiredInPort) {
  RTC::TimedString out_value;
  RTC::OutPort<RTC::TimedString> out("outText", out_value);
  RTC::TimedString a_value, b_value;
  RTC::InPort<RTC::TimedString> a("a", a_value), b("b", b_value);
  out.connectLocal(a);
  out.connectLocal(b);
  out_value = text("one");
  EXPECT_TRUE(out.write());
  RTC::TimedString two = text("two");
  EXPECT_TRUE(out.write(two));
  for (auto* port : {&a, &b}) {
    ASSERT_TRUE(port->read());
    ASSERT_TRUE(port->read());
    EXPECT_FALSE(port->read());
  }
  EXPECT_STREQ(a_value.data, "two");
  EXPECT_STREQ(b_value.data, "two");
}

TEST(OutPortLocalTest, ConfiguredButUnjoinedTargetCountsAsAFailedDelivery) {
  RTC::GPSData gps{};
  RTC::OutPort<RTC::GPSData> out("outGps", gps);
  EXPECT_TRUE(out.write());  // nothing configured: nothing failed
  out.addTarget("Blendora0.rtc/inCrawlerGpsDataDB.inport");
  EXPECT_FALSE(out.targetJoined(0));
  EXPECT_FALSE(out.write());
}

}  // namespace
