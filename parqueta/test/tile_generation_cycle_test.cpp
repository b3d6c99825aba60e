// The cycle of the tile component, stepped by hand against a fake outside world: the
// order of the poll, one row of the table per test, the sweep of dropped events, and
// the rule that every request ends with exactly one notice.
#include "parqueta/logic/tile_generation_cycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "parqueta/test/tile_test_support.h"

namespace fv {
namespace parqueta {
namespace {

using parqueta::TileGenerationCycle;
using test::FakeDisplay;
using test::FakeTileGenerationPorts;
using test::makeRequest;
using test::recordText;
namespace fs = std::filesystem;

// The value a store's mailbox has when it holds no notice. Tests compare with it to see that a
// notice was taken.
const fv::NoticePair kEmpty;

// Builds a cycle on fake ports, a fake display, a settable date and a clock that stands still
// until a test moves it. Each call of execute() is one cycle, so a test sees exactly what a single
// step does.
class CycleTest : public test::TempRootTest {
 public:  // the rows of table-driven tests arrange through the fixture
  void SetUp() override {
    TempRootTest::SetUp();
    parqueta::CycleEnvironment env;
    env.date = [this] { return m_date; };
    env.display = &m_display;
    env.clock = [this] { return m_now; };
    // The cycle is made after what it works with, and being declared last it is destroyed first,
    // before the ports, parameters and display.
    m_cycle = std::make_unique<TileGenerationCycle>(m_ports, m_params, env);
    m_cycle->reset();
    // At 1000 x 700 the photograph gives 3 x 2 tiles, so "2/1.png" is the last file of a complete
    // set.
    writePhoto("2024/f1", "IMG_0001.jpg", 1000, 700);
  }

  // Request, query, the store's answer: leaves the cycle after the record cycle.
  bool requestAndAnswer(uint32_t operation, const std::vector<std::string>& records) {
    // The first execute() takes the request and sends the query, the second takes the store's
    // answer. After operation 1 the cycle normally waits for the registration, after operation 2
    // the preview is open. The result is that of the second call, which lets callers expect a
    // failure.
    m_ports.m_request = makeRequest(operation);
    EXPECT_TRUE(m_cycle->execute());
    m_ports.storeAnswers(records);
    return m_cycle->execute();
  }

  std::string goodRecord() const { return recordText("2024/f1", "IMG_0001.jpg", "plan1"); }
  fs::path root() const { return m_root.path(); }

  FakeTileGenerationPorts m_ports;
  parqueta::TileGenerationParams m_params;
  FakeDisplay m_display;
  std::string m_date = "20240105";
  parqueta::WaitClock::time_point m_now;
  std::unique_ptr<TileGenerationCycle> m_cycle;
};

// Follows one request through its three cycles and checks the log of each as a whole: request and
// query, answer with cutting and registration, then the map store's notice. The modes run 1, 3, 0,
// and the client hears nothing before the last step.
TEST_F(CycleTest, MakeTilesRunsQueryCutRegisterAndNotice) {
  fv::ScopedLogCapture cap;
  m_ports.m_request = makeRequest(1);
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetTileGenerateReqMakeTile(),Param1 = 1,Param2 = 1,Param3 = 7,Param4 = 35.5,"
            "Param5 = 139.25,Param6 = 35.75,Param7 = 139.5,Param8 = 18\n"
            "[debug]Matrix Mode = 1\n"
            "[debug]usSetCoordinateDataGet(),Param1 = 1,Param2 = 7,Param3 = 35.5,Param4 = 139.25,"
            "Param5 = 35.75,Param6 = 139.5,Param7 = 30,Param8 = 49\n");
  ASSERT_EQ(m_ports.m_coordinateCalls.size(), 1u);
  // Zoom level 18 is turned into the band 30 to 49 for the query. The test after this one finds
  // that level 19 starts at 50, so the two ranges touch without overlapping.
  EXPECT_EQ(m_ports.m_coordinateCalls[0].band_min, 30);
  EXPECT_EQ(m_ports.m_coordinateCalls[0].band_max, 49);

  cap.clear();
  m_ports.storeAnswers({goodRecord()});
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetAddDBNotice(),Param1 = 6,Param2 = 1\n"
            "[debug]usSetMapDBReqRegistAddData(),Param1 = c:/workspace/tmp/MapData.Json\n"
            "[debug]Matrix Mode = 3\n");
  // The notice was taken out of its mailbox, so the next cycle cannot serve it a second time.
  EXPECT_EQ(m_ports.m_addNotice, kEmpty);
  EXPECT_EQ(m_ports.m_registerCalls, std::vector<std::string>{"c:/workspace/tmp/MapData.Json"});
  EXPECT_TRUE(fs::exists(tileRoot() / "20240105_plan1_1/AerialPhotograph/18/2/1.png"));
  EXPECT_TRUE(m_ports.m_notices.empty());

  cap.clear();
  // The first value, 0, says that the registration succeeded. The 5 merely appears in the log and
  // does not reach the client's notice.
  m_ports.m_mapNotice = {0, 5};
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetMapDataDBNotice(),Param1 = 0,Param2 = 5\n"
            "[debug]Matrix Mode = 0\n"
            "[debug]usSetTileGenerateNotice(),param1 = 0,param2 = 1\n");
  EXPECT_EQ(m_ports.m_mapNotice, kEmpty);
  // A notice to the client pairs the result with the operation: 0 for success, 1 for making tiles.
  EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{0, 1}}));
  EXPECT_EQ(m_cycle->records().slot(0).shooting_plan_name, "plan1");
}

TEST_F(CycleTest, SameRequestAgainIsNotServedAndAnyChangedValueIs) {
  ASSERT_TRUE(requestAndAnswer(1, {goodRecord()}));
  m_ports.m_mapNotice = {0, 0};
  ASSERT_TRUE(m_cycle->execute());
  ASSERT_EQ(m_ports.m_notices.size(), 1u);

  // The request stays in its mailbox after a success. The cycle compares it with the one it served
  // last, so polling the same values again starts nothing and logs nothing.
  fv::ScopedLogCapture cap;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_ports.m_coordinateCalls.size(), 1u);

  // One differing field is enough to make the request new.
  m_ports.m_request.zoom_level = 19;
  EXPECT_TRUE(m_cycle->execute());
  ASSERT_EQ(m_ports.m_coordinateCalls.size(), 2u);
  EXPECT_EQ(m_ports.m_coordinateCalls[1].band_min, 50);
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeWaitImageData);
}

