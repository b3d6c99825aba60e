/*
 * Checks how items pass through the data ports without a remote peer. Items enter an in-port
 * either as typed values, through deliver() or a locally connected out-port, or as CDR bytes
 * through putCdr(), which decodes them and refuses broken or oversized ones. They wait in a
 * bounded buffer until read() moves the oldest into the variable the port was built with, so a
 * test must look at that variable before the next read. The item limit is shared by the whole
 * process; the fixture that lowers it puts the old value back after each test.
 */
#include <gtest/gtest.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/OutPort.h>
#include <rtm/testing/LocalOrb.h>

#include <cstring>
#include <thread>
#include <vector>

#include "test_image.h"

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

  // Reads until the port is empty. Each text is copied into a std::string because the next read()
  // replaces the contents of value.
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
  // Ten items go into eight places: 8 overwrites 0 and 9 overwrites 1, so reading starts at 2 and
  // the order stays intact.
  for (int i = 0; i < 10; ++i) in.deliver(text(std::to_string(i).c_str()));
  EXPECT_EQ(drain(), (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(InPortBufferTest, ShorterBufferDropsTheOldestOnShrinkAndKeepsAtLeastOne) {
  for (int i = 0; i < 4; ++i) in.deliver(text(std::to_string(i).c_str()));
  // Shrinking with four unread items keeps the newest two. A length of 0 is raised to 1 below, so
  // the port can still hold an item: x is overwritten by y.
  in.setBufferLength(2);
  EXPECT_EQ(drain(), (std::vector<std::string>{"2", "3"}));
  in.setBufferLength(0);
  EXPECT_EQ(in.bufferLength(), 1u);
  in.deliver(text("x"));
  in.deliver(text("y"));
  EXPECT_EQ(drain(), (std::vector<std::string>{"y"}));
}

TEST_F(InPortBufferTest, WritersOnOtherThreadsLoseNothingWithinTheBuffer) {
  // Four writers with 1,000 items each fill exactly 4,000 places. One place fewer and the oldest
  // item would be overwritten, which would look like a lost write.
  in.setBufferLength(4000);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 1000; ++i)
        in.deliver(text((std::to_string(t) + ":" + std::to_string(i)).c_str()));
    });
  }
  // Joining before draining means that all items are in the buffer and that only this thread
  // touches value.
  for (auto& w : writers) w.join();
  const auto got = drain();
  ASSERT_EQ(got.size(), 4000u);
  // Per writer, arrival order is kept.
  std::vector<int> next(4, 0);
  for (const auto& s : got) {
    // For "2:17" the writer is 2 and the text from position 2 on is 17. This works because writer
    // numbers have one digit. Items of different writers may interleave freely.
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
  // Two writes give each port two items of its own, so reading one port empty takes nothing from
  // the other; the third read finds nothing and leaves "two" in place.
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
  // Naming a target is enough to make write() report failure until a reference is set. This
  // differs from having no target at all, where write() returns true.
  out.addTarget("Blendora0.rtc/inCrawlerGpsDataDB.inport");
  EXPECT_FALSE(out.targetJoined(0));
  EXPECT_FALSE(out.write());
}

// Images arrive as a remote writer sends them (CDR bytes into putCdr), are decoded into
// buffered items and handed to read() by exchanging buffers; what the reader gets must be
// the writer's image byte for byte, whatever was buffered, overwritten or recycled.
template <class T>
bool putMarshalled(RTC::InPort<T>& port, const T& value) {
  rtm::testing::LocalOrb::orb();  // strings are marshalled in the ORB's code set
  cdrMemoryStream out;
  value >>= out;
  return port.putCdr(out.bufPtr(), out.bufSize());
}

// The tests use sec as a label: the buffer tests set it to the width, the camera set to the
// camera's index, so an image paired with another's header is noticed.
RTC::CameraImage image(unsigned short w, CORBA::ULong sec) {
  RTC::CameraImage img = rtm_test::makeTestImage(w, 4);
  img.tm.sec = sec;
  return img;
}

struct ImageRow {
  const char* name;
  size_t buffer_length;
  std::vector<unsigned short> widths_put;
  std::vector<unsigned short> widths_read;
};

class InPortImageTest : public ::testing::TestWithParam<ImageRow> {};

