// Registration of photograph folders and the queries on the catalogue.
#include "stores/logic/photo_import.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "catalogue_backends.h"
#include "common/log.h"
#include "stores/logic/image_probe.h"
#include "stores/logic/local_file.h"
#include "stores/logic/sqlite_db.h"
#include "stores/logic/sqlite_photo_catalogue.h"
#include "test_support.h"

namespace fv {
namespace stores {
namespace {

using fvtest::TempCRoot;
using testing::aerialManifest;
using testing::allBackends;
using testing::Backend;
using testing::backendTestName;
using testing::CatalogueHome;
using testing::jsonText;
using testing::pictureFolder;
using testing::writeImage;
using testing::writeText;

// A photo catalogue of one test on one backend, and the helpers the tests share.
class PhotoStore {
 protected:
  explicit PhotoStore(Backend backend) : m_home(backend, m_root.path() / "photos.sqlite") {}
  void openOrSkip() {
    const std::string why = m_home.unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    open();
  }
  void open() {
    auto opened = m_home.openPhotos();
    ASSERT_TRUE(opened) << opened.message();
    m_catalogue = std::move(opened->catalogue);
  }
  void reopen() {
    m_catalogue.reset();
    open();
  }
  void writeManifest(const std::string& folder, const Json::Value& m) {
    writeText(pictureFolder(folder) + "/manifest.json", jsonText(m));
  }
  RegisterOutcome registerFolder(const std::string& text) {
    ScopedLogCapture quiet;
    RegisterOutcome o = registerPhotoFolder(*m_catalogue, text);
    m_lines = quiet.text();
    return o;
  }
  size_t count() {
    size_t n = 0;
    EXPECT_TRUE(m_catalogue->countPhotos(n));
    return n;
  }
  std::vector<PhotoRecord> query(double alt_min, double alt_max, uint32_t plan = 1) {
    CoordinateQuery q{kRobotAerial, plan, 36.0, 138.0, 34.0, 140.0, alt_min, alt_max};
    std::vector<PhotoRecord> out;
    EXPECT_TRUE(m_catalogue->findByCoordinates(q, out));
    return out;
  }

  TempCRoot m_root{"fv-stores", TempCRoot::Layout::kEmpty};
  CatalogueHome m_home;
  std::unique_ptr<PhotoCatalogue> m_catalogue;
  std::string m_lines;
};

// Each test runs on both backends; the name ends in the one it ran on.
class CatalogueTest : public ::testing::TestWithParam<Backend>, protected PhotoStore {
 protected:
  CatalogueTest() : PhotoStore(GetParam()) {}
  void SetUp() override { openOrSkip(); }
};

// The checks of what a folder holds come before the catalogue: one backend's worth.
class SqliteCatalogueTest : public ::testing::Test, protected PhotoStore {
 protected:
  SqliteCatalogueTest() : PhotoStore(Backend::kSqlite) {}
  void SetUp() override { openOrSkip(); }
};

// Three shots of a crawler at increasing times; camera files c<shot><letter>.jpg.
Json::Value crawlerManifest(const std::string& folder, const std::vector<std::string>& times) {
  // Builds one shot for each entry of times, in the order given, and writes the image files as it
  // goes, so the folder is ready once the manifest is saved. The fields set here on the manifest
  // itself hold for all its shots.
  Json::Value m(Json::objectValue);
  m["robot_kind"] = 2;
  m["shooting_plan_name"] = "crawl";
  m["robot_identifier"] = "crawler01";
  m["altitude"] = 0.5;
  Json::Value shots(Json::arrayValue);
  for (size_t s = 0; s < times.size(); ++s) {
    Json::Value shot(Json::objectValue);
    shot["shooting_time"] = times[s];
    // Each shot lies 0.0001 degrees north of the one before: shot 0 at 48.26, shot 2 at 48.2602.
    shot["latitude"] = 48.26 + 0.0001 * s;
    shot["longitude"] = 11.67;
    for (const char* c : {"A", "B", "C", "D"}) {
      const std::string name = "c" + std::to_string(s) + c + ".jpg";
      writeImage(pictureFolder(folder) + "/" + name, 64, 32);
      // Indexing a missing key creates it in jsoncpp, so "cameras" and the entry for the letter
      // appear with this assignment.
      shot["cameras"][c]["file_name"] = name;
    }
    shots.append(shot);
  }
  m["shots"] = shots;
  return m;
}

TEST_P(CatalogueTest, ManifestFolderAnswersTheCoordinateQueryInTimeOrder) {
  writeManifest("aerial", aerialManifest("aerial", 8, "plan-a"));
  const RegisterOutcome o = registerFolder("aerial/");
  ASSERT_TRUE(o.status) << m_lines;
  EXPECT_EQ(o.count, 8u);
  EXPECT_EQ(m_lines, "[debug]Registered = aerial/,photographs = 8\n");

  // Altitudes cycle 40, 60, 80, 100: two photographs per band.
  const std::vector<PhotoRecord> band = query(30, 49);
  ASSERT_EQ(band.size(), 2u);
  EXPECT_EQ(band[0].file_name, "a0.jpg");
  EXPECT_EQ(band[1].file_name, "a4.jpg");
  EXPECT_EQ(band[0].folder_path, "aerial");
  EXPECT_EQ(band[0].image_width, 320u);
  EXPECT_EQ(band[0].image_height, 240u);
  EXPECT_EQ(band[0].robot_identifier, "drone01");

  EXPECT_TRUE(query(101, 150).empty());
  EXPECT_TRUE(query(30, 110, 2).empty()) << "another plan number";
  // Corners in either order select the same area; a corner on a photograph includes it.
  CoordinateQuery q{kRobotAerial, 1, 35.0, 139.0, 35.003, 139.003, 0, 150};
  std::vector<PhotoRecord> out;
  ASSERT_TRUE(m_catalogue->findByCoordinates(q, out));
  EXPECT_EQ(out.size(), 4u);
}

// Names as a field team gives them ("ソ" and "表" end in the byte of a backslash in the
// local code page): the files are found and checked under their UTF-8 names, and a
// missing one is named by its characters.
TEST_P(CatalogueTest, AJapaneseFolderAndFileAreRegisteredUnderTheirNames) {
  const std::string folder = "圃場調査/ソフト";
  Json::Value m = aerialManifest(folder, 2, "圃場調査");
  writeImage(pictureFolder(folder) + "/表.jpg", 320, 240);
  m["photos"][1]["file_name"] = "表.jpg";
  writeManifest(folder, m);
  const RegisterOutcome o = registerFolder(folder);
  ASSERT_TRUE(o.status) << m_lines;
  EXPECT_EQ(m_lines, "[debug]Registered = 圃場調査/ソフト,photographs = 2\n");
  const std::vector<PhotoRecord> found = query(0, 150);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].folder_path, folder);
  EXPECT_EQ(found[1].file_name, "表.jpg");
  EXPECT_EQ(found[1].shooting_plan_name, "圃場調査");

