/*
 * Turns one command line into an exit status for two jobs: placing standard-map tiles from a
 * source beside a registered map, or drawing a photograph as tiles and writing them to an MBTiles
 * file. The parser fills one plain struct per command, and nothing is opened until the whole line
 * has been accepted. Then the configuration is loaded and the root folder set, and the chosen
 * command runs on its struct. Results go to the output stream and reasons to the error stream,
 * both handed in by the caller.
 */
#include "tools/fvtiles/fvtiles.h"

#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <filesystem>
#include <optional>

#include "common/code_page_path.h"
#include "common/component_frame.h"
#include "common/paths.h"
#include "stores/logic/catalogue_factory.h"
#include "stores/logic/store_settings.h"
#include "tool_line.h"
#include "tool_stores.h"
#include "tools/fvtiles/std_tile_import.h"
#include "tools/fvtiles/std_tile_render.h"

namespace fv {
namespace tools {
namespace {

// What the line gives `import` and `render`, taken and checked by the parser.
struct ImportLine {
  uint32_t map_no = 0;
  std::string source;
  // Owned by the parser, so this struct is usable only while the CLI::App in runFvtiles lives. It
  // is kept to tell a zoom that was given from the default 0.
  CLI::Option* zoom_option = nullptr;
  uint32_t zoom = 0;
};

// The layout's own defaults stand for whatever the line leaves out, and the help shows the same
// values.
struct RenderLine {
  std::string photo;
  std::string out;
  StdRenderLayout layout;
};

// Reports in three steps: skipped tiles, a failure of the import as a whole, then the summary.
// Exit status kTilesPlaced needs at least one tile placed and none skipped.
int runImport(const coil::Properties& config, const ImportLine& line, std::ostream& out,
              std::ostream& err) {
  const uint32_t map_no = line.map_no;
  std::optional<uint32_t> zoom;
  // Without --zoom the value stays empty, which the import takes as no restriction to one level;
  // passing the 0 on would name a level.
  if (line.zoom_option->count() > 0) zoom = line.zoom;

  stores::CatalogueSettings settings =
      storeCatalogueSettings(config, "MapDataStore", kMapDataDatabase);
  // The tool must not leave an empty store where none was.
  settings.existing_only = true;
  fv::Result<stores::OpenedCatalogue<stores::MapCatalogue>> opened =
      stores::openMapCatalogue(settings);
  if (!opened) {
    const std::string& where = stores::catalogueForLog(settings);
    err << "fvtiles: " << where << ": " << opened.message() << std::endl;
    return kTilesFailed;
  }
  // Borrowed from `opened`, which has to stay in scope until the import is done.
  stores::MapCatalogue& catalogue = *opened->catalogue;

  const StdTileReport report = importStdTiles(catalogue, map_no, zoom, line.source);
  // Printed before the status is looked at, so the skipped tiles are listed even when the import
  // then fails. The loop's `line` hides the parameter only inside the loop.
  for (const std::string& line : report.skipped) out << "skipped " << line << "\n";
  if (!report.status) {
    err << "fvtiles: " << report.status.message << std::endl;
    return kTilesFailed;
  }
  std::string zooms;
  // Levels 18 and 19 become "18 19", with no leading space.
  for (uint32_t z : report.zoom_levels) zooms += (zooms.empty() ? "" : " ") + std::to_string(z);
  out << "map = " << map_no << ",source = " << report.source_kind << ",zoom = " << zooms
      << ",placed = " << report.placed << ",outside = " << report.outside
      << ",skipped = " << report.skipped.size() << std::endl;
  // The summary is already out by now, so its outside and skipped counts can help explain why
  // nothing was placed.
  if (report.placed == 0) {
    err << "fvtiles: " << line.source << " holds no tile of map " << map_no << std::endl;
    return kTilesFailed;
  }
  // With 5 placed and 1 skipped the summary still says placed = 5, but the status is kTilesFailed.
  // Tiles counted as outside do not change the status.
  return report.skipped.empty() ? kTilesPlaced : kTilesFailed;
}

// Draws all tiles into memory first, so a photograph that cannot be rendered fails before
// writeMbtiles is called.
int runRender(const RenderLine& line, std::ostream& out, std::ostream& err) {
  const StdRenderLayout& layout = line.layout;
  std::vector<MbtilesTile> tiles;
  std::string reason;
  if (!renderStdTiles(line.photo, layout, tiles, reason)) {
    err << "fvtiles: " << reason << std::endl;
    return kTilesFailed;
  }
  // One run draws a single level, hence the same text for minzoom and maxzoom.
  const std::string zoom = std::to_string(layout.zoom_level);
  const stores::Status s = writeMbtiles(
      line.out,
      {{"name", "fieldview sample standard map"},
       {"format", "png"},
       {"type", "baselayer"},
       {"version", "1"},
       {"minzoom", zoom},
       {"maxzoom", zoom},
       {"description", "A stylised map drawing of the sample photograph " +
                           std::filesystem::path(line.photo).filename().string() +
                           ", cut as the tile component cuts it; not a survey."},
       {"attribution", "Derived from the fieldview sample photographs (data/samples/)"}},
      tiles);
  if (!s) {
    err << "fvtiles: " << line.out << ": " << s.message << std::endl;
    return kTilesFailed;
  }
  out << "tiles = " << tiles.size() << ",file = " << line.out << std::endl;
  return kTilesPlaced;
}

}  // namespace

// Parses, checks the words left over, loads the configuration, then dispatches. A refused line or
// an unreadable configuration ends in refuseLine before either command starts.
int runFvtiles(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Standard-map tiles beside a registered map's aerial tiles, and the generator of the\n"
      "sample set.\n"
      "  fvtiles [-f FILE] [-o \"key: value\"]... import MAP SOURCE [--zoom Z]\n"
      "  fvtiles render PHOTO ZOOM OUT.mbtiles [--start X Y] [--resize F] [--offset W H]",
      "fvtiles");
  app.footer(
      "exit status: 0 every tile the map keeps from the source placed (render: the file\n"
      "written), 1 the import refused, nothing placed or a tile skipped, 2 bad use\n");
  const ConfigOptions settings(app, "as the map store reads it");
  // Shared by both commands, bounds included: 18 and 21 pass, 17 and 22 are refused.
  const CLI::Range zoom_levels(18u, 21u);

