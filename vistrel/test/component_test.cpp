// Vistrel as a component in one process: its five mailboxes called through object
// references, its consumers joined to map-store servants on a real ORB, and a select
// and a scroll from the request mailbox through the store's texts on the in-ports to
// the composed image and its corners on out-ports joined locally.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/log.h"
#include "tests/support/servant_activation.h"
#include "tests/support/servant_join.h"
#include "tests/support/store_fakes.h"
#include "tests/support/temp_c_root.h"
#include "vistrel/Vistrel.h"

namespace fs = std::filesystem;

namespace fv {
namespace vistrel {
namespace {

constexpr CORBA::ULong kEmpty = 4294967295u;
constexpr int kTile = 4;  // tile edge in pixels

// A map of 9 x 2 tiles at level 20, tile codes x 100..108, y 200..201. Each tile is one
// colour (blue, green, red) with a white top-left pixel, so a tile pasted shifted or in
// the wrong cell shows.
const cv::Vec3b kColours[2][9] = {
    {{10, 20, 30},
     {11, 21, 31},
     {12, 22, 32},
     {13, 23, 33},
     {14, 24, 34},
     {15, 25, 35},
     {16, 26, 36},
     {17, 27, 37},
     {18, 28, 38}},
    {{40, 50, 60},
     {41, 51, 61},
     {42, 52, 62},
     {43, 53, 63},
     {44, 54, 64},
     {45, 55, 65},
     {46, 56, 66},
     {47, 57, 67},
     {48, 58, 68}},
};
const cv::Vec3b kWhite(255, 255, 255);

// The info text the map store writes to "inMapAdditinalDataInfo" for that map.
const char* const kInfoText =
    "{u'tilebasecoord_x': 100, u'tilebasecoord_y': 200, u'tilenum_x': 9, u'tilenum_y': 2, "
    "u'keep_zoom': 4}";

// The tile record the map store writes to "inMapAdditinalData" for tile (x, y). Each
// tile carries its own corners (x, y) and (x.5, y.5) so the corner ports show which
// slots they came from.
std::string tileText(CORBA::ULong x, CORBA::ULong y) {
  const std::string xs = std::to_string(x), ys = std::to_string(y);
  return "{u'tilename': u'" + ys + ".png', u'folderpath': u'20240501_plan_1/AerialPhotograph/20/" +
         xs +
         "', u'createdate': u'20240501', u'syntesispalnname': u'plan', u'zoomlevel': 20.0, "
         "u'tilecode_x': " +
         xs + ".0, u'tilecode_y': " + ys + ".0, u'startlatitude': " + xs +
         ".0, u'startlongitude': " + ys + ".0, u'endlatitude': " + xs +
         ".5, u'endlongitude': " + ys + ".5}";
}

struct TileQuery {
  CORBA::ULong map_no, zoom, x, y;
  bool operator==(const TileQuery& o) const {
    return map_no == o.map_no && zoom == o.zoom && x == o.x && y == o.y;
  }
};

// The map store's info query, as the store would take it.
struct FakeInfoQuery : public virtual POA_MapDataDBReqServ::MapDBReqGetAddDataInfo {
  std::vector<std::vector<CORBA::ULong>> calls;
  CORBA::UShort usSetMapDBReqGetAddDataInfo(CORBA::ULong map_no, CORBA::ULong zoom) override {
    calls.push_back({map_no, zoom});
    return 0;
  }
  void GetMapDBReqGetAddDataInfo(CORBA::ULong&, CORBA::ULong&) override {}
};

// The map store's tile query, as the store would take it.
struct FakeTileQuery : public virtual POA_MapDataDBReqServ::MapDBReqGetAddData {
  std::vector<TileQuery> calls;
  CORBA::UShort usSetMapDBReqGetAddData(CORBA::ULong map_no, CORBA::ULong zoom, CORBA::ULong x,
                                        CORBA::ULong y) override {
    calls.push_back({map_no, zoom, x, y});
    return 0;
  }
  void GetMapDBReqGetAddData(CORBA::ULong&, CORBA::ULong&, CORBA::ULong&, CORBA::ULong&) override {}
};

using fvtest::join;

RTC::TimedString timedText(const std::string& text) {
  RTC::TimedString value;
  value.data = CORBA::string_dup(text.c_str());
  return value;
}

class VistrelComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    rtm::testing::LocalOrb::orb();
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 9; ++c) {
        const fs::path folder = m_root.path() / "DBRelateData/MapData/Tile/20240501_plan_1" /
                                "AerialPhotograph/20" / std::to_string(100 + c);
        fs::create_directories(folder);
        cv::Mat tile(kTile, kTile, CV_8UC3,
                     cv::Scalar(kColours[r][c][0], kColours[r][c][1], kColours[r][c][2]));
        tile.at<cv::Vec3b>(0, 0) = kWhite;
        ASSERT_TRUE(cv::imwrite((folder / (std::to_string(200 + r) + ".png")).string(), tile));
      }
    }
  }

  void make() {
    m_comp.reset(new Vistrel(nullptr));
    coil::Properties profile(vistrelProfile());
    profile.setProperty("instance_name", "Vistrel0");
    m_comp->setProperties(profile);
    m_ec.reset(new rtm::testing::ManualExecutionContext(*m_comp));
    ASSERT_EQ(m_ec->initialize(), RTC::RTC_OK);
    ASSERT_EQ(m_ec->activate(), RTC::RTC_OK);
    m_comp->mapImagePort().connectLocal(m_viewer);
    m_comp->startGpsPort().connectLocal(m_viewerStart);
    m_comp->endGpsPort().connectLocal(m_viewerEnd);
  }

  // Answers each tile query the component sends, as the store does: the record on the
  // in-port, then notice (4, map number); one cycle per tile.
  void answerTiles(FakeTileQuery& tiles, fvtest::FakeMapDataDBNotice& notice, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      ASSERT_FALSE(tiles.calls.empty());
      const TileQuery asked = tiles.calls.back();
      m_comp->tileRecordPort().deliver(timedText(tileText(asked.x, asked.y)));
      notice.post(4, 7);
      m_ec->tick();
      ASSERT_EQ(notice.status(), kEmpty) << "tile " << i;
    }
  }

  // The image last sent must be the tiles of columns first..first+7 of both rows,
  // pixel by pixel, and its corners those of its top-left and bottom-right tiles.
  void expectView(int first_column, double start_lat, double start_lon, double end_lat,
                  double end_lon) {
    ASSERT_TRUE(m_viewer.read());
    EXPECT_EQ(m_image.width, 32);
    EXPECT_EQ(m_image.height, 8);
    EXPECT_STREQ(static_cast<const char*>(m_image.format), "");
    ASSERT_EQ(m_image.pixels.length(), 768u);
    int wrong = 0;
    for (int py = 0; py < 8; ++py) {
      for (int px = 0; px < 32; ++px) {
        const bool corner = px % kTile == 0 && py % kTile == 0;
        const cv::Vec3b want = corner ? kWhite : kColours[py / kTile][first_column + px / kTile];
        const CORBA::Octet* got = &m_image.pixels[(py * 32 + px) * 3];
        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
          if (++wrong <= 5) ADD_FAILURE() << "pixel (" << px << ", " << py << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(m_viewer.isNew()) << "one image per view";
    ASSERT_TRUE(m_viewerStart.read());
    EXPECT_EQ(m_start.latitude, start_lat);
    EXPECT_EQ(m_start.longitude, start_lon);
    EXPECT_EQ(m_start.fix_type, 1);
    ASSERT_TRUE(m_viewerEnd.read());
    EXPECT_EQ(m_end.latitude, end_lat);
    EXPECT_EQ(m_end.longitude, end_lon);
    EXPECT_EQ(m_end.fix_type, 1);
  }

  fvtest::TempCRoot m_root{"vistrel-component", fvtest::TempCRoot::Layout::kEmpty, true};
  std::unique_ptr<Vistrel> m_comp;
  std::unique_ptr<rtm::testing::ManualExecutionContext> m_ec;
  RTC::CameraImage m_image;
  RTC::InPort<RTC::CameraImage> m_viewer{"viewer", m_image};
  RTC::GPSData m_start, m_end;
  RTC::InPort<RTC::GPSData> m_viewerStart{"viewerStart", m_start};
  RTC::InPort<RTC::GPSData> m_viewerEnd{"viewerEnd", m_end};
};

// The mailboxes through object references, as the orchestration manager calls them.
TEST_F(VistrelComponent, RemoteCallersSeeTheChecksTheLinesAndTheStoredValues) {
  make();
  const fvtest::ServantActivation select_active(m_comp->selectServant()),
      scroll_active(m_comp->scrollServant()), zoom_active(m_comp->zoomServant()),
      change_active(m_comp->mapChangeServant()), notice_active(m_comp->noticeServant());
  const auto select = select_active.narrow<VistrelReqServ::MapImageReqSelectImage>();
  const auto scroll = scroll_active.narrow<VistrelReqServ::MapImageReqScroll>();
  const auto zoom = zoom_active.narrow<VistrelReqServ::MapImageReqAdjZoom>();
  const auto change = change_active.narrow<VistrelReqServ::MapImageReqAdjMapChange>();
  const auto notice = notice_active.narrow<MapImageStsServ::MapImageNotice>();

  CORBA::ULong v = 99, w = 99;
  select->GetMapImageReqSelectImage(v);
  EXPECT_EQ(v, 0u);
  notice->GetMapImageNotice(v, w);
  EXPECT_EQ(v, kEmpty);
  EXPECT_EQ(w, kEmpty);

  struct Row {
    const char* name;
    CORBA::UShort (*set)(const VistrelReqServ::MapImageReqSelectImage_var&,
                         const VistrelReqServ::MapImageReqScroll_var&,
                         const VistrelReqServ::MapImageReqAdjZoom_var&,
                         const VistrelReqServ::MapImageReqAdjMapChange_var&, CORBA::ULong);
    CORBA::ULong value;
    CORBA::UShort result;
    const char* line;
  };
  using Sel = const VistrelReqServ::MapImageReqSelectImage_var&;
  using Scr = const VistrelReqServ::MapImageReqScroll_var&;
  using Zm = const VistrelReqServ::MapImageReqAdjZoom_var&;
  using Chg = const VistrelReqServ::MapImageReqAdjMapChange_var&;
  const auto onSelect = [](Sel s, Scr, Zm, Chg, CORBA::ULong x) {
    return s->usSetMapImageReqSelectImage(x);
  };
  const auto onScroll = [](Sel, Scr s, Zm, Chg, CORBA::ULong x) {
    return s->usSetMapImageReqScroll(x);
  };
  const auto onZoom = [](Sel, Scr, Zm z, Chg, CORBA::ULong x) {
    return z->usSetMapImageReqAdjZoom(x);
  };
  const auto onChange = [](Sel, Scr, Zm, Chg c, CORBA::ULong x) {
    return c->usSetMapImageReqAdjMapChange(x);
  };
  const Row rows[] = {
      {"select 0", onSelect, 0, 1,
       "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqSelectImage():ParamErr = 0\n"},
      {"select max", onSelect, 4294967295u, 0, ""},
      {"select 7", onSelect, 7, 0, ""},
      {"scroll 5", onScroll, 5, 1,
       "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqScroll():ParamErr = 5\n"},
      {"scroll 3", onScroll, 3, 0, ""},
      {"zoom 3", onZoom, 3, 1,
       "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqAdjZoom():ParamErr = 3\n"},
      {"zoom 2", onZoom, 2, 0, ""},
      {"change 2", onChange, 2, 1,
       "[error]MapImageReqSelectImageSVC_impl::usSetMapImageReqAdjMapChange():ParamErr = 2\n"},
      {"change 1", onChange, 1, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fv::ScopedLogCapture cap;
    EXPECT_EQ(row.set(select, scroll, zoom, change, row.value), row.result);
    EXPECT_EQ(cap.text(), row.line);
  }

  // A refused value left the one before it; two gets in a row read the same.
  for (int i = 0; i < 2; ++i) {
    select->GetMapImageReqSelectImage(v);
    EXPECT_EQ(v, 7u);
    scroll->GetMapImageReqScroll(v);
    EXPECT_EQ(v, 3u);
    zoom->GetMapImageReqAdjZoom(v);
    EXPECT_EQ(v, 2u);
    change->GetMapImageReqAdjMapChange(v);
    EXPECT_EQ(v, 1u);
  }

  // The notice takes any pair; the client empties it with all bits set.
  EXPECT_EQ(notice->usSetMapImageNotice(6, 12), 0);
  notice->GetMapImageNotice(v, w);
  EXPECT_EQ(v, 6u);
  EXPECT_EQ(w, 12u);
  EXPECT_EQ(notice->usSetMapImageNotice(kEmpty, kEmpty), 0);
  EXPECT_TRUE(m_comp->noticeServant().notice().empty());
}

TEST_F(VistrelComponent, SelectsAMapScrollsItAndResetsAtDeactivation) {
  make();
  FakeInfoQuery info;
  FakeTileQuery tiles;
  fvtest::FakeMapDataDBNotice store_notice;
  const fvtest::ServantActivation joined[] = {
      join(info, m_comp->infoConsumer()),
      join(tiles, m_comp->tileConsumer()),
      join(store_notice, m_comp->noticeConsumer()),
  };
  const fvtest::ServantActivation select_active(m_comp->selectServant()),
      scroll_active(m_comp->scrollServant()), change_active(m_comp->mapChangeServant()),
      notice_active(m_comp->noticeServant());
  const auto select = select_active.narrow<VistrelReqServ::MapImageReqSelectImage>();
  const auto scroll = scroll_active.narrow<VistrelReqServ::MapImageReqScroll>();
  const auto change = change_active.narrow<VistrelReqServ::MapImageReqAdjMapChange>();
  const auto notice = notice_active.narrow<MapImageStsServ::MapImageNotice>();
  CORBA::ULong p1 = 99, p2 = 99;

  // Select map 7: the info query at level 20.
  ASSERT_EQ(select->usSetMapImageReqSelectImage(7), 0);
  {
    fv::ScopedLogCapture cap;
    m_ec->tick();
    EXPECT_EQ(cap.text(),
              "[debug]GetMapImageReqSelectImage(),Param1 = 7\n"
              "[debug]Matrix Mode = 1\n"
              "[debug]usSetMapDBReqGetAddDataInfo = 0,param1 = 7,param2 = 20\n");
  }
  EXPECT_EQ(info.calls, (std::vector<std::vector<CORBA::ULong>>{{7, 20}}));
  select->GetMapImageReqSelectImage(p1);
  EXPECT_EQ(p1, 0u) << "the component took the request";
  EXPECT_EQ(m_comp->cycle().mode(), 1);

  // The store writes the info, then posts (2, 7): the window's first cell is asked for.
  m_comp->mapInfoPort().deliver(timedText(kInfoText));
  store_notice.post(2, 7);
  {
    fv::ScopedLogCapture cap;
    m_ec->tick();
    EXPECT_EQ(cap.text(),
              "[debug]GetMapDataDBNotice(),Param1 = 2,Param2 = 7\n"
              "[debug]usSetMapDBReqGetAddData = 0,param1 = 7,param2 = 20,param3 = 100,param4 = "
              "200\n");
  }
  EXPECT_EQ(store_notice.status(), kEmpty);
  EXPECT_EQ(store_notice.detail(), kEmpty);

  // 9 x 2 tiles: a window of columns 1 to 8 and both rows, asked row by row.
  answerTiles(tiles, store_notice, 16);
  ASSERT_EQ(tiles.calls.size(), 16u);
  EXPECT_EQ(tiles.calls[1], (TileQuery{7, 20, 101, 200}));
  EXPECT_EQ(tiles.calls[7], (TileQuery{7, 20, 107, 200}));
  EXPECT_EQ(tiles.calls[8], (TileQuery{7, 20, 100, 201}));
  EXPECT_EQ(tiles.calls[15], (TileQuery{7, 20, 107, 201}));
  notice->GetMapImageNotice(p1, p2);
  EXPECT_EQ(p1, 0u);
  EXPECT_EQ(p2, kEmpty);
  EXPECT_EQ(m_comp->cycle().mode(), 2);
  expectView(0, 100.0, 200.0, 107.5, 201.5);
  const cv::Mat written = cv::imread((m_root.path() / "MapImage.png").string(), cv::IMREAD_COLOR);
  ASSERT_EQ(written.size(), cv::Size(32, 8));
  EXPECT_EQ(written.at<cv::Vec3b>(5, 29), cv::Vec3b(47, 57, 67));
  ASSERT_EQ(notice->usSetMapImageNotice(kEmpty, kEmpty), 0);

  // Scroll right: the window moves to columns 2 to 9.
  ASSERT_EQ(scroll->usSetMapImageReqScroll(4), 0);
  m_ec->tick();
  ASSERT_EQ(tiles.calls.size(), 17u);
  EXPECT_EQ(tiles.calls[16], (TileQuery{7, 20, 101, 200}));
  EXPECT_EQ(m_comp->cycle().mode(), 1);
  answerTiles(tiles, store_notice, 16);
  ASSERT_EQ(tiles.calls.size(), 32u);
  EXPECT_EQ(tiles.calls[31], (TileQuery{7, 20, 108, 201}));
  notice->GetMapImageNotice(p1, p2);
  EXPECT_EQ(p1, 2u);
  EXPECT_EQ(m_comp->cycle().mode(), 2);
  expectView(1, 101.0, 200.0, 108.5, 201.5);
  ASSERT_EQ(notice->usSetMapImageNotice(kEmpty, kEmpty), 0);

  // Notices of the store that are not Vistrel's (registration, plan lists, plan
  // deletion, anything unknown) stay in its mailbox for their owner, unlogged.
  for (const CORBA::ULong status : {0u, 1u, 6u, 7u, 10u, 11u, 12u}) {
    SCOPED_TRACE(status);
    store_notice.post(status, 3);
    fv::ScopedLogCapture cap;
    m_ec->tick();
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(store_notice.status(), status);
    EXPECT_EQ(store_notice.detail(), 3u);
    EXPECT_EQ(m_comp->cycle().mode(), 2);
  }
  // ... and a request waiting beside one is still taken in that cycle: the window
  // already ends at the last column, so it cannot scroll further right.
  ASSERT_EQ(scroll->usSetMapImageReqScroll(4), 0);
  {
    fv::ScopedLogCapture cap;
    m_ec->tick();
    EXPECT_EQ(cap.text(),
              "[debug]GetMapImageReqScroll(),Param1 = 4\n"
              "[debug]Matrix Mode = 1\n"
              "[warning]Can not scroll!! m_uwScrollArrow = 4m_stMapDBAddInfo.uwTileNumX = "
              "9,m_stMapDBAddInfo.uwTileNumY = 2,uwTileNoX = 2,m_uwTileNoY = 1\n"
              "[debug]usSetMapImageNotice(),param1 = 3,param2 = 4294967295\n"
              "[debug]Matrix Mode = 2\n");
  }
  EXPECT_EQ(store_notice.status(), 12u);
  EXPECT_EQ(tiles.calls.size(), 32u);
  EXPECT_FALSE(m_viewer.isNew());
  notice->GetMapImageNotice(p1, p2);
  EXPECT_EQ(p1, 3u);

  // Deactivation resets the mailboxes and the mode and drops what the in-ports hold.
  m_comp->mapInfoPort().deliver(timedText(kInfoText));
  m_comp->tileRecordPort().deliver(timedText(tileText(100, 200)));
  ASSERT_EQ(select->usSetMapImageReqSelectImage(5), 0);
  ASSERT_EQ(scroll->usSetMapImageReqScroll(1), 0);
  ASSERT_EQ(change->usSetMapImageReqAdjMapChange(1), 0);
  ASSERT_EQ(m_ec->deactivate(), RTC::RTC_OK);
  EXPECT_FALSE(m_comp->mapInfoPort().isNew());
  EXPECT_FALSE(m_comp->tileRecordPort().isNew());
  select->GetMapImageReqSelectImage(p1);
  EXPECT_EQ(p1, 0u);
  scroll->GetMapImageReqScroll(p1);
  EXPECT_EQ(p1, 0u);
  change->GetMapImageReqAdjMapChange(p1);
  EXPECT_EQ(p1, 0u);
  notice->GetMapImageNotice(p1, p2);
  EXPECT_EQ(p1, kEmpty);
  EXPECT_EQ(p2, kEmpty);
  EXPECT_EQ(m_comp->cycle().mode(), 0);
  EXPECT_EQ(info.calls.size(), 1u);
}

// The map image goes out through the shared converter: a map whose width does not fit
// the 16-bit field is refused with the converter's reason instead of going out with its
// width cut to 4464 and pixels that width does not account for.
TEST_F(VistrelComponent, MapImagesTooLargeForTheirSizesAreNotSent) {
  make();
  {
    fv::ScopedLogCapture cap;
    m_comp->writeMapImage(cv::Mat(1, 70000, CV_8UC3, cv::Scalar(1, 2, 3)));
    EXPECT_EQ(cap.text(),
              "[error]Map image not sent: 70000 x 1 pixels, more than a camera image's 16-bit "
              "width and height hold\n");
  }
  EXPECT_FALSE(m_viewer.isNew());

  // The widest map that fits goes out whole, row after row.
  cv::Mat widest(2, 65535, CV_8UC3, cv::Scalar(1, 2, 3));
  widest.at<cv::Vec3b>(1, 65534) = kWhite;
  {
    fv::ScopedLogCapture cap;
    m_comp->writeMapImage(widest);
    EXPECT_EQ(cap.text(), "");
  }
  ASSERT_TRUE(m_viewer.read());
  EXPECT_EQ(m_image.width, 65535);
  EXPECT_EQ(m_image.height, 2);
  ASSERT_EQ(m_image.pixels.length(), 2u * 65535 * 3);
  EXPECT_EQ(m_image.pixels[0], 1);
  EXPECT_EQ(m_image.pixels[2u * 65535 * 3 - 1], kWhite[2]);
}

}  // namespace
}  // namespace vistrel
}  // namespace fv
