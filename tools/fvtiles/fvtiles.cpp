#include "tools/fvtiles/fvtiles.h"

#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <filesystem>
#include <optional>

#include "common/code_page_path.h"
#include "common/component_frame.h"
#include "common/paths.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/store_settings.h"
#include "tools/fvtiles/std_tile_import.h"
#include "tools/fvtiles/std_tile_render.h"

namespace fv {
namespace tools {
namespace {

constexpr char kUsage[] =
    "usage: fvtiles [-f FILE] [-o \"key: value\"]... import MAP SOURCE [--zoom Z]\n"
    "       fvtiles render PHOTO ZOOM OUT.mbtiles [--start X Y] [--resize F] [--offset W H]\n";

int badUse(std::ostream& err, const std::string& why) {
  err << "fvtiles: " << why << "\n" << kUsage;
  return kTilesBadUse;
}

// The map store's database as its program finds it.
std::string mapDatabase(const coil::Properties& config) {
  const char* const keys[] = {"MapDataStore0.conf.default.database",
                              "MapDataStore.conf.default.database"};
  for (const char* key : keys) {
    if (config.hasKey(key)) return config.getProperty(key);
  }
  return kMapDataDatabase;
}

bool zoomArgument(const std::string& text, uint32_t& zoom) {
  return coil::stringTo(text, zoom) && zoom >= 18 && zoom <= 21;
}

int runImport(const coil::Properties& config, const std::vector<std::string>& args,
              std::ostream& out, std::ostream& err) {
  // import MAP SOURCE [--zoom Z]
  uint32_t map_no = 0;
  std::optional<uint32_t> zoom;
  if (args.size() != 3 && !(args.size() == 5 && args[3] == "--zoom")) {
    return badUse(err, "import takes MAP SOURCE [--zoom Z]");
  }
  if (!coil::stringTo(args[1], map_no) || map_no == 0) {
    return badUse(err, "MAP is a map number from 1: " + args[1]);
  }
  if (args.size() == 5) {
    uint32_t z = 0;
    if (!zoomArgument(args[4], z)) return badUse(err, "--zoom takes 18 to 21: " + args[4]);
    zoom = z;
  }

  const std::string file = mapDatabase(config);
  // The tool must not leave an empty database where none was.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(utf8LocalPath(file), ec)) {
    err << "fvtiles: no map store database at " << file << std::endl;
    return kTilesFailed;
  }
  stores::Database db;
  stores::SqliteMapCatalogue catalogue(db);
  bool created = false;
  stores::Status s = stores::openStoreDatabase(db, file, created);
  if (s) s = catalogue.initialise();
  if (!s) {
    err << "fvtiles: " << file << ": " << s.message << std::endl;
    return kTilesFailed;
  }

  const StdTileReport report = importStdTiles(catalogue, map_no, zoom, args[2]);
  for (const std::string& line : report.skipped) out << "skipped " << line << "\n";
  if (!report.status) {
    err << "fvtiles: " << report.status.message << std::endl;
    return kTilesFailed;
  }
  std::string zooms;
  for (uint32_t z : report.zoom_levels) zooms += (zooms.empty() ? "" : " ") + std::to_string(z);
  out << "map = " << map_no << ",source = " << report.source_kind << ",zoom = " << zooms
      << ",placed = " << report.placed << ",outside = " << report.outside
      << ",skipped = " << report.skipped.size() << std::endl;
  if (report.placed == 0) {
    err << "fvtiles: " << args[2] << " holds no tile of map " << map_no << std::endl;
    return kTilesFailed;
  }
  return report.skipped.empty() ? kTilesPlaced : kTilesFailed;
}

int runRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // render PHOTO ZOOM OUT [--start X Y] [--resize F] [--offset W H]
  if (args.size() < 4) return badUse(err, "render takes PHOTO ZOOM OUT.mbtiles");
  StdRenderLayout layout;
  if (!zoomArgument(args[2], layout.zoom_level)) {
    return badUse(err, "ZOOM takes 18 to 21: " + args[2]);
  }
  for (size_t i = 4; i < args.size();) {
    const std::string& opt = args[i];
    const size_t left = args.size() - i - 1;
    if (opt == "--start" && left >= 2 && coil::stringTo(args[i + 1], layout.start_x) &&
        coil::stringTo(args[i + 2], layout.start_y)) {
      i += 3;
    } else if (opt == "--resize" && left >= 1 && coil::stringTo(args[i + 1], layout.image_resize) &&
               layout.image_resize > 0 && layout.image_resize <= 2) {
      i += 2;
    } else if (opt == "--offset" && left >= 2 && coil::stringTo(args[i + 1], layout.offset_width) &&
               coil::stringTo(args[i + 2], layout.offset_height) && layout.offset_width >= 0 &&
               layout.offset_width <= 256 && layout.offset_height >= 0 &&
               layout.offset_height <= 256) {
      i += 3;
    } else {
      return badUse(err, "bad option at " + opt);
    }
  }
  std::vector<MbtilesTile> tiles;
  std::string reason;
  if (!renderStdTiles(args[1], layout, tiles, reason)) {
    err << "fvtiles: " << reason << std::endl;
    return kTilesFailed;
  }
  const std::string zoom = std::to_string(layout.zoom_level);
  const stores::Status s = writeMbtiles(
      args[3],
      {{"name", "fieldview sample standard map"},
       {"format", "png"},
       {"type", "baselayer"},
       {"version", "1"},
       {"minzoom", zoom},
       {"maxzoom", zoom},
       {"description", "A stylised map drawing of the sample photograph " +
                           std::filesystem::path(args[1]).filename().string() +
                           ", cut as the tile component cuts it; not a survey."},
       {"attribution", "Derived from the fieldview sample photographs (data/samples/)"}},
      tiles);
  if (!s) {
    err << "fvtiles: " << args[3] << ": " << s.message << std::endl;
    return kTilesFailed;
  }
  out << "tiles = " << tiles.size() << ",file = " << args[3] << std::endl;
  return kTilesPlaced;
}

}  // namespace

int runFvtiles(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  coil::Properties config;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-f" && i + 1 < args.size()) {
      if (!config.load(args[++i])) {
        err << "fvtiles: cannot read " << args[i] << std::endl;
        return kTilesBadUse;
      }
    } else if (args[i] == "-o" && i + 1 < args.size()) {
      config.loadLine(args[++i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.empty()) return badUse(err, "no command");
  // A relative root means the same folder as it does for the programs.
  setCRoot(resolveCRoot(config.getProperty("system.c_root", ""), cRootBase(args)));
  if (rest[0] == "import") return runImport(config, rest, out, err);
  if (rest[0] == "render") return runRender(rest, out, err);
  return badUse(err, "unknown command " + rest[0]);
}

}  // namespace tools
}  // namespace fv
