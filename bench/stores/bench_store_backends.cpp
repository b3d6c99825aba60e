// The stores' catalogues at scale, on the backend the command line names, so the two
// backends' figures come side by side from the same code:
//
//   bench_store_backends --backend=sqlite|postgresql [--max_size=N] [benchmark flags]
//
// For stores that already hold N tiles (one map) and N photographs (one plan), N from
// 1,000 to 1,000,000 (up to --max_size): registering one more tile set of 165 tiles (one
// make-tiles request's), info() of the map's level, a view (the 8 x 8 tile records one
// map image asks for), the coordinate query for a small and for a wide area, and the
// import of one more folder of 1,000 photographs. Each store is built once, outside the
// timing (its build time is printed); the databases are removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/store_backend.h"
#include "stores/logic/catalogue_factory.h"

namespace {

using namespace fv::stores;

// Both strings are set in main before the benchmarks run, because stores() reads them when a
// benchmark first asks for a size.
std::string g_backend;
std::string g_dir;
// Read by sizes() while registerAll() runs, so a new limit must be in place before that call.
int64_t g_maxSize = 1000000;

constexpr uint32_t kZoom = 20;
constexpr uint32_t kColumns = 1000;  // the map's grid is kColumns wide, as many rows as needed
// The grid's corner: position i of the map is column kX0 + i % 1000, row kY0 + i / 1000.
constexpr uint32_t kX0 = 930000;
constexpr uint32_t kY0 = 410000;

// The folder path spells the zoom level out as 20, so it has to change together with kZoom. The
// latitudes and longitudes are the same for every tile; only the tile codes, and the names made
// from them, tell tiles apart.
TileRecord tileAt(const std::string& set, uint32_t x, uint32_t y) {
  TileRecord t;
  t.tilename = std::to_string(y) + ".png";
  t.folderpath = set + "/AerialPhotograph/20/" + std::to_string(x);
  t.createdate = "20240501";
  t.syntesispalnname = "survey";
  t.zoomlevel = kZoom;
  t.tilecode_x = x;
  t.tilecode_y = y;
  t.startlatitude = 35.5;
  t.startlongitude = 139.2;
  t.endlatitude = 35.49;
  t.endlongitude = 139.21;
  return t;
}

// Tiles `first` to `first + n - 1` of the map's grid, row by row, as one set.
TileSetBatch tileSet(const std::string& set, int64_t first, int64_t n) {
  TileSetBatch b;
  b.set_folder = set;
  b.plan_name = "survey";
  b.zoom_level = kZoom;
  b.tiles.reserve(static_cast<size_t>(n));
  // Position 1165, for example, is column 165 of row 1. Consecutive ranges of positions therefore
  // never share a cell.
  for (int64_t i = first; i < first + n; ++i) {
    b.tiles.push_back(tileAt(set, kX0 + static_cast<uint32_t>(i % kColumns),
                             kY0 + static_cast<uint32_t>(i / kColumns)));
  }
  return b;
}

// Position and altitude come from the caller's generator, so the same seed and the same order of
// calls give the same photographs.
PhotoRecord photoAt(const std::string& folder, int i, std::mt19937& rng) {
  std::uniform_real_distribution<double> lat(35.0, 36.0), lon(139.0, 140.0), alt(20.0, 120.0);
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
  // The time is `i` seconds after the start of 1 May: 90061 gives 2024-05-02 01:01:01. It repeats
  // only after 28 days (2,419,200 photographs), so a million in one store have distinct times.
  std::snprintf(time, sizeof time, "2024-05-%02d %02d:%02d:%02d", 1 + i / 86400 % 28, i / 3600 % 24,
                i / 60 % 60, i % 60);
  p.shooting_time = time;
  p.shooting_plan_name = "survey";
  return p;
}

std::vector<PhotoRecord> folderOf(const std::string& folder, int first, int n, std::mt19937& rng) {
  std::vector<PhotoRecord> photos;
  photos.reserve(static_cast<size_t>(n));
  for (int i = first; i < first + n; ++i) photos.push_back(photoAt(folder, i, rng));
  return photos;
}

// One size's pair of catalogues with the counters that must outlive a single benchmark call: the
// library may call a benchmark function several times to settle its iteration count, and each call
// has to go on where the last one stopped.
struct Stores {
  std::unique_ptr<MapCatalogue> maps;
  std::unique_ptr<PhotoCatalogue> photos;
  int64_t tiles = 0;  // the next free position of the map's grid
  int next_set = 0;
  std::mt19937 rng{11};
};

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The stores of size `n`, built at the first use.
Stores& stores(int64_t n) {
  // Kept for the whole run, so that all benchmarks of one size share the same stores. An empty
  // slot marks a size not yet built, and a size that no selected benchmark asks for is never
  // built.
  static std::map<int64_t, std::unique_ptr<Stores>> made;
  std::unique_ptr<Stores>& s = made[n];
  if (s) return *s;
  s = std::make_unique<Stores>();
  const std::string stem = "scale_" + std::to_string(n);
  auto maps = openMapCatalogue(bench::freshStore(g_backend, stem + "_maps", g_dir));
  auto photos = openPhotoCatalogue(bench::freshStore(g_backend, stem + "_photos", g_dir));
  if (!maps || !photos) {
    std::fprintf(stderr, "cannot open the stores: %s%s\n", maps.message().c_str(),
                 photos.message().c_str());
    std::exit(1);
  }
  s->maps = std::move(maps->catalogue);
  s->photos = std::move(photos->catalogue);
  const auto began = std::chrono::steady_clock::now();
  constexpr int64_t kSetTiles = 10000;
  // The last set takes what is left: 1,000 tiles make one set of 1,000, a million make 100 full
  // sets.
  for (int64_t at = 0; at < n; at += kSetTiles) {
    uint32_t map_no = 0;
    const TileSetBatch b =
        tileSet("base_" + std::to_string(at / kSetTiles), at, std::min(kSetTiles, n - at));
    const Status st = s->maps->registerTileSet(b, map_no);
    if (!st) {
      std::fprintf(stderr, "tile set: %s\n", st.message.c_str());
      std::exit(1);
    }
  }
  // The base sets fill positions 0 to n - 1, so the next set registered starts at n.
  s->tiles = n;
  const double tiles_s = secondsSince(began);
  const auto photos_began = std::chrono::steady_clock::now();
  constexpr int kFolder = 10000;
  // Photograph numbers run on from folder to folder, so names and shooting times do not repeat
  // across the base folders.
  for (int64_t at = 0; at < n; at += kFolder) {
    const std::string folder = "flight_" + std::to_string(at / kFolder);
    const Status st = s->photos->replaceFolder(
        folder, folderOf(folder, static_cast<int>(at),
                         static_cast<int>(std::min<int64_t>(kFolder, n - at)), s->rng));
    if (!st) {
      std::fprintf(stderr, "folder: %s\n", st.message.c_str());
      std::exit(1);
    }
  }
  std::fprintf(stderr, "[%s] built %lld tiles in %.1f s, %lld photographs in %.1f s\n",
               g_backend.c_str(), static_cast<long long>(n), tiles_s, static_cast<long long>(n),
               secondsSince(photos_began));
  return *s;
}

// `n` is only the size at the start: each iteration leaves 165 more tiles in the map, and the
// benchmarks that run later on the same stores see them.
void BM_RegisterTileSet(benchmark::State& state) {
  Stores& s = stores(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Making the records is kept out of the timing. A fresh set name and the next free positions
    // make each registration an addition, not a repeat.
    const TileSetBatch b = tileSet("more_" + std::to_string(s.next_set++), s.tiles, 165);
    s.tiles += 165;
    state.ResumeTiming();
    uint32_t map_no = 0;
    if (!s.maps->registerTileSet(b, map_no)) state.SkipWithError("registration failed");
  }
}

void BM_Info(benchmark::State& state) {
  Stores& s = stores(state.range(0));
  std::optional<MapInfo> info;
  for (auto _ : state) {
    // A level without a grid counts as a failure too, not only a failed call.
    if (!s.maps->info(1, kZoom, info) || !info) state.SkipWithError("info failed");
  }
}

void BM_View(benchmark::State& state) {
  Stores& s = stores(state.range(0));
  std::mt19937 rng(3);
  // Counts full rows only. With 100 rows the view starts at row 0 to 91 and ends at row 98 at the
  // latest; with 8 rows or fewer it starts at row 0, which also keeps the unsigned subtraction
  // from wrapping and the modulus from being zero.
  const uint32_t rows = static_cast<uint32_t>(std::max<int64_t>(1, s.tiles / kColumns));
  std::optional<TileRecord> tile;
  for (auto _ : state) {
    const uint32_t x = kX0 + rng() % (kColumns - 8);
    const uint32_t y = kY0 + rng() % std::max(1u, rows > 8 ? rows - 8 : 1u);
    for (uint32_t dy = 0; dy < 8; ++dy) {
      for (uint32_t dx = 0; dx < 8; ++dx) {
        if (!s.maps->tile(1, kZoom, x + dx, y + dy, tile)) state.SkipWithError("tile failed");
      }
    }
  }
}

// `side` is the area's edge in degrees. An edge of 0.02 covers 0.0004 of the square and the
// altitude band 0.19 of the heights, so 100,000 photographs give about 7.6 matches.
void BM_Query(benchmark::State& state, double side) {
  Stores& s = stores(state.range(0));
  std::mt19937 rng(5);
  std::vector<PhotoRecord> out;
  size_t found = 0, asked = 0;
  for (auto _ : state) {
    // The lower corner stops `side` short of the square's far edges, so the whole area lies where
    // photographs are.
    std::uniform_real_distribution<double> lat(35.0, 36.0 - side), lon(139.0, 140.0 - side);
    const double la = lat(rng), lo = lon(rng);
    const CoordinateQuery q{kRobotAerial, 1, la + side, lo, la, lo + side, 70, 89};
    if (!s.photos->findByCoordinates(q, out)) state.SkipWithError("query failed");
    found += out.size();
    ++asked;
  }
  state.counters["records"] = asked ? static_cast<double>(found) / asked : 0;
}

void BM_Import(benchmark::State& state) {
  Stores& s = stores(state.range(0));
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = "more_" + std::to_string(next++);
    // Drawn outside the timing from the stores' own generator, so each folder gets new positions.
    const std::vector<PhotoRecord> photos = folderOf(folder, 0, 1000, s.rng);
    state.ResumeTiming();
    if (!s.photos->replaceFolder(folder, photos)) state.SkipWithError("import failed");
  }
}