// A client that mends what made its request fail (a missing photograph, say) sends
// the same values again and is served; the same request after a success is still not.
TEST_F(CycleTest, TheSameRequestAfterAFailureIsServedAgain) {
  ASSERT_FALSE(requestAndAnswer(1, {recordText("2024/f1", "IMG_0002.jpg", "plan1")}));
  ASSERT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{1, 1}}));
  // On failure the mailbox goes back to the default request. This is how the client's next write
  // of the same values can be told from the old ones still lying there.
  EXPECT_EQ(m_ports.m_request, parqueta::TileRequest());

  writePhoto("2024/f1", "IMG_0002.jpg", 600, 400);
  fv::ScopedLogCapture cap;
  ASSERT_TRUE(requestAndAnswer(1, {recordText("2024/f1", "IMG_0002.jpg", "plan1")}));
  // The log starts with the line that reports a request being taken, so the repeated values were
  // served and not skipped.
  EXPECT_EQ(cap.text().find("[debug]GetTileGenerateReqMakeTile(),Param1 = 1,Param2 = 1,Param3 = 7"),
            0u);
  m_ports.m_mapNotice = {0, 0};
  ASSERT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{1, 1}, {0, 1}}));
  // After a success the mailbox keeps its request, unlike after a failure, and the cycles below
  // must treat it as already served.
  EXPECT_EQ(m_ports.m_request, makeRequest(1));

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_coordinateCalls.size(), 2u);
  EXPECT_EQ(m_ports.m_notices.size(), 2u);
}

// The failures the stores report, and a redraw that fails, forget the request too; a
// request the client wrote while the failed one was served stays and comes next.
TEST_F(CycleTest, EveryFailureForgetsItsRequestButNotANewerOne) {
  // Each row carries its own steps to a failure and ends in the idle mode. The flag says whether
  // the client had put another request in the mailbox meanwhile.
  struct Row {
    const char* name;
    std::function<void(CycleTest&)> fail;
    bool newer_written;
  };
  const Row rows[] = {
      {"nothing found",
       [](CycleTest& t) {
         t.m_ports.m_request = makeRequest(1);
         ASSERT_TRUE(t.m_cycle->execute());
         t.m_ports.m_addNotice = {7, 0};
         ASSERT_TRUE(t.m_cycle->execute());
       },
       false},
      {"registration failed",
       [](CycleTest& t) {
         ASSERT_TRUE(t.requestAndAnswer(1, {t.goodRecord()}));
         t.m_ports.m_mapNotice = {1, 0};
         ASSERT_TRUE(t.m_cycle->execute());
       },
       false},
      {"redraw failed",
       [](CycleTest& t) {
         ASSERT_TRUE(t.requestAndAnswer(1, {t.goodRecord()}));
         t.m_ports.m_mapNotice = {0, 0};
         ASSERT_TRUE(t.m_cycle->execute());
         // The preview is open after this call. Its image is then removed, and the next cycle has
         // no new request and so tries to redraw.
         ASSERT_TRUE(t.requestAndAnswer(2, {t.goodRecord()}));
         fs::remove(t.root() / "resize.jpg");
         ASSERT_FALSE(t.m_cycle->execute());
       },
       false},
      {"newer request kept",
       [](CycleTest& t) {
         t.m_ports.m_request = makeRequest(1);
         ASSERT_TRUE(t.m_cycle->execute());
         // The mailbox changes while the cycle waits for the store. When the failure arrives the
         // two requests differ, so the mailbox has to be left alone.
         t.m_ports.m_request.plan_no = 30;
         t.m_ports.m_addNotice = {7, 0};
         ASSERT_TRUE(t.m_cycle->execute());
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The reset makes the cycle forget the request it remembers from the row before.
    m_cycle->reset();
    m_ports.m_coordinateCalls.clear();
    row.fail(*this);
    ASSERT_EQ(m_cycle->mode(), parqueta::kModeIdle);
    const size_t calls = m_ports.m_coordinateCalls.size();
    // Where the mailbox was emptied, the test plays the client and sends the same operation once
    // more. In the last row nothing is written here, so the query that follows can come only from
    // the request that was kept.
    if (!row.newer_written) {
      EXPECT_EQ(m_ports.m_request, parqueta::TileRequest());
      m_ports.m_request =
          row.name == std::string("redraw failed") ? makeRequest(2) : makeRequest(1);
    }
    EXPECT_TRUE(m_cycle->execute());
    EXPECT_EQ(m_cycle->mode(), parqueta::kModeWaitImageData);
    ASSERT_EQ(m_ports.m_coordinateCalls.size(), calls + 1);
    // The query's second parameter is the plan number: 7 from makeRequest, or the 30 written
    // during the wait. It tells which of the two requests was served.
    EXPECT_EQ(m_ports.m_coordinateCalls.back().p2, row.newer_written ? 30u : 7u);
  }
}

TEST_F(CycleTest, RequestsThatDoNotCountAreIgnored) {
  fv::ScopedLogCapture cap;
  parqueta::TileRequest r = makeRequest(1);
  // A south edge of 0 is enough for the request not to count, although the other values are those
  // of a valid one.
  r.south = 0;
  m_ports.m_request = r;
  EXPECT_TRUE(m_cycle->execute());
  m_ports.m_request = parqueta::TileRequest();  // the reset values
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeIdle);
}

// The stores' negative answers are ordinary events: execute() returns true and the client gets the
// notice (1, 1). This differs from failures inside a job, for which execute() returns false.
TEST_F(CycleTest, MapStoreFailureAndNothingFoundEndWithTheFailureNotice) {
  ASSERT_TRUE(requestAndAnswer(1, {goodRecord()}));
  m_ports.m_mapNotice = {1, 0};
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices.back(), (fv::NoticePair{1, 1}));

  struct Row {
    fv::NoticePair store_notice;
    bool warning;
  };
  // Code 7 says that nothing was found. Code 6 announces records, but a count of 0 or 101 is not
  // usable, and these two rows add the warning.
  const Row rows[] = {{{7, 0}, false}, {{6, 0}, true}, {{6, 101}, true}};
  for (const Row& row : rows) {
    m_ports.m_request = makeRequest(1);  // the failed request again is served
    ASSERT_TRUE(m_cycle->execute());
    // The capture starts after the query, so the search covers just the cycle that handles the
    // store's notice.
    fv::ScopedLogCapture cap;
    m_ports.m_addNotice = row.store_notice;
    EXPECT_TRUE(m_cycle->execute());
    EXPECT_EQ(m_cycle->mode(), parqueta::kModeIdle);
    EXPECT_EQ(m_ports.m_notices.back(), (fv::NoticePair{1, 1}));
    EXPECT_EQ(cap.text().find("[warning]The image with the specified coordinates is not in the "
                              "DB!!\n") != std::string::npos,
              row.warning);
  }
  // One notice from the failed registration and one from each of the three rows make four.
  EXPECT_EQ(m_ports.m_notices.size(), 4u);
}