  m["photos"][1]["file_name"] = "無.jpg";
  writeManifest(folder, m);
  EXPECT_FALSE(registerFolder(folder).status);
  EXPECT_NE(m_lines.find("photograph 2 (無.jpg): image file "
                         "c:/DBRelateData/RobotData/Picture/圃場調査/ソフト/無.jpg ("),
            std::string::npos)
      << m_lines;
}

TEST_P(CatalogueTest, CoordinateQueryGivesAtMostOneHundred) {
  writeManifest("many", aerialManifest("many", 130, "plan-m"));
  ASSERT_TRUE(registerFolder("many").status) << m_lines;
  EXPECT_EQ(query(0, 150).size(), PhotoCatalogue::kMaxCoordinateRecords);
}

// A grid of 2,600 photographs written straight into the catalogue: p<i>.jpg at
// latitude 35 + (i % 50) / 1000, longitude 139 + (i / 50) / 1000, altitude
// 40 + 10 * (i % 5), shot 3000 - i / 2 seconds after midnight, so the time order runs
// against the photograph numbers and every two photographs share a time.
std::vector<PhotoRecord> gridPhotos(const std::string& folder, int n) {
  std::vector<PhotoRecord> photos;
  for (int i = 0; i < n; ++i) {
    PhotoRecord p;
    p.file_name = "p" + std::to_string(i) + ".jpg";
    p.folder_path = folder;
    p.image_width = 320;
    p.image_height = 240;
    p.robot_identifier = "drone01";
    p.camera_no = 1;
    // Dividing whole thousandths rounds once and gives the same double as the decimal literal:
    // (35000 + 10) / 1000.0 equals 35.010 exactly. The cases with corners on photographs depend on
    // this; adding up steps of 0.001 could land just outside the edge.
    p.latitude = (35000 + i % 50) / 1000.0;
    p.longitude = (139000 + i / 50) / 1000.0;
    p.altitude = 40 + 10 * (i % 5);
    // Whole-number division gives neighbours the same time: p0 and p1 get 3000, written 00:50:00,
    // and p2598 and p2599 get 1701, written 00:28:21. The hour is fixed at 00, so t must stay
    // within 0 to 3599, which holds for n up to 6002.
    const int t = 3000 - i / 2;
    char time[32];
    std::snprintf(time, sizeof time, "2024-05-01 00:%02d:%02d", t / 60, t % 60);
    p.shooting_time = time;
    p.shooting_plan_name = "grid";
    p.robot_kind = kRobotAerial;
    photos.push_back(p);
  }
  return photos;
}

// One query with its expected answer. count must be at least 1 and first must not be longer than
// count, because expectAnswer reads that many entries and then the last one. Empty answers are
// checked separately for this reason.
struct AreaCase {
  const char* name;
  CoordinateQuery query;
  size_t count;
  std::vector<std::string> first;  // the first photographs in order
  std::string last;
};

void expectAnswer(const AreaCase& c, const std::vector<PhotoRecord>& out) {
  SCOPED_TRACE(c.name);
  // Stops here on a wrong size, which keeps the indexing below within the vector. It leaves
  // expectAnswer alone, so the caller still goes on to its next case.
  ASSERT_EQ(out.size(), c.count);
  for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(out[i].file_name, c.first[i]);
  EXPECT_EQ(out.back().file_name, c.last);
}

// Small areas go through the area index, wide ones (2,000 candidates or more) along the
// time order; both give the same order and at most 100.
TEST_P(CatalogueTest, CoordinateQueryKeepsItsOrderThroughBothIndexes) {
  ASSERT_TRUE(m_catalogue->replaceFolder("grid", gridPhotos("grid", 2600)));
  const AreaCase cases[] = {
      {"whole area, every altitude: 2,600 candidates",
       {kRobotAerial, 1, 36, 138, 34, 140, 0, 150},
       100,
       {"p2598.jpg", "p2599.jpg", "p2596.jpg", "p2597.jpg"},
       "p2501.jpg"},
      {"whole area, one altitude: 520 candidates",
       {kRobotAerial, 1, 36, 138, 34, 140, 70, 70},
       100,
       {"p2598.jpg", "p2593.jpg", "p2588.jpg", "p2583.jpg"},
       "p2103.jpg"},
      {"whole area, four altitudes: 2,080 candidates",
       {kRobotAerial, 1, 36, 138, 34, 140, 40, 70},
       100,
       {"p2598.jpg", "p2596.jpg", "p2597.jpg", "p2595.jpg"},
       "p2475.jpg"},
      {"small area, corners on photographs and given south-east first",
       {kRobotAerial, 1, 35.010, 139.021, 35.012, 139.020, 0, 150},
       6,
       {"p1062.jpg", "p1060.jpg", "p1061.jpg", "p1012.jpg", "p1010.jpg"},
       "p1011.jpg"},
      {"band ends on photographs: 1,560 candidates",
       {kRobotAerial, 1, 35.049, 139.0, 35.0, 139.051, 60, 80},
       100,
       {"p2598.jpg", "p2599.jpg", "p2597.jpg", "p2594.jpg"},
       "p2434.jpg"},
  };
  std::vector<PhotoRecord> out;
  for (const AreaCase& c : cases) {
    ASSERT_TRUE(m_catalogue->findByCoordinates(c.query, out));
    expectAnswer(c, out);
  }
  for (const CoordinateQuery& none :
       {CoordinateQuery{kRobotAerial, 2, 36, 138, 34, 140, 0, 150},
        CoordinateQuery{kRobotCrawler, 1, 36, 138, 34, 140, 0, 150},
        CoordinateQuery{kRobotAerial, 1, 36, 138, 34, 140, 41, 49},
        CoordinateQuery{kRobotAerial, 1, 35.0105, 139.0, 35.0109, 139.051, 0, 150}}) {
    ASSERT_TRUE(m_catalogue->findByCoordinates(none, out));
    EXPECT_TRUE(out.empty()) << "kind " << none.robot_kind << ", plan " << none.plan_no;
  }
}

// A file written before the area index existed: photographs, the old index, version 1.
TEST_F(SqliteCatalogueTest, AFileWithoutTheAreaIndexGetsItOnOpen) {
  ASSERT_TRUE(m_catalogue->replaceFolder("grid", gridPhotos("grid", 2600)));
  const std::string file = (m_root.path() / "photos.sqlite").string();
  m_catalogue.reset();
  Database db;
  ASSERT_TRUE(db.open(file));
  ASSERT_TRUE(
      db.execute("DROP TRIGGER photo_area_insert; DROP TRIGGER photo_area_delete;"
                 " DROP TRIGGER photo_area_update; DROP TABLE photo_area;"
                 " DROP INDEX photos_by_time;"
                 " CREATE INDEX photos_by_area ON photos (robot_kind, plan_no,"
                 " latitude, longitude, altitude, shooting_time, photo_no);"
                 " PRAGMA user_version = 1"));
  db.close();
  open();

  const AreaCase small = {"small area after the upgrade",
                          {kRobotAerial, 1, 35.012, 139.020, 35.010, 139.021, 0, 150},
                          6,
                          {"p1062.jpg", "p1060.jpg", "p1061.jpg"},
                          "p1011.jpg"};
  std::vector<PhotoRecord> out;
  ASSERT_TRUE(m_catalogue->findByCoordinates(small.query, out));
  expectAnswer(small, out);

  // The index follows every later change: the folder registered again with fewer
  // photographs, then another folder.
  ASSERT_TRUE(m_catalogue->replaceFolder("grid", gridPhotos("grid", 1061)));
  ASSERT_TRUE(m_catalogue->findByCoordinates(small.query, out));
  expectAnswer({"after the folder shrank", small.query, 4, {"p1060.jpg", "p1012.jpg"}, "p1011.jpg"},
               out);
  ASSERT_TRUE(m_catalogue->replaceFolder("more", gridPhotos("more", 1063)));
  ASSERT_TRUE(m_catalogue->findByCoordinates(small.query, out));
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0].file_name, "p1062.jpg");
  EXPECT_EQ(out[0].folder_path, "more");

  ASSERT_TRUE(db.open(file));
  Statement version(db, "PRAGMA user_version");
  ASSERT_EQ(version.step(), Statement::Step::kRow);
  EXPECT_EQ(version.columnInt(0), 3);
}

