// The five map-image mailboxes: accepted ranges, ParamErr lines under the select
// servant's name, initial and reset values, and the local takes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/log.h"
#include "vistrel/MapImageSVC_impl.h"

namespace fv {
namespace vistrel {
namespace {

// Holds the four request mailboxes whose set takes one value, so plain functions of a single
// signature can reach each of them. The notice mailbox takes a pair and is made separately by the
// test that needs it.
struct Mailboxes {
  MapImageReqSelectImageSVC_impl select;
  MapImageReqScrollSVC_impl scroll;
  MapImageReqAdjZoomSVC_impl zoom;
  MapImageReqAdjMapChangeSVC_impl change;
};

// One row of the range table. `set` and `get` must address the same mailbox, and `line` is the
// whole log text expected from the set, empty when the value is accepted.
struct SetCase {
  const char* name;
  std::function<CORBA::UShort(Mailboxes&, CORBA::ULong)> set;
  std::function<CORBA::ULong(Mailboxes&)> get;
  CORBA::ULong value;
  bool accepted;
  const char* line;
};

CORBA::UShort setSelect(Mailboxes& m, CORBA::ULong v) {
  return m.select.usSetMapImageReqSelectImage(v);
}
CORBA::UShort setScroll(Mailboxes& m, CORBA::ULong v) { return m.scroll.usSetMapImageReqScroll(v); }
CORBA::UShort setZoom(Mailboxes& m, CORBA::ULong v) { return m.zoom.usSetMapImageReqAdjZoom(v); }
CORBA::UShort setChange(Mailboxes& m, CORBA::ULong v) {
  return m.change.usSetMapImageReqAdjMapChange(v);
}
// The getters answer through a reference. Starting from 99, a value no test here stores, makes a
// get that leaves its argument untouched show up as a mismatch.
CORBA::ULong getSelect(Mailboxes& m) {
  CORBA::ULong v = 99;
  m.select.GetMapImageReqSelectImage(v);
  return v;
}
CORBA::ULong getScroll(Mailboxes& m) {
  CORBA::ULong v = 99;
  m.scroll.GetMapImageReqScroll(v);
  return v;
}
CORBA::ULong getZoom(Mailboxes& m) {
  CORBA::ULong v = 99;
  m.zoom.GetMapImageReqAdjZoom(v);
  return v;
}
CORBA::ULong getChange(Mailboxes& m) {
  CORBA::ULong v = 99;
  m.change.GetMapImageReqAdjMapChange(v);
  return v;
}

// The rows sit on both sides of each limit: scroll takes 4 and refuses 5, zoom takes 2 and refuses
// 3. Zero is refused by select alone.
const SetCase kCases[] = {
    {"select_0", setSelect, getSelect, 0, false,
     "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqSelectImage():ParamErr = 0\n"},
    {"select_1", setSelect, getSelect, 1, true, ""},
    {"select_max", setSelect, getSelect, 4294967295u, true, ""},
    {"scroll_0", setScroll, getScroll, 0, true, ""},
    {"scroll_4", setScroll, getScroll, 4, true, ""},
    {"scroll_5", setScroll, getScroll, 5, false,
     "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqScroll():ParamErr = 5\n"},
    {"zoom_0", setZoom, getZoom, 0, true, ""},
    {"zoom_2", setZoom, getZoom, 2, true, ""},
    {"zoom_3", setZoom, getZoom, 3, false,
     "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqAdjZoom():ParamErr = 3\n"},
    {"change_0", setChange, getChange, 0, true, ""},
    {"change_1", setChange, getChange, 1, true, ""},
    {"change_2", setChange, getChange, 2, false,
     "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqAdjMapChange():ParamErr = 2\n"},
    {"change_max", setChange, getChange, 4294967295u, false,
     "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqAdjMapChange():ParamErr = "
     "4294967295\n"},
};

TEST(MapImageMailboxes, SetsCheckTheirRangeAndARefusedValueKeepsTheStoredOne) {
  for (const SetCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Mailboxes m;
    // Storing 1 first tells a kept value from the initial 0: scroll refuses 5, so the set returns
    // 1 and both gets still read 1. It runs before the capture starts, so the captured text
    // belongs to the second set only.
    ASSERT_EQ(c.set(m, 1), 0);  // every mailbox takes 1
    fv::ScopedLogCapture cap;
    EXPECT_EQ(c.set(m, c.value), c.accepted ? 0 : 1);
    EXPECT_EQ(cap.text(), c.line);
    EXPECT_EQ(c.get(m), c.accepted ? c.value : 1u);
    EXPECT_EQ(c.get(m), c.accepted ? c.value : 1u) << "a get does not clear";
  }
}

TEST(MapImageMailboxes, InitialValuesTakesAndReset) {
  Mailboxes m;
  MapImageNoticeSVC_impl notice;
  EXPECT_EQ(getSelect(m), 0u);
  EXPECT_EQ(getScroll(m), 0u);
  EXPECT_EQ(getZoom(m), 0u);
  EXPECT_EQ(getChange(m), 0u);
  // Starts at 0 because an empty notice reads as all bits set.
  CORBA::ULong p1 = 0, p2 = 0;
  notice.GetMapImageNotice(p1, p2);
  EXPECT_EQ(p1, 4294967295u);
  EXPECT_EQ(p2, 4294967295u);

  ASSERT_EQ(m.select.usSetMapImageReqSelectImage(7), 0);
  ASSERT_EQ(m.scroll.usSetMapImageReqScroll(3), 0);
  ASSERT_EQ(m.change.usSetMapImageReqAdjMapChange(1), 0);
  // The first take hands out 7 and puts 0 back, so one request is served once.
  EXPECT_EQ(m.select.take(), 7u);
  EXPECT_EQ(m.select.take(), 0u);
  EXPECT_EQ(getSelect(m), 0u);
  EXPECT_EQ(m.scroll.take(), 3u);
  EXPECT_EQ(m.change.value(), 1u);
  EXPECT_EQ(m.change.value(), 1u) << "the map change is a level";

  EXPECT_EQ(notice.usSetMapImageNotice(5, 4294967295u), 0);
  notice.GetMapImageNotice(p1, p2);
  EXPECT_EQ(p1, 5u);
  EXPECT_EQ(p2, 4294967295u);

  // Every reset below has something to clear: zoom holds 2, change still holds 1 because value()
  // did not consume it, and the notice holds 5.
  ASSERT_EQ(m.zoom.usSetMapImageReqAdjZoom(2), 0);
  m.zoom.reset();
  m.change.reset();
  notice.reset();
  EXPECT_EQ(getZoom(m), 0u);
  EXPECT_EQ(getChange(m), 0u);
  EXPECT_TRUE(notice.notice().empty());
}

}  // namespace
}  // namespace vistrel
}  // namespace fv
