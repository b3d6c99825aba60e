// The tile-metadata file "c:/workspace/tmp/MapData.Json" that the tile component
// writes for each tile set, as the map-data store reads it for registration.
//
// The file is one JSON object; each member is one tile, keyed by its sequence number
// in decimal, with exactly eleven members: "tilename", "folderpath", "createdate",
// "syntesispalnname" (texts) and "zoomlevel", "tilecode_x", "tilecode_y",
// "startlatitude", "startlongitude", "endlatitude", "endlongitude" (numbers).
// Everything the map-image component will check of a tile record is checked here
// first, so a file that passes gives records it reads without a complaint.
//
// Thread-safety: pure functions of the file's contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stores/logic/sqlite_db.h"

namespace fv {
namespace stores {

struct TileRecord {
  std::string tilename;
  std::string folderpath;
  std::string createdate;
  std::string syntesispalnname;
  uint32_t zoomlevel = 0;
  uint32_t tilecode_x = 0;
  uint32_t tilecode_y = 0;
  double startlatitude = 0;
  double startlongitude = 0;
  double endlatitude = 0;
  double endlongitude = 0;
};

struct TileSetBatch {
  Status status;
  std::string set_folder;  // "20240501_plan_1"
  std::string plan_name;
  uint32_t zoom_level = 0;
  std::vector<TileRecord> tiles;
};

// Reads the file at the system path (a "c:/" path below the configured root) and
// checks every tile; on any fault the batch holds no tile and says why.
TileSetBatch readTileSetFile(const std::string& system_path);

// The text of one tile record in the dictionary-literal form.
std::string tileRecordText(const TileRecord& tile);

}  // namespace stores
}  // namespace fv
