// The sample survey that the main job and run-system.sh use (scripts/make-sample.sh, data/
// samples/survey/), written into a "c:/" root of the test's own and read back the way the
// system reads it: the image store's import takes the drone's folder from EXIF alone, with
// every value of the flight log, the Japanese plan and robot names and the crawler's
// shots; at the tile job's default view angle every photograph covers ground, neighbours'
// footprints overlap into one field, and the crawler's shots and its live track lie in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camera_feed.h"
#include "common/paths.h"
#include "common/text/sjis.h"
#include "parqueta/logic/tile_generation_params.h"
#include "parqueta/logic/tile_geometry.h"
#include "stores/logic/photo_import.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_c_root.h"

namespace {

using fv::parqueta::Footprint;
using fvtest::Ms;

const std::string kDroneFolder = "圃場調査";
const std::string kDroneName = "ドローン1号";
const std::string kCrawlerFolders[] = {"地表撮影1", "地表撮影2"};

// One line of data/samples/survey/drone-flight.tsv.
struct FlightPhoto {
  std::string file, source, time;
  double latitude = 0, longitude = 0, altitude = 0, direction = 0;
};

std::vector<FlightPhoto> flightLog() {
  std::ifstream in(std::string(FV_SOURCE_DIR) + "/data/samples/survey/drone-flight.tsv");
  std::vector<FlightPhoto> log;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FlightPhoto p;
    std::string lat, lon, alt, dir;
    std::getline(fields, p.file, '\t');
    std::getline(fields, p.source, '\t');
    std::getline(fields, lat, '\t');
    std::getline(fields, lon, '\t');
    std::getline(fields, alt, '\t');
    std::getline(fields, dir, '\t');
    std::getline(fields, p.time, '\t');
    p.latitude = std::stod(lat);
    p.longitude = std::stod(lon);
    p.altitude = std::stod(alt);
    p.direction = std::stod(dir);
    log.push_back(p);
  }
  return log;
}

Footprint footprintOf(double latitude, double longitude, double altitude) {
  Footprint f;
  EXPECT_TRUE(fv::parqueta::footprint(latitude, longitude, altitude,
                                      fv::parqueta::TileGenerationParams{}.view_angle, f));
  return f;
}

// Touching counts: the edges of neighbours two arcseconds apart meet up to rounding.
constexpr double kEdge = 1e-9;

bool meet(const Footprint& a, const Footprint& b) {
  return a.end_latitude <= b.start_latitude + kEdge && b.end_latitude <= a.start_latitude + kEdge &&
         a.start_longitude <= b.end_longitude + kEdge &&
         b.start_longitude <= a.end_longitude + kEdge;
}

bool inside(const Footprint& f, double latitude, double longitude) {
  return f.end_latitude <= latitude && latitude <= f.start_latitude &&
         f.start_longitude <= longitude && longitude <= f.end_longitude;
}

class SurveySample : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(flightLog().size(), 8u);
    const std::string picture = m_root.local(fv::kPictureRoot);
    fvtest::ChildProcess script(std::string(FV_SOURCE_DIR) + "/scripts/make-sample.sh", {picture},
                                m_root.path().string() + "/make-sample.err");
    ASSERT_EQ(script.wait(Ms(60000)), 0)
        << fvtest::readFile(m_root.path().string() + "/make-sample.err");
  }

  fvtest::TempCRoot m_root{"fv-survey"};
};

TEST_F(SurveySample, TheDroneFolderImportsFromExifAloneWithEveryValueOfTheFlightLog) {
  const fv::stores::FolderBatch batch = fv::stores::readPhotoFolder(kDroneFolder);
  ASSERT_TRUE(batch.status.ok) << batch.status.message;
  const std::vector<FlightPhoto> log = flightLog();
  ASSERT_EQ(batch.photos.size(), log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(log[i].file);
    const fv::stores::PhotoRecord& p = batch.photos[i];
    std::string time = log[i].time;  // EXIF "YYYY:MM:DD", the catalogue "YYYY-MM-DD"
    time[4] = time[7] = '-';
    EXPECT_EQ(p.file_name, log[i].file);
    EXPECT_EQ(p.folder_path, kDroneFolder);
    EXPECT_EQ(p.shooting_plan_name, kDroneFolder);
    EXPECT_EQ(p.robot_identifier, kDroneName);
    EXPECT_EQ(p.robot_kind, fv::stores::kRobotAerial);
    EXPECT_EQ(p.shooting_time, time);
    // EXIF keeps positions as degrees, minutes and hundredths of seconds.
    EXPECT_NEAR(p.latitude, log[i].latitude, 1e-7);
    EXPECT_NEAR(p.longitude, log[i].longitude, 1e-7);
    EXPECT_NEAR(p.altitude, log[i].altitude, 1e-6);
    EXPECT_NEAR(p.direction, log[i].direction, 1e-6);
  }
}