// Every failure inside a request: one line saying why, the failure notice (1, Param1),
// back to mode 0, and the cycle reports the failure.
struct FailureCase {
  // A row changes the ports or parameters, may supply the store's records, and names a piece of
  // the log that must appear. The line is searched for as a part, so it may be a fragment of a
  // longer line.
  const char* name;
  std::function<void(CycleTest&, FakeTileGenerationPorts&, parqueta::TileGenerationParams&)>
      arrange;
  std::vector<std::string> records;  // empty: the failure comes with the query
  std::string line;
};

std::string rec(const std::string& folder, const std::string& file, const std::string& plan) {
  return recordText(folder, file, plan);
}

const auto kNothing = [](CycleTest&, FakeTileGenerationPorts&, parqueta::TileGenerationParams&) {};

// The rows follow a request through its steps: sending the query, reading the records, scaling,
// computing the footprint, registering, and last the names that would lead out of their folders.
// An empty line matches any log, so such a row checks just the notice and the modes. "a\\\\b"
// reaches the record text as two backslashes, which its own escaping turns into one.
const FailureCase kFailures[] = {
    {"query_guard_fails",
     [](CycleTest&, FakeTileGenerationPorts& p, parqueta::TileGenerationParams&) {
       p.m_coordinateGuardFails = true;
     },
     {},
     ""},
    {"query_refused",
     [](CycleTest&, FakeTileGenerationPorts& p, parqueta::TileGenerationParams&) {
       p.m_coordinateResult = 1;
     },
     {},
     "[error]usSetCoordinateDataGet(),Param1 = 1,Param2 = 7"},
    {"bad_record",
     kNothing,
     {rec("2024/f1", std::string(51, 'f'), "plan1")},
     "[error]Filename is Invalit = 51\n"},
    {"count_over_strings", kNothing, {}, ""},  // arranged in the test body
    {"wrong_kind",
     kNothing,
     {"{u'file_name': {u'x': 1}, u'folder_path': u'a'}"},
     "[error]Image additional data value kind error = 0, "},
    {"nested_1000_deep",
     kNothing,
     {"{u'file_name': " + std::string(1000, '[') + std::string(1000, ']') + "}"},
     "[error]Image additional data is not readable JSON = 0, nested deeper than 64 levels\n"},
    {"nested_100000_deep",
     kNothing,
     {"{u'roll': " + std::string(100000, '[')},
     "[error]Image additional data is not readable JSON = 0, nested deeper than 64 levels\n"},
    {"photo_missing",
     kNothing,
     {rec("2024/f1", "nothere.jpg", "plan1")},
     "[error]Image resize error->Input image is empty!!\n"},
    {"resize_factor_over_two",
     [](CycleTest&, FakeTileGenerationPorts&, parqueta::TileGenerationParams& p) {
       p.image_resize = 2.01f;
     },
     {rec("2024/f1", "IMG_0001.jpg", "plan1")},
     "[error]Image resize error->Config param error!! = 2.01\n"},
    {"view_angle_179",
     [](CycleTest&, FakeTileGenerationPorts&, parqueta::TileGenerationParams& p) {
       p.view_angle = 179;
     },
     {rec("2024/f1", "IMG_0001.jpg", "plan1")},
     "[error]\xce\xb8is invalid!!\n"},
    {"register_guard_fails",
     [](CycleTest&, FakeTileGenerationPorts& p, parqueta::TileGenerationParams&) {
       p.m_registerGuardFails = true;
     },
     {rec("2024/f1", "IMG_0001.jpg", "plan1")},
     "[error]usSetMapDBReqRegistAddData(),Param1 = c:/workspace/tmp/MapData.Json\n"},
    {"register_refused",
     [](CycleTest&, FakeTileGenerationPorts& p, parqueta::TileGenerationParams&) {
       p.m_registerResult = 3;
     },
     {rec("2024/f1", "IMG_0001.jpg", "plan1")},
     "[error]usSetMapDBReqRegistAddData(),Param1 = c:/workspace/tmp/MapData.Json\n"},
    {"folder_leaves_picture_root",
     kNothing,
     {rec("../../../etc", "IMG_0001.jpg", "plan1")},
     "[error]Image resize error->Input image path leaves the picture folder!! = "
     "../../../etc/IMG_0001.jpg\n"},
    {"file_leaves_picture_root",
     kNothing,
     {rec("2024", "../../x.jpg", "plan1")},
     "leaves the picture folder!!"},
    {"absolute_folder", kNothing, {rec("/etc", "passwd", "plan1")}, "leaves the picture folder!!"},
    {"plan_with_separator",
     kNothing,
     {rec("2024/f1", "IMG_0001.jpg", "a/b")},
     "[error]Tile create error->shooting plan name is not a folder name!! = a/b\n"},
    {"plan_with_backslash",
     kNothing,
     {rec("2024/f1", "IMG_0001.jpg", "a\\\\b")},
     "shooting plan name is not a folder name!! = a\\b\n"},
    {"plan_dot_dot",
     kNothing,
     {rec("2024/f1", "IMG_0001.jpg", "..")},
     "shooting plan name is not a folder name!! = ..\n"},
};