// Every value the coordinate query gives, compared with what the listing reads from the
// rows themselves, down to the sign of a zero.
void expectAsTheRowsHoldThem(const std::vector<PhotoRecord>& found,
                             const std::vector<PhotoRecord>& rows) {
  for (const PhotoRecord& f : found) {
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const PhotoRecord& r) { return r.photo_no == f.photo_no; });
    ASSERT_NE(row, rows.end()) << f.file_name;
    SCOPED_TRACE(f.file_name);
    EXPECT_EQ(photoRecordText(f), photoRecordText(*row));
    for (const auto& v :
         {std::make_pair(f.latitude, row->latitude), std::make_pair(f.longitude, row->longitude),
          std::make_pair(f.altitude, row->altitude), std::make_pair(f.direction, row->direction),
          std::make_pair(f.pitch, row->pitch), std::make_pair(f.roll, row->roll)}) {
      EXPECT_EQ(v.first, v.second);
      EXPECT_EQ(std::signbit(v.first), std::signbit(v.second));
    }
    EXPECT_EQ(f.robot_kind, row->robot_kind);
    EXPECT_EQ(f.plan_no, row->plan_no);
    EXPECT_EQ(f.shot_no, row->shot_no);
    EXPECT_EQ(f.camera, row->camera);
  }
}

TEST_P(CatalogueTest, TheCoordinateQueryGivesThePhotographsAsTheirRowsHoldThem) {
  std::vector<PhotoRecord> photos = gridPhotos("odd", 5);
  photos[0].direction = -0.0;  // the file keeps it as 0
  photos[0].roll = -0.0;
  photos[1].altitude = 120;
  photos[1].direction = 359.99999999999994;
  photos[1].roll = 5e-324;
  photos[2].file_name = "圃場調査_第二区画_北側_0001.jpg";
  photos[2].robot_identifier = "drone-with-a-long-name-07";
  photos[3].image_width = 4294967295u;
  photos[3].camera_no = 4294967295u;
  photos[4].robot_kind = kRobotCrawler;
  photos[4].camera = "C";
  ASSERT_TRUE(m_catalogue->replaceFolder("odd", photos));
  std::vector<PhotoRecord> rows;
  bool more = false;
  ASSERT_TRUE(m_catalogue->listPhotos(10, rows, more));
  ASSERT_EQ(rows.size(), 5u);

  std::vector<PhotoRecord> found = query(0, 150);
  ASSERT_EQ(found.size(), 4u);
  expectAsTheRowsHoldThem(found, rows);
  ASSERT_TRUE(m_catalogue->findByCoordinates(
      CoordinateQuery{kRobotCrawler, 2, 36, 138, 34, 140, 0, 150}, found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].camera, "C");
  expectAsTheRowsHoldThem(found, rows);
}

// Rows changed or removed by other means (an operator's tool) are answered as they are
// now, in a small area and in one whose candidates are more than the walk reads at once.
TEST_F(SqliteCatalogueTest, APhotographChangedBehindTheStoresBackIsAnsweredAsItIsNow) {
  ASSERT_TRUE(m_catalogue->replaceFolder("grid", gridPhotos("grid", 2600)));
  // The operator's own connection to the store's file.
  Database other;
  ASSERT_TRUE(other.open((m_root.path() / "photos.sqlite").string()));
  ASSERT_TRUE(
      other.execute("UPDATE photos SET camera_no = 9, direction = -1.5 WHERE photo_no % 2 = 0;"
                    " DELETE FROM photos WHERE file_name = 'p1062.jpg'"));
  const CoordinateQuery small{kRobotAerial, 1, 35.012, 139.020, 35.010, 139.021, 0, 150};
  const CoordinateQuery wider{kRobotAerial, 1, 36, 138, 34, 140, 70, 70};
  std::vector<PhotoRecord> rows;
  bool more = false;
  ASSERT_TRUE(m_catalogue->listPhotos(3000, rows, more));
  std::vector<PhotoRecord> out;
  for (const CoordinateQuery& q : {small, wider}) {
    ASSERT_TRUE(m_catalogue->findByCoordinates(q, out));
    ASSERT_FALSE(out.empty());
    for (const PhotoRecord& p : out) {
      EXPECT_NE(p.file_name, "p1062.jpg");
      EXPECT_EQ(p.camera_no, p.photo_no % 2 == 0 ? 9u : 1u) << p.file_name;
    }
    expectAsTheRowsHoldThem(out, rows);
  }
  ASSERT_TRUE(m_catalogue->findByCoordinates(small, out));
  expectAnswer({"without p1062", small, 5, {"p1060.jpg", "p1061.jpg"}, "p1011.jpg"}, out);
}