// Powers of ten up to and including the limit: --max_size=50000 gives 1,000 and 10,000.
void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n = 1000; n <= g_maxSize; n *= 10) b->Arg(n);
}

// Benchmarks run in the order registered here: tile sets are added before info and the views,
// while the queries come before the import and so see only the photographs built at the start.
// Real time is used where the work may be done in a database server, whose processor time is not
// counted in this process.
void registerAll() {
  benchmark::RegisterBenchmark("register_165_tiles", BM_RegisterTileSet)
      ->Apply(sizes)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("info", BM_Info)->Apply(sizes)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("view_8x8_tiles", BM_View)
      ->Apply(sizes)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("query_small_area", BM_Query, 0.02)
      ->Apply(sizes)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("query_wide_area", BM_Query, 0.999)
      ->Apply(sizes)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("import_1000_photos", BM_Import)
      ->Apply(sizes)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  g_backend = bench::takeBackendArgument(argc, argv);
  int kept = 1;
  // Takes --max_size out of the arguments by moving the others down in place; left in, it would be
  // reported as unrecognised below.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--max_size=", 0) == 0) {
      g_maxSize = std::atoll(a.c_str() + 11);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  // An array, not a pointer to a literal, since mkdtemp writes the final name into it.
  char pattern[] = "/tmp/bench-backends-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_dir = pattern;
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("backend: %s\n", g_backend.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
