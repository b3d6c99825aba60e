#include "vistrel/logic/map_data_reading.h"

#include <json/json.h>

#include <cmath>
#include <ostream>

#include "common/code_page_path.h"
#include "common/log.h"
#include "common/text/json_parse.h"
#include "common/text/list_repr_json.h"
#include "common/text/sjis.h"

namespace fv {
namespace vistrel {

namespace {

// A text that does not parse is not reported: the keys the reader delivered before the
// error stand, every other key counts as missing. A text the reader refused outright
// delivered nothing.
Json::Value parseRecord(const std::string& text) {
  Json::Value root;
  std::string error;
  fv::parseJsonText(fv::strListReprToJson(text), root, error);
  if (!root.isObject()) return Json::Value(Json::objectValue);
  return root;
}

void logWrongKind(const char* key) {
  fv::log() << "[error]Map data value kind error = " << fv::callerText(key) << std::endl;
}

// The readers below take a missing key as empty text or 0 and refuse a value of the
// wrong kind, as the JSON library's conversions would, without letting it throw.
bool readText(const Json::Value& root, const char* key, std::string& out) {
  const Json::Value& v = root[key];
  if (v.isNull()) {
    out.clear();
    return true;
  }
  if (v.isString()) {
    out = v.asString();
    return true;
  }
  if (v.isNumeric() || v.isBool()) {
    try {
      out = v.asString();
      return true;
    } catch (const Json::Exception&) {
    }
  }
  logWrongKind(key);
  return false;
}

bool readReal(const Json::Value& root, const char* key, double& out) {
  const Json::Value& v = root[key];
  if (v.isNull()) {
    out = 0;
    return true;
  }
  if (v.isNumeric() || v.isBool()) {
    out = v.asDouble();
    return true;
  }
  logWrongKind(key);
  return false;
}

bool readTruncated(const Json::Value& root, const char* key, int32_t& out) {
  double d = 0;
  if (!readReal(root, key, d)) return false;
  const double t = std::trunc(d);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) {
    logWrongKind(key);
    return false;
  }
  out = static_cast<int32_t>(t);
  return true;
}

bool readUnsigned(const Json::Value& root, const char* key, uint32_t& out) {
  double d = 0;
  if (!readReal(root, key, d)) return false;
  const double t = std::trunc(d);
  if (!(t >= 0.0 && t <= 4294967295.0)) {
    logWrongKind(key);
    return false;
  }
  out = static_cast<uint32_t>(t);
  return true;
}

bool readConvertedText(const Json::Value& root, const char* key, std::string& out) {
  std::string utf8;
  if (!readText(root, key, utf8)) return false;
  out = fv::strUTF8toSjis(utf8, fv::kVistrelUtf8ToSjisSteps);
  return !out.empty();
}

bool endsInPng(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".png") == 0;
}

}  // namespace

bool readMapInfoText(const std::string& text, MapDBAddInfo& info) {
  if (text.empty()) {
    fv::log() << "[error]Map info data is empty!!" << std::endl;
    return false;
  }
  const Json::Value root = parseRecord(text);
  MapDBAddInfo read;
  if (!readTruncated(root, "tilebasecoord_x", read.lTileBaseCoordX) ||
      !readTruncated(root, "tilebasecoord_y", read.lTileBaseCoordY) ||
      !readUnsigned(root, "tilenum_x", read.uwTileNumX) ||
      !readUnsigned(root, "tilenum_y", read.uwTileNumY) ||
      !readUnsigned(root, "keep_zoom", read.uwKeepZoom)) {
    return false;
  }
  if (read.uwTileNumX == 0 || read.uwTileNumY == 0) {
    fv::log() << "[error]No tile!! = " << read.uwTileNumX << ", " << read.uwTileNumY << std::endl;
    return false;
  }
  if (read.uwKeepZoom < 1 || read.uwKeepZoom > 15) {
    fv::log() << "[error]Zoom level keep num!! = " << read.uwKeepZoom << std::endl;
    return false;
  }
  info = read;
  return true;
}

bool readTileRecordFields(const std::string& text, MapDBAddData& record) {
  const Json::Value root = parseRecord(text);
  return readConvertedText(root, "tilename", record.strTileName) &&
         readConvertedText(root, "folderpath", record.strFolderPath) &&
         readConvertedText(root, "createdate", record.strCreateDate) &&
         readConvertedText(root, "syntesispalnname", record.strPlanName) &&
         readTruncated(root, "zoomlevel", record.lZoomLevel) &&
         readTruncated(root, "tilecode_x", record.lTileCodeX) &&
         readTruncated(root, "tilecode_y", record.lTileCodeY) &&
         readReal(root, "startlatitude", record.dStartLatitude) &&
         readReal(root, "startlongitude", record.dStartLongitude) &&
         readReal(root, "endlatitude", record.dEndLatitude) &&
         readReal(root, "endlongitude", record.dEndLongitude);
}

bool validTileRecord(const MapDBAddData& r) {
  if (r.strTileName.empty() || r.strTileName.size() > 15) {
    fv::log() << "[error]Map DB tile name is invalid!! = "
              << fv::callerText(fv::codePageForLog(r.strTileName)) << std::endl;
    return false;
  }
  if (!endsInPng(r.strTileName)) {
    fv::log() << "[error]File extension is wrong!! = "
              << fv::callerText(fv::codePageForLog(r.strTileName)) << std::endl;
    return false;
  }
  if (r.strFolderPath.empty() || r.strFolderPath.size() > 90) {
    fv::log() << "[error]Map DB folder path is invalid!! = " << r.strFolderPath.size() << std::endl;
    return false;
  }
  if (r.lZoomLevel < 18 || r.lZoomLevel > 21) {
    fv::log() << "[error]Map DB zoomlevel is invalid!! = " << static_cast<uint32_t>(r.lZoomLevel)
              << std::endl;
    return false;
  }
  if (r.strCreateDate.empty() || r.strCreateDate.size() > 8) {
    fv::log() << "[error]Map DB create date is invalid!! = "
              << fv::callerText(fv::codePageForLog(r.strCreateDate)) << std::endl;
    return false;
  }
  if (r.strPlanName.empty() || r.strPlanName.size() > 30) {
    fv::log() << "[error]Map DB planname is invalid!! = "
              << fv::callerText(fv::codePageForLog(r.strPlanName)) << std::endl;
    return false;
  }
  return true;
}

}  // namespace vistrel
}  // namespace fv