// A file of the version before the compact forms, made by that version's own statements.
TEST(PhotoSchema, AFileWithoutCompactFormsGetsThemOnOpen) {
  TempCRoot root{"fv-stores", TempCRoot::Layout::kEmpty};
  const std::string file = (root.path() / "old-photos.sqlite").string();
  {
    Database db;
    ASSERT_TRUE(db.open(file));
    ASSERT_TRUE(db.execute(R"sql(
CREATE TABLE plans (plan_no INTEGER PRIMARY KEY AUTOINCREMENT, robot_kind INTEGER NOT NULL,
  name TEXT NOT NULL, UNIQUE (robot_kind, name));
CREATE TABLE shots (shot_no INTEGER PRIMARY KEY AUTOINCREMENT,
  plan_no INTEGER NOT NULL REFERENCES plans (plan_no), robot_identifier TEXT NOT NULL,
  shooting_time TEXT NOT NULL, UNIQUE (plan_no, robot_identifier, shooting_time));
CREATE INDEX shots_by_time ON shots (plan_no, shooting_time, shot_no);
CREATE TABLE photos (photo_no INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL,
  folder_path TEXT NOT NULL, image_width INTEGER NOT NULL, image_height INTEGER NOT NULL,
  robot_identifier TEXT NOT NULL, camera_no INTEGER NOT NULL, latitude REAL NOT NULL,
  longitude REAL NOT NULL, altitude REAL NOT NULL, direction REAL NOT NULL,
  pitch REAL NOT NULL, roll REAL NOT NULL, shooting_time TEXT NOT NULL,
  shooting_plan_name TEXT NOT NULL, robot_kind INTEGER NOT NULL,
  plan_no INTEGER NOT NULL REFERENCES plans (plan_no), shot_no INTEGER REFERENCES shots (shot_no),
  camera TEXT CHECK (camera IS NULL OR camera IN ('A', 'B', 'C', 'D')),
  UNIQUE (folder_path, file_name), UNIQUE (shot_no, camera));
CREATE INDEX photos_by_time
  ON photos (robot_kind, plan_no, shooting_time, photo_no, latitude, longitude, altitude);
CREATE VIRTUAL TABLE photo_area USING rtree (
  photo_no, plan_min, plan_max, latitude_min, latitude_max, longitude_min, longitude_max,
  altitude_min, altitude_max);
CREATE TRIGGER photo_area_insert AFTER INSERT ON photos BEGIN
  INSERT INTO photo_area VALUES (new.photo_no, new.plan_no - 0.25, new.plan_no + 0.25, new.latitude,
    new.latitude, new.longitude, new.longitude, new.altitude, new.altitude);
END;
CREATE TRIGGER photo_area_delete AFTER DELETE ON photos BEGIN
  DELETE FROM photo_area WHERE photo_no = old.photo_no;
END;
CREATE TRIGGER photo_area_update AFTER UPDATE ON photos BEGIN
  DELETE FROM photo_area WHERE photo_no = old.photo_no;
  INSERT INTO photo_area VALUES (new.photo_no, new.plan_no - 0.25, new.plan_no + 0.25, new.latitude,
    new.latitude, new.longitude, new.longitude, new.altitude, new.altitude);
END;
CREATE TABLE start_imports (no INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE TABLE plan_lists (list_kind INTEGER NOT NULL, no INTEGER NOT NULL,
  robot_kind INTEGER NOT NULL, name TEXT NOT NULL, PRIMARY KEY (list_kind, no));
INSERT INTO plans (robot_kind, name) VALUES (1, 'old-plan'), (2, 'old-crawl');
INSERT INTO shots (plan_no, robot_identifier, shooting_time)
  VALUES (2, 'crawler01', '2024-05-01 09:00:00');
INSERT INTO photos (file_name, folder_path, image_width, image_height, robot_identifier,
  camera_no, latitude, longitude, altitude, direction, pitch, roll, shooting_time,
  shooting_plan_name, robot_kind, plan_no, shot_no, camera) VALUES
  ('b.jpg', 'old', 320, 240, 'drone01', 1, 35.001, 139.001, 60.0, 0.0, -90.0, 0.0,
   '2024-05-01 10:00:01', 'old-plan', 1, 1, NULL, NULL),
  ('a.jpg', 'old', 320, 240, 'drone01', 1, 35.002, 139.002, 61.5, 12.25, -90.0, 0.0,
   '2024-05-01 10:00:00', 'old-plan', 1, 1, NULL, NULL),
  ('c0B.jpg', 'old', 64, 32, 'crawler01', 2, 35.003, 139.003, 0.5, 90.0, 0.0, 0.0,
   '2024-05-01 09:00:00', 'old-crawl', 2, 2, 1, 'B');
PRAGMA user_version = 2;
)sql"));
  }
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "upgraded" : "opened again");
    Database db;
    ASSERT_TRUE(db.open(file));
    SqlitePhotoCatalogue photos(db);
    ASSERT_TRUE(photos.initialise());
    Statement packs(db, "SELECT COUNT(*) FROM photo_packs");
    ASSERT_EQ(packs.step(), Statement::Step::kRow);
    EXPECT_EQ(packs.columnInt(0), 3) << "every photograph has its compact form";
    std::vector<PhotoRecord> rows;
    bool more = false;
    ASSERT_TRUE(photos.listPhotos(10, rows, more));
    std::vector<PhotoRecord> out;
    ASSERT_TRUE(photos.findByCoordinates(
        CoordinateQuery{kRobotAerial, 1, 35.1, 139.0, 35.0, 139.1, 0, 150}, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(photoRecordText(out[0]),
              "{u'file_name': u'a.jpg', u'folder_path': u'old', u'image_width': 320,"
              " u'image_height': 240, u'robot_identifier': u'drone01', u'camera_no': 1,"
              " u'latitude': 35.002, u'longitude': 139.002, u'altitude': 61.5,"
              " u'direction': 12.25, u'pitch': -90.0, u'roll': 0.0,"
              " u'shooting_time': u'2024-05-01 10:00:00', u'shooting_plan_name': u'old-plan'}");
    EXPECT_EQ(out[1].file_name, "b.jpg");
    expectAsTheRowsHoldThem(out, rows);
    ASSERT_TRUE(photos.findByCoordinates(
        CoordinateQuery{kRobotCrawler, 2, 35.1, 139.0, 35.0, 139.1, 0, 150}, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].shot_no, 1u);
    EXPECT_EQ(out[0].camera, "B");
    expectAsTheRowsHoldThem(out, rows);
  }
  Database db;
  ASSERT_TRUE(db.open(file));
  SqlitePhotoCatalogue photos(db);
  ASSERT_TRUE(photos.initialise());
  ASSERT_TRUE(photos.replaceFolder("new", gridPhotos("new", 3)));
  std::vector<PhotoRecord> out;
  ASSERT_TRUE(
      photos.findByCoordinates(CoordinateQuery{kRobotAerial, 3, 36, 138, 34, 140, 0, 150}, out));
  EXPECT_EQ(out.size(), 3u) << "a new plan's photographs";
  Statement version(db, "PRAGMA user_version");
  ASSERT_EQ(version.step(), Statement::Step::kRow);
  EXPECT_EQ(version.columnInt(0), 3);
}

TEST_P(CatalogueTest, ShotsAreServedWithCamerasInOrderAndStepInTimeOrder) {
  // Listed out of time order: the neighbours follow the shooting time.
  writeManifest("crawl", crawlerManifest("crawl", {"2024-05-01 10:00:10", "2024-05-01 10:00:00",
                                                   "2024-05-01 10:00:20"}));
  ASSERT_TRUE(registerFolder("crawl").status) << m_lines;
  uint32_t found = 0;
  std::vector<PhotoRecord> shot;
  ASSERT_TRUE(m_catalogue->findShot(1, ShotStep::kThis, found, shot));
  ASSERT_EQ(shot.size(), 4u);
  EXPECT_EQ(found, 1u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shot[i].camera, std::string(1, static_cast<char>('A' + i)));
    EXPECT_EQ(shot[i].camera_no, i + 1);
  }
  EXPECT_EQ(shot[0].file_name, "c0A.jpg");

  ASSERT_TRUE(m_catalogue->findShot(1, ShotStep::kBefore, found, shot));
  EXPECT_EQ(found, 2u);
  EXPECT_EQ(shot[0].shooting_time, "2024-05-01 10:00:00");
  ASSERT_TRUE(m_catalogue->findShot(1, ShotStep::kAfter, found, shot));
  EXPECT_EQ(found, 3u);
  ASSERT_TRUE(m_catalogue->findShot(3, ShotStep::kAfter, found, shot));
  EXPECT_EQ(found, 0u);
  EXPECT_TRUE(shot.empty());
  ASSERT_TRUE(m_catalogue->findShot(99, ShotStep::kThis, found, shot));
  EXPECT_EQ(found, 0u);

  // Registering the folder again keeps the shot numbers.
  ASSERT_TRUE(registerFolder("crawl").status);
  ASSERT_TRUE(m_catalogue->findShot(3, ShotStep::kThis, found, shot));
  ASSERT_EQ(shot.size(), 4u);
  EXPECT_EQ(shot[0].shooting_time, "2024-05-01 10:00:20");
}

// A shot whose every photograph left with its folder leaves the shooting-time order;
// the shots that stay keep their numbers.
TEST_P(CatalogueTest, AShotLeavesWithTheLastOfItsPhotographs) {
  writeManifest("crawl", crawlerManifest("crawl", {"2024-05-01 10:00:00", "2024-05-01 10:00:10",
                                                   "2024-05-01 10:00:20"}));
  ASSERT_TRUE(registerFolder("crawl").status) << m_lines;
  writeManifest("crawl", crawlerManifest("crawl", {"2024-05-01 10:00:00", "2024-05-01 10:00:20"}));
  ASSERT_TRUE(registerFolder("crawl").status) << m_lines;
  uint32_t found = 0;
  std::vector<PhotoRecord> shot;
  ASSERT_TRUE(m_catalogue->findShot(2, ShotStep::kThis, found, shot));
  EXPECT_EQ(found, 0u) << "the shot of 10:00:10 is gone";
  ASSERT_TRUE(m_catalogue->findShot(1, ShotStep::kAfter, found, shot));
  EXPECT_EQ(found, 3u);
  ASSERT_EQ(shot.size(), 4u);
  EXPECT_EQ(shot[0].shooting_time, "2024-05-01 10:00:20");
  ASSERT_TRUE(m_catalogue->findShot(3, ShotStep::kBefore, found, shot));
  EXPECT_EQ(found, 1u);
}

TEST_P(CatalogueTest, OneManifestHoldsAerialPhotographsAndCrawlerShots) {
  Json::Value m = aerialManifest("mixed", 2, "plan-mixed");
  m["shots"] = crawlerManifest("mixed", {"2024-05-01 12:00:00"})["shots"];
  m["shots"][0]["altitude"] = 0.4;
  writeManifest("mixed", m);
  ASSERT_TRUE(registerFolder("mixed").status) << m_lines;
  EXPECT_EQ(query(0, 150).size(), 2u);
  uint32_t found = 0;
  std::vector<PhotoRecord> shot;
  ASSERT_TRUE(m_catalogue->findShot(1, ShotStep::kThis, found, shot));
  ASSERT_EQ(shot.size(), 4u);
  EXPECT_EQ(shot[0].robot_kind, kRobotCrawler);
  EXPECT_EQ(shot[0].shooting_plan_name, "plan-mixed");
}

TEST_P(CatalogueTest, CatalogueAndPlanListsSurviveARestart) {
  writeManifest("aerial", aerialManifest("aerial", 3, "plan-a"));
  writeManifest("crawl", crawlerManifest("crawl", {"2024-05-01 10:00:00"}));
  ASSERT_TRUE(registerFolder("aerial").status);
  ASSERT_TRUE(registerFolder("crawl").status);
  size_t n = 0;
  ASSERT_TRUE(m_catalogue->makePlanList(1, n));
  EXPECT_EQ(n, 1u);
  reopen();
  EXPECT_EQ(count(), 7u);
  std::vector<PlanListEntry> list;
  ASSERT_TRUE(m_catalogue->planList(1, list));
  EXPECT_EQ(planListJson(list), "[{\"no\":1,\"robot_kind\":1,\"shooting_plan_name\":\"plan-a\"}]");
  ASSERT_TRUE(m_catalogue->planList(2, list));
  EXPECT_TRUE(list.empty()) << "list 2 was never made";
  ASSERT_TRUE(m_catalogue->makePlanList(2, n));
  ASSERT_TRUE(m_catalogue->planList(2, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "crawl");
  EXPECT_EQ(list[0].no, 2u);
}

// One way to make a registration fail. A null spoil leaves the manifest good, so the refusal has
// to come from the register text itself.
struct BadBatch {
  const char* name;
  const char* text;  // register text
  // A plain function pointer, so the lambdas cannot capture anything and receive the folder as an
  // argument.
  void (*spoil)(Json::Value& manifest, const std::string& folder);
  // Counted from 1 through the photographs and then on into the shots: with four photographs, the
  // first shot begins at 5. It is 0 when the refusal concerns the text, the folder or the manifest
  // as a whole.
  size_t bad_index;
  const char* reason;  // part of the refusal line
};

class BadBatchTest : public SqliteCatalogueTest, public ::testing::WithParamInterface<BadBatch> {};

TEST_P(BadBatchTest, RefusesTheWholeBatchAndKeepsTheCatalogue) {
  Json::Value good = aerialManifest("site", 4, "plan-s");
  writeManifest("site", good);
  ASSERT_TRUE(registerFolder("site").status);

  // The manifest is spoiled in a copy and written over the good one on disk. The catalogue already
  // holds the four good photographs, which the checks at the end must find unchanged.
  Json::Value bad = good;
  if (GetParam().spoil != nullptr) GetParam().spoil(bad, "site");
  writeManifest("site", bad);
  const RegisterOutcome o = registerFolder(GetParam().text);
  EXPECT_FALSE(o.status);
  EXPECT_EQ(o.bad_index, GetParam().bad_index);
  EXPECT_NE(m_lines.find(std::string("[error]Register refused = ") + GetParam().text),
            std::string::npos)
      << m_lines;
  EXPECT_NE(m_lines.find(GetParam().reason), std::string::npos) << m_lines;
  EXPECT_EQ(count(), 4u);
  EXPECT_EQ(query(0, 150).size(), 4u) << "the earlier photographs are still there";
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const BadBatch& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Faults, BadBatchTest,
                         ::testing::
                             Values(BadBatch{"BadRecord", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"][2]["camera_no"] = 0;
                                             },
                                             3, "photograph 3 (a2.jpg): Camera no is Invalit = 0"},
                                    BadBatch{"MissingImage", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"][1]["file_name"] = "gone.jpg";
                                             },
                                             2,
                                             "photograph 2 (gone.jpg): image file "
                                             "c:/DBRelateData/RobotData/Picture/site/gone.jpg ("},
                                    BadBatch{"NotAnImage", "site",
                                             [](Json::Value& m, const std::string& f) {
                                               writeText(pictureFolder(f) + "/notes.jpg",
                                                         "not a picture");
                                               m["photos"][0]["file_name"] = "notes.jpg";
                                             },
                                             1, "not a JPEG or PNG image"},
                                    // Opening a FIFO would wait for a writer for ever.
                                    BadBatch{"Fifo", "site",
                                             [](Json::Value& m, const std::string& f) {
                                               if (mkfifo((pictureFolder(f) + "/t.jpg").c_str(),
                                                          0600) != 0) {
                                                 ADD_FAILURE() << "mkfifo";
                                               }
                                               m["photos"][0]["file_name"] = "t.jpg";
                                             },
                                             1, "site/t.jpg) is not a regular file"},
                                    BadBatch{"LinkOutOfTheRoot", "site",
                                             [](Json::Value& m, const std::string& f) {
                                               writeImage(localPath("c:/outside/x.jpg"), 32, 32);
                                               std::filesystem::create_symlink(
                                                   localPath("c:/outside/x.jpg"),
                                                   pictureFolder(f) + "/x.jpg");
                                               m["photos"][3]["file_name"] = "x.jpg";
                                             },
                                             4,
                                             "/site/x.jpg) leads outside "
                                             "c:/DBRelateData/RobotData/Picture/ (to "},
                                    BadBatch{"Quote", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"][3]["robot_identifier"] = "bob's";
                                             },
                                             4, "\"robot_identifier\" holds a single quote"},
                                    BadBatch{"SpaceU", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["shooting_plan_name"] = "plan uno";
                                             },
                                             1, "holds a space followed by \"u\""},
                                    BadBatch{"WrongSize", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"][0]["image_width"] = 640;
                                             },
                                             1,
                                             "the manifest gives 640 x 240 pixels, the image has "
                                             "320 x 240"},
                                    BadBatch{"UnknownKey", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"][0]["lattitude"] = 1;
                                             },
                                             1, "unknown key \"lattitude\""},
                                    BadBatch{"TextForNumber", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"][0]["altitude"] = "high";
                                             },
                                             1, "\"altitude\" is not a number"},
                                    BadBatch{"ListedTwice", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"][1]["file_name"] = "a0.jpg";
                                             },
                                             2, "listed twice"},
                                    BadBatch{"NoPosition", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"][0].removeMember("latitude");
                                             },
                                             1, "no position"},
                                    BadBatch{"ThreeCameras", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["shots"][0]["cameras"]["A"]["file_name"] =
                                                   "a0.jpg";
                                               m["shots"][0]["cameras"]["B"]["file_name"] =
                                                   "a1.jpg";
                                               m["shots"][0]["cameras"]["C"]["file_name"] =
                                                   "a2.jpg";
                                             },
                                             5,
                                             "shot 1: \"cameras\" must hold exactly A, B, C and D"},
                                    BadBatch{"NoPhotograph", "site",
                                             [](Json::Value& m, const std::string&) {
                                               m["photos"] = Json::arrayValue;
                                             },
                                             0, "lists no photograph"},
                                    BadBatch{"ParentFolder", "../site", nullptr, 0,
                                             "leads outside the picture root"},
                                    BadBatch{"Absolute", "/etc", nullptr, 0,
                                             "leads outside the picture root"},
                                    BadBatch{"DriveLetter", "c:/DBRelateData", nullptr, 0,
                                             "leads outside the picture root"},
                                    BadBatch{"InnerParent", "site/../../x", nullptr, 0,
                                             "leads outside the picture root"},
                                    BadBatch{"Backslash", "site\\x", nullptr, 0,
                                             "holds a backslash"},
                                    BadBatch{"WaveDashFolder", "site〜2", nullptr, 0,
                                             "the text holds 〜 (U+301C), which comes back from "
                                             "Shift-JIS as ～ (U+FF5E)"},
                                    BadBatch{"TextOver76",
                                             "site/"
                                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                                             "aaaaaaaaaaaaaaaaaaa",
                                             nullptr, 0, "the text is longer than 76 characters"},
                                    // 30 characters, 90 bytes: within the limit, so the folder
                                    // itself is looked for.
                                    BadBatch{"JapaneseNameWithinLimit",
                                             "調査地点調査地点調査地点調査地点調査地点調査地点調査"
                                             "地点調査",
                                             nullptr, 0,
                                             "no folder c:/DBRelateData/RobotData/Picture/"
                                             "調査地点調査地点調査地点調査地点調査地点調査地点調査"
                                             "地点調査"},
                                    BadBatch{
                                        "NoFolder", "nowhere", nullptr, 0,
                                        "no folder c:/DBRelateData/RobotData/Picture/nowhere"}),
                         [](const ::testing::TestParamInfo<BadBatch>& info) {
                           return info.param.name;
                         });