// Each row gets its own ports, parameters and cycle, so no fault or remembered request carries
// over. The same closing state is demanded for every row: idle, one notice (1, 1), an emptied
// mailbox and a retry that is served.
TEST_F(CycleTest, EveryFailureEndsTheRequestWithOneFailureNotice) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    FakeTileGenerationPorts ports;
    parqueta::TileGenerationParams params;
    parqueta::CycleEnvironment env;
    env.date = [] { return std::string("20240105"); };
    env.display = &m_display;
    TileGenerationCycle cycle(ports, params, env);
    cycle.reset();
    // The row is arranged after the cycle was built and still takes effect, because the cycle
    // works on the caller's ports and parameters.
    c.arrange(*this, ports, params);
    fv::ScopedLogCapture cap;
    ports.m_request = makeRequest(1);
    bool ok = cycle.execute();
    // Rows without records fail in the first cycle. The others get through the query and fail in
    // the second, when the store's answer is read.
    if (!c.records.empty() || std::string(c.name) == "count_over_strings") {
      ASSERT_TRUE(ok);
      if (c.records.empty()) {
        ports.storeAnswers({goodRecord()});
        // The notice announces two records while the port holds one. A list of records alone could
        // not express this, so the row is arranged here.
        ports.m_addNotice.second = 2;
      } else {
        ports.storeAnswers(c.records);
      }
      ok = cycle.execute();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(cycle.mode(), parqueta::kModeIdle);
    EXPECT_EQ(ports.m_notices, (std::vector<fv::NoticePair>{{1, 1}}));
    EXPECT_NE(cap.text().find(c.line), std::string::npos) << cap.text();
    EXPECT_NE(cap.text().find("[debug]usSetTileGenerateNotice(),param1 = 1,param2 = 1\n"),
              std::string::npos);
    // Nothing was written outside the roots.
    EXPECT_FALSE(fs::exists(m_root.path() / "etc"));
    // A plan "a/b" used unchecked would give the folder "20240105_a" with "b_1" inside it.
    EXPECT_FALSE(fs::exists(m_root.path() / "DBRelateData/MapData/Tile/20240105_a"));
    // The failed request's mailbox was emptied, and its retry is served.
    EXPECT_EQ(ports.m_request, parqueta::TileRequest());
    // The two query faults are lifted because the retry is followed just as far as the query.
    // Faults in the later steps may stay, since they are not reached.
    ports.m_coordinateGuardFails = false;
    ports.m_coordinateResult = 0;
    ports.m_request = makeRequest(1);
    EXPECT_TRUE(cycle.execute());
    EXPECT_EQ(cycle.mode(), parqueta::kModeWaitImageData);
  }
}

