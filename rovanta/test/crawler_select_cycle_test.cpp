// The cycle of the crawler-select component, stepped by hand against a fake outside
// world: every cell of the table, the queries sent, the reading of the store's answer
// with its lines and line codes, the image set and position it sends, and the rule that
// every request ends with exactly one notice.
#include "rovanta/logic/crawler_select_cycle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "rovanta/test/rovanta_test_support.h"
#include "tests/support/temp_c_root.h"

namespace fv {
namespace rovanta {
namespace {

using test::CrawlerRecord;
using test::FakeCrawlerSelectPorts;
using test::QueryCall;
using test::recordText;
using test::shotRecords;

// m_cycle is built from m_ports and m_settings, and its clock reads m_ports.now, so it has to stay
// declared after them: members are initialised in the order of declaration. The tests move the
// cycle one execute() at a time and look at the fake ports and the captured log between the steps.
class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The photographs must be on disk before an answer is served, because the cycle loads them
    // from the folder and file names in the records.
    test::writeShotImages(m_root.local("c:/DBRelateData/RobotData/Picture/crawler"));
    m_cycle.reset();
  }

  // Takes a select request for `key` and sends its query; the cycle is then in mode 1.
  void select(uint32_t key) {
    // A failed ASSERT in this helper ends the helper but not the test that called it, so the lines
    // after the call still run. The key must not be 0, since 0 is the empty mailbox and the cycle
    // would stay in mode 0.
    m_ports.select = key;
    ASSERT_TRUE(m_cycle.execute());
    ASSERT_EQ(m_cycle.mode(), kModeWaitAnswer);
  }
  // Works for the values 1 and 2. With 3 or 4 the request stays in the mailbox, the mode remains 0
  // and the second assertion fails.
  void slide(uint32_t value) {
    m_ports.slide = value;
    ASSERT_TRUE(m_cycle.execute());
    ASSERT_EQ(m_cycle.mode(), kModeWaitAnswer);
  }

  // One image set went out: the test shot, each camera with its own size, pixel for pixel.
  void expectOneSetOfTheTestShot() {
    // An ASSERT rather than an EXPECT, so that the loop does not index an empty vector when no set
    // went out.
    ASSERT_EQ(m_ports.imageSets.size(), 1u);
    for (uint32_t i = 0; i < kShotCameras; ++i) {
      const test::CameraFile& f = test::kShotFiles[i];
      EXPECT_TRUE(test::samePixels(m_ports.imageSets[0][i],
                                   test::cameraPattern(f.width, f.height, static_cast<int>(i))))
          << "camera " << i;
    }
  }

  fvtest::TempCRoot m_root{"rovanta-cycle"};
  FakeCrawlerSelectPorts m_ports;
  CrawlerSelectSettings m_settings;
  // The fake ports' millisecond count is the cycle's clock.
  CrawlerSelectCycle m_cycle{
      m_ports, m_settings, {[this] {
        // The count is read at each call, so a test lets time pass by adding to m_ports.now,
        // without sleeping.
        return fv::CycleClock::time_point(std::chrono::milliseconds(m_ports.now));
      }}};
};

// Mode 0 has cells for events 2 and 3, both leading to mode 1, and mode 1 has cells for events 0
// and 1, both leading back to mode 0. The empty cells are what keeps a request waiting while a
// query is out, and what keeps an answer from being served when nobody asked.
TEST(TransitionTable, EveryCellAsWritten) {
  struct Cell {
    uint16_t event, mode;
    uint16_t action, next_mode;
  };
  constexpr uint16_t kNo = fv::kNoCell;
  // Written as event, mode, action, next mode. An empty cell carries kNoCell in both results, and
  // a pair outside the table must give the same instead of reading past its end.
  const Cell cells[] = {
      {0, 0, kNo, kNo}, {0, 1, 0, 0},     {1, 0, kNo, kNo}, {1, 1, 3, 0},
      {2, 0, 1, 1},     {2, 1, kNo, kNo}, {3, 0, 2, 1},     {3, 1, kNo, kNo},
      {4, 0, kNo, kNo}, {0, 2, kNo, kNo},  // outside the table
  };
  for (const Cell& c : cells) {
    const fv::CycleCell cell = lookUpCell(c.event, c.mode);
    EXPECT_EQ(cell.action, c.action) << c.event << ", " << c.mode;
    EXPECT_EQ(cell.next_mode, c.next_mode) << c.event << ", " << c.mode;
  }
}

TEST_F(CycleTest, SelectRunsQueryAnswerImageSetPositionAndNotice) {
  fv::ScopedLogCapture cap;
  // The largest 32-bit key shows that the key stays unsigned on its way to the log and the query;
  // through a signed int it would come out as -1.
  m_ports.select = 4294967295u;
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerSelReqImageSelect(),Param1 = 4294967295\n"
            "[debug]Matrix Mode = 1\n"
            "[debug]usSetShootingTimeDateGet = 0,param1 = 2,param2 = 4294967295,param3 = 1,"
            "param4 = 1\n");
  // The third parameter is the kind of search: 1 asks for the key itself, while slides send 2 or
  // 3. The second is the key.
  EXPECT_EQ(m_ports.query.calls, (std::vector<QueryCall>{{2, 4294967295u, 1, 1}}));
  // Taking a request sets its mailbox back to 0, so the next cycle does not take it again.
  EXPECT_EQ(m_ports.select, 0u);