// Links are followed before the containment check: a linked folder that leads out of
// the picture root is refused, one that stays inside is taken; a FIFO manifest is
// refused at once.
TEST_P(CatalogueTest, FoldersAreTakenOnlyWhereTheirLinksLead) {
  namespace fs = std::filesystem;
  writeManifest("site", aerialManifest("site", 4, "plan-s"));
  fs::create_directories(localPath("c:/outside"));
  writeText(localPath("c:/outside/manifest.json"),
            jsonText(aerialManifest("../../../../outside", 1, "plan-o")));
  fs::create_directory_symlink(localPath("c:/outside"), pictureFolder("linked"));
  fs::create_directory_symlink(pictureFolder("site"), pictureFolder("alias"));
  fs::create_directories(pictureFolder("piped"));
  ASSERT_EQ(mkfifo((pictureFolder("piped") + "/manifest.json").c_str(), 0600), 0);

  RegisterOutcome o = registerFolder("linked");
  EXPECT_FALSE(o.status);
  EXPECT_EQ(m_lines,
            "[error]Register refused = linked,reason = c:/DBRelateData/RobotData/"
            "Picture/linked (" +
                pictureFolder("linked") + ") leads outside c:/DBRelateData/RobotData/" +
                "Picture/ (to " + fs::canonical(localPath("c:/outside")).string() + ")\n");
  o = registerFolder("piped");
  EXPECT_FALSE(o.status);
  EXPECT_EQ(m_lines,
            "[error]Register refused = piped,reason = c:/DBRelateData/RobotData/"
            "Picture/piped/manifest.json (" +
                pictureFolder("piped") + "/manifest.json) is not a regular file\n");
  EXPECT_EQ(count(), 0u);

  o = registerFolder("alias");
  ASSERT_TRUE(o.status) << m_lines;
  const std::vector<PhotoRecord> found = query(0, 150);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].folder_path, "alias");
}

