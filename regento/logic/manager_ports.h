// What the manager's cycle needs from the outside world: the five notice mailboxes of
// the workers and stores, the console's seven key mailboxes, the requests it sends, and
// its own two status mailboxes. The component implements it with its guarded consumers
// and its servants; tests implement it with a fake.
//
// Thread-safety: every member is called on the component's execution thread only.
#pragma once

#include <cstdint>
#include <string>

#include "common/tile_request_values.h"
#include "contract/regento_contract.h"

namespace fv {
namespace regento {

// The notice mailboxes, in the order the cycle reads them.
enum NoticeSource : uint16_t {
  kAddDBNotice = 0,
  kTileGenerateNotice = 1,
  kMapDataDBNotice = 2,
  kMapImageNotice = 3,
  kCrawlerViewNotice = 4,
};
constexpr uint16_t kNoticeSourceCount = 5;

using TileKey = fv::TileRequestValues;

// The display-update key: map number, then the two crawler-view synthesis values.
using DisplayKey = fv::contract::DisplayKey;
using fv::contract::CompletionCode;

// The two values of the arrow, zoom and map-change keys.
using PairKey = fv::contract::PairKey;

// Every remote method runs the consumer guard first (which writes its own
// "[nil]"/"[inactive]"/"[error]Unknown exception" line) and returns false when the
// guard failed or the call raised (the adapter writes an "[error]" line for a raised
// call); true when the call was made, with its outputs.
class ManagerPorts {
 public:
  virtual ~ManagerPorts() = default;

  // Notices: Get<Notice> and the emptying usSet<Notice>(4294967295, 4294967295).
  virtual bool getNotice(NoticeSource source, uint32_t& status, uint32_t& detail) = 0;
  virtual bool emptyNotice(NoticeSource source) = 0;

  // The console's keys and the empty values written back after a request is taken.
  virtual bool getDBRegistKey(std::string& text) = 0;
  virtual bool getTileGenerationKey(TileKey& key) = 0;
  virtual bool clearTileGenerationKey() = 0;
  virtual bool getDisplayUpdateKey(DisplayKey& key) = 0;
  virtual bool clearDisplayUpdateKey() = 0;
  virtual bool getPlanListDelKey(uint32_t& plan_list_no) = 0;
  virtual bool clearPlanListDelKey() = 0;
  virtual bool getArrowKey(PairKey& key) = 0;
  virtual bool clearArrowKey() = 0;
  virtual bool getZoomKey(PairKey& key) = 0;
  virtual bool clearZoomKey() = 0;
  virtual bool getMapChangeKey(PairKey& key) = 0;

  // Requests; `result` is the provider's answer (0 accepted).
  virtual bool makeShootingPlanList(uint32_t kind, uint16_t& result) = 0;
  virtual bool makeSynthesisPlanList(uint32_t kind, uint16_t& result) = 0;
  virtual bool registAddData(const std::string& text, uint16_t& result) = 0;
  virtual bool delSynthesisPlanList(uint32_t plan_list_no, uint16_t& result) = 0;
  virtual bool makeTile(const TileKey& key, uint16_t& result) = 0;
  virtual bool selectImage(uint32_t map_no, uint16_t& result) = 0;
  virtual bool scroll(uint32_t direction, uint16_t& result) = 0;
  virtual bool adjZoom(uint32_t direction, uint16_t& result) = 0;
  virtual bool adjMapChange(uint32_t map_kind, uint16_t& result) = 0;
  virtual bool crawlerSynthesis(uint32_t source, uint32_t key, uint16_t& result) = 0;
  virtual bool crawlerSlide(uint32_t direction, uint16_t& result) = 0;

  // Own status mailboxes, by local calls (the cycle writes the lines).
  virtual void publishMode(uint32_t mode) = 0;                         // usSetOrchenzaMgrSts
  virtual void publishCompletion(uint32_t code, uint32_t detail) = 0;  // usSetOrchenzaMgrCompNotice
  // Mode 0 and code 4294967295 (the detail stays), without the set operations.
  virtual void resetStatus() = 0;
};

}  // namespace regento
}  // namespace fv