  ImportLine import_line;
  CLI::App* import =
      app.add_subcommand("import", "place the PNG tiles of SOURCE (MBTiles or z/x/y.png folder)");
  // -f and -o may follow the command's words, as they always could.
  import->fallthrough();
  import->add_option("MAP", import_line.map_no, "the registered map's number")
      ->required()
      ->check(CLI::Range(1u, 4294967295u));
  import->add_option("SOURCE", import_line.source, "an MBTiles file or a z/x/y.png folder")
      ->required();
  import_line.zoom_option =
      import->add_option("--zoom", import_line.zoom, "only this zoom level")->check(zoom_levels);

  RenderLine render_line;
  CLI::App* render =
      app.add_subcommand("render", "draw PHOTO as a map, cut as the tile component cuts it");
  render->fallthrough();
  render->add_option("PHOTO", render_line.photo, "the photograph")->required();
  render->add_option("ZOOM", render_line.layout.zoom_level, "the zoom level")
      ->required()
      ->check(zoom_levels);
  render->add_option("OUT", render_line.out, "the MBTiles file written")->required();
  // --start and --offset each take two words into one pair, while the layout has separate fields.
  // The pairs begin with the layout's values so that the help shows the real defaults, and are
  // copied back after parsing.
  std::pair<uint32_t, uint32_t> start{render_line.layout.start_x, render_line.layout.start_y};
  std::pair<int, int> offset{render_line.layout.offset_width, render_line.layout.offset_height};
  render->add_option("--start", start, "the start codes X Y")->capture_default_str();
  render
      ->add_option("--resize", render_line.layout.image_resize,
                   "the scale factor, above 0 and at most 2")
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty text means accepted, any other is the refusal shown. So 2 passes, while 0,
            // 2.5 and a text that is no number are refused.
            double factor = 0;
            return coil::stringTo(text, factor) && factor > 0 && factor <= 2
                       ? std::string()
                       : "Value " + text + " is not above 0 and at most 2";
          },
          "(0 - 2]"))
      ->capture_default_str();
  render->add_option("--offset", offset, "the offsets W H, 0 to 256 each")
      ->check(CLI::Range(0, 256))
      ->capture_default_str();
  // A word that is no command is said as such, after the options have been read.
  app.allow_extras();
  import->allow_extras(false);
  render->allow_extras(false);

  // A result of 0 or more is the final exit status; a negative one means carry on.
  const int parsed = parseToolLine(app, args, out, err);
  if (parsed >= 0) return parsed;
  const std::vector<std::string> extra = app.remaining();
  // Tested before the leftover words, so that a lone "foo" is reported as an unknown command and
  // not as an unexpected word.
  if (!import->parsed() && !render->parsed()) {
    return refuseLine(err, "fvtiles", extra.empty() ? "no command" : "unknown command " + extra[0]);
  }
  if (!extra.empty()) return refuseLine(err, "fvtiles", "\"" + extra[0] + "\" is not expected");
  // Has to come before runRender, which sees only the layout; without it --start and --offset
  // would have no effect.
  render_line.layout.start_x = start.first;
  render_line.layout.start_y = start.second;
  render_line.layout.offset_width = offset.first;
  render_line.layout.offset_height = offset.second;

  coil::Properties config;
  std::string unreadable;
  if (!settings.load(app, config, unreadable)) {
    return refuseLine(err, "fvtiles", "cannot read " + unreadable);
  }
  // A relative root means the same folder as it does for the programs.
  setCRoot(resolveCRoot(config.getProperty("system.c_root", ""), cRootBase(args)));
  return import->parsed() ? runImport(config, import_line, out, err)
                          : runRender(render_line, out, err);
}

}  // namespace tools
}  // namespace fv