TEST_P(CatalogueTest, MalformedManifestIsRefused) {
  writeManifest("site", aerialManifest("site", 2, "plan-s"));
  ASSERT_TRUE(registerFolder("site").status);
  writeText(pictureFolder("site") + "/manifest.json", "{\"photos\": [");
  EXPECT_FALSE(registerFolder("site").status);
  EXPECT_NE(m_lines.find("manifest.json is not JSON"), std::string::npos) << m_lines;
  EXPECT_EQ(count(), 2u);
}

// The manifest is read member by member and list element by element: the defaults
// count wherever they stand, and a text that is not strict JSON is refused whole before
// any photograph is looked at, wherever the fault is.
TEST_P(CatalogueTest, AManifestIsReadTheSameWhereverItsMembersStand) {
  aerialManifest("site", 2, "unused");  // the images a0.jpg and a1.jpg
  const std::string a0 =
      R"({"file_name": "a0.jpg", "latitude": 35.0, "longitude": 139.0, "altitude": 40,)"
      R"( "shooting_time": "2024-05-01 10:00:00"})";
  const std::string a1 =
      R"({"file_name": "a1.jpg", "latitude": 35.001, "longitude": 139.001, "altitude": 60,)"
      R"( "shooting_time": "2024-05-01 10:00:01"})";
  struct Case {
    const char* name;
    std::string text;
    const char* refusal;  // nullptr: registered, two photographs of plan "after"
  };
  const Case cases[] = {
      {"DefaultsAfterTheList",
       "{\"photos\": [" + a0 + ",\n " + a1 +
           "], \"shooting_plan_name\": \"after\", \"robot_identifier\": \"d\\u0031\"}",
       nullptr},
      {"BracketsInsideTexts",
       "{ \"robot_identifier\" : \"d]1}\" ,\"photos\":[" + a0 + "," + a1 +
           "],\"shooting_plan_name\":\"after\"}  \n",
       nullptr},
      {"EscapedListName",
       "{\"ph\\u006ftos\": [" + a0 + "," + a1 +
           "], \"shooting_plan_name\": \"after\", \"robot_identifier\": \"d1\"}",
       nullptr},
      {"TrailingComma", "{\"photos\": [" + a0 + "," + a1 + ",], \"shooting_plan_name\": \"p\"}",
       "manifest.json is not JSON"},
      {"NoCommaBetweenElements",
       "{\"photos\": [" + a0 + " " + a1 + "], \"shooting_plan_name\": \"p\"}",
       "manifest.json is not JSON"},
      {"FaultAfterTheList", "{\"photos\": [" + a0 + "," + a1 + "], \"shooting_plan_name\": p}",
       "manifest.json is not JSON"},
      {"RepeatedTopKey",
       "{\"photos\": [" + a0 + "], \"shooting_plan_name\": \"p\", \"shooting_plan_name\": \"q\"}",
       "manifest.json is not JSON"},
      {"RepeatedList", "{\"photos\": [" + a0 + "], \"photos\": [" + a1 + "]}",
       "manifest.json is not JSON"},
      {"RepeatedKeyInAPhotograph",
       "{\"photos\": [{\"file_name\": \"a0.jpg\", \"file_name\": \"a1.jpg\"}]}",
       "manifest.json is not JSON"},
      {"EndsInsideAText", "{\"photos\": [" + a0 + "], \"shooting_plan_name\": \"p",
       "manifest.json is not JSON"},
      {"Empty", "", "manifest.json is not JSON"},
      {"AList", "[" + a0 + "]", "manifest.json is not an object"},
      {"PhotosNotAList", "{\"photos\": " + a0 + "}",
       "manifest.json: \"photos\" and \"shots\" are lists"},
      {"NullPhotos", "{\"photos\": null, \"shooting_plan_name\": \"p\"}",
       "manifest.json lists no photograph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(pictureFolder("site") + "/manifest.json", c.text);
    const RegisterOutcome o = registerFolder("site");
    if (c.refusal == nullptr) {
      ASSERT_TRUE(o.status) << m_lines;
      EXPECT_EQ(o.count, 2u);
      const std::vector<PhotoRecord> found = query(0, 150);
      ASSERT_EQ(found.size(), 2u);
      EXPECT_EQ(found[1].shooting_plan_name, "after");
      EXPECT_EQ(found[1].altitude, 60);
    } else {
      EXPECT_FALSE(o.status);
      EXPECT_EQ(o.bad_index, 0u);
      EXPECT_NE(m_lines.find(std::string("reason = ") + c.refusal), std::string::npos) << m_lines;
    }
  }
}

// A folder of more photographs than one batch goes to the catalogue in several, inside
// one replacement: a photograph refused after batches were written leaves the folder
// as it was, and a smaller folder replaces every earlier photograph.
TEST_P(CatalogueTest, AFolderBiggerThanOneBatchIsReplacedWholeOrNotAtAll) {
  namespace fs = std::filesystem;
  const size_t n = 2 * kRegisterBatch + kRegisterBatch / 2;
  writeImage(pictureFolder("big") + "/first.jpg", 32, 24);
  const auto manifest = [&](size_t photos, size_t missing) {
    Json::Value m(Json::objectValue);
    m["shooting_plan_name"] = "big";
    m["robot_identifier"] = "drone01";
    Json::Value list(Json::arrayValue);
    for (size_t i = 0; i < photos; ++i) {
      const std::string name = "p" + std::to_string(i) + ".jpg";
      const fs::path file = pictureFolder("big") + "/" + name;
      std::error_code ec;
      if (i == missing) {
        fs::remove(file, ec);
      } else if (!fs::exists(file)) {
        fs::create_hard_link(pictureFolder("big") + "/first.jpg", file);
      }
      Json::Value p(Json::objectValue);
      p["file_name"] = name;
      p["latitude"] = 35.0 + 1e-5 * static_cast<double>(i);
      p["longitude"] = 139.0;
      p["altitude"] = 50;
      p["shooting_time"] = "2024-05-01 10:00:00";
      list.append(p);
    }
    m["photos"] = list;
    writeManifest("big", m);
  };

  manifest(n, n);
  RegisterOutcome o = registerFolder("big");
  ASSERT_TRUE(o.status) << m_lines;
  EXPECT_EQ(o.count, n);
  EXPECT_EQ(count(), n);

  // Refused at the last photograph, two batches after the first was written.
  manifest(n, n - 1);
  o = registerFolder("big");
  EXPECT_FALSE(o.status);
  EXPECT_EQ(o.bad_index, n);
  EXPECT_NE(m_lines.find("[error]Register refused = big,reason = photograph " + std::to_string(n)),
            std::string::npos)
      << m_lines;
  EXPECT_EQ(count(), n);

  manifest(kRegisterBatch + 1, kRegisterBatch + 1);
  o = registerFolder("big");
  ASSERT_TRUE(o.status) << m_lines;
  EXPECT_EQ(count(), kRegisterBatch + 1);
  reopen();
  EXPECT_EQ(count(), kRegisterBatch + 1);
}

TEST_P(CatalogueTest, AShotCameraTakenByAnotherFolderRollsTheWholeBatchBack) {
  writeManifest("crawl1", crawlerManifest("crawl1", {"2024-05-01 10:00:00"}));
  ASSERT_TRUE(registerFolder("crawl1").status);
  // Same plan, robot and time: the same shot, whose cameras are taken. The first
  // shot of this batch is new and would be stored before the clash is found.
  writeManifest("crawl2",
                crawlerManifest("crawl2", {"2024-05-01 09:00:00", "2024-05-01 10:00:00"}));
  const RegisterOutcome o = registerFolder("crawl2");
  EXPECT_FALSE(o.status);
  EXPECT_NE(m_lines.find("[error]Register failed = crawl2"), std::string::npos) << m_lines;
  EXPECT_EQ(count(), 4u);
  uint32_t found = 0;
  std::vector<PhotoRecord> shot;
  ASSERT_TRUE(m_catalogue->findShot(1, ShotStep::kBefore, found, shot));
  EXPECT_EQ(found, 0u) << "nothing of the refused batch is left";
}

// A drone JPEG with its position and time in EXIF.
void writeExifJpeg(const std::string& path, double lat, double lon, double alt, bool with_gps) {
  // The picture is written without a position first and read back, so that the EXIF block can be
  // put into its bytes further down.
  writeImage(path, 96, 64);
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());

  ExifData* ed = exif_data_new();
  // Set before any entry is added. The rationals below are written in this same order, because
  // libexif saves the bytes of an entry as they stand.
  exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
  const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
  // Adds a zeroed entry to one directory. The directory takes its own reference, so the returned
  // pointer stays good after the unref, until exif_data_unref releases everything, including the
  // calloc'd data.
  auto add = [&](ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components) {
    ExifEntry* e = exif_entry_new();
    e->tag = tag;
    e->format = format;
    e->components = components;
    e->size = exif_format_get_size(format) * components;
    e->data = static_cast<unsigned char*>(calloc(1, e->size));
    exif_content_add_entry(ed->ifd[ifd], e);
    exif_entry_unref(e);
    return e;
  };
  // Writes degrees, minutes and seconds as three rationals of 8 bytes each, so the entry needs
  // three components. v must not be negative; the sign goes into the reference tag. 139.25 becomes
  // 139, 15 and 0.
  auto degrees = [&](ExifEntry* e, double v) {
    const uint32_t d = static_cast<uint32_t>(v);
    const double mf = (v - d) * 60;
    const uint32_t m = static_cast<uint32_t>(mf);
    // Seconds are kept in ten-thousandths and rounded: 51.6 seconds become 516000 / 10000. One
    // such step is about 0.00000003 degrees, far below the 1e-6 the tests allow.
    const uint32_t s100 = static_cast<uint32_t>((mf - m) * 60 * 10000 + 0.5);
    exif_set_rational(e->data, order, ExifRational{d, 1});
    exif_set_rational(e->data + 8, order, ExifRational{m, 1});
    exif_set_rational(e->data + 16, order, ExifRational{s100, 10000});
  };
  auto text = [&](ExifIfd ifd, ExifTag tag, const char* s) {
    // The closing zero byte counts as a component of an EXIF text, hence the + 1.
    ExifEntry* e = add(ifd, tag, EXIF_FORMAT_ASCII, strlen(s) + 1);
    memcpy(e->data, s, strlen(s) + 1);
  };
  if (with_gps) {
    text(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), lat < 0 ? "S" : "N");
    degrees(add(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), EXIF_FORMAT_RATIONAL, 3),
            std::abs(lat));
    text(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), lon < 0 ? "W" : "E");
    degrees(
        add(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), EXIF_FORMAT_RATIONAL, 3),
        std::abs(lon));
    ExifEntry* a =
        add(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE), EXIF_FORMAT_RATIONAL, 1);
    // Hundredths of a metre, cut off rather than rounded: 61.5 becomes 6150 / 100. alt must not be
    // negative, because the value is converted to an unsigned number.
    exif_set_rational(a->data, order, ExifRational{static_cast<uint32_t>(alt * 100), 100});
  }
  text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:05:01 11:22:33");
  text(EXIF_IFD_0, EXIF_TAG_MODEL, "FC6310");
  unsigned char* block = nullptr;
  unsigned int size = 0;
  // libexif allocates the block and the caller frees it, which happens once its bytes have been
  // copied into the new file.
  exif_data_save_data(ed, &block, &size);
  exif_data_unref(ed);

  // The APP1 segment goes right behind the two-byte start marker, ahead of the segments the
  // picture already has.
  std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + 2);
  out.push_back(0xFF);
  out.push_back(0xE1);
  // The segment length is stored high byte first and counts its own two bytes but not the marker.
  // It has to fit in 16 bits, so size may be at most 65533.
  out.push_back(static_cast<unsigned char>((size + 2) >> 8));
  out.push_back(static_cast<unsigned char>((size + 2) & 0xFF));
  out.insert(out.end(), block, block + size);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  free(block);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), out.size());
}