  cap.clear();
  // Puts the records on the port and the notice {8, 4} in the mailbox: 8 says that data is there,
  // 4 is the number of records.
  m_ports.storeAnswers(shotRecords(), 4);
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetAddDBNotice(),Param1 = 8,Param2 = 4\n"
            "[debug]Matrix Mode = 0\n"
            "[debug]usSetCrawlerSelNotice(),param1 = 0,param2 = 0\n");
  EXPECT_EQ(m_ports.addNotice.value, fv::NoticePair());
  // The notice goes out last, so whoever waits for it finds the image set and the position already
  // written.
  EXPECT_EQ(m_ports.outputs, (std::vector<std::string>{"images", "position", "notice 0"}));
  expectOneSetOfTheTestShot();
  EXPECT_EQ(m_ports.positions, (std::vector<std::pair<double, double>>{{36.075, 140.105}}));
  EXPECT_EQ(m_cycle.shots().slot(3).file_name, "left.png");
  EXPECT_EQ(m_cycle.shots().slot(3).shooting_time, "") << "not read";
}

TEST_F(CycleTest, SlidesAskForTheNeighbourOfTheLastSelectKey) {
  struct Row {
    uint32_t slide;
    QueryCall query;
  };
  // Before any select the key is 0.
  const Row before[] = {{1, {2, 0, 2, 1}}, {2, {2, 0, 3, 1}}};
  // Each query is ended with the store's failure notice {9, 0}, which needs no records. Without it
  // the cycle would stay in mode 1 and the next slide would not be taken.
  for (const Row& row : before) {
    slide(row.slide);
    EXPECT_EQ(m_ports.query.calls.back(), row.query);
    m_ports.addNotice.value = {9, 0};
    ASSERT_TRUE(m_cycle.execute());
  }
  select(77);
  m_ports.addNotice.value = {9, 0};
  ASSERT_TRUE(m_cycle.execute());
  // Slide 1 comes twice in a row and asks with key 77 both times: a slide is counted from the
  // selected shot, not from the neighbour shown last.
  const Row after[] = {{1, {2, 77, 2, 1}}, {1, {2, 77, 2, 1}}, {2, {2, 77, 3, 1}}};
  for (const Row& row : after) {
    fv::ScopedLogCapture cap;
    slide(row.slide);
    EXPECT_EQ(m_ports.query.calls.back(), row.query);
    EXPECT_EQ(cap.text(), "[debug]GetCrawlerSelReqSlide(),Param1 = " + std::to_string(row.slide) +
                              "\n[debug]Matrix Mode = 1\n[debug]usSetShootingTimeDateGet = 0,"
                              "param1 = 2,param2 = 77,param3 = " +
                              std::to_string(row.query.p3) + ",param4 = 1\n");
    m_ports.storeAnswers(shotRecords(), 4);
    ASSERT_TRUE(m_cycle.execute());
    // A slide that succeeds is answered with 2, where a select gets 0.
    EXPECT_EQ(m_ports.notices.back(), (fv::NoticePair{2, 0}));
  }
  EXPECT_EQ(m_cycle.selectKey(), 77u) << "slides do not change the key";
}

