// The tile job of one make-tiles request on a 4000 x 3000 photograph: scale, write and
// read "resize.jpg", cut 165 PNG tiles, write the metadata file, with one TileCutter
// kept across requests as the component keeps it. Beside it, in the same run:
// - the floor: TurboJPEG decoding the photograph plus the 165 PNG encodings on all
//   cores, the work no job can leave out; the goal is a job of at most 1.15 x it;
// - a bare single-threaded OpenCV loop over the same work (decode, resize, JPEG
//   encode and decode, crop, PNG encode and write); the goal is at most 0.25 x it.
//
//   bench_tile_job [--aerial=DIR] [benchmark flags]
//
// The photograph is a mosaic of the four 2048 x 2048 textures DIR/fg_*.jpg (default:
// the project's data/samples/aerial), or a synthetic photograph when they are not there.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_photo.h"
#include "common/log.h"
#include "common/paths.h"
#include "parqueta/logic/tile_cutter.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path root;
  std::string photoPath;  // local path of the photograph
  std::string source;     // what the photograph was made from
};

Setup g_setup;

cv::Mat syntheticPhoto() {
  cv::Mat m(3000, 4000, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(m, cv::RNG::NORMAL, cv::Scalar(110, 120, 100), cv::Scalar(25, 25, 25));
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  for (int i = 0; i < 400; ++i) {  // fields and roads, so the tiles compress like a photo
    const cv::Point a(rng.uniform(0, 4000), rng.uniform(0, 3000));
    const cv::Point b(a.x + rng.uniform(-600, 600), a.y + rng.uniform(-600, 600));
    cv::line(m, a, b, cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)),
             rng.uniform(2, 14));
  }
  return m;
}

void prepare(const std::string& aerialDir) {
  char pattern[] = "/tmp/bench-tiles-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_setup.root = pattern;
  fs::create_directories(g_setup.root / "DBRelateData/MapData");
  fs::create_directories(g_setup.root / "DBRelateData/RobotData/Picture/bench");
  fs::create_directories(g_setup.root / "workspace");
  fs::create_directories(g_setup.root / "bare");
  fv::setCRoot(g_setup.root.string());
  if (chdir(g_setup.root.c_str()) != 0) std::abort();

  cv::Mat photo(3000, 4000, CV_8UC3);
  if (bench::pasteTextures(aerialDir, photo, &g_setup.source) < 4) {
    photo = syntheticPhoto();
    g_setup.source = "synthetic";
  }
  g_setup.photoPath = (g_setup.root / "DBRelateData/RobotData/Picture/bench/photo.jpg").string();
  cv::imwrite(g_setup.photoPath, photo);
}

fv::AdditionalDataRecord benchRecord() {
  fv::AdditionalDataRecord r;
  r.folder_path = "bench";
  r.file_name = "photo.jpg";
  r.shooting_plan_name = "bench";
  r.latitude = 35.5;
  r.longitude = 139.25;
  r.altitude = 100;
  return r;
}

// Tile sets pile up under one plan and day; clear them outside the timing.
void clearTiles() {
  std::error_code ec;
  fs::remove_all(g_setup.root / "DBRelateData/MapData/Tile", ec);
  fs::remove_all(g_setup.root / "bare", ec);
  fs::create_directories(g_setup.root / "bare");
}

void BM_TileJob(benchmark::State& state) {
  fv::parqueta::TileGenerationParams params;
  fv::parqueta::TileCutter cutter(params);
  fv::parqueta::TileJobTimings t;
  cutter.setTimings(&t);
  const fv::AdditionalDataRecord photo = benchRecord();
  fv::parqueta::Footprint fp;
  fv::parqueta::footprint(photo.latitude, photo.longitude, photo.altitude, params.view_angle, fp);
  std::map<std::string, double> sums;
  for (auto _ : state) {
    state.PauseTiming();
    clearTiles();
    state.ResumeTiming();
    if (!cutter.scalePhotograph(photo) || !cutter.cutTiles(photo, 18, fp)) {
      state.SkipWithError("tile job failed");
      break;
    }
    sums["1_read_photo_ms"] += t.read_photo;
    sums["2_resize_ms"] += t.resize;
    sums["3_write_resize_ms"] += t.write_resize;
    sums["4_read_resize_ms"] += t.read_resize;
    sums["5_encode_png_ms"] += t.encode_tiles;
    sums["6_write_tiles_ms"] += t.write_tiles;
    sums["7_write_json_ms"] += t.write_json;
  }
  for (const auto& [name, sum] : sums) {
    state.counters[name] = benchmark::Counter(sum / static_cast<double>(state.iterations()));
  }
  state.counters["tiles"] = static_cast<double>(cutter.metadata().document().size());
}

