// fvstore: the operator's command-line tool for the two stores' databases.
//
//   fvstore [-f FILE] [-o "key: value"]... init [FOLDER]...   prepare the "c:/" root
//   fvstore [-f FILE] [-o "key: value"]... import TEXT...      register photograph folders
//   fvstore ... photos                                       what the image store holds
//   fvstore ... register-tiles [PATH]                        register a tile-metadata file
//   fvstore ... maps                                         what the map store holds
//   fvstore --help | --version
//
// Options may stand anywhere on the line. It waits for no peer, so it has no time-out.
// It reads the same configuration as the store programs: "system.c_root", "store.backend"
// and "store.connection", and the stores' "database" parameters
// ("AdditionalDataStore0.conf.default.database", "MapDataStore0.conf.default.database", or the same
// keys without the instance number). The import is the very registration the store runs for
// usSetAddDBReqRegistAddData, with the same checks and lines; a store that is running
// meanwhile sees the new photographs at its next query (the file is shared, SQLite
// keeps the two apart). `init` makes the fixed folders below the configured root and
// copies each FOLDER given (data/samples/aerial) below the picture root under its own
// name, so that `import aerial` finds it. Exit status from the tools' one table
// (tool_contract.h): 0 when every step succeeded, 1 when one failed, 2 when the command
// line is refused (nothing is opened then), --help and --version 0.
#include <coil/Properties.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/code_page_path.h"
#include "common/component_frame.h"
#include "common/paths.h"
#include "stores/logic/catalogue_factory.h"
#include "stores/logic/photo_import.h"
#include "stores/logic/store_settings.h"
#include "stores/map_data_service.h"
#include "tool_line.h"
#include "tool_stores.h"