// The disk floor is checked before the job (scaling) and before cutting; a job below it
// ends with its failure notice and one line, and the next request is served.
TEST_F(CycleTest, ATileJobBelowTheDiskFloorFailsWithItsLine) {
  // The floor is 1000 bytes. Each row lists the free space the cycle is told at its two checks,
  // and a row that fails at the first check lists one value, since the second must not be asked.
  struct Case {
    const char* name;
    std::vector<std::optional<uint64_t>> free;  // answers in order: before scaling, cutting
    bool served;
    const char* line;
  };
  // Free space equal to the floor is enough, 999 is not. An unknown amount does not stop the job.
  const Case cases[] = {
      {"above_the_floor", {2000, 2000}, true, ""},
      {"exactly_the_floor", {1000, 1000}, true, ""},
      {"unknown_free_space", {std::nullopt, std::nullopt}, true, ""},
      {"below_before_scaling",
       {999},
       false,
       "[error]Tile create error->free disk space is below the floor!! = 999 bytes free, floor "
       "1000 bytes, before scaling\n"},
      {"below_before_cutting",
       {5000, 10},
       false,
       "[error]Tile create error->free disk space is below the floor!! = 10 bytes free, floor "
       "1000 bytes, before cutting\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTileGenerationPorts ports;
    parqueta::TileGenerationParams params;
    parqueta::CycleEnvironment env;
    env.date = [] { return std::string("20240105"); };
    env.display = &m_display;
    size_t asked = 0;
    std::vector<std::string> paths;
    // The lambda answers from the row's list and notes every path it was asked about.
    env.free_space = [&](const std::string& path) -> std::optional<uint64_t> {
      paths.push_back(path);
      return asked < c.free.size() ? c.free[asked++] : std::nullopt;
    };
    TileGenerationCycle cycle(ports, params, env);
    cycle.setDiskFloor(1000);
    cycle.reset();
    ports.m_request = makeRequest(1);
    ASSERT_TRUE(cycle.execute());
    ports.storeAnswers({goodRecord()});
    fv::ScopedLogCapture cap;
    EXPECT_EQ(cycle.execute(), c.served);
    // The counter stops at the end of the list, but the list of paths grows with every call.
    // Comparing both catches a check too many as well as one too few, and shows that the query
    // cycle asks nothing.
    EXPECT_EQ(asked, c.free.size());
    EXPECT_EQ(paths, std::vector<std::string>(asked, root().string() + "/"));
    if (c.served) {
      EXPECT_EQ(cycle.mode(), parqueta::kModeWaitRegistration);
      EXPECT_TRUE(ports.m_notices.empty());
      continue;
    }
    // The client's notice is sent before the mode returns to 0, and the order of these two lines
    // is part of what is compared.
    EXPECT_EQ(cap.text(), "[debug]GetAddDBNotice(),Param1 = 6,Param2 = 1\n" + std::string(c.line) +
                              "[debug]usSetTileGenerateNotice(),param1 = 1,param2 = 1\n"
                              "[debug]Matrix Mode = 0\n");
    EXPECT_EQ(ports.m_notices, (std::vector<fv::NoticePair>{{1, 1}}));
    EXPECT_EQ(cycle.mode(), parqueta::kModeIdle);
    // The list of answers is used up by now, so the free space is unknown if asked for, and the
    // retry is served.
    ports.m_request = makeRequest(1);
    EXPECT_TRUE(cycle.execute());
    EXPECT_EQ(cycle.mode(), parqueta::kModeWaitImageData);
  }
}

// A store that dies or restarts while it holds the query or the registration never
// answers: at its limit the wait ends like any failed request, and the next request
// is served. An answer that comes after that is dropped in mode 0.
TEST_F(CycleTest, AWaitThatNoAnswerEndsFailsTheRequestAtItsLimit) {
  using std::chrono::milliseconds;
  // A row describes one of the two waits: how to get into it, the mode it has, its limit, the line
  // written at the limit, and the answer that arrives too late.
  struct Row {
    const char* name;
    std::vector<std::string> records;  // empty: the wait for the image data
    parqueta::TileMode waiting;
    milliseconds limit;
    std::string line;
    fv::NoticePair late_answer;
  };
  const Row rows[] = {
      {"query",
       {},
       parqueta::kModeWaitImageData,
       milliseconds(20000),
       "[error]GetAddDBNotice():no answer to usSetCoordinateDataGet() within 20000 ms\n",
       {7, 0}},
      {"registration",
       {goodRecord()},
       parqueta::kModeWaitRegistration,
       milliseconds(400000),
       "[error]GetMapDataDBNotice():no answer to usSetMapDBReqRegistAddData() within 400000 ms\n",
       {0, 0}},
  };
  // The two limits differ widely, so a wait measured against the wrong one would end at the wrong
  // time.
  parqueta::WaitLimits limits;
  limits.image_data = milliseconds(20000);
  limits.registration = milliseconds(400000);
  m_cycle->setWaitLimits(limits);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_cycle->reset();
    m_ports.m_notices.clear();
    m_ports.m_request = makeRequest(1);
    m_ports.m_request.plan_no = row.records.empty() ? 11 : 12;
    if (row.records.empty()) {
      ASSERT_TRUE(m_cycle->execute());
    } else {
      ASSERT_TRUE(requestAndAnswer(1, row.records));
    }
    ASSERT_EQ(m_cycle->mode(), row.waiting);

    // One millisecond short of the limit the cycle must still be waiting, without a notice and
    // without a line in the log.
    m_now += row.limit - milliseconds(1);
    fv::ScopedLogCapture cap;
    EXPECT_TRUE(m_cycle->execute());
    EXPECT_EQ(m_cycle->mode(), row.waiting);
    EXPECT_TRUE(m_ports.m_notices.empty());

    // Elapsed time equal to the limit already ends the wait. At 19999 ms the query is still
    // pending, at 20000 ms it has failed.
    m_now += milliseconds(1);
    EXPECT_FALSE(m_cycle->execute());
    // The capture covers both cycles, so the comparison also proves that the earlier one wrote
    // nothing.
    EXPECT_EQ(cap.text(), row.line +
                              "[debug]usSetTileGenerateNotice(),param1 = 1,param2 = 1\n"
                              "[debug]Matrix Mode = 0\n");
    EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{1, 1}}));

    // The late answer goes into the mailbox of the store that was being waited for. It is taken in
    // mode 0 and must not cause a second notice for a request that has already ended.
    if (row.records.empty()) {
      m_ports.m_addNotice = row.late_answer;
    } else {
      m_ports.m_mapNotice = row.late_answer;
    }
    EXPECT_TRUE(m_cycle->execute());
    EXPECT_EQ(m_cycle->mode(), parqueta::kModeIdle);
    EXPECT_EQ(m_ports.m_notices.size(), 1u);

    m_ports.m_request = makeRequest(1);
    m_ports.m_request.plan_no = 13;
    EXPECT_TRUE(m_cycle->execute());
    EXPECT_EQ(m_cycle->mode(), parqueta::kModeWaitImageData);
  }
}

// The limit runs from the start of each wait, and an answer in the cycle that reaches
// the limit is served.
TEST_F(CycleTest, EachWaitHasItsOwnLimitAndAnAnswerInTimeIsServed) {
  parqueta::WaitLimits limits;
  limits.image_data = std::chrono::milliseconds(1000);
  limits.registration = std::chrono::milliseconds(5000);
  m_cycle->setWaitLimits(limits);
  m_ports.m_request = makeRequest(1);
  ASSERT_TRUE(m_cycle->execute());
  // The clock stands exactly on the limit and the answer is there too. The cycle proceeds, so the
  // mailbox is looked at before the time.
  m_now += std::chrono::milliseconds(1000);
  m_ports.storeAnswers({goodRecord()});
  ASSERT_TRUE(m_cycle->execute());
  ASSERT_EQ(m_cycle->mode(), parqueta::kModeWaitRegistration);
  // 5999 ms have passed since the request but 4999 since the registration began. A limit counted
  // from the request would end the wait here.
  m_now += std::chrono::milliseconds(4999);
  EXPECT_TRUE(m_cycle->execute());
  m_now += std::chrono::milliseconds(1);
  m_ports.m_mapNotice = {0, 0};
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{0, 1}}));
}

// The registration line is followed by mode 3 whether the store took the call or not;
// a call that was not made or was refused then ends the request at once.
TEST_F(CycleTest, ARegistrationNotTakenStillEntersModeThreeBeforeItsFailure) {
  // The two ways in which the call is not taken: the store returns a value other than 0, or the
  // guard fails and the result has no meaning.
  struct Row {
    const char* name;
    bool guard_fails;
    uint16_t result;
  };
  const Row rows[] = {{"refused", false, 3}, {"guard fails", true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_cycle->reset();
    m_ports.m_notices.clear();
    // Both faults are set in every row, so the one from the row before does not remain.
    m_ports.m_registerGuardFails = row.guard_fails;
    m_ports.m_registerResult = row.result;
    m_ports.m_request = makeRequest(1);
    ASSERT_TRUE(m_cycle->execute());
    m_ports.storeAnswers({goodRecord()});
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(m_cycle->execute());
    // The log is the same for both rows: the failed call, mode 3, the notice, mode 0. The client's
    // notice lies between the two mode lines.
    EXPECT_EQ(cap.text(),
              "[debug]GetAddDBNotice(),Param1 = 6,Param2 = 1\n"
              "[error]usSetMapDBReqRegistAddData(),Param1 = c:/workspace/tmp/MapData.Json\n"
              "[debug]Matrix Mode = 3\n"
              "[debug]usSetTileGenerateNotice(),param1 = 1,param2 = 1\n"
              "[debug]Matrix Mode = 0\n");
    EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{1, 1}}));
  }
}

