#include "web_data.h"

#include <coil/stringutil.h>
#include <json/json.h>

#include <algorithm>
#include <vector>

#include "common/log.h"
#include "parqueta/logic/tile_geometry.h"

namespace fv {
namespace tools {

namespace {

// More photographs than a survey of several days brings; the page says when there are more.
constexpr size_t kMaxPhotos = 20000;

std::string jsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

Json::Value pair(double a, double b) {
  Json::Value v(Json::arrayValue);
  v.append(a);
  v.append(b);
  return v;
}

// The level whose default band holds the altitude: the one a tile request for this
// photograph names, so that the job's coordinate query finds it.
Json::Value zoomOf(double altitude) {
  const parqueta::TileGenerationParams defaults;
  for (uint32_t z = 18; z <= 21; ++z) {
    const parqueta::AltitudeBand band = parqueta::altitudeBand(defaults, z);
    if (altitude >= band.min && altitude <= band.max) return Json::Value(z);
  }
  return Json::Value(Json::nullValue);
}

// One level of a map as both of its routes show it: the grid and every tile, read once.
struct Level {
  stores::MapInfo info;
  std::vector<stores::TileRecord> tiles;  // by row, then column
};

std::optional<Level> readLevel(stores::MapCatalogue& maps, uint32_t map_no, uint32_t zoom_level) {
  std::optional<stores::MapInfo> info;
  if (!maps.info(map_no, zoom_level, info) || !info) return std::nullopt;
  Level level{*info, {}};
  if (!maps.levelTiles(map_no, zoom_level, level.tiles)) return std::nullopt;
  return level;
}

Json::Value tileJson(const stores::TileRecord& t) {
  Json::Value tile;
  tile["x"] = t.tilecode_x;
  tile["y"] = t.tilecode_y;
  tile["start"] = pair(t.startlatitude, t.startlongitude);
  tile["end"] = pair(t.endlatitude, t.endlongitude);
  return tile;
}

}  // namespace

std::optional<std::string> tileGridJson(stores::MapCatalogue& maps, uint32_t map_no,
                                        uint32_t zoom_level) {
  const std::optional<Level> level = readLevel(maps, map_no, zoom_level);
  if (!level) return std::nullopt;
  const stores::MapInfo& info = level->info;
  Json::Value v;
  v["map_no"] = map_no;
  v["zoom"] = zoom_level;
  v["base_x"] = Json::Int64(info.tilebasecoord_x);
  v["base_y"] = Json::Int64(info.tilebasecoord_y);
  v["columns"] = info.tilenum_x;
  v["rows"] = info.tilenum_y;
  v["tiles"] = Json::Value(Json::arrayValue);
  // The grid spans every tile of the level, so each one is on it, already in row order.
  for (const stores::TileRecord& t : level->tiles) v["tiles"].append(tileJson(t));
  return jsonText(v);
}

std::optional<std::string> tileSetJson(stores::MapCatalogue& maps, uint32_t map_no,
                                       uint32_t zoom_level) {
  std::optional<Level> level = readLevel(maps, map_no, zoom_level);
  if (!level) return std::nullopt;
  std::vector<const stores::TileRecord*> shown;
  for (const stores::TileRecord& t : level->tiles) {
    if (t.tilecode_x < level->info.tilenum_x && t.tilecode_y < level->info.tilenum_y) {
      shown.push_back(&t);
    }
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const stores::TileRecord* a, const stores::TileRecord* b) {
                     return a->tilecode_x < b->tilecode_x;
                   });
  Json::Value list(Json::arrayValue);
  for (const stores::TileRecord* t : shown) list.append(tileJson(*t));
  return jsonText(list);
}

std::string photoLayerJson(stores::PhotoCatalogue& photos, size_t limit, std::string& why) {
  std::vector<stores::PhotoRecord> records;
  bool more = false;
  const stores::Status s = photos.listPhotos(limit, records, more);
  if (!s) {
    why = s.message;
    return std::string();
  }
  Json::Value list(Json::arrayValue);
  for (const stores::PhotoRecord& r : records) {
    Json::Value p;
    p["no"] = Json::Int64(r.photo_no);
    p["robot_kind"] = Json::Int64(r.robot_kind);
    p["plan_no"] = Json::Int64(r.plan_no);
    p["plan"] = r.shooting_plan_name;
    p["robot"] = r.robot_identifier;
    p["camera"] = r.camera;
    p["shot_no"] = Json::Int64(r.shot_no);
    p["time"] = r.shooting_time;
    p["folder"] = r.folder_path;
    p["file"] = r.file_name;
    p["position"] = pair(r.latitude, r.longitude);
    p["altitude"] = r.altitude;
    p["zoom"] = zoomOf(r.altitude);
    parqueta::Footprint f;
    if (parqueta::footprint(r.latitude, r.longitude, r.altitude,
                            parqueta::TileGenerationParams().view_angle, f)) {
      Json::Value box(Json::arrayValue);
      for (double d : {f.start_latitude, f.start_longitude, f.end_latitude, f.end_longitude}) {
        box.append(d);
      }
      p["footprint"] = box;
    }
    list.append(p);
  }
  Json::Value v;
  v["photos"] = list;
  v["more"] = more;
  return jsonText(v);
}

DataReply tileGridReply(stores::MapCatalogue* maps, const std::string& map_no,
                        const std::string& zoom_level) {
  uint32_t map = 0, zoom = 0;
  if (!coil::stringTo(map_no, map) || !coil::stringTo(zoom_level, zoom)) return {400, ""};
  // No catalogue yet: the store has registered no map, so there is no such tile set.
  if (maps == nullptr) return {404, ""};
  std::optional<std::string> json = tileGridJson(*maps, map, zoom);
  if (!json) return {404, ""};
  return {200, *json};
}

DataReply photoLayerReply(stores::PhotoCatalogue* photos) {
  // No catalogue yet: nothing is registered.
  if (photos == nullptr) return {200, "{\"photos\":[],\"more\":false}"};
  std::string why;
  const std::string json = photoLayerJson(*photos, kMaxPhotos, why);
  if (json.empty()) {
    fv::log() << "[error]the web console cannot list the photographs: " << why << std::endl;
    return {503, ""};
  }
  return {200, json};
}

}  // namespace tools
}  // namespace fv
