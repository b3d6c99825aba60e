// The composition of one full view: 64 tiles of 256 x 256 pixels read from their tile
// set, pasted into a 2048 x 2048 map image, "MapImage.png" written and the pixel bytes
// copied into the out-port's record. Beside it, in the same run:
// - the floor, the same work on all cores with nothing the work does not need: each
//   tile's file read and decoded straight into its place in a map image kept across
//   runs, the map compressed in strips side by side with the composition's PNG settings
//   (rows filtered "Sub", zlib's fastest level, run-length matching) and written as one
//   PNG, the same copy. The composition and the floor alternate, one of each per pair,
//   and the ratio is that of their medians; the goal is at most 1.1 x the floor;
// - a bare single-threaded OpenCV loop over the same work (imread, copyTo, imwrite with
//   the default PNG settings, the same copy); the goal is at most 0.2 x it.
//
//   bench_map_compose [benchmark flags]
//
// The tiles are cut from a sample photograph (a synthetic one when it is missing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <rtm/DataTypes.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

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

bool composeOnce(RTC::CameraImage& out) {
  cv::Mat image;
  if (!fv::vistrel::composeMapImage(g_setup.records, kSide, kSide, 0, image)) return false;
  fv::vistrel::writeMapImageFile(fv::vistrel::kMapImageFile, image);
  copyOut(image, out);
  return true;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The floor's buffers, kept across runs: the map image, each strip's compressed bytes.
class Floor {
 public:
  static constexpr int kRows = 32;  // rows in a compressed strip
  static constexpr int kStrips = kTile * kSide / kRows;

  Floor() : m_map(kTile * kSide, kTile * kSide, CV_8UC3, cv::Scalar::all(0)) {
    for (int i = 0; i < kSide * kSide; ++i) m_files.push_back(tileFile(g_setup.records[i]));
    const size_t raw = (static_cast<size_t>(m_map.cols) * 3 + 1) * kRows;
    for (Strip& s : m_strips) s.out.resize(compressBound(static_cast<uLong>(raw)) + 64);
  }

  bool run(RTC::CameraImage& out) {
    std::atomic<bool> ok{true};
    cv::parallel_for_(cv::Range(0, kSide * kSide), [&](const cv::Range& r) {
      std::vector<uchar> bytes;
      for (int i = r.start; i < r.end; ++i) {
        cv::Mat place = m_map(cv::Rect((i % kSide) * kTile, (i / kSide) * kTile, kTile, kTile));
        if (!readFile(m_files[i], bytes)) {
          ok = false;
          continue;
        }
        cv::imdecode(bytes, cv::IMREAD_COLOR, &place);
      }
    });
    cv::parallel_for_(cv::Range(0, kStrips), [&](const cv::Range& r) {
      std::vector<uint8_t> raw;
      for (int i = r.start; i < r.end; ++i) {
        if (!deflateStrip(i, raw)) ok = false;
      }
    });
    if (!ok || !writeFile()) return false;
    copyOut(m_map, out);
    return true;
  }

 private:
  struct Strip {
    std::vector<uint8_t> out;
    size_t size = 0;
    uLong adler = 1;
    uLong crc = 0;
    size_t raw = 0;
  };

  static bool readFile(const std::string& path, std::vector<uchar>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.resize(256 * 1024);
    size_t got = 0;
    for (;;) {
      if (got == bytes.size()) bytes.resize(bytes.size() * 2);
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return got > 0;
  }

  bool deflateStrip(int i, std::vector<uint8_t>& raw) {
    const size_t row = static_cast<size_t>(m_map.cols) * 3;
    raw.resize((row + 1) * kRows);
    uint8_t* o = raw.data();
    for (int y = i * kRows; y < (i + 1) * kRows; ++y) {
      const uint8_t* bgr = m_map.ptr<uint8_t>(y);
      *o++ = 1;  // Sub
      uint8_t prev[3] = {0, 0, 0};
      for (int x = 0; x < m_map.cols; ++x, bgr += 3) {
        const uint8_t rgb[3] = {bgr[2], bgr[1], bgr[0]};
        for (int k = 0; k < 3; ++k) {
          *o++ = static_cast<uint8_t>(rgb[k] - prev[k]);
          prev[k] = rgb[k];
        }
      }
    }
    Strip& s = m_strips[i];
    s.raw = raw.size();
    s.adler = adler32(1L, raw.data(), static_cast<uInt>(raw.size()));
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return false;
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = s.out.data();
    z.avail_out = static_cast<uInt>(s.out.size());
    const bool last = i == kStrips - 1;
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    s.size = z.total_out;
    deflateEnd(&z);
    s.crc = crc32(0L, s.out.data(), static_cast<uInt>(s.size));
    return last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0;
  }

  // Signature, IHDR, one IDAT of the strips, IEND, in one writev.
  bool writeFile() {
    std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    putBigEndian(head, 13);
    const uint8_t ihdr[17] = {'I', 'H', 'D', 'R', 0, 0, 0x08, 0, 0, 0, 0x08, 0, 8, 2, 0, 0, 0};
    head.insert(head.end(), ihdr, ihdr + sizeof ihdr);
    putBigEndian(head, static_cast<uint32_t>(crc32(0L, ihdr, sizeof ihdr)));
    uLong adler = 1;
    size_t idat = 2 + 4;
    for (const Strip& s : m_strips) {
      adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.raw));
      idat += s.size;
    }
    putBigEndian(head, static_cast<uint32_t>(idat));
    const size_t typeAt = head.size();
    head.insert(head.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    uLong crc = crc32(0L, head.data() + typeAt, 6);
    for (const Strip& s : m_strips) crc = crc32_combine(crc, s.crc, static_cast<z_off_t>(s.size));
    std::vector<uint8_t> tail;
    putBigEndian(tail, static_cast<uint32_t>(adler));
    crc = crc32(crc, tail.data(), 4);
    putBigEndian(tail, static_cast<uint32_t>(crc));
    const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    tail.insert(tail.end(), iend, iend + sizeof iend);

    std::vector<iovec> parts;
    parts.push_back({head.data(), head.size()});
    for (Strip& s : m_strips) parts.push_back({s.out.data(), s.size});
    parts.push_back({tail.data(), tail.size()});
    size_t total = 0;
    for (const iovec& v : parts) total += v.iov_len;
    const int fd = ::open("FloorImage.png", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written =
        ::writev(fd, parts.data(), static_cast<int>(parts.size())) == static_cast<ssize_t>(total);
    const bool cut = ::ftruncate(fd, static_cast<off_t>(total)) == 0;
    return (::close(fd) == 0) && written && cut;
  }

  cv::Mat m_map;
  std::vector<std::string> m_files;
  Strip m_strips[kStrips];
};

// The two PNG files decode to the same pixels.
bool sameFile(const char* a, const char* b) {
  const cv::Mat x = cv::imread(a, cv::IMREAD_COLOR), y = cv::imread(b, cv::IMREAD_COLOR);
  return !x.empty() && x.size() == y.size() && cv::norm(x, y, cv::NORM_INF) == 0;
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

std::map<std::string, double> g_medians;  // "composition", "floor"

// The composition and the floor in turn; the iteration's time is the pair's.
void BM_CompositionAndFloor(benchmark::State& state) {
  RTC::CameraImage out, floorOut;
  Floor floor;
  std::vector<double> compositions, floors;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!composeOnce(out)) {
      state.SkipWithError("composition failed");
      return;
    }
    const double composed = msSince(start);
    const auto floorStart = std::chrono::steady_clock::now();
    if (!floor.run(floorOut)) {
      state.SkipWithError("floor failed");
      return;
    }
    const double floored = msSince(floorStart);
    // The floor is a floor of this work only if it makes the same image.
    if (compositions.empty() && (out.pixels.length() != floorOut.pixels.length() ||
                                 std::memcmp(out.pixels.get_buffer(), floorOut.pixels.get_buffer(),
                                             out.pixels.length()) != 0 ||
                                 !sameFile(fv::vistrel::kMapImageFile, "FloorImage.png"))) {
      state.SkipWithError("the floor's image is not the composition's");
      return;
    }
    compositions.push_back(composed);
    floors.push_back(floored);
    state.SetIterationTime((composed + floored) / 1000.0);
    benchmark::DoNotOptimize(out.pixels.get_buffer());
    benchmark::DoNotOptimize(floorOut.pixels.get_buffer());
  }
  g_medians["composition"] = median(compositions);
  g_medians["floor"] = median(floors);
  g_medians["pairs"] = static_cast<double>(floors.size());
  state.counters["composition_median_ms"] = g_medians["composition"];
  state.counters["floor_median_ms"] = g_medians["floor"];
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

BENCHMARK(BM_CompositionAndFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(101);
BENCHMARK(BM_BareSingleThreadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Prints the runs as usual and keeps the bare loop's mean wall time for its ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  prepare();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double composition = g_medians["composition"], floor = g_medians["floor"];
  if (floor > 0) {
    std::printf(
        "floor median %.2f ms, composition median %.2f ms (%.0f alternated pairs): composition / "
        "floor = %.3f (goal <= 1.1)\n",
        floor, composition, g_medians["pairs"], composition / floor);
  }
  const auto bare = reporter.times.find("BM_BareSingleThreadLoop/real_time");
  if (composition > 0 && bare != reporter.times.end() && bare->second > 0) {
    std::printf("composition median / bare single-threaded loop = %.3f (goal <= 0.2)\n",
                composition / bare->second);
  }
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_setup.root, ec);
  return 0;
}