TEST_F(CycleTest, CountOverStringsNamesBoth) {
  fv::ScopedLogCapture cap;
  m_ports.m_request = makeRequest(1);
  ASSERT_TRUE(m_cycle->execute());
  m_ports.storeAnswers({goodRecord()});
  // Overwriting the second value leaves the announced count at 2 with one string on the port. The
  // error line names the count first and the number of strings second.
  m_ports.m_addNotice.second = 2;
  EXPECT_FALSE(m_cycle->execute());
  EXPECT_NE(cap.text().find("[error]Image additional data count is over = 2, 1\n"),
            std::string::npos);
}

TEST_F(CycleTest, NoNewDataOnThePortFails) {
  m_ports.m_request = makeRequest(1);
  ASSERT_TRUE(m_cycle->execute());
  fv::ScopedLogCapture cap;
  // The notice announces a record, but none was put on the port. The cycle must end the request
  // instead of reading on with nothing.
  m_ports.m_addNotice = {6, 1};  // notice without records
  EXPECT_FALSE(m_cycle->execute());
  EXPECT_NE(cap.text().find("[error]inCoordAdditinalData has no new data!!\n"), std::string::npos);
  EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{1, 1}}));
}

TEST_F(CycleTest, RecordsBeforeAFailingOneKeepTheirSlots) {
  // Records are read in order into slots 0, 1 and 2. The third has an empty folder and fails,
  // which fails the request, but the two before it are not taken back.
  EXPECT_FALSE(requestAndAnswer(
      1, {goodRecord(), rec("2024/f1", "b.jpg", "plan2"), rec("", "c.jpg", "plan3")}));
  EXPECT_EQ(m_cycle->records().slot(1).shooting_plan_name, "plan2");
  EXPECT_EQ(m_cycle->records().slot(2).file_name, "");
}

// Walks a preview through opening, redrawing, a second preview request and closing. It scales and
// shows the image but neither cuts tiles nor registers anything, so no tile folder appears.
TEST_F(CycleTest, PreviewOpensRedrawsAnswersAgainAndCloses) {
  fv::ScopedLogCapture cap;
  ASSERT_TRUE(requestAndAnswer(2, {goodRecord()}));
  EXPECT_EQ(m_cycle->mode(), parqueta::kModePreviewOpen);
  EXPECT_EQ(m_display.m_shows, 1);
  EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{0, 2}}));
  EXPECT_TRUE(m_ports.m_registerCalls.empty());
  EXPECT_FALSE(fs::exists(tileRoot()));
  EXPECT_NE(cap.text().find("[debug]Matrix Mode = 2\n[debug]usSetTileGenerateNotice(),param1 = "
                            "0,param2 = 2\n"),
            std::string::npos);

  cap.clear();
  EXPECT_TRUE(m_cycle->execute());  // no new request: redraw
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_display.m_shows, 3);
  EXPECT_EQ(cap.text(), "");

  // The changed edge makes the request new. It is answered from the open preview, and the number
  // of queries stays at 1.
  m_ports.m_request.north = 36.0;  // a different preview request: answered, nothing fetched
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_coordinateCalls.size(), 1u);
  EXPECT_EQ(m_ports.m_notices.back(), (fv::NoticePair{0, 2}));
  EXPECT_EQ(m_cycle->mode(), parqueta::kModePreviewOpen);

  m_ports.m_request = makeRequest(3);
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeIdle);
  EXPECT_EQ(m_display.m_closes, 1);
  EXPECT_EQ(m_ports.m_notices.back(), (fv::NoticePair{0, 3}));

  // Another field has to change first, because the same closing request would count as already
  // served.
  m_ports.m_request.west = 140.0;  // closing again in mode 0 is answered too
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices.back(), (fv::NoticePair{0, 3}));
  // The four notices are the opening, the second preview request, the closing and the repeated
  // closing. The redraws in between sent none.
  EXPECT_EQ(m_ports.m_notices.size(), 4u);
}

// Early cycles (a set on a mailbox, an in-port put) never redraw: the window is redrawn
// at the configured rate only, while a new request is still taken at once.
TEST_F(CycleTest, PreviewIsRedrawnOnPeriodicCyclesOnly) {
  ASSERT_TRUE(requestAndAnswer(2, {goodRecord()}));
  ASSERT_EQ(m_display.m_shows, 1);
  // The ports tell the cycle whether it was started by its period. With the flag off, five cycles
  // must leave the count of drawings at 1.
  m_ports.m_periodicCycle = false;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_display.m_shows, 1);
  m_ports.m_periodicCycle = true;
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_display.m_shows, 2);

  // The flag is still off, yet the closing request is taken in this very cycle: the flag holds
  // back the redraw and not the reading of requests.
  m_ports.m_periodicCycle = false;
  m_ports.m_request = makeRequest(3);
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeIdle);
  EXPECT_EQ(m_ports.m_notices.back(), (fv::NoticePair{0, 3}));
}

TEST_F(CycleTest, MakeTilesWhilePreviewIsOpenGoesStraightToTheQuery) {
  ASSERT_TRUE(requestAndAnswer(2, {goodRecord()}));
  m_ports.m_request = makeRequest(1);
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeWaitImageData);
  EXPECT_EQ(m_ports.m_coordinateCalls.size(), 2u);
  // The window stays open while the tiles are made, since nothing has asked to close it.
  EXPECT_TRUE(m_display.m_open);
}