// These values must not raise an event at all: no log line, no query, and the mailbox keeps its
// value. Three cycles are run because a value that is left in place is seen again in each of them.
TEST_F(CycleTest, SlidesThreeAndFourAreNeverTaken) {
  for (uint32_t value : {3u, 4u}) {
    m_ports.slide = value;
    fv::ScopedLogCapture cap;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle.execute());
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(m_ports.slide, value);
    EXPECT_TRUE(m_ports.query.calls.empty());
  }
}

// The notice code depends on the kind of request that is open: a select ends with 0 or 1, a slide
// with 2 or 3, the higher number being the failure. The cycle therefore has to remember the kind
// until the answer comes. The store's own failure is an expected outcome, so execute() still
// returns true.
TEST_F(CycleTest, TheStoresFailureIsAnsweredWithTheRequestsFailureNotice) {
  select(5);
  m_ports.addNotice.value = {9, 0};
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetAddDBNotice(),Param1 = 9,Param2 = 0\n[debug]Matrix Mode = 0\n"
            "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n");
  slide(1);
  m_ports.addNotice.value = {9, 0};
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{1, 0}, {3, 0}}));
  EXPECT_EQ(m_cycle.mode(), kModeIdle);
}

// Here the store announces three records and delivers three, so the answer agrees with itself but
// is short of the four cameras. For a slide this can simply mean that there is no neighbour, hence
// a warning and a true result; for a select it is an error and execute() returns false.
TEST_F(CycleTest, TooFewRecordsWarnsForASlideAndFailsASelect) {
  const std::vector<std::string> all = shotRecords();
  const std::vector<std::string> three(all.begin(), all.begin() + 3);
  struct Case {
    const char* name;
    bool select;  // a select request, else a slide
    uint32_t value;
    bool executes;
    const char* log;
  };
  const Case cases[] = {
      {"a slide warns and answers 3", false, 2, true,
       "[debug]GetAddDBNotice(),Param1 = 8,Param2 = 3\n[debug]Matrix Mode = 0\n"
       "[warning]There is no data when switching image!!\n"
       "[debug]usSetCrawlerSelNotice(),param1 = 3,param2 = 0\n"},
      {"a select fails and answers 1", true, 6, false,
       "[debug]GetAddDBNotice(),Param1 = 8,Param2 = 3\n[debug]Matrix Mode = 0\n"
       "[error]There is no data when select image!!\n"
       "[error]uhwProcGetAddData(),line = 0\n"
       "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.select) {
      select(c.value);
    } else {
      slide(c.value);
    }
    m_ports.storeAnswers(three, 3);
    fv::ScopedLogCapture cap;
    EXPECT_EQ(m_cycle.execute(), c.executes);
    EXPECT_EQ(cap.text(), c.log);
  }
  // The outputs of both cases are gathered here, which also shows that no image set or position
  // went out for a short answer.
  EXPECT_EQ(m_ports.outputs, (std::vector<std::string>{"notice 3", "notice 1"}));
}

// The notice promises 4 records and the port holds 3; the error line gives the two numbers in that
// order. This is kept apart from an answer that announces 3, which gets the "no data" lines, and
// it has no line code.
TEST_F(CycleTest, AnAnswerWithFewerStringsThanAnnouncedGetsTheFailureNotice) {
  const std::vector<std::string> all = shotRecords();
  select(6);
  m_ports.storeAnswers({all.begin(), all.begin() + 3}, 4);
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetAddDBNotice(),Param1 = 8,Param2 = 4\n[debug]Matrix Mode = 0\n"
            "[error]Image additional data count is over = 4, 3\n"
            "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n");
  EXPECT_EQ(m_ports.outputs, (std::vector<std::string>{"notice 1"}));
  // The next request is served in the next cycle.
  m_ports.select = 7;
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.query.calls.size(), 2u);
}

TEST_F(CycleTest, FiveRecordsShowTheFirstFourAndIgnoreTheFifth) {
  std::vector<std::string> records = shotRecords();
  CrawlerRecord broken;
  // A camera number of 0 makes the fifth record one that would be refused if it were read, so the
  // missing "Invalit" line shows that reading stops after four.
  broken.camera_no = 0;
  records.push_back(recordText(broken));
  select(8);
  m_ports.storeAnswers(records, 5);
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text().find("Invalit"), std::string::npos) << cap.text();
  EXPECT_EQ(m_ports.outputs, (std::vector<std::string>{"images", "position", "notice 0"}));
}

