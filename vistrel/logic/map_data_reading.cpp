/*
 * Turns the map store's two kinds of record text into plain structs. parseRecord makes a JSON
 * object of a text, the read helpers each fetch one key and convert it, and the two public readers
 * chain those helpers so that the first failing key ends the reading with its line. The info text
 * is also checked while it is read, but readTileRecordFields does not call validTileRecord, so a
 * caller that needs a checked record runs it afterwards. No state is kept between calls.
 */
#include "vistrel/logic/map_data_reading.h"

#include <json/json.h>

#include <cmath>
#include <utility>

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
  // Looking up a key in an array, a text or a number makes the JSON library throw, so such a root
  // becomes an empty object and its keys read as missing.
  if (!root.isObject()) return Json::Value(Json::objectValue);
  return root;
}

fv::Status wrongKind(const char* key) {
  return fv::Status::Error(
      fv::lineText("[error]Map data value kind error = ", fv::callerText(key)));
}

// The readers below take a missing key as empty text or 0 and refuse a value of the
// wrong kind, as the JSON library's conversions would, without letting it throw.
fv::Status readText(const Json::Value& root, const char* key, std::string& out) {
  // The lookup on a const value adds no member: an absent key gives a null value, so a missing key
  // and an explicit null read the same.
  const Json::Value& v = root[key];
  if (v.isNull()) {
    out.clear();
    return fv::Status::Ok();
  }
  if (v.isString()) {
    out = v.asString();
    return fv::Status::Ok();
  }
  // A number or a boolean is taken in its text form: 20240101 without quotes reads as "20240101".
  // Objects and arrays skip this block and are refused.
  if (v.isNumeric() || v.isBool()) {
    try {
      out = v.asString();
      return fv::Status::Ok();
    } catch (const Json::Exception&) {
    }
  }
  return wrongKind(key);
}

fv::Status readReal(const Json::Value& root, const char* key, double& out) {
  const Json::Value& v = root[key];
  if (v.isNull()) {
    out = 0;
    return fv::Status::Ok();
  }
  if (v.isNumeric() || v.isBool()) {
    out = v.asDouble();
    return fv::Status::Ok();
  }
  // A text ends here even when it holds digits: "18" in quotes is refused, while true was read
  // above as 1.
  return wrongKind(key);
}

fv::Status readTruncated(const Json::Value& root, const char* key, int32_t& out) {
  // A double holds each 32-bit integer exactly, so the detour loses nothing. The fraction is
  // dropped toward zero: 18.9 gives 18 and -3.7 gives -3.
  double d = 0;
  fv::Status read = readReal(root, key, d);
  if (!read) return read;
  const double t = std::trunc(d);
  // The negated form also refuses NaN, which fails both comparisons. The cast below would be
  // undefined for a value outside these bounds, so the check must stay ahead of it.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return wrongKind(key);
  out = static_cast<int32_t>(t);
  return fv::Status::Ok();
}

fv::Status readUnsigned(const Json::Value& root, const char* key, uint32_t& out) {
  double d = 0;
  fv::Status read = readReal(root, key, d);
  if (!read) return read;
  const double t = std::trunc(d);
  // Truncation comes first, so -0.5 becomes negative zero, which equals 0 and passes, while -1 is
  // refused.
  if (!(t >= 0.0 && t <= 4294967295.0)) return wrongKind(key);
  out = static_cast<uint32_t>(t);
  return fv::Status::Ok();
}

// A failed conversion gives its own line.
fv::Status readConvertedText(const Json::Value& root, const char* key, std::string& out) {
  std::string utf8;
  fv::Status read = readText(root, key, utf8);
  if (!read) return read;
  // A missing key arrives here as empty text, so the conversion and not readText decides whether
  // an absent field fails.
  fv::Result<std::string> converted = fv::strUTF8toSjis(utf8, fv::kVistrelUtf8ToSjisSteps);
  if (!converted) return converted.status();
  out = std::move(converted).value();
  return fv::Status::Ok();
}

bool endsInPng(const std::string& name) {
  // Compares from the last dot on, with case: "a.b.png" passes, "a.PNG" and "a.png.bak" do not. No
  // Shift_JIS trail byte has the value of a dot, so the search cannot hit half a character.
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".png") == 0;
}

}  // namespace