TEST_P(InPortImageTest, ReadGivesTheWrittenImagesByteForByte) {
  RTC::CameraImage value;
  RTC::InPort<RTC::CameraImage> in("inImage", value);
  in.setBufferLength(GetParam().buffer_length);
  // Two rounds: the second decodes into the buffers the first handed back.
  for (int round = 0; round < 2; ++round) {
    for (unsigned short w : GetParam().widths_put) ASSERT_TRUE(putMarshalled(in, image(w, w)));
    std::vector<unsigned short> widths;
    while (in.read()) {
      widths.push_back(value.width);
      // The width alone determines the whole image, so the expected one is rebuilt from what was
      // read. The list of widths then proves which images survived and in which order.
      const RTC::CameraImage expected = image(value.width, value.width);
      EXPECT_EQ(value.tm.sec, value.width);
      EXPECT_EQ(value.height, 4);
      EXPECT_EQ(value.bpp, 24);
      EXPECT_STREQ(value.format.in(), "bgr");
      // Must stop the test on a mismatch, since memcmp below reads expected's length from both
      // buffers.
      ASSERT_EQ(value.pixels.length(), expected.pixels.length());
      EXPECT_EQ(std::memcmp(value.pixels.get_buffer(), expected.pixels.get_buffer(),
                            expected.pixels.length()),
                0);
    }
    EXPECT_EQ(widths, GetParam().widths_read) << "round " << round;
  }
}

