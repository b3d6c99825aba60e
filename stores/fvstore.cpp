// fvstore: the operator's command-line tool for the two stores' databases.
//
//   fvstore [-f FILE] [-o "key: value"]... init [FOLDER]...   prepare the "c:/" root
//   fvstore [-f FILE] [-o "key: value"]... import TEXT...      register photograph folders
//   fvstore ... photos                                       what the image store holds
//   fvstore ... register-tiles [PATH]                        register a tile-metadata file
//   fvstore ... maps                                         what the map store holds
//
// It reads the same configuration as the store programs: "system.c_root" and the
// stores' "database" parameters ("AdditionalDataStore0.conf.default.database",
// "MapDataStore0.conf.default.database", or the same keys without the instance
// number). The import is the very registration the store runs for
// usSetAddDBReqRegistAddData, with the same checks and lines; a store that is running
// meanwhile sees the new photographs at its next query (the file is shared, SQLite
// keeps the two apart). `init` makes the fixed folders below the configured root and
// copies each FOLDER given (data/samples/aerial) below the picture root under its own
// name, so that `import aerial` finds it. Exit status: 0 when every step succeeded, 1
// otherwise.
#include <coil/Properties.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/code_page_path.h"
#include "common/component_frame.h"
#include "common/paths.h"
#include "stores/map_catalogue.h"
#include "stores/map_data_service.h"
#include "stores/photo_catalogue.h"
#include "stores/photo_import.h"
#include "stores/store_settings.h"

namespace {

using namespace fv::stores;

std::string parameter(const coil::Properties& config, const char* type, const char* name,
                      const char* fallback) {
  const std::string instance = std::string(type) + "0.conf.default." + name;
  const std::string typeKey = std::string(type) + ".conf.default." + name;
  if (config.hasKey(instance)) return config.getProperty(instance);
  return config.getProperty(typeKey, fallback);
}

int usage() {
  std::cerr << "usage: fvstore [-f FILE] [-o \"key: value\"]... COMMAND\n"
               "  init [FOLDER]...        make the fixed folders below system.c_root and copy\n"
               "                          each FOLDER below the picture root\n"
               "  import TEXT...          register photograph folders below the picture root\n"
               "  photos                  count the image store's photographs and plans\n"
               "  register-tiles [PATH]   register a tile-metadata file (default "
            << fv::kMetadataFile
            << ")\n"
               "  maps                    list the map store's maps\n";
  return 1;
}

// Opens the store's database as the store program would and readies its catalogue.
template <class Catalogue>
bool openCatalogue(const coil::Properties& config, const char* type, const char* fallback,
                   Database& db, Catalogue& catalogue) {
  bool created = false;
  const std::string file = parameter(config, type, "database", fallback);
  Status s = openStoreDatabase(db, file, created);
  if (s) s = catalogue.initialise();
  if (!s) std::cerr << "fvstore: " << file << ": " << s.message << std::endl;
  return s.ok;
}

bool openPhotos(const coil::Properties& config, Database& db, PhotoCatalogue& catalogue) {
  return openCatalogue(config, "AdditionalDataStore", fv::kAdditionalDataDatabase, db, catalogue);
}

bool openMaps(const coil::Properties& config, Database& db, MapCatalogue& catalogue) {
  return openCatalogue(config, "MapDataStore", fv::kMapDataDatabase, db, catalogue);
}

// Makes the fixed folders and copies the given folders below the picture root.
int init(const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  std::string why;
  if (!prepareFixedFolders(why)) {
    std::cerr << "fvstore: " << why << std::endl;
    return 1;
  }
  for (const char* folder : kFixedFolders) {
    std::cout << "folder " << folder << " (" << fv::utf8LocalPath(folder) << ")" << std::endl;
  }
  int code = 0;
  for (const std::string& source : folders) {
    std::error_code ec;
    const fs::path from = fs::path(source).lexically_normal();
    const std::string name = (from.has_filename() ? from : from.parent_path()).filename().string();
    if (!fs::is_directory(from, ec) || name.empty() || !fv::isSafePathComponent(name)) {
      std::cerr << "fvstore: " << source << " is not a folder" << std::endl;
      code = 1;
      continue;
    }
    const std::string target = std::string(fv::kPictureRoot) + name;
    fs::copy(from, fv::utf8LocalPath(target),
             fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    if (ec) {
      std::cerr << "fvstore: cannot copy " << source << " to " << target << " ("
                << fv::utf8LocalPath(target) << "): " << ec.message() << std::endl;
      code = 1;
      continue;
    }
    std::cout << "copied " << source << " to " << target << " (" << fv::utf8LocalPath(target) << ")"
              << std::endl;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  coil::Properties config;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-f" && i + 1 < argc) {
      if (!config.load(argv[++i])) {
        std::cerr << "fvstore: cannot read " << argv[i] << std::endl;
        return 1;
      }
    } else if (arg == "-o" && i + 1 < argc) {
      config.loadLine(argv[++i]);
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) return usage();
  // A relative root means the same folder as it does for the programs.
  fv::setCRoot(fv::resolveCRoot(config.getProperty("system.c_root", ""),
                                fv::cRootBase(std::vector<std::string>(argv + 1, argv + argc))));
  const std::string& cmd = args[0];

  if (cmd == "init") return init(std::vector<std::string>(args.begin() + 1, args.end()));
  if (cmd == "import" && args.size() >= 2) {
    Database db;
    PhotoCatalogue catalogue(db);
    if (!openPhotos(config, db, catalogue)) return 1;
    int code = 0;
    for (size_t i = 1; i < args.size(); ++i) {
      if (!registerPhotoFolder(catalogue, args[i]).status) code = 1;
    }
    return code;
  }
  if (cmd == "photos" && args.size() == 1) {
    Database db;
    PhotoCatalogue catalogue(db);
    if (!openPhotos(config, db, catalogue)) return 1;
    size_t n = 0;
    if (!catalogue.countPhotos(n)) return 1;
    std::cout << "photographs = " << n << std::endl;
    for (uint32_t kind = 1; kind <= 3; ++kind) {
      std::vector<PlanListEntry> list;
      if (catalogue.planList(kind, list))
        std::cout << "plan list " << kind << " = " << planListJson(list) << std::endl;
    }
    return 0;
  }
  if (cmd == "register-tiles" && args.size() <= 2) {
    Database db;
    MapCatalogue catalogue(db);
    if (!openMaps(config, db, catalogue)) return 1;
    const std::string path = args.size() == 2 ? args[1] : fv::kMetadataFile;
    uint32_t map = 0;
    return registerTileSetFile(catalogue, path, map) ? 0 : 1;
  }
  if (cmd == "maps" && args.size() == 1) {
    Database db;
    MapCatalogue catalogue(db);
    if (!openMaps(config, db, catalogue)) return 1;
    std::vector<MapSummary> maps;
    if (!catalogue.maps(maps)) return 1;
    for (const MapSummary& m : maps) {
      std::cout << "map = " << m.map_no << ",name = " << m.name << ",keep_zoom = " << m.keep_zoom
                << ",tiles = " << m.tiles << std::endl;
    }
    return 0;
  }
  return usage();
}
