/*
 * Fills a window of the tile grid one query at a time and composes it when its last record is in.
 * The info reading places the window and asks for its first tile; each tile reading then stores a
 * record and asks for the next, so a single query is outstanding. The current column and row walk
 * from the window's first tile to its last and stay there, and both the composition and the next
 * scroll derive the window's extent from that resting position.
 */
#include "vistrel/logic/map_view.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <ostream>
#include <string>

#include "common/log.h"
#include "vistrel/logic/map_composer.h"

namespace fv {
namespace vistrel {

namespace {

// 20 tiles start at 7 and cover 7 to 14; 9 tiles start at 1. The last tile, tiles / 2 + 4, stays
// inside the grid for more than 8 tiles.
uint32_t windowStart(uint32_t tiles) { return tiles > MapView::kWindow ? tiles / 2 - 3 : 1; }

// The tile code of a grid cell as the IDL's unsigned long carries it.
uint32_t tileCode(int32_t base, uint32_t cell) {
  // The sum is formed in 64 bits so it cannot overflow: base 100 and cell 7 give 106, while a
  // negative code wraps modulo 2^32.
  return static_cast<uint32_t>(static_cast<int64_t>(base) + cell - 1);
}

}  // namespace

void MapView::reset() {
  MapImagePorts* ports = m_ports;
  *this = MapView(*ports);
}

void MapView::startNewMap(uint32_t map_no) {
  m_uwMapNo = map_no;
  m_uwZoomLevel = 20;
  m_stMapDBAddInfo = MapDBAddInfo();
  resetTable();
}

void MapView::resetTable() { m_stMapDBAddData.fill(MapDBAddData()); }

bool MapView::askInfo() {
  m_ports->discardMapInfo();
  // Starts as a refusal, so a call that leaves the result untouched is not taken as accepted.
  uint16_t result = 1;
  if (!m_ports->mapDBReqGetAddDataInfo(m_uwMapNo, m_uwZoomLevel, result)) return false;
  fv::log() << (result == 0 ? "[debug]" : "[error]") << "usSetMapDBReqGetAddDataInfo = " << result
            << ",param1 = " << m_uwMapNo << ",param2 = " << m_uwZoomLevel << std::endl;
  return result == 0;
}

bool MapView::askTile() {
  const uint32_t x = tileCode(m_stMapDBAddInfo.lTileBaseCoordX, m_uwTileCurX);
  const uint32_t y = tileCode(m_stMapDBAddInfo.lTileBaseCoordY, m_uwTileCurY);
  m_ports->discardTileRecords();
  uint16_t result = 1;
  if (!m_ports->mapDBReqGetAddData(m_uwMapNo, m_uwZoomLevel, x, y, result)) return false;
  fv::log() << (result == 0 ? "[debug]" : "[error]") << "usSetMapDBReqGetAddData = " << result
            << ",param1 = " << m_uwMapNo << ",param2 = " << m_uwZoomLevel << ",param3 = " << x
            << ",param4 = " << y << std::endl;
  return result == 0;
}

bool MapView::readInfo() {
  std::string text;
  // An unread port becomes empty text, which readMapInfoText reports and rejects; the held info is
  // replaced only after its checks pass.
  if (!m_ports->readMapInfo(text)) text.clear();
  MapDBAddInfo info;
  if (!readMapInfoText(text, info)) return false;
  m_stMapDBAddInfo = info;
  return startView();
}

void MapView::beginWindow() {
  m_uwTileCnt = 0;
  m_uwStepCntX = 0;
  m_uwStepCntY = 0;
  m_windowTiles = std::min(kWindow, m_stMapDBAddInfo.uwTileNumX) *
                  std::min(kWindow, m_stMapDBAddInfo.uwTileNumY);
}

bool MapView::startView() {
  m_uwTileNoX = windowStart(m_stMapDBAddInfo.uwTileNumX);
  m_uwTileCurX = m_uwTileNoX;
  m_uwTileNoY = windowStart(m_stMapDBAddInfo.uwTileNumY);
  m_uwTileCurY = m_uwTileNoY;
  if (!askTile()) return false;
  beginWindow();
  return true;
}

// Steps right, then down to the window's first column. With columns 7 to 14 of 20, the eighth
// column step reaches kWindow and falls through to the row step. After the last tile neither
// branch asks, and the position remains on the bottom right tile.
bool MapView::askNextTile() {
  if (m_uwTileCurX < m_stMapDBAddInfo.uwTileNumX) {
    ++m_uwStepCntX;
    if (m_uwStepCntX < kWindow) {
      ++m_uwTileCurX;
      return askTile();
    }
  }
  if (m_uwTileCurY < m_stMapDBAddInfo.uwTileNumY) {
    ++m_uwStepCntY;
    if (m_uwStepCntY < kWindow) {
      ++m_uwTileCurY;
      m_uwTileCurX = m_uwTileNoX;
      m_uwStepCntX = 0;
      return askTile();
    }
  }
  return true;
}

TileReading MapView::readTile() {
  const uint64_t gridTiles =
      static_cast<uint64_t>(m_stMapDBAddInfo.uwTileNumX) * m_stMapDBAddInfo.uwTileNumY;
  // Keeps the slot index below 64 and refuses a record beyond the grid; the product is 64-bit
  // because two 32-bit sizes can overflow.
  if (m_uwTileCnt >= kSlots || m_uwTileCnt >= gridTiles) return TileReading::kFailed;
  std::string text;
  if (!m_ports->readTileRecord(text) || text.empty()) {
    fv::log() << "[error]Map data is empty!!" << std::endl;
    return TileReading::kFailed;
  }
  MapDBAddData record;
  if (!readTileRecordFields(text, record)) return TileReading::kFailed;
  ++m_uwTileCnt;
  if (!validTileRecord(record)) return TileReading::kFailed;
  m_stMapDBAddData[m_uwTileCnt - 1] = record;
  if (!askNextTile()) return TileReading::kFailed;
  // The last tile sends no query but askNextTile still returns true, so the count alone tells a
  // finished window from a waiting one.
  if (m_uwTileCnt != m_windowTiles) return TileReading::kWaiting;
  fv::log() << "[debug]Json data get complete!!" << std::endl;
  return compose() ? TileReading::kComposed : TileReading::kFailed;
}

ScrollOutcome MapView::scroll(uint32_t direction) {
  const MapDBAddInfo& info = m_stMapDBAddInfo;
  bool allowed = false;
  if (info.uwTileNumX > kWindow || info.uwTileNumY > kWindow) {
    switch (direction) {
      case 1:
        // The current row is the window's last. For rows 7 to 14, up starts at 14 - 8 = 6 and down
        // at 14 - 6 = 8; up stops once the last row is 8, which also keeps the subtraction from
        // going below 1.
        allowed = m_uwTileCurY > kWindow;
        if (allowed) m_uwTileNoY = m_uwTileCurY - 8;
        break;
      case 2:
        allowed = kWindow <= m_uwTileCurY && m_uwTileCurY < info.uwTileNumY;
        if (allowed) m_uwTileNoY = m_uwTileCurY - 6;
        break;
      case 3:
        allowed = m_uwTileCurX > kWindow;
        if (allowed) m_uwTileNoX = m_uwTileCurX - 8;
        break;
      case 4:
        allowed = kWindow <= m_uwTileCurX && m_uwTileCurX < info.uwTileNumX;
        if (allowed) m_uwTileNoX = m_uwTileCurX - 6;
        break;
      default:
        break;
    }
  }
  if (!allowed) {
    fv::log() << "[warning]Can not scroll!! "
              << "m_uwScrollArrow = " << direction
              << "m_stMapDBAddInfo.uwTileNumX = " << info.uwTileNumX
              << ",m_stMapDBAddInfo.uwTileNumY = " << info.uwTileNumY
              << ",uwTileNoX = " << m_uwTileNoX << ",m_uwTileNoY = " << m_uwTileNoY << std::endl;
    return ScrollOutcome::kCannotScroll;
  }
  // The walk restarts at the new first tile and the whole window is fetched again, including the
  // tiles that remain in view.
  m_uwTileCurX = m_uwTileNoX;
  m_uwTileCurY = m_uwTileNoY;
  resetTable();
  if (!askTile()) return ScrollOutcome::kRefused;
  beginWindow();
  return ScrollOutcome::kAsked;
}

// Levels that are not kept are skipped: with keep bits 9, going in from 18 gives 21, and going out
// from 21 gives 18. Only the level changes here; the caller must then ask for its info.
bool MapView::adjustZoom(uint32_t direction) {
  const uint32_t keep = m_stMapDBAddInfo.uwKeepZoom;
  const bool has19 = keep & 2, has20 = keep & 4, has21 = keep & 8;
  uint32_t next = 0;  // none
  if (direction == 1) {
    switch (m_uwZoomLevel) {
      case 18:
        next = has19 ? 19 : has20 ? 20 : has21 ? 21 : 0;
        break;
      case 19:
        next = has20 ? 20 : has21 ? 21 : 0;
        break;
      case 20:
        next = has21 ? 21 : 0;
        break;
      default:
        break;
    }
  } else {
    switch (m_uwZoomLevel) {
      case 19:
        next = 18;
        break;
      case 20:
        next = has19 ? 19 : 18;
        break;
      case 21:
        next = has20 ? 20 : has19 ? 19 : 18;
        break;
      default:
        break;
    }
  }
  if (next == 0) {
    fv::log() << "[warning]Can not adjust zoom level!! = " << direction << ", " << m_uwZoomLevel
              << std::endl;
    return false;
  }
  m_uwZoomLevel = next;
  return true;
}

bool MapView::compose() {
  // Columns 7 to 14 give 8. The subtraction is unsigned, so a position just before the start
  // yields 0 or a large value, and the range check rejects both.
  const uint32_t columns = static_cast<uint16_t>(m_uwTileCurX - m_uwTileNoX + 1);
  const uint32_t rows = static_cast<uint16_t>(m_uwTileCurY - m_uwTileNoY + 1);
  if (columns == 0 || rows == 0 || columns > kWindow || rows > kWindow) {
    fv::log() << "[error]Map Image is broken!! = 0, 0" << std::endl;
    return false;
  }
  cv::Mat image;
  if (!composeMapImage(m_stMapDBAddData.data(), columns, rows, m_uwMapKind, image)) return false;
  writeMapImageFile(kMapImageFile, image);  // a failed write is not reported
  m_ports->writeMapImage(image);
  if (m_uwTileCnt == 0 || m_uwTileCnt > kSlots) {
    fv::log() << "gps data out error!!" << std::endl;
    return false;
  }
  const MapDBAddData& first = m_stMapDBAddData[0];
  // Records are stored row by row, so slot 0 is the top left tile and the last filled slot the
  // bottom right one.
  const MapDBAddData& last = m_stMapDBAddData[m_uwTileCnt - 1];
  m_ports->writeStartGps(first.dStartLatitude, first.dStartLongitude);
  m_ports->writeEndGps(last.dEndLatitude, last.dEndLongitude);
  return true;
}

}  // namespace vistrel
}  // namespace fv
