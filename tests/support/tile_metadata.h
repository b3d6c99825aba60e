// The tile-metadata document ("c:/workspace/tmp/MapData.Json") as the tile component
// writes it for one tile set, for tests that register tiles in the map-data store. Only
// the document: each test puts the tile images where its store looks for them (the
// member's "folderpath" + "/" + "tilename" below "c:/DBRelateData/MapData/Tile/").
//
// Thread-safety: a pure function.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace fvtest {

// Columns x0.. and rows y0.. of tile set `set` at `zoom`: one member per tile, keyed 1, 2,
// ... row by row, each in "<set>/AerialPhotograph/<zoom>/<x>/<y>.png", made 20240501,
// with the same corner coordinates.
inline Json::Value tileMetadata(const std::string& set, const std::string& plan, uint32_t zoom,
                                uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows) {
  Json::Value doc(Json::objectValue);
  int seq = 1;
  for (uint32_t y = y0; y < y0 + rows; ++y) {
    for (uint32_t x = x0; x < x0 + columns; ++x) {
      Json::Value t(Json::objectValue);
      t["tilename"] = std::to_string(y) + ".png";
      t["folderpath"] = set + "/AerialPhotograph/" + std::to_string(zoom) + "/" + std::to_string(x);
      t["createdate"] = "20240501";
      t["syntesispalnname"] = plan;
      t["zoomlevel"] = static_cast<double>(zoom);
      t["tilecode_x"] = static_cast<double>(x);
      t["tilecode_y"] = static_cast<double>(y);
      t["startlatitude"] = 35.01;
      t["startlongitude"] = 139.0;
      t["endlatitude"] = 35.0;
      t["endlongitude"] = 139.01;
      doc[std::to_string(seq++)] = t;
    }
  }
  return doc;
}

}  // namespace fvtest
