/*
 * Turns the map store's answers into one composed image. readInfo() stores the grid's size and
 * base codes and places the window through startView(). Each readTile() then stores one record,
 * hands it to the prefetch and asks for the next tile, until the window is full and composeView()
 * writes the ports and the file. The current column and row drive this: they name the tile being
 * asked for, and after the last tile they mark the window's far corner, which scroll() and
 * composeView() measure from.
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

// For 20 tiles this gives 20 / 2 - 3 = 7, so the window covers 7 to 14; for 9 it gives 1. Above 8
// tiles the start plus 7 never passes the grid's end.
uint32_t windowStart(uint32_t tiles) { return tiles > MapView::kWindow ? tiles / 2 - 3 : 1; }

// A query that was answered: its "[debug]" line now, or its "[error]" line to hand back.
fv::Status answered(uint16_t result, const std::string& call) {
  const std::string line = fv::lineText(result == 0 ? "[debug]" : "[error]", call);
  if (result != 0) return fv::Status::Error(line);
  fv::log() << line << std::endl;
  return fv::Status::Ok();
}

// The tile code of a grid cell as the IDL's unsigned long carries it.
uint32_t tileCode(int32_t base, uint32_t cell) {
  // The sum is made in 64 bits so that a base near the int32 limit cannot overflow. A negative
  // code wraps modulo 2^32: base -5 and cell 1 give 4294967291.
  return static_cast<uint32_t>(static_cast<int64_t>(base) + cell - 1);
}

}  // namespace

void MapView::reset() {
  // Assigning over the prefetch member only cancels its work, so worker threads already started
  // are kept for the next window.
  MapImagePorts* ports = m_ports;
  *this = MapView(*ports);
}

// The map kind and the window position are kept; startView() places the window again once the new
// info is read.
void MapView::startNewMap(uint32_t map_no) {
  m_uwMapNo = map_no;
  m_uwZoomLevel = 20;
  m_stMapDBAddInfo = MapDBAddInfo();
  resetTable();
}

// The tile count is not touched here; beginWindow() zeroes it when the next window's first query
// has been accepted.
void MapView::resetTable() {
  m_prefetch.cancel();
  m_stMapDBAddData.fill(MapDBAddData());
}

fv::Status MapView::askInfo() {
  m_ports->discardMapInfo();
  // Starts as a refusal, so a call that leaves the output unset is not taken for an accepted
  // query.
  uint16_t result = 1;
  if (!m_ports->mapDBReqGetAddDataInfo(m_uwMapNo, m_uwZoomLevel, result)) {
    return fv::Status::Error("");  // the guard wrote why
  }
  return answered(result, fv::lineText("usSetMapDBReqGetAddDataInfo = ", result,
                                       ",param1 = ", m_uwMapNo, ",param2 = ", m_uwZoomLevel));
}

fv::Status MapView::askTile() {
  const uint32_t x = tileCode(m_stMapDBAddInfo.lTileBaseCoordX, m_uwTileCurX);
  const uint32_t y = tileCode(m_stMapDBAddInfo.lTileBaseCoordY, m_uwTileCurY);
  m_ports->discardTileRecords();
  uint16_t result = 1;
  if (!m_ports->mapDBReqGetAddData(m_uwMapNo, m_uwZoomLevel, x, y, result)) {
    return fv::Status::Error("");  // the guard wrote why
  }
  return answered(result,
                  fv::lineText("usSetMapDBReqGetAddData = ", result, ",param1 = ", m_uwMapNo,
                               ",param2 = ", m_uwZoomLevel, ",param3 = ", x, ",param4 = ", y));
}

fv::Status MapView::readInfo() {
  std::string text;
  // A missing text is parsed as an empty one, leaving the outcome to the parser.
  if (!m_ports->readMapInfo(text)) text.clear();
  // Parsed into a local, so a text that fails to parse leaves the stored info as it was.
  MapDBAddInfo info;
  const fv::Status read = readMapInfoText(text, info);
  if (!read) return read;
  m_stMapDBAddInfo = info;
  return startView();
}

void MapView::beginWindow() {
  m_uwTileCnt = 0;
  m_uwStepCntX = 0;
  m_uwStepCntY = 0;
  // A 20 x 5 grid gives 8 * 5 = 40 records to wait for.
  m_windowTiles = std::min(kWindow, m_stMapDBAddInfo.uwTileNumX) *
                  std::min(kWindow, m_stMapDBAddInfo.uwTileNumY);
  // The columns and rows the tile queries will walk (askNextTile); compose() takes the
  // prefetch only when the window it ends with has the same.
  const auto span = [](uint32_t first, uint32_t tiles) {
    // Starting at 7 of 20 gives min(8, 14) = 8. A start beyond the grid counts as 1, since
    // askNextTile() cannot step from there.
    return first <= tiles ? std::min(kWindow, tiles - first + 1) : 1u;
  };
  m_prefetch.start(span(m_uwTileNoX, m_stMapDBAddInfo.uwTileNumX),
                   span(m_uwTileNoY, m_stMapDBAddInfo.uwTileNumY), m_uwMapKind);
}

fv::Status MapView::startView() {
  m_uwTileNoX = windowStart(m_stMapDBAddInfo.uwTileNumX);
  m_uwTileCurX = m_uwTileNoX;
  m_uwTileNoY = windowStart(m_stMapDBAddInfo.uwTileNumY);
  m_uwTileCurY = m_uwTileNoY;
  const fv::Status asked = askTile();
  if (!asked) return asked;
  beginWindow();
  return asked;
}

// Walks the window row by row. From column 7 of 20, seven steps reach column 14; the eighth brings
// the step count to 8, so the walk drops a row and returns to column 7. A narrower grid ends the
// row at its last column instead. When neither direction can step, the position stays on the last
// tile.
fv::Status MapView::askNextTile() {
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
  return fv::Status::Ok();
}

// Wraps storeTile() so that each of its failure exits drops the prefetch in one place.
fv::Result<TileReading> MapView::readTile() {
  fv::Result<TileReading> read = storeTile();
  if (!read) m_prefetch.cancel();
  return read;
}

fv::Result<TileReading> MapView::storeTile() {
  // Multiplied in 64 bits, as two large 32-bit counts could wrap to a small product.
  const uint64_t gridTiles =
      static_cast<uint64_t>(m_stMapDBAddInfo.uwTileNumX) * m_stMapDBAddInfo.uwTileNumY;
  // A record the window has no place for: the store answered more than was asked.
  if (m_uwTileCnt >= kSlots || m_uwTileCnt >= gridTiles) return fv::Status::Error("");
  std::string text;
  if (!m_ports->readTileRecord(text) || text.empty()) {
    return fv::Status::Error("[error]Map data is empty!!");
  }
  MapDBAddData record;
  const fv::Status read = readTileRecordFields(text, record);
  if (!read) return read;
  ++m_uwTileCnt;
  const fv::Status valid = validTileRecord(record);
  if (!valid) return valid;
  // Records are packed in arrival order, without gaps for narrow windows: with 5 columns, the
  // sixth record, first of row two, goes to slot 5.
  m_stMapDBAddData[m_uwTileCnt - 1] = record;
  // Read and decoded during the next tile's round trip to the store.
  m_prefetch.add(record);
  const fv::Status asked = askNextTile();
  if (!asked) return asked;
  // After the last tile askNextTile() succeeds without a query, so this count is what tells a full
  // window from one still waiting.
  if (m_uwTileCnt != m_windowTiles) return TileReading::kWaiting;
  fv::log() << "[debug]Json data get complete!!" << std::endl;
  const fv::Status composed = composeView(true);
  if (!composed) return composed;
  return TileReading::kComposed;
}

// Relies on a completed window, where the current position is the far corner. With rows 7 to 14,
// up gives a start of 14 - 8 = 6 and down gives 14 - 6 = 8. The checks keep the start at 1 or more
// and the far edge inside the grid.
ScrollResult MapView::scroll(uint32_t direction) {
  const MapDBAddInfo& info = m_stMapDBAddInfo;
  bool allowed = false;
  if (info.uwTileNumX > kWindow || info.uwTileNumY > kWindow) {
    switch (direction) {
      case 1:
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
    return {ScrollOutcome::kCannotScroll,
            fv::Status::Error(
                fv::lineText("[warning]Can not scroll!! ", "m_uwScrollArrow = ", direction,
                             "m_stMapDBAddInfo.uwTileNumX = ", info.uwTileNumX,
                             ",m_stMapDBAddInfo.uwTileNumY = ", info.uwTileNumY,
                             ",uwTileNoX = ", m_uwTileNoX, ",m_uwTileNoY = ", m_uwTileNoY))};
  }
  m_uwTileCurX = m_uwTileNoX;
  m_uwTileCurY = m_uwTileNoY;
  resetTable();
  fv::Status asked = askTile();
  // By now the window has moved and the table is cleared, so a refused query does not leave the
  // old view in place; the caller needs its copy to return to it.
  if (!asked) return {ScrollOutcome::kRefused, std::move(asked)};
  beginWindow();
  return {ScrollOutcome::kAsked, fv::Status::Ok()};
}

fv::Status MapView::adjustZoom(uint32_t direction) {
  const uint32_t keep = m_stMapDBAddInfo.uwKeepZoom;
  // Level 18 has no flag here: zooming out falls back to it unchecked. With keep = 10 (2 + 8),
  // zooming in from 19 skips 20 and gives 21, and zooming out from 21 gives 19.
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
    return fv::Status::Error(
        fv::lineText("[warning]Can not adjust zoom level!! = ", direction, ", ", m_uwZoomLevel));
  }
  // Only the level changes; the info and records still belong to the old level until askInfo() and
  // readInfo() have run.
  m_uwZoomLevel = next;
  return fv::Status::Ok();
}

fv::Status MapView::compose() { return composeView(false); }

fv::Status MapView::composeView(bool prefetched) {
  if (!prefetched) m_prefetch.cancel();
  // Both ends are included, so columns 7 to 14 give 14 - 7 + 1 = 8.
  const uint32_t columns = static_cast<uint16_t>(m_uwTileCurX - m_uwTileNoX + 1);
  const uint32_t rows = static_cast<uint16_t>(m_uwTileCurY - m_uwTileNoY + 1);
  if (columns == 0 || rows == 0 || columns > kWindow || rows > kWindow) {
    m_prefetch.cancel();
    return fv::Status::Error("[error]Map Image is broken!! = 0, 0");
  }
  cv::Mat image;
  fv::Status composed;
  // False means the prefetch does not match this window, and the image is built from the stored
  // records instead. True only means it was used: its own failure arrives in composed.
  if (!m_prefetch.finish(columns, rows, m_uwMapKind, image, composed)) {
    composed = composeMapImage(m_stMapDBAddData.data(), columns, rows, m_uwMapKind, image);
  }
  if (!composed) return composed;
  // The ports first: the console shows the image without waiting for the file, which
  // takes longer than the image's own writing. The file is still there before the
  // cycle's completion notice, which is what tells that it may be read.
  m_ports->writeMapImage(image);
  // Slot 0 holds the first tile walked and slot m_uwTileCnt - 1 the last, so together they give
  // the window's two opposite corners.
  const bool corners = m_uwTileCnt != 0 && m_uwTileCnt <= kSlots;
  if (corners) {
    const MapDBAddData& first = m_stMapDBAddData[0];
    const MapDBAddData& last = m_stMapDBAddData[m_uwTileCnt - 1];
    m_ports->writeStartGps(first.dStartLatitude, first.dStartLongitude);
    m_ports->writeEndGps(last.dEndLatitude, last.dEndLongitude);
  }
  writeMapImageFile(kMapImageFile, image);  // a failed write is not reported
  // Reported last, so the image has already gone to its port and the file write has been tried
  // when the positions are missing.
  if (!corners) return fv::Status::Error("gps data out error!!");
  return fv::Status::Ok();
}

}  // namespace vistrel
}  // namespace fv