// Widths vary within a row so that buffers are reused for larger and smaller images. With three
// places and five puts, 16 and 24 are overwritten; with one place, only 64 is left.
INSTANTIATE_TEST_SUITE_P(
    Buffers, InPortImageTest,
    ::testing::Values(ImageRow{"One", 8, {16}, {16}},
                      ImageRow{"SeveralBuffered", 3, {16, 24, 32}, {16, 24, 32}},
                      ImageRow{"OverwrittenWhenFull", 3, {16, 24, 32, 40, 48}, {32, 40, 48}},
                      ImageRow{"LengthOneKeepsTheNewest", 1, {16, 8, 64}, {64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InPortImageSet, FourCameraSetArrivesWhole) {
  RTC::MultiCameraImages value;
  RTC::InPort<RTC::MultiCameraImages> in("inSet", value);
  // Both sets are put before either is read, so the second must be decoded without disturbing the
  // first, which is still buffered.
  for (CORBA::ULong shot = 1; shot <= 2; ++shot) {
    RTC::MultiCameraImages set;
    set.tm.sec = shot;
    set.data.length(4);
    for (CORBA::ULong c = 0; c < 4; ++c) set.data[c] = image(static_cast<unsigned short>(8 + c), c);
    ASSERT_TRUE(putMarshalled(in, set));
  }
  for (CORBA::ULong shot = 1; shot <= 2; ++shot) {
    ASSERT_TRUE(in.read());
    EXPECT_EQ(value.tm.sec, shot);
    ASSERT_EQ(value.data.length(), 4u);
    for (CORBA::ULong c = 0; c < 4; ++c) {
      EXPECT_EQ(value.data[c].width, 8 + c);
      EXPECT_EQ(value.data[c].tm.sec, c);
      EXPECT_TRUE(rtm_test::imageIntact(value.data[c]));
    }
  }
  EXPECT_FALSE(in.read());
}

TEST(InPortImageSet, BytesThatAreNotAnImageAreRefusedAndBufferNothing) {
  RTC::CameraImage value;
  RTC::InPort<RTC::CameraImage> in("inImage", value);
  const unsigned char junk[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(in.putCdr(junk, sizeof junk));
  EXPECT_TRUE(in.isEmpty());
  // A good image after the refused bytes shows that the failed decoding left the port usable.
  ASSERT_TRUE(putMarshalled(in, image(16, 16)));
  ASSERT_TRUE(in.read());
  EXPECT_TRUE(rtm_test::imageIntact(value));
}

}  // namespace

namespace rtm {
namespace {

// The item limit is told from the CDR bytes before decoding; each string counts its
// allocation, so many empty strings cost far more than their bytes.
struct ItemLimitRow {
  const char* name;
  CORBA::ULong strings;
  size_t string_length;
  bool accepted;
  const char* line;
};

// Lowers the item limit to 100,000 bytes and leaves the other limits as they were. GoogleTest runs
// TearDown even after a failed ASSERT, so later tests do not inherit the small limit.
class InPortItemLimitTest : public ::testing::TestWithParam<ItemLimitRow> {
 protected:
  void SetUp() override {
    m_saved = limits();
    Limits small = m_saved;
    small.max_item_bytes = 100000;
    setLimits(small);
  }
  void TearDown() override { setLimits(m_saved); }

 private:
  Limits m_saved;
};

TEST_P(InPortItemLimitTest, OverTheLimitIsRefusedWithOneLineAndThePortGoesOn) {
  const ItemLimitRow& row = GetParam();
  RTC::TimedStringSeq value;
  RTC::InPort<RTC::TimedStringSeq> in("inRecords", value);
  RTC::TimedStringSeq item;
  item.data.length(row.strings);
  for (CORBA::ULong i = 0; i < row.strings; ++i) {
    item.data[i] = CORBA::string_dup(std::string(row.string_length, 'r').c_str());
  }
  ::testing::internal::CaptureStdout();
  // Capturing starts just before this put, so the whole output is the port's: exactly one line for
  // a refusal, nothing for an accepted item.
  EXPECT_EQ(putMarshalled(in, item), row.accepted);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.line);
  EXPECT_EQ(in.isNew(), row.accepted);

  RTC::TimedStringSeq next;
  next.data.length(1);
  next.data[0] = CORBA::string_dup("{'file_name': 'a.jpg'}");
  ASSERT_TRUE(putMarshalled(in, next));
  // An accepted item is still buffered ahead of next, so that row needs two successful reads and
  // the refused rows one. Either way value ends up holding next.
  while (in.read()) {
  }
  ASSERT_EQ(value.data.length(), 1u);
  EXPECT_STREQ(value.data[0].in(), "{'file_name': 'a.jpg'}");
}

// The first row adds up to 14,812 bytes. The empty strings take only 24,009 bytes on the wire; the
// 120,000 added for their allocations is what puts them over the limit.
INSTANTIATE_TEST_SUITE_P(
    Items, InPortItemLimitTest,
    ::testing::Values(
        // 12 + 100 x (4 + 101 + 3) bytes, plus 100 x 40
        ItemLimitRow{"HundredRecordsFit", 100, 100, true, ""},
        // 12 + 3000 x 8 - 3 bytes (no padding after the last), plus 3000 x 40: few bytes,
        // much memory
        ItemLimitRow{"ManyEmptyStrings", 3000, 0, false,
                     "[error]in-port inRecords: an item of 144009 bytes is over the limit of "
                     "100000 bytes (limits.max_item_bytes); refused\n"},
        // 12 + 4 + 101,001 bytes, plus 40
        ItemLimitRow{"OneLongText", 1, 101000, false,
                     "[error]in-port inRecords: an item of 101057 bytes is over the limit of "
                     "100000 bytes (limits.max_item_bytes); refused\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the port keeps for reuse stays within the item limit: a set decoded into the
// buffers of a set with one larger image holds that image's buffer besides its own four.
TEST_F(InPortItemLimitTest, KeptBuffersStayWithinTheLimitWhateverTheSetsBefore) {
  RTC::MultiCameraImages value;
  RTC::InPort<RTC::MultiCameraImages> in("inSet", value);
  RTC::MultiCameraImages one_large;  // 90,000 pixel bytes
  one_large.tm.sec = one_large.tm.nsec = 0;
  one_large.data.length(1);
  one_large.data[0] = rtm_test::makeTestImage(100, 300);
  RTC::MultiCameraImages four_small;  // 4 x 20,100
  four_small.tm.sec = four_small.tm.nsec = 0;
  four_small.data.length(4);
  for (CORBA::ULong c = 0; c < 4; ++c) four_small.data[c] = rtm_test::makeTestImage(50, 134);
  // Either set alone fits the limit, with 90,000 or 80,400 pixel bytes, but the large buffer and a
  // single small one already make 110,100. The order switches between the sets in both directions,
  // so leftovers of one meet the other.
  for (const RTC::MultiCameraImages* set :
       {&one_large, &one_large, &four_small, &four_small, &one_large, &four_small}) {
    ASSERT_TRUE(putMarshalled(in, *set));
    ASSERT_TRUE(in.read());
    ASSERT_EQ(value.data.length(), set->data.length());
    for (CORBA::ULong c = 0; c < value.data.length(); ++c) {
      EXPECT_TRUE(rtm_test::imageIntact(value.data[c]));
    }
    EXPECT_LE(in.keptBytes(), limits().max_item_bytes);
  }
}

// The system's largest item, a set of four 2048 x 2048 x 3 images, passes the default.
TEST(InPortItemLimitDefault, FourFullSizeCamerasArrive) {
  // Four images of 12,582,912 bytes make 50,331,648, which leaves 16,777,216 for headers and
  // allocations. Checking the limit first also catches an earlier test that left a smaller one
  // behind.
  ASSERT_EQ(limits().max_item_bytes, 67108864u);
  RTC::MultiCameraImages value;
  RTC::InPort<RTC::MultiCameraImages> in("inSet", value);
  RTC::MultiCameraImages set;
  set.data.length(4);
  for (CORBA::ULong c = 0; c < 4; ++c) {
    set.data[c].width = 2048;
    set.data[c].height = 2048;
    // Only the size matters here, so the pixels are given a length but no contents, and the check
    // after reading compares the length alone.
    set.data[c].pixels.length(2048 * 2048 * 3);
  }
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(putMarshalled(in, set));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(in.read());
  EXPECT_EQ(value.data[3].pixels.length(), 2048u * 2048u * 3u);
}

}  // namespace
}  // namespace rtm