TEST_P(CatalogueTest, DroneFolderWithoutManifestIsReadFromExif) {
  writeExifJpeg(pictureFolder("flight-7") + "/DJI_0001.JPG", 35.5, 139.25, 61.5, true);
  writeExifJpeg(pictureFolder("flight-7") + "/DJI_0002.jpg", -33.75, -70.5, 45.0, true);
  const RegisterOutcome o = registerFolder("flight-7");
  ASSERT_TRUE(o.status) << m_lines;
  EXPECT_EQ(o.count, 2u);
  CoordinateQuery q{kRobotAerial, 1, 36, 139, 35, 140, 50, 69};
  std::vector<PhotoRecord> out;
  ASSERT_TRUE(m_catalogue->findByCoordinates(q, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].latitude, 35.5, 1e-6);
  EXPECT_NEAR(out[0].longitude, 139.25, 1e-6);
  EXPECT_DOUBLE_EQ(out[0].altitude, 61.5);
  EXPECT_EQ(out[0].shooting_time, "2024-05-01 11:22:33");
  EXPECT_EQ(out[0].shooting_plan_name, "flight-7");
  EXPECT_EQ(out[0].robot_identifier, "FC6310");
  EXPECT_EQ(out[0].image_width, 96u);

  std::vector<unsigned char> bytes;
  std::string why;
  ASSERT_TRUE(readRegularFile(pictureFolder("flight-7") + "/DJI_0002.jpg", bytes, why)) << why;
  const ExifPosition south = readExif(bytes);
  ASSERT_TRUE(south.latitude && south.longitude);
  EXPECT_NEAR(*south.latitude, -33.75, 1e-6);
  EXPECT_NEAR(*south.longitude, -70.5, 1e-6);
}

TEST_P(CatalogueTest, DroneFolderPhotographWithoutGpsRefusesTheFolder) {
  writeExifJpeg(pictureFolder("flight-8") + "/DJI_0001.jpg", 35.5, 139.25, 61.5, true);
  writeExifJpeg(pictureFolder("flight-8") + "/DJI_0002.jpg", 0, 0, 0, false);
  const RegisterOutcome o = registerFolder("flight-8");
  EXPECT_FALSE(o.status);
  EXPECT_EQ(o.bad_index, 2u);
  EXPECT_NE(m_lines.find("photograph 2 (DJI_0002.jpg): no position"), std::string::npos) << m_lines;
  EXPECT_EQ(count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, CatalogueTest, allBackends(), backendTestName);

}  // namespace
}  // namespace stores
}  // namespace fv
