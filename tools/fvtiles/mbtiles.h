// MBTiles files: one SQLite file holding tiles(zoom_level, tile_column, tile_row,
// tile_data) and metadata(name, value). Rows count from the south edge of the world
// (TMS), the system's tile codes from the north (XYZ): flipRow turns one into the other.
//
// Thread-safety: a reader belongs to one thread; writeMbtiles touches only its file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stores/logic/sqlite_db.h"

namespace fv {
namespace tools {

// The row of the other numbering: 2^zoom - 1 - row.
// REQUIRES: zoom <= 30 and row < 2^zoom.
inline uint32_t flipRow(uint32_t zoom, uint32_t row) { return ((1u << zoom) - 1u) - row; }

class MbtilesReader {
 public:
  MbtilesReader() = default;
  ~MbtilesReader();
  MbtilesReader(const MbtilesReader&) = delete;
  MbtilesReader& operator=(const MbtilesReader&) = delete;

  // Opens the file read-only; the user's file is never changed. Refuses a file that
  // is missing, is not SQLite or has no "tiles" table.
  stores::Status open(const std::string& local_path);

  // The metadata value of `name`; nullopt when the file has no metadata table or no
  // such row.
  std::optional<std::string> metadata(const std::string& name);

  // Every tile at the zoom level, ordered by column and row (TMS rows, as stored).
  stores::Status forEachTile(
      uint32_t zoom_level,
      const std::function<void(int64_t column, int64_t row, const std::string& data)>& visit);

 private:
  sqlite3* m_db = nullptr;
};

struct MbtilesTile {
  uint32_t zoom_level = 0;
  uint32_t x = 0;
  uint32_t y = 0;  // XYZ, flipped on writing
  std::string png;
};

// Writes a new file (replacing one that is there) with the metadata rows and tiles.
stores::Status writeMbtiles(const std::string& local_path,
                            const std::vector<std::pair<std::string, std::string>>& metadata,
                            const std::vector<MbtilesTile>& tiles);

}  // namespace tools
}  // namespace fv
