// The image store's coordinate query on a catalogue of 100,000 photographs: the SQL
// selection alone, and the whole answer (selection and the record texts of up to 100
// photographs), for a small area (a few photographs) and for an area so wide that
// thousands match and the first 100 in shooting-time order are taken.
//
// Beside it, on the same file, the query as it was before the area index (one plain
// index over kind, plan, latitude, longitude, altitude, time): the baseline that the
// store's query is compared with.
//
// First, the query against the catalogue's size: catalogues of 10,000 to 1,000,000
// photographs (kept under the build folder between runs), each asked for areas that
// hold about 7.6 photographs in the band, beside the floor: a bare SQLite R*Tree of the
// same positions asked for the same boxes, the two taking turns round by round. Goal:
// the store's query within 1.3 x its floor at every size. A second floor beside it has
// the plan as a fourth dimension, as the store's area index has it (so that the plans of
// a season over one field are told apart in the index): the same walk, records aside.
//
//   bench_store_query [--backend=B --connection=C] [--rounds=N] [--sizes=A,B,...]
//                     [--fresh] [benchmark flags]
//
// The catalogue of the benchmarks below is built once, in a temporary SQLite file,
// outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store_bench.h"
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
        const double latitude = lat(rng), longitude = lon(rng), altitude = alt(rng);
        photos.push_back(fvbench::surveyPhoto(folder, static_cast<size_t>(i), 1 + f % 28, latitude,
                                              longitude, altitude));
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

// The positions of catalogue `n`: one degree square, altitudes 20 to 120 m, one plan;
// the same for the catalogue and its floor.
struct Positions {
  explicit Positions(size_t n) : rng(static_cast<uint32_t>(n)) {}
  std::mt19937 rng;
  std::uniform_real_distribution<double> lat{35.0, 36.0}, lon{139.0, 140.0}, alt{20.0, 120.0};
};

constexpr size_t kScalePerFolder = 10000;
constexpr double kBandShare = (89.0 - 70.0) / 100.0;
constexpr double kWanted = 7.6;

void buildScaleCatalogue(PhotoCatalogue& photos, Database& floor, size_t n) {
  size_t held = 0;
  if (!photos.countPhotos(held)) fvbench::fail("catalogue", "cannot count");
  if (held == n) return;
  if (held != 0) fvbench::fail("catalogue", "holds another number of photographs; use --fresh");
  std::printf("building a catalogue of %zu photographs...\n", n);
  std::fflush(stdout);
  Positions pos(n);
  if (!floor.execute("CREATE VIRTUAL TABLE IF NOT EXISTS floor USING rtree (id, lat_min,"
                     " lat_max, lon_min, lon_max, alt_min, alt_max)") ||
      !floor.execute("DROP TABLE IF EXISTS floor_plan") || !floor.execute("DELETE FROM floor") ||
      !floor.execute("BEGIN")) {
    fvbench::fail("floor", floor.lastError());
  }
  Statement addFloor(floor, "INSERT INTO floor VALUES (?1, ?2, ?2, ?3, ?3, ?4, ?4)");
  std::vector<PhotoRecord> batch;
  for (size_t f = 0; f * kScalePerFolder < n; ++f) {
    const std::string folder = "flight-" + std::to_string(f);
    std::unique_ptr<FolderReplacement> replacement;
    Status s = photos.beginFolder(folder, replacement);
    if (!s) fvbench::fail("catalogue", s.message);
    for (size_t i = 0; i < kScalePerFolder && f * kScalePerFolder + i < n; ++i) {
      PhotoRecord p;
      p.file_name = "DJI_" + std::to_string(i) + ".jpg";
      p.folder_path = folder;
      p.image_width = 4000;
      p.image_height = 3000;
      p.robot_identifier = "drone01";
      p.camera_no = 1;
      p.latitude = pos.lat(pos.rng);
      p.longitude = pos.lon(pos.rng);
      p.altitude = pos.alt(pos.rng);
      p.pitch = -90;
      char time[32];
      std::snprintf(time, sizeof time, "2024-%02zu-%02zu %02zu:%02zu:%02zu", 1 + f / 28 % 12,
                    1 + f % 28, i / 3600 % 24, i / 60 % 60, i % 60);
      p.shooting_time = time;
      p.shooting_plan_name = "survey";
      const int64_t id = static_cast<int64_t>(f * kScalePerFolder + i + 1);
      if (!addFloor.bind(1, id)
               .bind(2, p.latitude)
               .bind(3, p.longitude)
               .bind(4, p.altitude)
               .run()) {
        fvbench::fail("floor", floor.lastError());
      }
      batch.push_back(std::move(p));
      if (batch.size() == 1000) {
        s = replacement->add(batch);
        batch.clear();
        if (!s) fvbench::fail("catalogue", s.message);
      }
    }
    if (!batch.empty()) s = replacement->add(batch);
    batch.clear();
    if (s) s = replacement->commit();
    if (!s) fvbench::fail("catalogue", s.message);
  }
  if (!floor.execute("COMMIT")) fvbench::fail("floor", floor.lastError());
}

// The floor with the plan as its first dimension, made from the bare one.
void buildPlanFloor(Database& floor) {
  Statement has(floor, "SELECT 1 FROM sqlite_master WHERE name = 'floor_plan'");
  if (has.step() == Statement::Step::kRow) return;
  has.reset();
  if (!floor.execute("CREATE VIRTUAL TABLE floor_plan USING rtree (id, plan_min, plan_max,"
                     " lat_min, lat_max, lon_min, lon_max, alt_min, alt_max)") ||
      !floor.execute("INSERT INTO floor_plan SELECT id, 0.75, 1.25, lat_min, lat_max, lon_min,"
                     " lon_max, alt_min, alt_max FROM floor")) {
    fvbench::fail("floor", floor.lastError());
  }
}