// The footprints need no files: the flight log and the tile job's geometry.
TEST(SurveyFlight, EveryPhotographCoversGroundAndNeighboursOverlapIntoOneField) {
  const std::vector<FlightPhoto> log = flightLog();
  ASSERT_EQ(log.size(), 8u);
  std::vector<Footprint> all;
  for (const FlightPhoto& p : log) {
    const Footprint f = footprintOf(p.latitude, p.longitude, p.altitude);
    EXPECT_GT(f.start_latitude, f.end_latitude) << p.file << " covers no ground";
    EXPECT_GT(f.end_longitude, f.start_longitude) << p.file << " covers no ground";
    all.push_back(f);
  }
  // The photographs of one tile request, those in a zoom level's altitude band: each
  // meets another one of them.
  const fv::parqueta::TileGenerationParams params;
  size_t in_bands = 0;
  for (uint32_t zoom : {20u, 21u}) {
    const fv::parqueta::AltitudeBand band = fv::parqueta::altitudeBand(params, zoom);
    std::vector<Footprint> level;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].altitude >= band.min && log[i].altitude <= band.max) level.push_back(all[i]);
    }
    EXPECT_GE(level.size(), 2u) << "zoom " << zoom;
    for (size_t i = 0; i < level.size(); ++i) {
      bool met = false;
      for (size_t j = 0; j < level.size(); ++j) met = met || (i != j && meet(level[i], level[j]));
      EXPECT_TRUE(met) << "zoom " << zoom << ", photograph " << i << " of the level lies apart";
    }
    in_bands += level.size();
  }
  EXPECT_EQ(in_bands, log.size()) << "a photograph outside the bands of zoom levels 20 and 21";
  // All of them are one field: every footprint is reached from the first through
  // footprints that meet.
  std::vector<bool> reached(all.size(), false);
  reached[0] = true;
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < all.size(); ++i) {
      for (size_t j = 0; j < all.size() && !reached[i]; ++j) {
        if (reached[j] && meet(all[i], all[j])) reached[i] = grew = true;
      }
    }
  }
  EXPECT_EQ(std::count(reached.begin(), reached.end(), true), static_cast<long>(all.size()));
}

TEST_F(SurveySample, TheCrawlersShotsAndLiveTrackLieInTheSurveyedField) {
  std::vector<Footprint> field;
  for (const FlightPhoto& p : flightLog()) {
    field.push_back(footprintOf(p.latitude, p.longitude, p.altitude));
  }
  auto inField = [&](double lat, double lon) {
    return std::any_of(field.begin(), field.end(),
                       [&](const Footprint& f) { return inside(f, lat, lon); });
  };
  std::vector<std::string> times;
  for (const std::string& folder : kCrawlerFolders) {
    SCOPED_TRACE(folder);
    const fv::stores::FolderBatch batch = fv::stores::readPhotoFolder(folder);
    ASSERT_TRUE(batch.status.ok) << batch.status.message;
    ASSERT_EQ(batch.photos.size(), 4u);
    for (const fv::stores::PhotoRecord& p : batch.photos) {
      EXPECT_EQ(p.robot_kind, fv::stores::kRobotCrawler);
      EXPECT_EQ(p.robot_identifier, "クローラ1号");
      EXPECT_EQ(p.shooting_plan_name, "地表調査");
      EXPECT_TRUE(inField(p.latitude, p.longitude)) << p.latitude << ", " << p.longitude;
    }
    times.push_back(batch.photos[0].shooting_time);
  }
  // The operator's batch is the shot after the first one, so the view slides to it.
  EXPECT_LT(times[0], times[1]);

  std::string error;
  const std::vector<fv::tools::Position> track = fv::tools::loadTrack(
      std::string(FV_SOURCE_DIR) + "/data/samples/survey/crawler-track.txt", error);
  ASSERT_FALSE(track.empty()) << error;
  for (const fv::tools::Position& p : track) {
    EXPECT_TRUE(inField(p.latitude, p.longitude)) << p.latitude << ", " << p.longitude;
  }
}

// The crawler's folders carry a character whose second byte in the local code page is
// the backslash's, so every program that opens them has to take the path by characters.
TEST(SurveyNames, TheCrawlersFoldersHoldABackslashByteInTheLocalCodePage) {
  for (const std::string& folder : kCrawlerFolders) {
    const std::string local = fv::strUTF8toSjis(folder).value();
    EXPECT_NE(local.find('\\'), std::string::npos) << folder;
  }
}

}  // namespace
