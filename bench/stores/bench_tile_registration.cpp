// The map store's part of a make-tiles request: registering the 165 tiles of one
// 4000 x 3000 photograph from "c:/workspace/tmp/MapData.Json" (reading and checking
// the file, then the inserts in one transaction), and each half alone. The tile set is
// cut once by the tile job itself, outside the timing, so the file and the tile files
// are the ones a request leaves behind.
//
//   bench_tile_registration [benchmark flags]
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
#include "parqueta/logic/tile_cutter.h"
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::ostringstream quiet;  // the store's lines are not part of the measurement
  fv::setLogStream(&quiet);
  benchmark::RunSpecifiedBenchmarks();
  fv::setLogStream(nullptr);
  std::error_code ec;
  fs::remove_all(setup().root, ec);
  return 0;
}