// Each bad record, at camera position 1, with the lines it gets: its own, then the
// uhwProcGetAddData line with its code, then notice 1; nothing goes out on the ports.
TEST_F(CycleTest, ABadRecordIsRefusedWithItsLineAndLineCode) {
  // Changes one field of a default record, so a refusal can come from that field alone.
  auto with = [](auto change) {
    CrawlerRecord r;
    change(r);
    return recordText(r);
  };
  struct Row {
    const char* name;
    std::string text;
    std::string lines;
  };
  // An empty text makes the conversion report 0, with the same line for any field. The code in the
  // uhwProcGetAddData line after it tells which one it was: 400 file name, 407 folder, 414 robot,
  // 421 plan.
  const std::string conversion = "[error]Vistrel::strUTF8toSjis = 0,line = 1090\n";
  // The range checks share the code 439 and are told apart by their own line, which quotes the
  // value in full. That matters for the numbers: cut to 16 bits, 65636 would be a plausible width
  // of 100, and 256 cut to 8 bits would be 0. The last row has no lines because its message is
  // checked by its beginning only.
  const Row rows[] = {
      {"empty text", "",
       "[error]Image additional data is empty!!\n[error]uhwProcGetAddData(),line = 0\n"},
      {"no file name", with([](CrawlerRecord& r) { r.file_name = ""; }),
       conversion + "[error]uhwProcGetAddData(),line = 400\n"},
      {"no folder", with([](CrawlerRecord& r) { r.folder_path = ""; }),
       conversion + "[error]uhwProcGetAddData(),line = 407\n"},
      {"no robot", with([](CrawlerRecord& r) { r.robot_identifier = ""; }),
       conversion + "[error]uhwProcGetAddData(),line = 414\n"},
      {"no plan", with([](CrawlerRecord& r) { r.shooting_plan_name = ""; }),
       conversion + "[error]uhwProcGetAddData(),line = 421\n"},
      {"plan of 31 bytes",
       with([](CrawlerRecord& r) { r.shooting_plan_name = std::string(31, 'p'); }),
       "[error]Shooting plan is Invalit = 31\n[error]uhwProcGetAddData(),line = 439\n"},
      {"width 65636", with([](CrawlerRecord& r) { r.image_width = 65636; }),
       "[error]Image Size is Invalit = 65636, 6\n[error]uhwProcGetAddData(),line = 439\n"},
      {"camera 256", with([](CrawlerRecord& r) { r.camera_no = 256; }),
       "[error]Camera no is Invalit = 256\n[error]uhwProcGetAddData(),line = 439\n"},
      {"direction 360.5", with([](CrawlerRecord& r) { r.direction = "360.5"; }),
       "[error]Direction is Invalit = 360.5\n[error]uhwProcGetAddData(),line = 439\n"},
      {"direction as text", with([](CrawlerRecord& r) { r.direction = "u'east'"; }), ""},
  };
  // Keys start at 1 because a select of 0 is no request. One cycle serves all the rows, so each
  // row also needs the refusal before it to have brought the cycle back to mode 0.
  uint32_t key = 1;
  for (const Row& row : rows) {
    std::vector<std::string> records = shotRecords();
    records[1] = row.text;
    select(key++);
    m_ports.outputs.clear();
    m_ports.storeAnswers(records, 4);
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(m_cycle.execute()) << row.name;
    const std::string head =
        "[debug]GetAddDBNotice(),Param1 = 8,Param2 = 4\n[debug]Matrix Mode = 0\n";
    const std::string tail = "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n";
    // rfind with position 0 gives 0 when the log begins with the expected text. The rest of the
    // reader's message is left open.
    if (row.lines.empty()) {
      // A value of the wrong kind: the reader's own line, no line code.
      EXPECT_EQ(cap.text().rfind(head + "[error]Image additional data value kind error = 1, ", 0),
                0u)
          << cap.text();
      EXPECT_EQ(cap.text().find("uhwProcGetAddData"), std::string::npos) << cap.text();
    } else {
      EXPECT_EQ(cap.text(), head + row.lines + tail) << row.name;
    }
    EXPECT_EQ(m_ports.outputs, (std::vector<std::string>{"notice 1"})) << row.name;
    EXPECT_EQ(m_cycle.mode(), kModeIdle);
    // Slot 0 was read before the bad record and keeps it.
    EXPECT_EQ(m_cycle.shots().slot(0).file_name, "front.png");
  }
}

