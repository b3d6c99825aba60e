// The relays must put on the wire exactly the bytes that marshalling into memory gives,
// whatever the payload's offset in the message, and decode them back from any offset
// without reading past the item: a double or a sequence after a run of pixels is where
// an alignment taken from the message instead of the item would show.
#include <gtest/gtest.h>
#include <rtm/CdrRelay.h>
#include <rtm/DataTypes.h>
#include <rtm/testing/LocalOrb.h>

#include <functional>
#include <string>
#include <vector>

#include "test_image.h"

namespace {

// Padding zeroed, so equal values give equal bytes.
template <class T>
std::string canonical(const T& value) {
  cdrMemoryStream out(CORBA::ULong{0}, true);
  value >>= out;
  return std::string(static_cast<const char*>(out.bufPtr()), out.bufSize());
}

RTC::CameraImage oddImage(unsigned short w, unsigned short h, double f_div) {
  RTC::CameraImage img = rtm_test::makeTestImage(w, h);
  img.fDiv = f_div;
  return img;
}

RTC::MultiCameraImages oddSet() {
  RTC::MultiCameraImages set;
  set.tm.sec = 7;
  set.tm.nsec = 0;
  set.data.length(3);
  set.data[0] = oddImage(7, 5, 0.25);     // 105 pixel bytes: through the buffer
  set.data[1] = oddImage(601, 401, 0.5);  // 723,003: straight between value and stream
  set.data[2] = oddImage(1, 1, 0.125);
  return set;
}

RTC::TimedStringSeq records() {
  RTC::TimedStringSeq seq;
  seq.tm.sec = 8;
  seq.tm.nsec = 9;
  seq.data.length(3000);
  for (CORBA::ULong i = 0; i < 3000; ++i) {
    seq.data[i] = CORBA::string_dup(i % 3 == 0 ? "" : "{'file_name': '\xE8\xA1\xA8.jpg'}");
  }
  seq.data[1500] = CORBA::string_dup(std::string(40000, 'r').c_str());
  return seq;
}

RTC::TimedString longText() {
  RTC::TimedString t;
  t.tm.sec = 3;
  t.tm.nsec = 4;
  t.data = CORBA::string_dup(std::string(100001, 't').c_str());
  return t;
}

RTC::GPSData position() {
  RTC::GPSData gps{};
  gps.tm.sec = 11;
  gps.latitude = 35.5;
  gps.longitude = 139.25;
  gps.heading = -1.5;
  gps.num_satellites = 9;
  gps.fix_type = 1;
  return gps;
}

// One value's round trip at a payload offset: what the relay wrote (after `offset`
// filler bytes), the bytes it counted, the canonical bytes of what it decoded back, and
// whether the next field of the message after the item was read intact.
struct Trip {
  std::string written;
  size_t counted = 0;
  std::string decoded;
  bool next_intact = false;
};

template <class T>
Trip roundTrip(const T& value, int offset) {
  Trip trip;
  cdrMemoryStream message(CORBA::ULong{0}, true);
  for (int i = 0; i < offset; ++i) message.marshalOctet(0xAA);
  rtm::CdrRelayOut out(&message);
  value >>= out;
  out.finish();
  const CORBA::ULong sentinel = 0x5EED5EED;
  // The next field is aligned in the message, as a request's next argument would be.
  sentinel >>= message;
  {
    cdrMemoryStream written(message.bufPtr(), message.bufSize());
    written.skipInput(static_cast<CORBA::ULong>(offset));
    trip.written.resize(canonical(value).size());
    written.get_octet_array(reinterpret_cast<CORBA::Octet*>(&trip.written[0]),
                            static_cast<int>(trip.written.size()));
  }

  rtm::CdrRelayOut counter(nullptr);
  value >>= counter;
  trip.counted = counter.finish();

  cdrMemoryStream in(message.bufPtr(), message.bufSize());
  in.skipInput(static_cast<CORBA::ULong>(offset));
  T got;
  rtm::CdrRelayIn relay(in, trip.counted);
  got <<= relay;
  relay.skipRest();
  trip.decoded = canonical(got);
  CORBA::ULong next = 0;
  next <<= in;
  trip.next_intact = next == sentinel;
  return trip;
}

struct RelayRow {
  const char* name;
  std::function<std::string()> canonical;
  std::function<Trip(int)> trip;
};

template <class T>
RelayRow row(const char* name, std::function<T()> make) {
  return RelayRow{name, [make] { return canonical(make()); },
                  [make](int offset) { return roundTrip(make(), offset); }};
}

class CdrRelayTest : public ::testing::TestWithParam<RelayRow> {
 protected:
  void SetUp() override { rtm::testing::LocalOrb::orb(); }  // the ORB's code sets
};

TEST_P(CdrRelayTest, WritesAndReadsTheMemoryEncodingAtEveryOffset) {
  const std::string expected = GetParam().canonical();
  for (int offset = 0; offset < 8; ++offset) {
    const Trip trip = GetParam().trip(offset);
    EXPECT_EQ(trip.counted, expected.size()) << "offset " << offset;
    EXPECT_TRUE(trip.written == expected) << "offset " << offset;
    EXPECT_TRUE(trip.decoded == expected) << "offset " << offset;
    EXPECT_TRUE(trip.next_intact) << "offset " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Items, CdrRelayTest,
    ::testing::Values(row<RTC::CameraImage>("SmallImage", [] { return oddImage(5, 3, 0.75); }),
                      row<RTC::CameraImage>("LargeImage", [] { return oddImage(700, 701, 2.0); }),
                      row<RTC::MultiCameraImages>("ImageSet", oddSet),
                      row<RTC::TimedStringSeq>("Records", records),
                      row<RTC::TimedString>("LongText", longText),
                      row<RTC::GPSData>("Position", position)),
    [](const auto& info) { return std::string(info.param.name); });

// An item whose bytes end before its value does is refused, and the relay reads nothing
// of the message beyond the item's length.
TEST(CdrRelayInTest, ShortItemIsRefusedAndTheMessageAfterItIsUntouched) {
  rtm::testing::LocalOrb::orb();
  for (const RTC::CameraImage& image : {oddImage(5, 3, 1.0), oddImage(900, 900, 1.0)}) {
    const std::string bytes = canonical(image);
    cdrMemoryStream message(CORBA::ULong{0}, true);
    message.marshalOctet(1);
    message.put_octet_array(reinterpret_cast<const CORBA::Octet*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    cdrMemoryStream in(message.bufPtr(), message.bufSize());
    in.skipInput(1);
    RTC::CameraImage got;
    rtm::CdrRelayIn relay(in, bytes.size() - 1);
    EXPECT_THROW(got <<= relay, CORBA::MARSHAL) << image.width;
    relay.skipRest();
    // Exactly the last byte of the item is left in the message.
    CORBA::Octet last = 0;
    last = in.unmarshalOctet();
    EXPECT_EQ(last, static_cast<CORBA::Octet>(bytes.back())) << image.width;
    EXPECT_THROW(in.unmarshalOctet(), CORBA::MARSHAL) << image.width;
  }
}

}  // namespace
