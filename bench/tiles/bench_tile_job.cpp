// The tile job of one make-tiles request on a 4000 x 3000 photograph: scale, write and
// read "resize.jpg", cut 165 PNG tiles, write the metadata file, with one TileCutter
// kept across requests as the component keeps it. Beside it, in the same run:
// - the floor, the work no job can leave out, done as early as it can be: the
//   photograph decoded row by row by libjpeg on one core while the other cores encode
//   the 165 PNG tiles (OpenCV's PNG settings, as the job's) each as soon as the rows
//   under it are decoded. The job and the floor alternate, one of each per pair, and
//   the ratio is that of their medians; the goal is a job of at most 1.1 x the floor;
// - a bare single-threaded OpenCV loop over the same work (decode, resize, JPEG
//   encode and decode, crop, PNG encode and write); the goal is at most 0.25 x it.
//
//   bench_tile_job [--aerial=DIR] [benchmark flags]
//
// The photograph is a mosaic of the four 2048 x 2048 textures DIR/fg_*.jpg (default:
// the project's data/samples/aerial), or a synthetic photograph when they are not there.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

// libjpeg's header needs <cstdio> first.
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <thread>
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

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// CPU time of the whole process (all threads) so far.
double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The floor's state across runs: the photograph's bytes, its pixels and the tiles'
// encodings, all kept, so that a run allocates nothing large.
class Floor {
 public:
  Floor() {
    std::ifstream in(g_setup.photoPath, std::ios::binary);
    m_jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    m_image.create(3000, 4000, CV_8UC3);
    m_image.setTo(cv::Scalar::all(0));
    for (int y = 0; y + 256 < m_image.rows; y += 256) {
      for (int x = 0; x + 256 < m_image.cols; x += 256) m_cells.emplace_back(x, y, 256, 256);
    }
    m_png.resize(m_cells.size());
  }

  size_t tiles() const { return m_cells.size(); }
  double lastDecodeMs() const { return m_decodeMs; }

  // One run; false when the decode failed.
  bool run() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_rows = 0;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    const int encoders = std::max(1, cv::getNumThreads() - 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < encoders; ++t) {
      threads.emplace_back([&] {
        for (size_t i = next++; i < m_cells.size(); i = next++) {
          const cv::Rect& cell = m_cells[i];
          {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_rowsChanged.wait(lock, [&] { return m_rows >= cell.y + cell.height || m_rows < 0; });
            if (m_rows < 0) return;
          }
          if (!cv::imencode(".png", m_image(cell), m_png[i])) ok = false;
        }
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const bool decoded = decode();
    m_decodeMs = msSince(start);
    if (!decoded) publish(-1);
    for (std::thread& t : threads) t.join();
    return decoded && ok;
  }

 private:
  void publish(int rows) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_rows = rows;
    }
    m_rowsChanged.notify_all();
  }

