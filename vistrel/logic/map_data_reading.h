// The map store's two records as this component reads them: the map-data info (where
// the map's tile grid lies at one zoom level, how large it is, which levels it keeps)
// and one tile record (where a tile image lies and which ground it covers).
//
// Both travel as dictionary-literal texts, alone or list-wrapped, and are turned into
// JSON by strListReprToJson. A parse failure is not reported: keys the parser did not
// deliver count as missing (empty text or 0). A value of the wrong JSON kind (an object
// where a text or number is expected, a text where a number is expected, a number out
// of range for its field) fails the reading with
// "[error]Map data value kind error = <key>".
//
// A failure comes back with its line for the caller to write, a failed text
// conversion's included.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"

namespace fv {
namespace vistrel {

struct MapDBAddInfo {
  uint32_t uwTileNumX = 0;
  uint32_t uwTileNumY = 0;
  int32_t lTileBaseCoordX = 0;
  int32_t lTileBaseCoordY = 0;
  uint32_t uwKeepZoom = 0;  // 1 = level 18, 2 = 19, 4 = 20, 8 = 21
};

// Texts are held in the local code page.
struct MapDBAddData {
  std::string strTileName;
  std::string strFolderPath;
  int32_t lZoomLevel = 18;
  int32_t lTileCodeX = 0;
  int32_t lTileCodeY = 0;
  double dStartLatitude = 0;
  double dStartLongitude = 0;
  double dEndLatitude = 0;
  double dEndLongitude = 0;
  std::string strCreateDate;
  std::string strPlanName;
};

// Converts, parses and checks one info text. Fails with "[error]Map info data is
// empty!!", "[error]No tile!! = <x>, <y>" or "[error]Zoom level keep num!! = <bits>";
// `info` is written only on success.
fv::Status readMapInfoText(const std::string& text, MapDBAddInfo& info);

// Converts and parses one tile record text into `record` (steps before the count):
// the four texts through strUTF8toSjis in the order "tilename", "folderpath",
// "createdate", "syntesispalnname" (an empty result fails with the conversion's
// line), then the numbers. Fails at the first failure.
fv::Status readTileRecordFields(const std::string& text, MapDBAddData& record);

// The checks of a read tile record, in order, each with its line: tile name of 1 to
// 15 bytes ending in ".png", folder path of 1 to 90 bytes, zoom level 18 to 21,
// create date of 1 to 8 bytes, plan name of 1 to 30 bytes. The lengths count bytes in
// the local code page; a line quotes a text in UTF-8.
fv::Status validTileRecord(const MapDBAddData& record);

}  // namespace vistrel
}  // namespace fv