TEST_F(CycleTest, PreviewThatCannotBeShownPostsItsFailure) {
  // The photograph, the record and the scaling are good, so the display is the one thing that
  // fails, and the notice carries operation 2.
  m_display.m_failShow = true;
  EXPECT_FALSE(requestAndAnswer(2, {goodRecord()}));
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeIdle);
  EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{1, 2}}));
}

// The request was answered when the preview opened. A later redraw that fails belongs to no
// waiting client, so it closes the window and returns to mode 0, and the count of notices stays at
// 1.
TEST_F(CycleTest, RedrawThatFailsClosesThePreviewWithoutASecondNotice) {
  ASSERT_TRUE(requestAndAnswer(2, {goodRecord()}));
  fs::remove(m_root.path() / "resize.jpg");
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(m_cycle->execute());
  EXPECT_EQ(cap.text(),
            "[error]Grid line disp error->resize.jpg is empty!!\n[debug]Matrix Mode = 0\n");
  EXPECT_EQ(m_display.m_closes, 1);
  EXPECT_EQ(m_ports.m_notices.size(), 1u);
}

// Every (mode, event) that the table must leave empty: a store notice is taken from
// its mailbox and dropped, a request is not even read; nothing else happens. The
// preview's idle event only arises in the preview mode, so in the other modes its
// cell is checked in the table alone.
TEST_F(CycleTest, SweepOfDroppedEventsChangesNothing) {
  using namespace parqueta;
  struct Cell {
    TileMode mode;
    TileEvent event;
  };
  // Notices that no request is waiting for are dropped in each mode, while client requests are
  // missing here for the idle and preview modes, where they are served.
  const Cell kDroppedCells[] = {
      {kModeIdle, kEventImageDataWritten},
      {kModeIdle, kEventImageDataNotFound},
      {kModeIdle, kEventRegistered},
      {kModeIdle, kEventRegisterFailed},
      {kModeIdle, kEventPreviewIdle},
      {kModeWaitImageData, kEventRegistered},
      {kModeWaitImageData, kEventRegisterFailed},
      {kModeWaitImageData, kEventMakeTiles},
      {kModeWaitImageData, kEventPreview},
      {kModeWaitImageData, kEventClosePreview},
      {kModeWaitImageData, kEventPreviewIdle},
      {kModePreviewOpen, kEventImageDataWritten},
      {kModePreviewOpen, kEventImageDataNotFound},
      {kModePreviewOpen, kEventRegistered},
      {kModePreviewOpen, kEventRegisterFailed},
      {kModeWaitRegistration, kEventImageDataWritten},
      {kModeWaitRegistration, kEventImageDataNotFound},
      {kModeWaitRegistration, kEventMakeTiles},
      {kModeWaitRegistration, kEventPreview},
      {kModeWaitRegistration, kEventClosePreview},
      {kModeWaitRegistration, kEventPreviewIdle},
  };
  // Puts an event where the cycle would find it. The requests carry different plan numbers, so
  // none can be mistaken for one served before. The idle event has nothing to send, because it
  // comes from the absence of everything else.
  const auto send = [&](TileEvent event) {
    switch (event) {
      case kEventImageDataWritten:
        m_ports.m_addNotice = {6, 5};
        break;
      case kEventImageDataNotFound:
        m_ports.m_addNotice = {7, 0};
        break;
      case kEventRegistered:
        m_ports.m_mapNotice = {0, 0};
        break;
      case kEventRegisterFailed:
        m_ports.m_mapNotice = {1, 0};
        break;
      case kEventMakeTiles:
        m_ports.m_request = makeRequest(1);
        m_ports.m_request.plan_no = 40;
        break;
      case kEventPreview:
        m_ports.m_request = makeRequest(2);
        m_ports.m_request.plan_no = 50;
        break;
      case kEventClosePreview:
        m_ports.m_request = makeRequest(3);
        m_ports.m_request.plan_no = 60;
        break;
      case kEventPreviewIdle:
        break;
    }
  };
  for (const Cell& cell : kDroppedCells) {
    SCOPED_TRACE("mode " + std::to_string(cell.mode) + " event " + std::to_string(cell.event));
    // The lookup takes the event first and the mode second, the reverse of the order in the rows
    // above.
    EXPECT_EQ(lookUpCell(cell.event, cell.mode), fv::kDroppedCell);
    m_cycle->reset();
    // The mode is entered directly, without the request that normally leads there. No "resize.jpg"
    // exists in this test, so a redraw in the preview mode would fail and be noticed.
    m_cycle->enterModeForTest(cell.mode);
    m_ports.m_notices.clear();
    m_ports.m_coordinateCalls.clear();
    send(cell.event);
    fv::ScopedLogCapture cap;
    EXPECT_TRUE(m_cycle->execute());
    EXPECT_EQ(m_cycle->mode(), cell.mode);
    EXPECT_TRUE(m_ports.m_notices.empty());
    EXPECT_TRUE(m_ports.m_coordinateCalls.empty());
    EXPECT_EQ(m_ports.m_addNotice, kEmpty);
    EXPECT_EQ(m_ports.m_mapNotice, kEmpty);
    // This relies on the order of the events: the four that come from the stores stand before the
    // client's. A store's notice leaves its "Get" line even when it is dropped, a request that is
    // not read leaves nothing.
    if (cell.event <= kEventRegisterFailed) {
      EXPECT_EQ(cap.text().find("[debug]Get"), 0u) << cap.text();
      EXPECT_EQ(cap.text().find("Matrix Mode"), std::string::npos) << cap.text();
    } else {
      EXPECT_EQ(cap.text(), "");
    }
    // The unread request is taken out of the mailbox so that it cannot be served in a later cell
    // whose mode does read requests.
    m_ports.m_request = TileRequest();
  }
}

