// What the tile-generation cycle needs from the outside world: the two stores' notice
// mailboxes and request calls, the component's own two mailboxes and its record
// in-port. The component implements it with its servants, its in-port and its
// guarded consumers; tests implement it with a fake.
//
// Thread-safety: every member is called on the component's execution thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/tile_request_values.h"

namespace fv {
namespace parqueta {

using TileRequest = fv::TileRequestValues;

// Every remote method runs the consumer guard first (which writes its own
// "[nil]"/"[inactive]"/"[error]Unknown exception" line) and returns false when the
// guard failed or the call raised (the adapter writes an "[error]" line for a raised
// call); true when the call was made, with its outputs.
class TileGenerationPorts {
 public:
  virtual ~TileGenerationPorts() = default;
  virtual bool getAddDBNotice(uint32_t& status, uint32_t& detail) = 0;
  virtual bool setAddDBNotice(uint32_t status, uint32_t detail) = 0;
  virtual bool getMapDataDBNotice(uint32_t& status, uint32_t& detail) = 0;
  virtual bool setMapDataDBNotice(uint32_t status, uint32_t detail) = 0;
  virtual bool coordinateDataGet(uint32_t p1, uint32_t p2, double p3, double p4, double p5,
                                 double p6, double band_min, double band_max, uint16_t& result) = 0;
  virtual bool mapDBReqRegistAddData(const std::string& path, uint16_t& result) = 0;
  // Own mailboxes (local calls on the component's servants).
  virtual TileRequest getRequest() = 0;  // GetTileGenerateReqMakeTile
  virtual void setNotice(uint32_t p1,
                         uint32_t p2) = 0;  // usSetTileGenerateNotice (no log: the cycle logs)
  virtual void resetMailboxes() = 0;        // reset values of both mailboxes
  // Back to the request mailbox's reset values if it still holds `served`, so that the
  // client's retry of a failed request counts as new; a request written since stays.
  virtual void clearRequest(const TileRequest& served) = 0;
  // Data input "inCoordAdditinalData" (RTC::TimedStringSeq). readCoordData returns the
  // string sequence last received and drops every older unread one: an answer whose
  // notice was dropped (or came after its request had failed) must never stand in for
  // the answer to the request being served. discardCoordData drops everything unread.
  virtual bool coordDataIsNew() = 0;
  virtual std::vector<std::string> readCoordData() = 0;
  virtual void discardCoordData() = 0;
  // Whether the running cycle is one of the configured rate's (not one that work arriving
  // started early): the preview's redraw and its window events run on these only.
  virtual bool isPeriodicCycle() const = 0;
};

}  // namespace parqueta
}  // namespace fv