namespace {

using namespace fv::stores;
using fv::tools::kExitDone;
using fv::tools::kExitFailed;

// The usage --help prints below the options.
std::string commandsText() {
  return std::string(
             "Commands:\n"
             "  init [FOLDER]...        make the fixed folders below system.c_root and copy\n"
             "                          each FOLDER below the picture root\n"
             "  import TEXT...          register photograph folders below the picture root\n"
             "  photos                  count the image store's photographs and plans\n"
             "  register-tiles [PATH]   register a tile-metadata file (default ") +
         fv::kMetadataFile +
         ")\n"
         "  maps                    list the map store's maps\n"
         "exit status: 0 every step done, 1 a step failed, 2 bad use (nothing opened)\n";
}

int badUse(const std::string& why) { return fv::tools::refuseLine(std::cerr, "fvstore", why); }

// How many words each command takes after its name: at least `min`, at most `max`.
struct CommandShape {
  const char* name;
  size_t min;
  size_t max;
};
constexpr size_t kAny = static_cast<size_t>(-1);
constexpr CommandShape kCommands[] = {{"init", 0, kAny},
                                      {"import", 1, kAny},
                                      {"photos", 0, 0},
                                      {"register-tiles", 0, 1},
                                      {"maps", 0, 0}};

// Opens the store's catalogue as the store program would; null after the reason.
template <class Catalogue>
std::unique_ptr<Catalogue> opened(fv::Result<OpenedCatalogue<Catalogue>> result,
                                  const CatalogueSettings& settings) {
  if (!result) {
    const std::string& where = catalogueForLog(settings);
    std::cerr << "fvstore: " << where << ": " << result.message() << std::endl;
    return nullptr;
  }
  return std::move(result->catalogue);
}

std::unique_ptr<PhotoCatalogue> openPhotos(const coil::Properties& config) {
  const CatalogueSettings settings =
      fv::tools::storeCatalogueSettings(config, "AdditionalDataStore", fv::kAdditionalDataDatabase);
  return opened(openPhotoCatalogue(settings), settings);
}

std::unique_ptr<MapCatalogue> openMaps(const coil::Properties& config) {
  const CatalogueSettings settings =
      fv::tools::storeCatalogueSettings(config, "MapDataStore", fv::kMapDataDatabase);
  return opened(openMapCatalogue(settings), settings);
}

// Makes the fixed folders and copies the given folders below the picture root.
int init(const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  std::string why;
  if (!prepareFixedFolders(why)) {
    std::cerr << "fvstore: " << why << std::endl;
    return kExitFailed;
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
      code = kExitFailed;
      continue;
    }
    const std::string target = std::string(fv::kPictureRoot) + name;
    fs::copy(from, fv::utf8LocalPath(target),
             fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    if (ec) {
      std::cerr << "fvstore: cannot copy " << source << " to " << target << " ("
                << fv::utf8LocalPath(target) << "): " << ec.message() << std::endl;
      code = kExitFailed;
      continue;
    }
    std::cout << "copied " << source << " to " << target << " (" << fv::utf8LocalPath(target) << ")"
              << std::endl;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> line(argv + 1, argv + argc);
  CLI::App app(
      "The operator's tool for the two stores' databases.\n"
      "  fvstore [-f FILE] [-o \"key: value\"]... COMMAND [WORD]...",
      "fvstore");
  app.footer(commandsText());
  // The command and its words are every word that is none of the options, in order: a
  // folder's text is taken as given, a leading '-' included.
  app.allow_extras();
  const fv::tools::ConfigOptions settings(app, "as the store programs read it");
  const int parsed = fv::tools::parseToolLine(app, line, std::cout, std::cerr);
  if (parsed >= 0) return parsed;
  const std::vector<std::string> args = app.remaining();
  if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    return badUse("unknown option " + args[0]);
  }
  if (args.empty()) return badUse("no command");
  const CommandShape* shape = nullptr;
  for (const CommandShape& c : kCommands) {
    if (args[0] == c.name) shape = &c;
  }
  if (shape == nullptr) return badUse("unknown command \"" + args[0] + "\"");
  const size_t given = args.size() - 1;
  if (given < shape->min || given > shape->max) {
    return badUse(args[0] + " does not take " + std::to_string(given) + " word(s)");
  }
  // The whole line was checked before anything is read.
  coil::Properties config;
  std::string unreadable;
  if (!settings.load(app, config, unreadable)) return badUse("cannot read " + unreadable);
  // A relative root means the same folder as it does for the programs.
  fv::setCRoot(fv::resolveCRoot(config.getProperty("system.c_root", ""), fv::cRootBase(line)));
  const std::string& cmd = args[0];

  if (cmd == "init") return init(std::vector<std::string>(args.begin() + 1, args.end()));
  if (cmd == "import") {
    const std::unique_ptr<PhotoCatalogue> catalogue = openPhotos(config);
    if (!catalogue) return kExitFailed;
    int code = 0;
    for (size_t i = 1; i < args.size(); ++i) {
      if (!registerPhotoFolder(*catalogue, args[i]).status) code = kExitFailed;
    }
    return code;
  }
  if (cmd == "photos") {
    const std::unique_ptr<PhotoCatalogue> catalogue = openPhotos(config);
    if (!catalogue) return kExitFailed;
    size_t n = 0;
    if (!catalogue->countPhotos(n)) return kExitFailed;
    std::cout << "photographs = " << n << std::endl;
    for (uint32_t kind = 1; kind <= 3; ++kind) {
      std::vector<PlanListEntry> list;
      if (catalogue->planList(kind, list))
        std::cout << "plan list " << kind << " = " << planListJson(list) << std::endl;
    }
    return kExitDone;
  }
  if (cmd == "register-tiles") {
    const std::unique_ptr<MapCatalogue> catalogue = openMaps(config);
    if (!catalogue) return kExitFailed;
    const std::string path = args.size() == 2 ? args[1] : fv::kMetadataFile;
    uint32_t map = 0;
    return registerTileSetFile(*catalogue, path, map) ? kExitDone : kExitFailed;
  }
  if (cmd == "maps") {
    const std::unique_ptr<MapCatalogue> catalogue = openMaps(config);
    if (!catalogue) return kExitFailed;
    std::vector<MapSummary> maps;
    if (!catalogue->maps(maps)) return kExitFailed;
    for (const MapSummary& m : maps) {
      std::cout << "map = " << m.map_no << ",name = " << m.name << ",keep_zoom = " << m.keep_zoom
                << ",tiles = " << m.tiles << std::endl;
    }
    return kExitDone;
  }
  return badUse("unknown command \"" + cmd + "\"");
}