TEST_F(CycleTest, AMissingOrBrokenPhotographIsADamagedImage) {
  struct Row {
    const char* name;
    uint32_t camera;
    std::string file_name;
    std::string folder_path;
  };
  // A single-channel file for the last part of the test, after the rows.
  cv::imwrite(m_root.local("c:/DBRelateData/RobotData/Picture/crawler/grey.png"),
              cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)));
  std::filesystem::create_directories(m_root.local("c:/DBRelateData/RobotData/outside"));
  // A real picture that would decode, so the third row can fail only because its path leaves the
  // picture root and not because the file is missing or broken.
  cv::imwrite(m_root.local("c:/DBRelateData/RobotData/outside/front.png"),
              test::cameraPattern(8, 6, 0));
  std::ofstream(m_root.local("c:/DBRelateData/RobotData/Picture/crawler/text.png")) << "not a PNG";
  const Row rows[] = {
      {"second photograph missing", 1, "gone.png", "crawler"},
      {"not an image", 2, "text.png", "crawler"},
      {"outside the picture root", 3, "front.png", "crawler/../../outside"},
  };
  uint32_t key = 1;
  for (const Row& row : rows) {
    std::vector<std::string> records = shotRecords();
    CrawlerRecord r;
    r.file_name = row.file_name;
    r.folder_path = row.folder_path;
    records[row.camera] = recordText(r);
    select(key++);
    m_ports.outputs.clear();
    m_ports.storeAnswers(records, 4);
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(m_cycle.execute()) << row.name;
    // The number in the line is the position in the answer counted from 0, so the second
    // photograph is No = 1. All three causes give the same line and the same code, 467.
    EXPECT_EQ(cap.text(),
              "[debug]GetAddDBNotice(),Param1 = 8,Param2 = 4\n[debug]Matrix Mode = 0\n"
              "[error]Damaged image No = " +
                  std::to_string(row.camera) +
                  "\n[error]uhwProcGetAddData(),line = 467\n"
                  "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n")
        << row.name;
    // In the last row three photographs load before the fourth fails, and still no image set goes
    // out: the set is complete or it is not sent.
    EXPECT_EQ(m_ports.outputs, (std::vector<std::string>{"notice 1"})) << "nothing on the ports";
  }

  // A grey file decodes as three channels: not damaged.
  std::vector<std::string> records = shotRecords();
  CrawlerRecord grey;
  grey.file_name = "grey.png";
  records[0] = recordText(grey);
  select(key++);
  m_ports.storeAnswers(records, 4);
  EXPECT_TRUE(m_cycle.execute());
  // Stops the test before back() is called on an empty vector.
  ASSERT_FALSE(m_ports.imageSets.empty());
  EXPECT_TRUE(
      test::samePixels(m_ports.imageSets.back()[0], cv::Mat(4, 4, CV_8UC3, cv::Scalar(9, 9, 9))));
}

// The store sends UTF-8 records, read into the local code page; the photographs are
// found by their characters ("ソ" and "表" end in the byte of a backslash).
TEST_F(CycleTest, AShotUnderJapaneseNamesIsFoundByTheirCharacters) {
  // The folder has two levels, so the path holds a real separator as well as the byte in "ソ" that
  // looks like one. Code that searched the converted path byte by byte would split it in the wrong
  // place.
  const std::string folder = "圃場調査/ソフト";
  test::writeShotImages(m_root.local("c:/DBRelateData/RobotData/Picture/" + folder));
  std::filesystem::rename(m_root.local("c:/DBRelateData/RobotData/Picture/" + folder + "/back.png"),
                          m_root.local("c:/DBRelateData/RobotData/Picture/" + folder + "/表.png"));
  std::vector<std::string> records;
  for (uint32_t i = 0; i < kShotCameras; ++i) {
    CrawlerRecord r;
    r.folder_path = folder;
    // The name must match the file renamed above, the one at position 2. The other three keep
    // their plain names, so both kinds occur in one shot.
    r.file_name = i == 2 ? "表.png" : test::kShotFiles[i].file_name;
    r.image_width = static_cast<uint32_t>(test::kShotFiles[i].width);
    r.image_height = static_cast<uint32_t>(test::kShotFiles[i].height);
    r.camera_no = i + 1;
    // Four characters make 12 bytes in UTF-8 and 8 in the Japanese code page, well below the 31
    // bytes that are refused.
    r.shooting_plan_name = "圃場調査";
    records.push_back(recordText(r));
  }
  select(1);
  m_ports.storeAnswers(records, 4);
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(m_cycle.execute()) << cap.text();
  expectOneSetOfTheTestShot();
}

