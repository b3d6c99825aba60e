// The composition of one full view: 64 tiles of 256 x 256 pixels read from their tile
// set, pasted into a 2048 x 2048 map image, "MapImage.png" written and the pixel bytes
// copied into the out-port's record. Beside it, in the same run, a bare
// single-threaded OpenCV loop over the same work (imread, copyTo, imwrite with the
// default PNG settings, the same copy). The goal is a composition of at most 0.2 x the
// bare loop.
//
//   bench_map_compose [benchmark flags]
//
// The tiles are cut from a sample photograph (a synthetic one when it is missing).
#include <benchmark/benchmark.h>
#include <rtm/DataTypes.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "common/code_page_path.h"
#include "common/paths.h"
#include "vistrel/logic/map_composer.h"
#include "vistrel/logic/map_data_reading.h"

namespace {

namespace fs = std::filesystem;
using fv::vistrel::MapDBAddData;

constexpr int kTile = 256;
constexpr int kSide = 8;

struct Setup {
  fs::path root;
  MapDBAddData records[kSide * kSide];
};

Setup g_setup;

// Where the composition finds a record's tile.
std::string tileFile(const MapDBAddData& rec) {
  return fv::recordFile(fv::kTileRoot, rec.strFolderPath, rec.strTileName).local;
}

void prepare() {
  char pattern[] = "/tmp/bench-vistrel-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_setup.root = pattern;
  fv::setCRoot(g_setup.root.string());
  if (chdir(pattern) != 0) std::abort();
  cv::Mat photo = cv::imread(MAP_BENCH_PHOTO, cv::IMREAD_COLOR);
  if (photo.cols < kTile * kSide || photo.rows < kTile * kSide) {
    photo.create(kTile * kSide, kTile * kSide, CV_8UC3);
    cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(256));
  }
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      MapDBAddData& rec = g_setup.records[r * kSide + c];
      rec.strFolderPath = "20240501_bench_1/AerialPhotograph/20/" + std::to_string(c);
      rec.strTileName = std::to_string(r) + ".png";
      const fs::path file = tileFile(rec);
      fs::create_directories(file.parent_path());
      cv::imwrite(file.string(), photo(cv::Rect(c * kTile, r * kTile, kTile, kTile)));
    }
  }
}

void copyOut(const cv::Mat& image, RTC::CameraImage& out) {
  out.width = static_cast<CORBA::UShort>(image.cols);
  out.height = static_cast<CORBA::UShort>(image.rows);
  const size_t row = static_cast<size_t>(image.cols) * 3;
  out.pixels.length(static_cast<CORBA::ULong>(row * image.rows));
  for (int y = 0; y < image.rows; ++y) {
    std::memcpy(out.pixels.get_buffer() + row * y, image.ptr<uint8_t>(y), row);
  }
}

void BM_Composition(benchmark::State& state) {
  RTC::CameraImage out;
  for (auto _ : state) {
    cv::Mat image;
    if (!fv::vistrel::composeMapImage(g_setup.records, kSide, kSide, 0, image)) {
      state.SkipWithError("composition failed");
      return;
    }
    fv::vistrel::writeMapImageFile(fv::vistrel::kMapImageFile, image);
    copyOut(image, out);
    benchmark::DoNotOptimize(out.pixels.get_buffer());
  }
}

void BM_BareSingleThreadLoop(benchmark::State& state) {
  RTC::CameraImage out;
  const int threads = cv::getNumThreads();
  cv::setNumThreads(0);
  for (auto _ : state) {
    cv::Mat image(kTile * kSide, kTile * kSide, CV_8UC3);
    for (int i = 0; i < kSide * kSide; ++i) {
      const MapDBAddData& rec = g_setup.records[i];
      const cv::Mat tile = cv::imread(tileFile(rec), cv::IMREAD_COLOR);
      tile.copyTo(image(cv::Rect((i % kSide) * kTile, (i / kSide) * kTile, kTile, kTile)));
    }
    cv::imwrite("MapImage.png", image);
    copyOut(image, out);
    benchmark::DoNotOptimize(out.pixels.get_buffer());
  }
  cv::setNumThreads(threads);
}

BENCHMARK(BM_BareSingleThreadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Composition)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the composition, to see which one a change moves.
void BM_StageRead(benchmark::State& state) {
  for (auto _ : state) {
    cv::Mat image;
    fv::vistrel::composeMapImage(g_setup.records, kSide, kSide, 0, image);
    benchmark::DoNotOptimize(image.data);
  }
}
void BM_StageWrite(benchmark::State& state) {
  cv::Mat image;
  fv::vistrel::composeMapImage(g_setup.records, kSide, kSide, 0, image);
  for (auto _ : state) fv::vistrel::writeMapImageFile(fv::vistrel::kMapImageFile, image);
}
BENCHMARK(BM_StageRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_setup.root, ec);
  return 0;
}
