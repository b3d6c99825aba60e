// One full view of a map as a client asks the map store for it: the level's grid
// (info) and the record of each of the 81 cells of a 9 x 9 view, in a map of 100,000
// tiles beside the same view of a map of just those 81, the two taking turns round by
// round. Goal: the view of the big map within 1.1 x that of the small one.
//
//   bench_map_view [--backend=B --connection=C] [--rounds=N] [--sizes=BIG] [--fresh]
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "common/log.h"
#include "map_fixture.h"
#include "store_bench.h"

namespace {

using namespace fv::stores;

constexpr uint32_t kSide = 9;

std::unique_ptr<MapCatalogue> openFixture(const fvbench::StoreBenchOptions& o,
                                          const std::string& name) {
  if (o.fresh) fvbench::dropFixture(o, name);
  auto opened = openMapCatalogue(fvbench::fixtureSettings(o, name));
  if (!opened) fvbench::fail(name, opened.message());
  return std::move(opened->catalogue);
}

// The grid, then every cell of the view from the grid's corner.
size_t view(MapCatalogue& maps) {
  std::optional<MapInfo> info;
  if (!maps.info(1, fvbench::kZoom, info) || !info) fvbench::fail("view", "no grid");
  size_t found = 0;
  for (uint32_t r = 0; r < kSide; ++r) {
    for (uint32_t c = 0; c < kSide; ++c) {
      std::optional<TileRecord> t;
      const auto x = static_cast<uint32_t>(info->tilebasecoord_x + c);
      const auto y = static_cast<uint32_t>(info->tilebasecoord_y + r);
      if (!maps.tile(1, fvbench::kZoom, x, y, t)) fvbench::fail("view", "tile");
      found += t ? 1 : 0;
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const fvbench::StoreBenchOptions o =
      fvbench::takeStoreBenchOptions(argc, argv, {100000}, FV_BENCH_CACHE);
  std::ostringstream quiet;
  fv::setLogStream(&quiet);
  std::unique_ptr<MapCatalogue> small = openFixture(o, "view-81");
  std::vector<MapSummary> held;
  if (!small->maps(held)) fvbench::fail("view-81", "cannot list");
  if (held.empty()) {
    uint32_t map = 0;
    if (!small->registerTileSet(fvbench::syntheticSet("survey", "set-0", 0, kSide, kSide), map)) {
      fvbench::fail("view-81", "cannot build");
    }
  }
  const size_t big_tiles = o.sizes.back();
  std::unique_ptr<MapCatalogue> big = openFixture(o, "maps-" + std::to_string(big_tiles));
  fvbench::fillMap(*big, big_tiles);
  if (view(*small) != kSide * kSide || view(*big) != kSide * kSide) {
    fvbench::fail("view", "a cell of the view has no tile");
  }
  constexpr int kViews = 50;
  const std::vector<double> t = fvbench::alternate(o.rounds, {[&] {
                                                                for (int i = 0; i < kViews; ++i)
                                                                  view(*small);
                                                              },
                                                              [&] {
                                                                for (int i = 0; i < kViews; ++i)
                                                                  view(*big);
                                                              }});
  const double small_ms = t[0] / kViews * 1e3, big_ms = t[1] / kViews * 1e3;
  std::printf("map view (grid and 81 tiles) on %s, %d rounds (medians)\n", o.base.backend.c_str(),
              o.rounds);
  std::printf("%10s %12s %8s\n", "map tiles", "view ms", "ratio");
  std::printf("%10u %12.4f %8.2f\n", kSide * kSide, small_ms, 1.0);
  std::printf("%10zu %12.4f %8.2f\n", big_tiles, big_ms, big_ms / small_ms);
  fv::setLogStream(nullptr);
  return 0;
}