TEST_F(CycleTest, ThePositionIsTheFirstRecordsWhateverItsCameraNumber) {
  std::vector<std::string> records;
  for (uint32_t i = 0; i < kShotCameras; ++i) {
    CrawlerRecord r;
    r.file_name = test::kShotFiles[i].file_name;
    // The camera numbers run 4, 3, 2, 1 against the order of the records. A cycle that looked for
    // camera 1 would send the position of the last record, 13.5 and 23.25, instead of 10.5 and
    // 20.25.
    r.camera_no = 4 - i;
    r.latitude = std::to_string(10 + i) + ".5";
    r.longitude = std::to_string(20 + i) + ".25";
    records.push_back(recordText(r));
  }
  select(3);
  m_ports.storeAnswers(records, 4);
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.positions, (std::vector<std::pair<double, double>>{{10.5, 20.25}}));
  // The front picture is 8 pixels wide and the left one 1, so the widths show that the images were
  // not sorted by camera number.
  EXPECT_EQ(m_ports.imageSets[0][0].cols, 8) << "in the order of the sequence";
  EXPECT_EQ(m_ports.imageSets[0][3].cols, 1);
}

TEST_F(CycleTest, NoNewDataOnThePortIsAnEmptyRecord) {
  select(3);
  // The notice is set by hand, without records on the port. The result is the empty record line
  // with code 0, not the line about the count that an answer of three strings gets.
  m_ports.addNotice.value = {8, 4};
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetAddDBNotice(),Param1 = 8,Param2 = 4\n[debug]Matrix Mode = 0\n"
            "[error]Image additional data is empty!!\n[error]uhwProcGetAddData(),line = 0\n"
            "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n");
}

TEST_F(CycleTest, OnlyTheSetReceivedLastIsServedAndOlderAnswersAreDropped) {
  // Unread records from before the query cannot be its answer.
  m_ports.unread.push_back(shotRecords());
  select(3);
  // Sending the query empties the port, so whatever is read afterwards arrived after the question.
  EXPECT_TRUE(m_ports.unread.empty());

  // Two sets arrive before the notice: the last one counts.
  std::vector<std::string> older = shotRecords();
  CrawlerRecord r;
  r.latitude = "1.5";
  older[0] = recordText(r);
  // The older set differs in its latitude, 1.5 against 36.075, which is how the check below knows
  // which of the two was served.
  m_ports.unread.push_back(older);
  m_ports.storeAnswers(shotRecords(), 4);
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.positions.back().first, 36.075);

  // A notice that comes when nobody waits: logged, emptied, its records dropped.
  m_ports.storeAnswers(shotRecords(), 4);
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(), "[debug]GetAddDBNotice(),Param1 = 8,Param2 = 4\n");
  EXPECT_EQ(m_ports.addNotice.value, fv::NoticePair());
  EXPECT_TRUE(m_ports.unread.empty());
  // Still the one notice from the select: an answer that nobody asked for must not produce a
  // second one.
  EXPECT_EQ(m_ports.notices.size(), 1u);
}

// The mailbox is shared. A first value other than 8 or 9, here 6, belongs to somebody else and
// must stay for them, in mode 0 as well as in mode 1. The mode is set directly, so no request or
// query comes before the check.
TEST_F(CycleTest, OtherClientsNoticesAreNeitherLoggedNorEmptied) {
  for (uint16_t mode : {kModeIdle, kModeWaitAnswer}) {
    m_cycle.enterModeForTest(mode);
    m_ports.addNotice.value = {6, 12};
    fv::ScopedLogCapture cap;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle.execute());
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(m_ports.addNotice.value, (fv::NoticePair{6, 12}));
  }
}