  // libjpeg row by row into m_image, the rows made known as they complete a row of tiles.
  bool decode() {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, m_jpeg.data(), static_cast<unsigned long>(m_jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const bool fits = static_cast<int>(cinfo.output_width) == m_image.cols &&
                      static_cast<int>(cinfo.output_height) == m_image.rows;
    int published = 0;
    while (fits && static_cast<int>(cinfo.output_scanline) < m_image.rows) {
      JSAMPROW lines[16];
      const int at = static_cast<int>(cinfo.output_scanline);
      const int count = std::min(16, m_image.rows - at);
      for (int i = 0; i < count; ++i) lines[i] = m_image.ptr(at + i);
      jpeg_read_scanlines(&cinfo, lines, static_cast<JDIMENSION>(count));
      const int now = static_cast<int>(cinfo.output_scanline);
      // Only a finished row of tiles wakes the encoders: a wake for rows no tile is
      // waiting for would take the decoder's core for nothing.
      if (now / 256 > published / 256 || now == m_image.rows) {
        publish(now);
        published = now;
      }
    }
    if (fits) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return fits;
  }

  std::vector<unsigned char> m_jpeg;
  cv::Mat m_image;
  std::vector<cv::Rect> m_cells;
  std::vector<std::vector<uchar>> m_png;
  std::mutex m_mutex;
  std::condition_variable m_rowsChanged;
  int m_rows = 0;  // rows of m_image decoded, -1 when none will come; guarded by m_mutex
  double m_decodeMs = 0;
};

std::string g_ratioLine;
double g_jobMedian = 0;

// The job and the floor in turn; the iteration's time is the pair's, the counters give
// each one's median and the job's stages.
void BM_TileJobAndFloor(benchmark::State& state) {
  fv::parqueta::TileGenerationParams params;
  fv::parqueta::TileCutter cutter(params);
  fv::parqueta::TileJobTimings t;
  cutter.setTimings(&t);
  const fv::AdditionalDataRecord photo = benchRecord();
  fv::parqueta::Footprint fp;
  fv::parqueta::footprint(photo.latitude, photo.longitude, photo.altitude, params.view_angle, fp);
  Floor floor;
  std::map<std::string, double> sums;
  std::vector<double> jobs, floors;
  for (auto _ : state) {
    clearTiles();
    const double jobCpu = processCpuMs();
    const auto jobStart = std::chrono::steady_clock::now();
    if (!cutter.scalePhotograph(photo) || !cutter.cutTiles(photo, 18, fp)) {
      state.SkipWithError("tile job failed");
      break;
    }
    const double jobMs = msSince(jobStart);
    const double floorCpu = processCpuMs();
    sums["job_cpu_ms"] += floorCpu - jobCpu;
    const auto floorStart = std::chrono::steady_clock::now();
    if (!floor.run()) {
      state.SkipWithError("floor decode failed");
      break;
    }
    const double floorMs = msSince(floorStart);
    sums["floor_cpu_ms"] += processCpuMs() - floorCpu;
    sums["floor_decode_ms"] += floor.lastDecodeMs();
    jobs.push_back(jobMs);
    floors.push_back(floorMs);
    state.SetIterationTime((jobMs + floorMs) / 1000.0);
    sums["1_read_photo_ms"] += t.read_photo;
    sums["2_resize_ms"] += t.resize;
    sums["3_write_resize_ms"] += t.write_resize;
    sums["4_read_resize_ms"] += t.read_resize;
    sums["5_encode_png_ms"] += t.encode_tiles;
    sums["6_write_tiles_ms"] += t.write_tiles;
    sums["7_write_json_ms"] += t.write_json;
  }
  const double n = static_cast<double>(std::max<size_t>(jobs.size(), 1));
  for (const auto& [name, sum] : sums) state.counters[name] = benchmark::Counter(sum / n);
  state.counters["tiles"] = static_cast<double>(cutter.metadata().document().size());
  state.counters["floor_tiles"] = static_cast<double>(floor.tiles());
  const double job = median(jobs), fl = median(floors);
  state.counters["job_median_ms"] = job;
  g_jobMedian = job;
  state.counters["floor_median_ms"] = fl;
  if (fl > 0) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "floor median %.1f ms, job median %.1f ms (%zu alternated pairs): job / floor "
                  "= %.3f (goal <= 1.1)",
                  fl, job, jobs.size(), job / fl);
    g_ratioLine = line;
  }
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

BENCHMARK(BM_TileJobAndFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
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
  if (!g_ratioLine.empty()) std::printf("%s\n", g_ratioLine.c_str());
  const auto bare = reporter.times.find("BM_BareSingleThreadLoop/min_time:3.000/real_time");
  if (g_jobMedian > 0 && bare != reporter.times.end() && bare->second > 0) {
    std::printf("job median / bare single-threaded loop = %.3f (goal <= 0.25)\n",
                g_jobMedian / bare->second);
  }
  fv::setLogStream(nullptr);
  std::error_code ec;
  fs::remove_all(g_setup.root, ec);
  return 0;
}
