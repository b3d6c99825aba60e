// The map store's part of a make-tiles request: registering the 165 tiles of one
// 4000 x 3000 photograph from "c:/workspace/tmp/MapData.Json" (reading and checking
// the file, then the inserts in one transaction), and each half alone. The tile set is
// cut once by the tile job itself, outside the timing, so the file and the tile files
// are the ones a request leaves behind.
//
// First, the same registration and info() of the map against the map's size: maps of
// 1,000 to 100,000 tiles (kept under the build folder between runs), in each two sets
// of the same 165 cells registered in turn, so each registration covers the other's
// tiles and the map stays at its size. The sizes take turns round by round; each line
// gives the medians and the ratio to the smallest map. Goals: at 100,000 tiles a
// registration within 2 ms and info() within 0.5 ms, neither growing with the map.
//
//   bench_tile_registration [--backend=B --connection=C] [--rounds=N] [--sizes=A,B,...]
//                           [--fresh] [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>

#include "common/log.h"
#include "common/paths.h"
#include "map_fixture.h"
#include "parqueta/logic/tile_cutter.h"
#include "store_bench.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/tile_set_file.h"
#include "stores/map_data_service.h"

namespace {

namespace fs = std::filesystem;
using namespace fv::stores;

struct Setup {
  fs::path root;
  Database db;
  std::unique_ptr<SqliteMapCatalogue> catalogue;
  fv::parqueta::TileGenerationParams params;
  std::unique_ptr<fv::parqueta::TileCutter> cutter;
  fv::AdditionalDataRecord photo;
  fv::parqueta::Footprint fp;

  // A new tile set, as a request leaves it: its files freshly written.
  void cut() {
    if (!cutter->scalePhotograph(photo) || !cutter->cutTiles(photo, 18, fp)) std::abort();
  }
};

Setup& setup() {
  static Setup* s = [] {
    auto* s = new Setup;
    char pattern[] = "/tmp/bench-register-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    s->root = pattern;
    fs::create_directories(s->root / "DBRelateData/MapData");
    fs::create_directories(s->root / "DBRelateData/RobotData/Picture/bench");
    fs::create_directories(s->root / "workspace");
    fv::setCRoot(s->root.string());
    if (chdir(pattern) != 0) std::abort();
    cv::Mat photo(3000, 4000, CV_8UC3);
    cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::imwrite((s->root / "DBRelateData/RobotData/Picture/bench/photo.jpg").string(), photo);

    fv::AdditionalDataRecord& r = s->photo;
    r.folder_path = "bench";
    r.file_name = "photo.jpg";
    r.shooting_plan_name = "bench";
    r.latitude = 35.5;
    r.longitude = 139.25;
    r.altitude = 100;
    s->cutter = std::make_unique<fv::parqueta::TileCutter>(s->params);
    fv::parqueta::footprint(r.latitude, r.longitude, r.altitude, s->params.view_angle, s->fp);
    s->cut();

    if (!s->db.open((s->root / "maps.db").string())) std::abort();
    s->catalogue = std::make_unique<SqliteMapCatalogue>(s->db);
    if (!s->catalogue->initialise()) std::abort();
    return s;
  }();
  return *s;
}

void BM_RegisterTileSetFile(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    s.cut();
    state.ResumeTiming();
    uint32_t map = 0;
    if (!registerTileSetFile(*s.catalogue, fv::kMetadataFile, map)) {
      state.SkipWithError("registration failed");
      break;
    }
  }
}

void BM_ReadTileSetFile(benchmark::State& state) {
  setup();
  size_t tiles = 0;
  for (auto _ : state) {
    const TileSetBatch batch = readTileSetFile(fv::kMetadataFile);
    tiles = batch.tiles.size();
  }
  state.counters["tiles"] = static_cast<double>(tiles);
}

void BM_RegisterTileSet(benchmark::State& state) {
  Setup& s = setup();
  const TileSetBatch batch = readTileSetFile(fv::kMetadataFile);
  for (auto _ : state) {
    uint32_t map = 0;
    if (!s.catalogue->registerTileSet(batch, map)) {
      state.SkipWithError("registration failed");
      break;
    }
  }
}

BENCHMARK(BM_RegisterTileSetFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTileSetFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterTileSet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Registration and info() against the map's size, the sizes alternated.
void registrationAgainstSize(const fvbench::StoreBenchOptions& o) {
  struct Sized {
    size_t tiles;
    std::unique_ptr<MapCatalogue> maps;
    TileSetBatch a, b;
    bool next_a = true;
  };
  std::vector<Sized> sized;
  for (size_t n : o.sizes) {
    const std::string name = "maps-" + std::to_string(n);
    if (o.fresh) fvbench::dropFixture(o, name);
    auto opened = openMapCatalogue(fvbench::fixtureSettings(o, name));
    if (!opened) fvbench::fail(name, opened.message());
    Sized s{n, std::move(opened->catalogue), {}, {}};
    fvbench::fillMap(*s.maps, n);
    // The two sets of the same cells, beside the map's own.
    const uint32_t block =
        static_cast<uint32_t>(n / (fvbench::kSetColumns * fvbench::kSetRows) + 1);
    s.a = fvbench::syntheticSet("survey", "again-a", block);
    s.b = fvbench::syntheticSet("survey", "again-b", block);
    sized.push_back(std::move(s));
  }
  constexpr int kRegistrations = 10;
  constexpr int kInfos = 200;
  std::vector<std::function<void()>> jobs;
  for (Sized& s : sized) {
    jobs.push_back([&s] {
      for (int i = 0; i < kRegistrations; ++i) {
        uint32_t map = 0;
        const Status st = s.maps->registerTileSet(s.next_a ? s.a : s.b, map);
        if (!st) fvbench::fail("registration", st.message);
        s.next_a = !s.next_a;
      }
    });
    jobs.push_back([&s] {
      std::optional<MapInfo> info;
      for (int i = 0; i < kInfos; ++i) {
        if (!s.maps->info(1, fvbench::kZoom, info) || !info) fvbench::fail("info", "no grid");
      }
    });
  }
  jobs.front()();  // a warm start for the first
  const std::vector<double> t = fvbench::alternate(o.rounds, jobs);
  std::printf("map store on %s, %d rounds (medians)\n", o.base.backend.c_str(), o.rounds);
  std::printf("%10s %16s %8s %14s %8s\n", "tiles", "register ms", "ratio", "info ms", "ratio");
  for (size_t i = 0; i < sized.size(); ++i) {
    const double reg = t[2 * i] / kRegistrations * 1e3, info = t[2 * i + 1] / kInfos * 1e3;
    const double reg0 = t[0] / kRegistrations * 1e3, info0 = t[1] / kInfos * 1e3;
    std::printf("%10zu %16.3f %8.2f %14.4f %8.2f\n", sized[i].tiles, reg, reg / reg0, info,
                info / info0);
  }
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  const fvbench::StoreBenchOptions options =
      fvbench::takeStoreBenchOptions(argc, argv, {1000, 10000, 100000}, FV_BENCH_CACHE);
  benchmark::Initialize(&argc, argv);
  std::ostringstream quiet;  // the store's lines are not part of the measurement
  fv::setLogStream(&quiet);
  registrationAgainstSize(options);
  benchmark::RunSpecifiedBenchmarks();
  fv::setLogStream(nullptr);
  std::error_code ec;
  fs::remove_all(setup().root, ec);
  return 0;
}
