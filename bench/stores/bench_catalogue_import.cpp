// The image store's import of one folder of 1,000 photographs (a drone flight) into
// catalogues of 1,000 to 1,000,000 photographs, the sizes taking turns round by round,
// with the ratio of each to the smallest: an import costs the folder's size, whatever
// the catalogue holds. Two folders are imported in turn, each replacing its earlier
// copy, so the catalogue keeps its size.
//
//   bench_catalogue_import [--backend=B --connection=C] [--rounds=N] [--sizes=A,B,...] [--fresh]
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store_bench.h"
#include "stores/logic/photo_catalogue.h"

namespace {

using namespace fv::stores;

constexpr size_t kFolder = 1000;

// Photographs `first` on of folder `folder`, spread over one degree square.
std::vector<PhotoRecord> photos(const std::string& folder, size_t first, size_t n,
                                std::mt19937& rng) {
  std::uniform_real_distribution<double> lat(35.0, 36.0), lon(139.0, 140.0), alt(20.0, 120.0);
  std::vector<PhotoRecord> out;
  out.reserve(n);
  for (size_t i = first; i < first + n; ++i) {
    const double latitude = lat(rng), longitude = lon(rng), altitude = alt(rng);
    out.push_back(fvbench::surveyPhoto(folder, i, static_cast<int>(1 + i / 86400 % 28), latitude,
                                       longitude, altitude));
  }
  return out;
}

// The catalogue of `n` photographs in folders of 10,000, built when it is empty.
void fill(PhotoCatalogue& catalogue, size_t n) {
  size_t held = 0;
  if (!catalogue.countPhotos(held)) fvbench::fail("catalogue", "cannot count");
  if (held != 0) return;
  std::mt19937 rng(11);
  constexpr size_t kBuildFolder = 10000;
  for (size_t at = 0; at < n; at += kBuildFolder) {
    const std::string folder = "flight-" + std::to_string(at / kBuildFolder);
    const Status s =
        catalogue.replaceFolder(folder, photos(folder, at, std::min(kBuildFolder, n - at), rng));
    if (!s) fvbench::fail("building the catalogue", s.message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fvbench::StoreBenchOptions o =
      fvbench::takeStoreBenchOptions(argc, argv, {1000, 10000, 100000, 1000000}, FV_BENCH_CACHE);
  struct Sized {
    size_t n;
    std::unique_ptr<PhotoCatalogue> catalogue;
    std::vector<PhotoRecord> a, b;
    bool next_a = true;
  };
  std::vector<Sized> sized;
  std::mt19937 rng(5);
  for (size_t n : o.sizes) {
    const std::string name = "import-" + std::to_string(n);
    if (o.fresh) fvbench::dropFixture(o, name);
    auto opened = openPhotoCatalogue(fvbench::fixtureSettings(o, name));
    if (!opened) fvbench::fail(name, opened.message());
    std::printf("building a catalogue of %zu photographs...\n", n);
    std::fflush(stdout);
    const double built = fvbench::seconds([&] { fill(*opened->catalogue, n); });
    std::printf("  built in %.1f s\n", built);
    sized.push_back(Sized{n, std::move(opened->catalogue), photos("again-a", 0, kFolder, rng),
                          photos("again-b", 0, kFolder, rng)});
  }
  constexpr int kImports = 5;
  std::vector<std::function<void()>> jobs;
  for (Sized& s : sized) {
    jobs.push_back([&s] {
      for (int i = 0; i < kImports; ++i) {
        const std::vector<PhotoRecord>& folder = s.next_a ? s.a : s.b;
        const Status st = s.catalogue->replaceFolder(folder.front().folder_path, folder);
        if (!st) fvbench::fail("import", st.message);
        s.next_a = !s.next_a;
      }
    });
  }
  for (auto& job : jobs) job();  // both folders in place: each round replaces them
  const std::vector<double> t = fvbench::alternate(o.rounds, jobs);
  std::printf("import of %zu photographs on %s, %d rounds (medians)\n", kFolder,
              o.base.backend.c_str(), o.rounds);
  std::printf("%10s %14s %8s\n", "photos", "import ms", "ratio");
  for (size_t i = 0; i < sized.size(); ++i) {
    const double ms = t[i] / kImports * 1e3, ms0 = t[0] / kImports * 1e3;
    std::printf("%10zu %14.2f %8.2f\n", sized[i].n, ms, ms / ms0);
  }
  return 0;
}
