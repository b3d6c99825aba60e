// What the map-image cycle needs from the outside world: the map store's notice
// mailbox and its two queries, the component's own five mailboxes, the two record
// in-ports and the three out-ports. The component implements it with its servants,
// ports and guarded consumers; tests implement it with a fake.
//
// Thread-safety: every member is called on the component's execution thread only.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

namespace fv {
namespace vistrel {

// Every remote method runs the consumer guard first (which writes its own
// "[nil]"/"[inactive]"/"[error]Unknown exception" line) and returns false when the
// guard failed or the call raised; true when the call was made, with its outputs.
class MapImagePorts {
 public:
  virtual ~MapImagePorts() = default;

  // The map store (MapDataDBStsServ::MapDataDBNotice, MapDataDBReqServ).
  virtual bool getMapDataDBNotice(uint32_t& status, uint32_t& detail) = 0;
  virtual bool setMapDataDBNotice(uint32_t status, uint32_t detail) = 0;
  virtual bool mapDBReqGetAddDataInfo(uint32_t map_no, uint32_t zoom_level, uint16_t& result) = 0;
  virtual bool mapDBReqGetAddData(uint32_t map_no, uint32_t zoom_level, uint32_t tile_x,
                                  uint32_t tile_y, uint16_t& result) = 0;

  // Own mailboxes, by local calls. A take returns the stored request and leaves 0 in
  // its place in one step, so a request written meanwhile is never lost; the map
  // change is a level and is only read.
  virtual uint32_t takeSelectImage() = 0;
  virtual uint32_t takeScroll() = 0;
  virtual uint32_t takeAdjZoom() = 0;
  virtual uint32_t mapChange() = 0;
  virtual void setMapImageNotice(uint32_t param1, uint32_t param2) = 0;  // the cycle logs
  virtual void resetMailboxes() = 0;

  // "inMapAdditinalDataInfo" / "inMapAdditinalData": the text last received, dropping
  // every older unread one (an answer whose notice was dropped must never stand in for
  // the answer being waited for); false when nothing unread is there. The discards
  // drop everything unread.
  virtual bool readMapInfo(std::string& text) = 0;
  virtual bool readTileRecord(std::string& text) = 0;
  virtual void discardMapInfo() = 0;
  virtual void discardTileRecords() = 0;

  // "outMapImageData", "outMapImageStartGpsData", "outMapImageEndGpsData"; results of
  // the writes are not used.
  virtual void writeMapImage(const cv::Mat& image) = 0;
  virtual void writeStartGps(double latitude, double longitude) = 0;
  virtual void writeEndGps(double latitude, double longitude) = 0;
};

}  // namespace vistrel
}  // namespace fv
