#include "web_data.h"

#include <coil/stringutil.h>
#include <json/json.h>

#include <filesystem>

#include "common/code_page_path.h"
#include "common/log.h"
#include "parqueta/logic/tile_geometry.h"

namespace fs = std::filesystem;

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

// The store's file, opened for this call only; false with why when it is not there (the
// console must not leave an empty database where the store has made none yet).
bool openExisting(const std::string& configured, stores::Database& db, std::string& why) {
  const std::string local = fv::utf8LocalPath(configured);
  std::error_code error;
  if (configured.empty() || !fs::is_regular_file(local, error)) {
    why = "no database file at " + configured;
    return false;
  }
  const stores::Status s = db.open(local);
  if (!s) why = "cannot open " + configured + ": " + s.message;
  return static_cast<bool>(s);
}

}  // namespace

std::optional<std::string> tileGridJson(stores::MapCatalogue& maps, uint32_t map_no,
                                        uint32_t zoom_level) {
  std::optional<stores::MapInfo> info;
  if (!maps.info(map_no, zoom_level, info) || !info) return std::nullopt;
  Json::Value v;
  v["map_no"] = map_no;
  v["zoom"] = zoom_level;
  v["base_x"] = Json::Int64(info->tilebasecoord_x);
  v["base_y"] = Json::Int64(info->tilebasecoord_y);
  v["columns"] = info->tilenum_x;
  v["rows"] = info->tilenum_y;
  v["tiles"] = Json::Value(Json::arrayValue);
  for (uint32_t r = 0; r < info->tilenum_y; ++r) {
    for (uint32_t c = 0; c < info->tilenum_x; ++c) {
      const auto x = static_cast<uint32_t>(info->tilebasecoord_x + c);
      const auto y = static_cast<uint32_t>(info->tilebasecoord_y + r);
      std::optional<stores::TileRecord> t;
      if (!maps.tile(map_no, zoom_level, x, y, t) || !t) continue;
      Json::Value tile;
      tile["x"] = x;
      tile["y"] = y;
      tile["start"] = pair(t->startlatitude, t->startlongitude);
      tile["end"] = pair(t->endlatitude, t->endlongitude);
      v["tiles"].append(tile);
    }
  }
  return jsonText(v);
}

std::string photoLayerJson(stores::Database& photos, size_t limit, std::string& why) {
  stores::Statement s(photos,
                      "SELECT photo_no, robot_kind, plan_no, shooting_plan_name, robot_identifier,"
                      " IFNULL(camera, ''), IFNULL(shot_no, 0), shooting_time, folder_path,"
                      " file_name, latitude, longitude, altitude FROM photos"
                      " ORDER BY photo_no LIMIT ?1");
  if (!s.valid()) {
    why = s.prepareError();
    return std::string();
  }
  s.bind(1, static_cast<int64_t>(limit) + 1);
  Json::Value list(Json::arrayValue);
  bool more = false;
  for (;;) {
    const stores::Statement::Step st = s.step();
    if (st == stores::Statement::Step::kDone) break;
    if (st == stores::Statement::Step::kError) {
      why = stores::stepError(photos, "photographs").message;
      return std::string();
    }
    if (list.size() == limit) {
      more = true;
      break;
    }
    Json::Value p;
    p["no"] = Json::Int64(s.columnInt(0));
    p["robot_kind"] = Json::Int64(s.columnInt(1));
    p["plan_no"] = Json::Int64(s.columnInt(2));
    p["plan"] = s.columnText(3);
    p["robot"] = s.columnText(4);
    p["camera"] = s.columnText(5);
    p["shot_no"] = Json::Int64(s.columnInt(6));
    p["time"] = s.columnText(7);
    p["folder"] = s.columnText(8);
    p["file"] = s.columnText(9);
    const double latitude = s.columnDouble(10);
    const double longitude = s.columnDouble(11);
    const double altitude = s.columnDouble(12);
    p["position"] = pair(latitude, longitude);
    p["altitude"] = altitude;
    p["zoom"] = zoomOf(altitude);
    parqueta::Footprint f;
    if (parqueta::footprint(latitude, longitude, altitude,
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

DataReply tileGridReply(const std::string& map_database, const std::string& map_no,
                        const std::string& zoom_level) {
  uint32_t map = 0, zoom = 0;
  if (!coil::stringTo(map_no, map) || !coil::stringTo(zoom_level, zoom)) return {400, ""};
  stores::Database db;
  std::string why;
  // No file yet: the store has registered no map, so there is no such tile set.
  if (!openExisting(map_database, db, why)) return {404, ""};
  stores::MapCatalogue maps(db);
  std::optional<std::string> json = tileGridJson(maps, map, zoom);
  if (!json) return {404, ""};
  return {200, *json};
}

DataReply photoLayerReply(const std::string& photo_database) {
  stores::Database db;
  std::string why;
  // No file yet: nothing is registered.
  if (!openExisting(photo_database, db, why)) return {200, "{\"photos\":[],\"more\":false}"};
  const std::string json = photoLayerJson(db, kMaxPhotos, why);
  if (json.empty()) {
    fv::log() << "[error]the web console cannot list the photographs: " << why << std::endl;
    return {503, ""};
  }
  return {200, json};
}

}  // namespace tools
}  // namespace fv
