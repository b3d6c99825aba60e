// The image store's coordinate query on a catalogue of 100,000 photographs: the SQL
// selection alone, and the whole answer (selection and the record texts of up to 100
// photographs), for a small area (a few photographs) and for an area so wide that
// thousands match and the first 100 in shooting-time order are taken.
//
// Beside it, on the same file, the query as it was before the area index (one plain
// index over kind, plan, latitude, longitude, altitude, time): the baseline that the
// store's query is compared with.
//
//   bench_store_query [benchmark flags]
//
// The catalogue is built once, in a temporary SQLite file, outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "stores/logic/photo_record.h"
#include "stores/logic/sqlite_photo_catalogue.h"

namespace {

using namespace fv::stores;

constexpr int kPhotos = 100000;
constexpr int kPerFolder = 1000;

struct Catalogue {
  std::string dir;
  Database db;
  std::unique_ptr<SqlitePhotoCatalogue> catalogue;
};

Catalogue& catalogue() {
  static Catalogue* c = [] {
    auto* made = new Catalogue;
    char pattern[] = "/tmp/bench-stores-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    made->dir = pattern;
    if (!made->db.open(made->dir + "/photos.sqlite")) std::abort();
    made->catalogue.reset(new SqlitePhotoCatalogue(made->db));
    if (!made->catalogue->initialise()) std::abort();
    // Photographs spread over one degree square, altitudes 20 to 120 m, one plan.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> lat(35.0, 36.0), lon(139.0, 140.0), alt(20.0, 120.0);
    for (int f = 0; f < kPhotos / kPerFolder; ++f) {
      std::vector<PhotoRecord> photos;
      const std::string folder = "flight-" + std::to_string(f);
      for (int i = 0; i < kPerFolder; ++i) {
        PhotoRecord p;
        p.file_name = "DJI_" + std::to_string(i) + ".jpg";
        p.folder_path = folder;
        p.image_width = 4000;
        p.image_height = 3000;
        p.robot_identifier = "drone01";
        p.camera_no = 1;
        p.latitude = lat(rng);
        p.longitude = lon(rng);
        p.altitude = alt(rng);
        p.pitch = -90;
        char time[32];
        std::snprintf(time, sizeof time, "2024-05-%02d %02d:%02d:%02d", 1 + f % 28, i / 3600 % 24,
                      i / 60 % 60, i % 60);
        p.shooting_time = time;
        p.shooting_plan_name = "survey";
        photos.push_back(p);
      }
      if (!made->catalogue->replaceFolder(folder, photos)) std::abort();
    }
    // The earlier query's index, for the baseline only.
    if (!made->db.execute("CREATE INDEX photos_by_area ON photos (robot_kind, plan_no, latitude,"
                          " longitude, altitude, shooting_time, photo_no)")) {
      std::abort();
    }
    return made;
  }();
  return *c;
}

// A square area of `side` degrees at a random place, the 70 to 89 m band.
CoordinateQuery randomArea(std::mt19937& rng, double side) {
  std::uniform_real_distribution<double> lat(35.0, 36.0 - side), lon(139.0, 140.0 - side);
  const double la = lat(rng), lo = lon(rng);
  return CoordinateQuery{kRobotAerial, 1, la + side, lo, la, lo + side, 70, 89};
}

// The selection as the store made it before the area index.
Status previousQuery(Database& db, const CoordinateQuery& q, std::vector<PhotoRecord>& out) {
  out.clear();
  static Statement s(
      db,
      "SELECT photo_no, latitude, longitude, altitude, shooting_time FROM photos WHERE photo_no"
      " IN (SELECT photo_no FROM photos INDEXED BY photos_by_area WHERE robot_kind = ?1 AND"
      " plan_no = ?2 AND latitude BETWEEN ?3 AND ?4 AND longitude BETWEEN ?5 AND ?6 AND"
      " altitude BETWEEN ?7 AND ?8 ORDER BY shooting_time, photo_no LIMIT 100)"
      " ORDER BY shooting_time, photo_no");
  if (!s.valid()) return Status::Error(s.prepareError());
  s.bind(1, static_cast<int64_t>(q.robot_kind))
      .bind(2, static_cast<int64_t>(q.plan_no))
      .bind(3, std::min(q.corner1_latitude, q.corner2_latitude))
      .bind(4, std::max(q.corner1_latitude, q.corner2_latitude))
      .bind(5, std::min(q.corner1_longitude, q.corner2_longitude))
      .bind(6, std::max(q.corner1_longitude, q.corner2_longitude))
      .bind(7, q.altitude_min)
      .bind(8, q.altitude_max);
  Statement::Step step;
  while ((step = s.step()) == Statement::Step::kRow) {
    PhotoRecord p;
    p.photo_no = static_cast<uint32_t>(s.columnInt(0));
    out.push_back(p);
  }
  s.reset();
  return step == Statement::Step::kDone ? Status::Ok() : Status::Error(db.lastError());
}

void BM_PreviousQuery(benchmark::State& state, double side) {
  Catalogue& c = catalogue();
  std::mt19937 rng(5);
  std::vector<PhotoRecord> out;
  size_t found = 0, answers = 0;
  for (auto _ : state) {
    if (!previousQuery(c.db, randomArea(rng, side), out)) state.SkipWithError("query failed");
    found += out.size();
    ++answers;
  }
  state.counters["records"] = answers ? static_cast<double>(found) / answers : 0;
}

void BM_CoordinateQuery(benchmark::State& state, double side, bool texts) {
  Catalogue& c = catalogue();
  std::mt19937 rng(5);
  std::vector<PhotoRecord> out;
  size_t found = 0, answers = 0;
  for (auto _ : state) {
    const CoordinateQuery q = randomArea(rng, side);
    if (!c.catalogue->findByCoordinates(q, out)) state.SkipWithError("query failed");
    if (texts) {
      std::vector<std::string> records;
      records.reserve(out.size());
      for (const PhotoRecord& p : out) records.push_back(photoRecordText(p));
      benchmark::DoNotOptimize(records.data());
    }
    found += out.size();
    ++answers;
  }
  state.counters["records"] = answers ? static_cast<double>(found) / answers : 0;
}

// About 2 photographs per query at 0.02 degrees; the whole square holds about 19,000
// in the band, of which the first 100 by time are given.
BENCHMARK_CAPTURE(BM_PreviousQuery, small_area_previous_select, 0.02)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PreviousQuery, whole_area_previous_select, 0.999)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoordinateQuery, small_area_select, 0.02, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoordinateQuery, small_area_answer, 0.02, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoordinateQuery, whole_area_select, 0.999, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoordinateQuery, whole_area_answer, 0.999, true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  size_t n = 0;
  catalogue().catalogue->countPhotos(n);
  std::printf("catalogue: %zu photographs in %s\n", n, catalogue().dir.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(catalogue().dir, ec);
  return 0;
}