// The photograph decoded whole by TurboJPEG into a buffer kept across runs, then its
// 165 tiles encoded as PNG on all cores; nothing written.
void BM_Floor(benchmark::State& state) {
  std::ifstream in(g_setup.photoPath, std::ios::binary);
  const std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  cv::Mat image(3000, 4000, CV_8UC3, cv::Scalar(0, 0, 0));
  std::vector<cv::Rect> cells;
  for (int y = 0; y + 256 < image.rows; y += 256) {
    for (int x = 0; x + 256 < image.cols; x += 256) cells.emplace_back(x, y, 256, 256);
  }
  std::vector<std::vector<uchar>> png(cells.size());
  tjhandle h = tjInitDecompress();
  double decodeSum = 0, encodeSum = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (tjDecompress2(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), image.data,
                      image.cols, static_cast<int>(image.step), image.rows, TJPF_BGR, 0) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    cv::parallel_for_(cv::Range(0, static_cast<int>(cells.size())), [&](const cv::Range& r) {
      for (int i = r.start; i < r.end; ++i) cv::imencode(".png", image(cells[i]), png[i]);
    });
    const auto t2 = std::chrono::steady_clock::now();
    decodeSum += std::chrono::duration<double, std::milli>(t1 - t0).count();
    encodeSum += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  tjDestroy(h);
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["1_decode_ms"] = decodeSum / n;
  state.counters["2_encode_png_ms"] = encodeSum / n;
  state.counters["tiles"] = static_cast<double>(cells.size());
}

// The same work as one plain loop on one thread, with OpenCV's defaults.
void BM_BareSingleThreadLoop(benchmark::State& state) {
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  int tiles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clearTiles();
    state.ResumeTiming();
    const cv::Mat photo = cv::imread(g_setup.photoPath, cv::IMREAD_COLOR);
    cv::Mat scaled;
    cv::resize(photo, scaled, cv::Size(), 1.0, 1.0, cv::INTER_LINEAR);
    cv::imwrite("bare/resize.jpg", scaled);
    const cv::Mat image = cv::imread("bare/resize.jpg", cv::IMREAD_COLOR);
    tiles = 0;
    std::vector<uchar> png;
    for (int y = 0; y + 256 < image.rows; y += 256) {
      for (int x = 0; x + 256 < image.cols; x += 256) {
        cv::imencode(".png", image(cv::Rect(x, y, 256, 256)), png);
        std::ofstream out("bare/" + std::to_string(tiles++) + ".png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()),
                  static_cast<std::streamsize>(png.size()));
      }
    }
  }
  cv::setNumThreads(threads);
  state.counters["tiles"] = tiles;
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_TileJob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BareSingleThreadLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Prints the runs as usual and keeps each benchmark's mean wall time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::string aerial = TILE_BENCH_SAMPLES;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--aerial=", 9) == 0) {
      aerial = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  std::ostringstream quiet;  // the job's log lines are not part of the measurement
  fv::setLogStream(&quiet);
  prepare(aerial);
  std::printf("photograph: 4000x3000 from %s; OpenCV threads: %d\n", g_setup.source.c_str(),
              cv::getNumThreads());

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto job = reporter.times.find("BM_TileJob/min_time:3.000/real_time");
  const auto bare = reporter.times.find("BM_BareSingleThreadLoop/min_time:3.000/real_time");
  const auto floor = reporter.times.find("BM_Floor/min_time:3.000/real_time");
  if (job != reporter.times.end() && floor != reporter.times.end() && floor->second > 0) {
    std::printf("floor %.1f ms, job %.1f ms: job / floor = %.3f (goal <= 1.15)\n", floor->second,
                job->second, job->second / floor->second);
  }
  if (job != reporter.times.end() && bare != reporter.times.end() && bare->second > 0) {
    std::printf("job / bare single-threaded loop = %.3f (goal <= 0.25)\n",
                job->second / bare->second);
  }
  fv::setLogStream(nullptr);
  std::error_code ec;
  fs::remove_all(g_setup.root, ec);
  return 0;
}
