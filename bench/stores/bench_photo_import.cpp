// The image store's registration of one folder against the folder's size: folders of
// 10,000 to 1,000,000 photographs (a manifest and its images, each a link to one small
// JPEG, kept under the build folder between runs), each registered into a new
// catalogue in a process of its own, whose time and peak memory are taken. The sizes
// take turns round by round (a million only in the first round: it takes minutes); the
// registering process is this program started again, so that its peak memory is the
// registration's own. Goals:
// the cost per photograph flat from 10,000 to 1,000,000 (the ratio to the smallest
// folder), and at most 100 MB of memory for a million.
//
//   bench_photo_import [--backend=B --connection=C] [--rounds=N] [--sizes=A,B,...] [--fresh]
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "store_bench.h"
#include "stores/logic/photo_import.h"

namespace {

namespace fs = std::filesystem;
using namespace fv::stores;

// A small JPEG (64 x 48, one colour), made with the library the store reads it with, so
// that this program loads nothing the store does not.
std::string smallJpeg() {
  std::vector<unsigned char> pixels(64 * 48 * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = 200;
    pixels[i + 1] = 120;
    pixels[i + 2] = 40;
  }
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (h == nullptr ||
      tjCompress2(h, pixels.data(), 64, 0, 48, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) != 0) {
    fvbench::fail("image", "cannot encode");
  }
  std::string jpeg(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

// The folder "import-<n>" below the picture root, made once.
void makeFolder(const std::string& root, size_t n, bool fresh) {
  const fs::path folder =
      fs::path(root) / "DBRelateData/RobotData/Picture" / ("import-" + std::to_string(n));
  const fs::path done = folder / ".complete";
  if (!fresh && fs::exists(done)) return;
  std::printf("making a folder of %zu photographs...\n", n);
  std::fflush(stdout);
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  const std::string image = smallJpeg();
  // A file takes some 65,000 links at most: one copy of the image per 50,000.
  constexpr size_t kLinksPerImage = 50000;
  for (size_t k = 0; k * kLinksPerImage < n; ++k) {
    const fs::path image_file = folder / ("first-" + std::to_string(k) + ".jpg");
    std::ofstream(image_file, std::ios::binary) << image;
  }
  std::ofstream manifest(folder / "manifest.json", std::ios::binary);
  manifest << "{\"robot_kind\": 1, \"robot_identifier\": \"drone01\","
              " \"shooting_plan_name\": \"import-"
           << n << "\",\n \"photos\": [\n";
  char line[256];
  for (size_t i = 0; i < n; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    fs::create_hard_link(folder / ("first-" + std::to_string(i / kLinksPerImage) + ".jpg"),
                         folder / name, ec);
    if (ec) fvbench::fail("link", ec.message());
    std::snprintf(
        line, sizeof line,
        "%s{\"file_name\": \"%s\", \"latitude\": %.7f, \"longitude\": %.7f,"
        " \"altitude\": %.1f, \"shooting_time\": \"2024-%02zu-%02zu %02zu:%02zu:%02zu\"}\n",
        i == 0 ? "" : ",", name.c_str(), 35.0 + (i % 1000) * 1e-4, 139.0 + (i / 1000 % 1000) * 1e-4,
        20.0 + static_cast<double>(i % 100), 1 + i / 2419200 % 12, 1 + i / 86400 % 28,
        i / 3600 % 24, i / 60 % 60, i % 60);
    manifest << line;
  }
  manifest << "]}\n";
  manifest.close();
  std::ofstream(done) << n << "\n";
}

struct Run {
  bool ok = false;
  double seconds = 0;
  long peak_kb = 0;
};

// The peak resident memory of this process image in KB (VmHWM): that of the program
// since it was started, not of the process it was forked from.
long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The registering process: opens the catalogue and registers the folder, then writes
// its peak memory to `report`; exit status 0 when every photograph was registered.
int importChild(char** argv) {
  const std::string root = argv[2];
  CatalogueSettings settings;
  settings.backend = argv[3];
  settings.connection = argv[4];
  settings.database = argv[5];
  const std::string folder = argv[6];
  const size_t n = std::strtoull(argv[7], nullptr, 10);
  std::ostringstream quiet;
  fv::setLogStream(&quiet);
  fv::setCRoot(root);
  auto opened = openPhotoCatalogue(settings);
  if (!opened) return 2;
  const RegisterOutcome out = registerPhotoFolder(*opened->catalogue, folder);
  opened->catalogue.reset();
  std::ofstream(argv[8]) << peakKb() << "\n";
  return out.status && out.count == n ? 0 : 1;
}

// One registration in a process of its own, into a catalogue made for it.
Run importOnce(const fvbench::StoreBenchOptions& o, const std::string& root, size_t n) {
  const std::string name = "import-run-" + std::to_string(n);
  fvbench::dropFixture(o, name);
  const CatalogueSettings settings = fvbench::fixtureSettings(o, name);
  const std::string count = std::to_string(n), folder = "import-" + count;
  const std::string report = o.cache + "/import-peak-" + count;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) fvbench::fail("fork", "failed");
  if (child == 0) {
    const char* args[] = {"bench_photo_import",
                          "--import-child",
                          root.c_str(),
                          settings.backend.c_str(),
                          settings.connection.c_str(),
                          settings.database.c_str(),
                          folder.c_str(),
                          count.c_str(),
                          report.c_str(),
                          nullptr};
    execv("/proc/self/exe", const_cast<char* const*>(args));
    _exit(3);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) fvbench::fail("wait", "failed");
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream(report) >> r.peak_kb;
  fvbench::dropFixture(o, name);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 9 && std::string(argv[1]) == "--import-child") return importChild(argv);
  const fvbench::StoreBenchOptions o =
      fvbench::takeStoreBenchOptions(argc, argv, {10000, 100000, 1000000}, FV_BENCH_CACHE);
  std::ostringstream quiet;
  fv::setLogStream(&quiet);
  const std::string root = o.cache + "/import-root";
  for (size_t n : o.sizes) makeFolder(root, n, o.fresh);
  std::vector<std::vector<double>> per(o.sizes.size());
  std::vector<long> peak(o.sizes.size(), 0);
  for (int r = 0; r < o.rounds; ++r) {
    for (size_t i = 0; i < o.sizes.size(); ++i) {
      const size_t n = o.sizes[i];
      // Large folders fewer times: a million in the first round only.
      if (n >= 1000000 && r >= 1) continue;
      if (n >= 100000 && r >= 3) continue;
      const Run run = importOnce(o, root, n);
      if (!run.ok) fvbench::fail("import", "the folder of " + std::to_string(n) + " was refused");
      std::printf("  round %d: %zu photographs in %.1f s, peak %.1f MB\n", r + 1, n, run.seconds,
                  static_cast<double>(run.peak_kb) / 1024);
      std::fflush(stdout);
      per[i].push_back(run.seconds / static_cast<double>(n));
      peak[i] = std::max(peak[i], run.peak_kb);
    }
  }
  std::printf("photograph import on %s, up to %d rounds (medians)\n", o.base.backend.c_str(),
              o.rounds);
  std::printf("%10s %6s %16s %8s %12s\n", "photos", "runs", "us per photo", "ratio", "peak MB");
  const double first = fvbench::median(per[0]);
  for (size_t i = 0; i < o.sizes.size(); ++i) {
    const double m = fvbench::median(per[i]);
    std::printf("%10zu %6zu %16.1f %8.2f %12.1f\n", o.sizes[i], per[i].size(), m * 1e6, m / first,
                static_cast<double>(peak[i]) / 1024);
  }
  fv::setLogStream(nullptr);
  return 0;
}