// One execute() handles one event: the answer is served in one cycle and the waiting request is
// taken in the next. With both mailboxes full the select goes first, so the slide that follows is
// counted from the new key 9.
TEST_F(CycleTest, RequestsWaitWhileAQueryIsOutAndTheSelectComesFirst) {
  select(3);
  m_ports.select = 9;
  m_ports.slide = 1;
  {
    fv::ScopedLogCapture cap;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle.execute());
    EXPECT_EQ(cap.text(), "");
  }
  m_ports.storeAnswers(shotRecords(), 4);
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.select, 9u);
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.query.calls.back(), (QueryCall{2, 9, 1, 1}));
  EXPECT_EQ(m_ports.slide, 1u);
  m_ports.storeAnswers(shotRecords(), 4);
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_TRUE(m_cycle.execute());
  // The slide waited in its mailbox through the whole select, and its query carries key 9 with
  // third parameter 2.
  EXPECT_EQ(m_ports.query.calls.back(), (QueryCall{2, 9, 2, 1}));
  // Two notices for the two selects; the slide's query is still out at this point.
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{0, 0}, {0, 0}}));
}

TEST_F(CycleTest, AQueryNotSentOrRefusedEndsWithTheFailureNoticeBackInModeZero) {
  m_ports.query.guard_fails = true;
  m_ports.select = 3;
  {
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(m_cycle.execute());
    // No query line appears, since the call was never made. The notice comes before the change
    // back to mode 0, the other way round from a served answer, because mode 1 was entered before
    // the query was tried.
    EXPECT_EQ(cap.text(),
              "[debug]GetCrawlerSelReqImageSelect(),Param1 = 3\n[debug]Matrix Mode = 1\n"
              "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n[debug]Matrix Mode = 0\n");
  }
  m_ports.query.guard_fails = false;
  m_ports.query.result = 1;
  m_ports.slide = 2;
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(m_cycle.execute());
  // The query was made and returned 1, so its line is written as an error. Its second parameter is
  // 3: the select before it set the key although its query did not go out.
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerSelReqSlide(),Param1 = 2\n[debug]Matrix Mode = 1\n"
            "[error]usSetShootingTimeDateGet = 1,param1 = 2,param2 = 3,param3 = 3,param4 = 1\n"
            "[debug]usSetCrawlerSelNotice(),param1 = 3,param2 = 0\n[debug]Matrix Mode = 0\n");
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{1, 0}, {3, 0}}));
}

TEST_F(CycleTest, AStoreThatNeverAnswersFailsTheRequestAfterTheWaitLimit) {
  m_settings.answer_wait_ms = 2000;
  select(3);
  // One millisecond below the limit the cycle still waits in silence; at exactly 2000 the request
  // fails.
  m_ports.now += 1999;
  {
    fv::ScopedLogCapture cap;
    EXPECT_TRUE(m_cycle.execute());
    EXPECT_EQ(cap.text(), "");
  }
  m_ports.now += 1;
  m_ports.unread.push_back(shotRecords());  // records without their notice
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[error]No answer from the image store within = 2000 ms\n"
            "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n[debug]Matrix Mode = 0\n");
  // The late records are dropped with the request, so they cannot be taken for the answer to the
  // next one.
  EXPECT_TRUE(m_ports.unread.empty());
  // The store is still polled, and the guard failing meanwhile does not stop the clock.
  slide(1);
  m_ports.addNotice.guard_fails = true;
  // The wait is counted afresh from the slide's own query, so it takes another full 2000 ms to
  // fail.
  m_ports.now += 2000;
  EXPECT_FALSE(m_cycle.execute());
  EXPECT_EQ(m_ports.notices.back(), (fv::NoticePair{3, 0}));
}

// The image set is written before the position, and the first failure ends the sending. When the
// position fails, the images are already out, and notice 1 is what tells the receiver not to count
// on them.
TEST_F(CycleTest, AnImageSetOrPositionThatDoesNotGoOutFailsTheRequest) {
  struct Row {
    bool images_fail, position_fail;
    const char* line;
    std::vector<std::string> outputs;
  };
  const Row rows[] = {
      {true, false, "[error]outCrawlerMultiCameraImageDB write failed\n", {"notice 1"}},
      {false, true, "[error]outCrawlerGpsDataDB write failed\n", {"images", "notice 1"}},
  };
  for (const Row& row : rows) {
    m_ports.imageWriteFails = row.images_fail;
    m_ports.positionWriteFails = row.position_fail;
    select(3);
    // Cleared in each row, so that the list holds what this answer sent and nothing from the row
    // before.
    m_ports.outputs.clear();
    m_ports.storeAnswers(shotRecords(), 4);
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(m_cycle.execute());
    EXPECT_EQ(cap.text(), std::string("[debug]GetAddDBNotice(),Param1 = 8,Param2 = 4\n"
                                      "[debug]Matrix Mode = 0\n") +
                              row.line + "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n");
    EXPECT_EQ(m_ports.outputs, row.outputs);
  }
}