TEST_F(CycleTest, OtherClientsNoticesStayInTheStoresMailboxes) {
  ASSERT_TRUE(cv::imwrite("resize.jpg", pattern(300, 300)));  // mode 2 redraws it
  // The codes are judged per store. 0 is a result for this component in the map store but someone
  // else's in the image store, and 6 is the other way round.
  const fv::NoticePair image_store[] = {{0, 1}, {2, 0}, {8, 4}, {9, 0}, {10, 0}};
  const fv::NoticePair map_store[] = {{2, 0}, {4, 0}, {6, 0}, {10, 3}, {11, 3}};
  // Each mode is tried with each of the 25 pairs of foreign notices, because a mode that waits for
  // a store must not mistake another client's notice for its answer.
  for (uint16_t mode = 0; mode < parqueta::kModeCount; ++mode) {
    for (const auto& a : image_store) {
      for (const auto& m : map_store) {
        m_cycle->reset();
        m_cycle->enterModeForTest(mode);
        m_ports.m_addNotice = a;
        m_ports.m_mapNotice = m;
        fv::ScopedLogCapture cap;
        EXPECT_TRUE(m_cycle->execute());
        EXPECT_EQ(m_ports.m_addNotice, a);
        EXPECT_EQ(m_ports.m_mapNotice, m);
        EXPECT_EQ(cap.text().find("Get"), std::string::npos);
      }
    }
  }
  // Not one write to either mailbox is allowed. Taking a notice and putting the same value back
  // would pass the comparisons above but is caught here.
  EXPECT_EQ(m_ports.m_addSets, 0);
  EXPECT_EQ(m_ports.m_mapSets, 0);
}

// With something in all three mailboxes a cycle takes one event and leaves the rest. The order is
// image store, map store, request, and it takes three cycles to work through them.
TEST_F(CycleTest, ImageStoreNoticeComesBeforeTheMapStoreAndTheRequest) {
  m_ports.m_request = makeRequest(1);
  ASSERT_TRUE(m_cycle->execute());
  m_ports.storeAnswers({goodRecord()});
  m_ports.m_mapNotice = {0, 0};  // waits in its mailbox while the image store's is taken
  m_ports.m_request = makeRequest(2);
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(cap.text().find("[debug]GetAddDBNotice()"), 0u);
  // The map store's answer is already there before the registration was even requested. It stays
  // untouched until the cycle is in mode 3, where it counts as the answer.
  EXPECT_EQ(m_ports.m_mapNotice, (fv::NoticePair{0, 0}));
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeWaitRegistration);
  // Mode 3: the map store's notice ends the request; the waiting request is not read.
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_ports.m_notices, (std::vector<fv::NoticePair>{{0, 1}}));
  EXPECT_TRUE(m_cycle->execute());  // mode 0 now: the preview request is new
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeWaitImageData);
}

TEST_F(CycleTest, NoticeGuardThatFailsStillLetsTheRestOfThePollRun) {
  // Neither store's notice can be read in this cycle. Each read is given up on its own, and the
  // poll still reaches the client's request.
  m_ports.m_addGuardFails = true;
  m_ports.m_mapGuardFails = true;
  m_ports.m_request = makeRequest(1);
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeWaitImageData);
}

// The reset empties the mode, the remembered request, the record slots and the tile sequence,
// which goes back to 1. The metadata document is the exception and keeps the members of the last
// set.
TEST_F(CycleTest, ResetForgetsTheRequestAndRecordsButKeepsTheMetadata) {
  ASSERT_TRUE(requestAndAnswer(1, {goodRecord()}));
  // This is a copy and not a reference, since a reference would compare the document with itself
  // after the reset. The check that it is an object rules out two null values passing as equal.
  const Json::Value document = m_cycle->cutter().metadata().document();
  ASSERT_TRUE(document.isObject());
  const int resets_before = m_ports.m_resets;
  fv::ScopedLogCapture cap;
  m_cycle->reset();
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeIdle);
  EXPECT_EQ(m_ports.m_resets, resets_before + 1);
  EXPECT_EQ(m_cycle->records().slot(0), fv::AdditionalDataRecord());
  EXPECT_EQ(m_cycle->cutter().sequence(), 1);
  EXPECT_EQ(m_cycle->cutter().metadata().document(), document);
  // The same request as before counts as new after a reset.
  m_ports.m_request = makeRequest(1);
  // These values were already served before the reset. That they lead to a query again shows that
  // the memory of the last request is gone.
  EXPECT_TRUE(m_cycle->execute());
  EXPECT_EQ(m_cycle->mode(), parqueta::kModeWaitImageData);
}

// The table hands its refusal to the caller instead of writing it: the caller can quote
// why, and decides where the line goes; the shared record reader's refusals included.
TEST(RecordTableTest, AFailedReadSaysWhyWithoutWritingIt) {
  const std::string good = recordText("2024/f1", "IMG_0001.jpg", "plan1");
  // A row gives the announced count, the texts and the exact message. The number in a reader's
  // message is the index of the failing record from 0, so the rows with one good record before the
  // bad one expect 1.
  const struct {
    const char* name;
    uint32_t count;
    std::vector<std::string> texts;
    std::string message;
  } cases[] = {
      {"count_over_strings", 3, {good}, "[error]Image additional data count is over = 3, 1"},
      {"nested_too_deep",
       2,
       {good, "{u'roll': " + std::string(100, '[')},
       "[error]Image additional data is not readable JSON = 1, nested deeper than 64 levels"},
      {"check_fails",
       1,
       {recordText("2024/f1", std::string(51, 'f'), "plan1")},
       "[error]Filename is Invalit = 51"},
      {"name_not_converted",
       2,
       {good, "{u'folder_path': u'2024/f1'}"},
       "[error]Vistrel::strUTF8toSjis = 0,line = 1090"},
      // An empty text has no line of its own.
      {"empty_text", 1, {""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    parqueta::RecordTable table;
    fv::ScopedLogCapture cap;
    const fv::Status s = table.read(c.count, c.texts);
    EXPECT_FALSE(s.ok);
    // The message carries its "[error]" prefix but no newline, so a caller can place it inside a
    // longer line.
    EXPECT_EQ(s.message, c.message);
    // An empty log proves that the refusal reached the caller alone. Had the table written it as
    // well, the line would appear twice once the caller logs it.
    EXPECT_EQ(cap.text(), "");
  }
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