fv::Status readMapInfoText(const std::string& text, MapDBAddInfo& info) {
  if (text.empty()) return fv::Status::Error("[error]Map info data is empty!!");
  const Json::Value root = parseRecord(text);
  MapDBAddInfo read;
  fv::Status field = readTruncated(root, "tilebasecoord_x", read.lTileBaseCoordX);
  // Each step runs only while `field` is good, so the status left at the end is that of the first
  // failing key.
  if (field) field = readTruncated(root, "tilebasecoord_y", read.lTileBaseCoordY);
  if (field) field = readUnsigned(root, "tilenum_x", read.uwTileNumX);
  if (field) field = readUnsigned(root, "tilenum_y", read.uwTileNumY);
  if (field) field = readUnsigned(root, "keep_zoom", read.uwKeepZoom);
  if (!field) return field;
  // A text that did not parse, or that lacks the counts, has given zeros without an error so far;
  // this check is what stops it.
  if (read.uwTileNumX == 0 || read.uwTileNumY == 0) {
    return fv::Status::Error(
        fv::lineText("[error]No tile!! = ", read.uwTileNumX, ", ", read.uwTileNumY));
  }
  // Four level bits: 1 to 15 means at least one is set and none above them. 5 = 1 + 4 keeps levels
  // 18 and 20.
  if (read.uwKeepZoom < 1 || read.uwKeepZoom > 15) {
    return fv::Status::Error(fv::lineText("[error]Zoom level keep num!! = ", read.uwKeepZoom));
  }
  info = read;
  return fv::Status::Ok();
}

// Writes straight into `record`, so after a failure the fields read earlier are already replaced
// and the record must not be used.
fv::Status readTileRecordFields(const std::string& text, MapDBAddData& record) {
  const Json::Value root = parseRecord(text);
  // In this order, each only after the one before it succeeded: a failed conversion
  // gives the line.
  fv::Status read = readConvertedText(root, "tilename", record.strTileName);
  if (read) read = readConvertedText(root, "folderpath", record.strFolderPath);
  if (read) read = readConvertedText(root, "createdate", record.strCreateDate);
  if (read) read = readConvertedText(root, "syntesispalnname", record.strPlanName);
  // A missing level is stored as 0 and does not keep the struct's default of 18, so
  // validTileRecord refuses the record.
  if (read) read = readTruncated(root, "zoomlevel", record.lZoomLevel);
  if (read) read = readTruncated(root, "tilecode_x", record.lTileCodeX);
  if (read) read = readTruncated(root, "tilecode_y", record.lTileCodeY);
  if (read) read = readReal(root, "startlatitude", record.dStartLatitude);
  if (read) read = readReal(root, "startlongitude", record.dStartLongitude);
  if (read) read = readReal(root, "endlatitude", record.dEndLatitude);
  if (read) read = readReal(root, "endlongitude", record.dEndLongitude);
  return read;
}

fv::Status validTileRecord(const MapDBAddData& r) {
  // Of the 15 bytes ".png" takes four, which leaves 11 for the stem, or five double-byte
  // characters.
  if (r.strTileName.empty() || r.strTileName.size() > 15) {
    return fv::Status::Error(fv::lineText("[error]Map DB tile name is invalid!! = ",
                                          fv::callerText(fv::codePageForLog(r.strTileName))));
  }
  if (!endsInPng(r.strTileName)) {
    return fv::Status::Error(fv::lineText("[error]File extension is wrong!! = ",
                                          fv::callerText(fv::codePageForLog(r.strTileName))));
  }
  if (r.strFolderPath.empty() || r.strFolderPath.size() > 90) {
    return fv::Status::Error(
        fv::lineText("[error]Map DB folder path is invalid!! = ", r.strFolderPath.size()));
  }
  if (r.lZoomLevel < 18 || r.lZoomLevel > 21) {
    // The cast shows a negative level as a large number: -1 is written as 4294967295.
    return fv::Status::Error(fv::lineText("[error]Map DB zoomlevel is invalid!! = ",
                                          static_cast<uint32_t>(r.lZoomLevel)));
  }
  if (r.strCreateDate.empty() || r.strCreateDate.size() > 8) {
    return fv::Status::Error(fv::lineText("[error]Map DB create date is invalid!! = ",
                                          fv::callerText(fv::codePageForLog(r.strCreateDate))));
  }
  if (r.strPlanName.empty() || r.strPlanName.size() > 30) {
    return fv::Status::Error(fv::lineText("[error]Map DB planname is invalid!! = ",
                                          fv::callerText(fv::codePageForLog(r.strPlanName))));
  }
  return fv::Status::Ok();
}

}  // namespace vistrel
}  // namespace fv