TEST_F(CycleTest, ResetForgetsEverythingAndEmptiesMailboxesAndPort) {
  select(3);
  // Slide 4 is never taken by execute(), so it is reset() that has to empty this mailbox.
  m_ports.slide = 4;
  m_ports.noticeMailbox = {0, 0};
  m_ports.unread.push_back(shotRecords());
  fv::ScopedLogCapture cap;
  m_cycle.reset();
  EXPECT_EQ(cap.text(), "") << "no Matrix Mode line";
  EXPECT_EQ(m_cycle.mode(), kModeIdle);
  EXPECT_EQ(m_cycle.selectKey(), 0u);
  EXPECT_EQ(m_cycle.requestKind(), 0u);
  EXPECT_EQ(m_ports.slide, 0u);
  EXPECT_EQ(m_ports.noticeMailbox, fv::NoticePair());
  EXPECT_TRUE(m_ports.unread.empty());
  EXPECT_EQ(m_cycle.shots().slot(0), fv::AdditionalDataRecord());
}

// The shot table hands its refusals back instead of writing them, the record reader's
// included: the cycle puts them before its uhwProcGetAddData line, and a caller can
// quote them.
TEST_F(CycleTest, TheShotTableSaysWhyWithoutWritingIt) {
  std::vector<std::string> records = shotRecords();
  records[1] = "";
  std::vector<std::string> wrong_kind = shotRecords();
  // The file name is a nested table where a text is expected. The 2 in the message is the record's
  // position counted from 0.
  wrong_kind[2] = "{u'file_name': {u'x': 1}}";
  fv::ScopedLogCapture cap;
  ShotTable table;
  const ShotReadStatus empty = table.read(records);
  EXPECT_EQ(empty.status.message, "[error]Image additional data is empty!!");
  // Code 0 is a real code and not the same as none: with 0 the cycle writes "line = 0", with no
  // value it leaves the uhwProcGetAddData line out. Callers must test whether a value is there,
  // not whether it is zero.
  EXPECT_EQ(empty.line_code, std::optional<uint16_t>(0));
  const ShotReadStatus kind = table.read(wrong_kind);
  EXPECT_EQ(kind.status.message.rfind("[error]Image additional data value kind error = 2, ", 0), 0u)
      << kind.status.message;
  EXPECT_EQ(kind.line_code, std::nullopt);
  // The record reader's refusals come back with its line too.
  CrawlerRecord long_plan;
  long_plan.shooting_plan_name = std::string(31, 'p');
  CrawlerRecord no_name;
  no_name.file_name = "";
  const struct {
    CrawlerRecord record;
    std::string message;
    uint16_t line_code;
  } refused[] = {
      {long_plan, "[error]Shooting plan is Invalit = 31", 439},
      {no_name, "[error]Vistrel::strUTF8toSjis = 0,line = 1090", 400},
  };
  // The bad record is put at position 1, after a good one, and the same table is used again after
  // each refusal.
  for (const auto& r : refused) {
    std::vector<std::string> texts = shotRecords();
    texts[1] = recordText(r.record);
    const ShotReadStatus read = table.read(texts);
    EXPECT_EQ(read.status.message, r.message);
    EXPECT_EQ(read.line_code, std::optional<uint16_t>(r.line_code));
  }

  std::vector<std::string> missing = shotRecords();
  CrawlerRecord gone;
  gone.file_name = "gone.png";
  missing[3] = recordText(gone);
  // Reading succeeds although the file does not exist: read() checks the text of the records, and
  // the photographs are opened only by loadImages().
  ASSERT_TRUE(table.read(missing).status);
  ShotImages images;
  EXPECT_EQ(table.loadImages(images).message, "[error]Damaged image No = 3");
  // The capture was opened before the table was made, so this covers all the calls above, the
  // refused ones included.
  EXPECT_EQ(cap.text(), "");
}

}  // namespace
}  // namespace rovanta
}  // namespace fv