// The bare R*Tree's answer for the same box: the identifiers inside it.
size_t floorQuery(Statement& s, const CoordinateQuery& q) {
  s.bind(1, std::min(q.corner1_latitude, q.corner2_latitude))
      .bind(2, std::max(q.corner1_latitude, q.corner2_latitude))
      .bind(3, std::min(q.corner1_longitude, q.corner2_longitude))
      .bind(4, std::max(q.corner1_longitude, q.corner2_longitude))
      .bind(5, q.altitude_min)
      .bind(6, q.altitude_max);
  size_t found = 0;
  std::vector<int64_t> ids;
  while (s.step() == Statement::Step::kRow) {
    ids.push_back(s.columnInt(0));
    ++found;
  }
  s.reset();
  benchmark::DoNotOptimize(ids.data());
  return found;
}

void queryAgainstSize(const fvbench::StoreBenchOptions& o) {
  struct Sized {
    size_t n;
    std::unique_ptr<PhotoCatalogue> photos;
    std::unique_ptr<Database> floor;
    std::unique_ptr<Statement> floorSelect;
    std::unique_ptr<Statement> planFloorSelect;
    double side;
    size_t found = 0, floorFound = 0, asked = 0;
  };
  std::vector<Sized> sized;
  for (size_t n : o.sizes) {
    const std::string name = "photos-" + std::to_string(n);
    const std::string floorFile = o.cache + "/floor-" + std::to_string(n) + ".sqlite";
    if (o.fresh) {
      fvbench::dropFixture(o, name);
      std::error_code ec;
      std::filesystem::remove(floorFile, ec);
    }
    auto opened = openPhotoCatalogue(fvbench::fixtureSettings(o, name));
    if (!opened) fvbench::fail(name, opened.message());
    Sized s{n, std::move(opened->catalogue), std::make_unique<Database>(), nullptr, nullptr, 0};
    if (!s.floor->open(floorFile)) fvbench::fail(floorFile, "cannot open");
    buildScaleCatalogue(*s.photos, *s.floor, n);
    buildPlanFloor(*s.floor);
    s.planFloorSelect = std::make_unique<Statement>(
        *s.floor,
        "SELECT id FROM floor_plan WHERE lat_max >= ?1 AND lat_min <= ?2 AND lon_max >= ?3 AND"
        " lon_min <= ?4 AND alt_max >= ?5 AND alt_min <= ?6 AND plan_min <= 1 AND plan_max >= 1");
    if (!s.planFloorSelect->valid()) fvbench::fail(floorFile, s.planFloorSelect->prepareError());
    s.floorSelect = std::make_unique<Statement>(
        *s.floor,
        "SELECT id FROM floor WHERE lat_max >= ?1 AND lat_min <= ?2 AND lon_max >= ?3 AND"
        " lon_min <= ?4 AND alt_max >= ?5 AND alt_min <= ?6");
    if (!s.floorSelect->valid()) fvbench::fail(floorFile, s.floorSelect->prepareError());
    s.side = std::sqrt(kWanted / (static_cast<double>(n) * kBandShare));
    sized.push_back(std::move(s));
  }
  constexpr int kQueries = 300;
  std::vector<std::function<void()>> jobs;
  for (Sized& s : sized) {
    // The same boxes for both, round after round.
    jobs.push_back([&s] {
      std::mt19937 rng(5);
      std::vector<PhotoRecord> out;
      for (int i = 0; i < kQueries; ++i) {
        if (!s.photos->findByCoordinates(randomArea(rng, s.side), out)) {
          fvbench::fail("query", "failed");
        }
        s.found += out.size();
        ++s.asked;
      }
    });
    jobs.push_back([&s] {
      std::mt19937 rng(5);
      for (int i = 0; i < kQueries; ++i)
        s.floorFound += floorQuery(*s.floorSelect, randomArea(rng, s.side));
    });
    jobs.push_back([&s] {
      std::mt19937 rng(5);
      for (int i = 0; i < kQueries; ++i) floorQuery(*s.planFloorSelect, randomArea(rng, s.side));
    });
  }
  const std::vector<double> t = fvbench::alternate(o.rounds, jobs);
  std::printf("coordinate query on %s, %d rounds (medians)\n", o.base.backend.c_str(), o.rounds);
  std::printf("%10s %10s %12s %14s %8s %18s %8s\n", "photos", "results", "query us", "R*Tree us",
              "ratio", "R*Tree+plan us", "ratio");
  for (size_t i = 0; i < sized.size(); ++i) {
    const Sized& s = sized[i];
    const double q = t[3 * i] / kQueries * 1e6, f = t[3 * i + 1] / kQueries * 1e6,
                 fp = t[3 * i + 2] / kQueries * 1e6;
    std::printf("%10zu %10.1f %12.1f %14.1f %8.2f %18.1f %8.2f\n", s.n,
                s.asked ? static_cast<double>(s.found) / s.asked : 0.0, q, f, q / f, fp, q / fp);
  }
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  const fvbench::StoreBenchOptions options =
      fvbench::takeStoreBenchOptions(argc, argv, {10000, 100000, 1000000}, FV_BENCH_CACHE);
  queryAgainstSize(options);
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
