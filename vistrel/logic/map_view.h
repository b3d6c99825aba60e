// The view of a map: at most 8 x 8 tiles cut out of the map's tile grid, the
// map-data info and the tile records it is built from, the tile queries that fill it
// row by row, and its composition, scroll, zoom and rebuild for a map change.
//
// Window rule: for a grid of N columns the window starts at column N / 2 - 3 when N
// is greater than 8, else at column 1, and has min(8, N) columns; rows likewise.
// Grid cell (c, r), counted from 1, is the tile with codes (base x + c - 1,
// base y + r - 1). Before every query the in-port it is answered on is emptied, so
// only an answer written after the query is read.
//
// The members keep the names the component's log lines use. A MapView is a value:
// the cycle copies it to put back the view a failed request started from.
//
// Thread-safety: the execution thread only, like its ports.
#pragma once

#include <array>
#include <cstdint>

#include "common/status.h"
#include "vistrel/logic/map_data_reading.h"
#include "vistrel/logic/map_image_ports.h"
#include "vistrel/logic/tile_prefetch.h"

namespace fv {
namespace vistrel {

enum class TileReading { kWaiting, kComposed };
enum class ScrollOutcome { kCannotScroll, kRefused, kAsked };

// What a scroll did; `status` holds the line of a kCannotScroll (its warning) or of a
// kRefused (the query's), for the caller to write.
struct ScrollResult {
  ScrollOutcome outcome = ScrollOutcome::kAsked;
  fv::Status status;
};

class MapView {
 public:
  static constexpr uint32_t kSlots = 64;
  static constexpr uint32_t kWindow = 8;

  // REQUIRES: ports outlives the view and its copies.
  explicit MapView(MapImagePorts& ports) : m_ports(&ports) {}

  // Initialisation and deactivation: every value back to its reset value.
  void reset();
  // A new map: level 20, the info cleared and the tile table reset.
  void startNewMap(uint32_t map_no);
  void resetTable();

  // Every operation below that fails returns the line(s) to write. A query the guard
  // stopped has had its line written there: its failure carries none.

  // Sends the info query for the current map and level (its "[debug]" line when it was
  // accepted); fails when it was not sent or refused
  // ("[error]usSetMapDBReqGetAddDataInfo = ...").
  fv::Status askInfo();
  // Reads the info text, stores it and starts the view; fails on any failure,
  // including a refused first tile query.
  fv::Status readInfo();
  // Reads one tile record, stores it, asks for the next tile, and composes the view
  // once its last tile has come.
  fv::Result<TileReading> readTile();
  // Places the window by the rule and asks for its first tile.
  fv::Status startView();
  // Moves the window by one tile in `direction` (1 up, 2 down, 3 left, 4 right).
  ScrollResult scroll(uint32_t direction);
  // Chooses the next kept level in `direction` (1 in, any other out); fails with the
  // "[warning]Can not adjust zoom level!!" line when there is none.
  fv::Status adjustZoom(uint32_t direction);
  // Composes the completed window from the held records with the current map kind: the
  // three out-ports, then "MapImage.png".
  fv::Status compose();
  // Drops the tiles being read ahead for a window that will not be completed.
  void cancelTiles() { m_prefetch.cancel(); }

  void setMapKind(uint32_t kind) { m_uwMapKind = kind; }
  uint32_t mapKind() const { return m_uwMapKind; }
  uint32_t mapNo() const { return m_uwMapNo; }
  uint32_t zoomLevel() const { return m_uwZoomLevel; }
  void setZoomLevel(uint32_t level) { m_uwZoomLevel = level; }
  const MapDBAddInfo& info() const { return m_stMapDBAddInfo; }
  const MapDBAddData& record(uint32_t slot) const { return m_stMapDBAddData[slot]; }
  uint32_t tileCount() const { return m_uwTileCnt; }
  uint32_t firstColumn() const { return m_uwTileNoX; }
  uint32_t firstRow() const { return m_uwTileNoY; }
  uint32_t currentColumn() const { return m_uwTileCurX; }
  uint32_t currentRow() const { return m_uwTileCurY; }

 private:
  fv::Status askTile();
  // After a stored record: the next tile's query, or none left (ok, no query).
  fv::Status askNextTile();
  void beginWindow();
  fv::Result<TileReading> storeTile();
  // compose() with the tiles read ahead when they are this window's.
  fv::Status composeView(bool prefetched);

  MapImagePorts* m_ports;
  uint32_t m_uwMapNo = 0;
  uint32_t m_uwZoomLevel = 18;
  uint32_t m_uwMapKind = 0;
  uint32_t m_uwTileNoX = 1;
  uint32_t m_uwTileNoY = 1;
  uint32_t m_uwTileCurX = 1;
  uint32_t m_uwTileCurY = 1;
  uint32_t m_uwStepCntX = 0;
  uint32_t m_uwStepCntY = 0;
  uint32_t m_windowTiles = 0;  // columns x rows of the window last placed
  MapDBAddInfo m_stMapDBAddInfo;
  std::array<MapDBAddData, kSlots> m_stMapDBAddData;
  uint32_t m_uwTileCnt = 0;
  TilePrefetch m_prefetch;  // the window's tiles read as their records come
};

}  // namespace vistrel
}  // namespace fv
