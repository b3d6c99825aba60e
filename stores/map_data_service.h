// What the map-data store does with each request, without the middleware.
//
// Notices (status, detail):
//   0 / 1    tile set registered (detail: map number) / refused (detail 0)
//   2 / 3    map-data info written (detail: map number) / no tile at that zoom (0)
//   4 / 5    tile record written (detail: map number) / no such tile (0)
//   6 / 7    synthesis plan list made (detail: plans in it) / failed (0)
//   10 / 11  plan deleted (detail: plans left in the list) / not deleted (detail:
//            1 = no such number in the list, 2 = the database failed)
//
// Thread-safety: one thread (the execution thread) calls serve(); the plan-list text
// may be read from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/mailbox.h"
#include "stores/logic/map_catalogue.h"
#include "stores/logic/notice_queue.h"

namespace fv {
namespace stores {

// Where the texts go: "outMapAdditinalDataInfo" and "outMapAdditinalData", one text
// before each notice.
class MapDataOutputs {
 public:
  virtual ~MapDataOutputs() = default;
  // False when not every joined in-port took the text.
  virtual bool writeMapInfo(const std::string& text) = 0;
  virtual bool writeTileRecord(const std::string& text) = 0;
};

struct MapDataRequest {
  enum class Kind { kRegister, kInfo, kTile, kMakePlanList, kDeletePlan } kind = Kind::kInfo;
  std::string path;  // kRegister
  uint32_t map_no = 0, zoom_level = 0, tile_x = 0, tile_y = 0;
  uint32_t value = 0;  // list kind (kMakePlanList) or plan-list number (kDeletePlan)
};
// What a queued request keeps besides its own size (RequestQueue's byte limit).
inline size_t heldBytes(const MapDataRequest& r) { return r.path.size(); }

enum MapDBStatus : uint32_t {
  kTileSetRegistered = 0,
  kTileSetFailed = 1,
  kInfoWritten = 2,
  kInfoFailed = 3,
  kTileWritten = 4,
  kTileFailed = 5,
  kSynthesisListMade = 6,
  kSynthesisListFailed = 7,
  kPlanDeleted = 10,
  kPlanDeleteFailed = 11,
};
enum PlanDeleteDetail : uint32_t { kNoSuchPlan = 1, kDeleteDatabaseFailed = 2 };

// The synthesis plan list as the get operation returns it, ready for the ORB's
// dispatch threads; its owner starts it at "[]", the list before it is made.
using SynthesisPlanListText = LockedMailbox<std::string>;

// Reads the tile-metadata file at `path` and registers its tile set; `map_no` gets the
// map it joined. Writes "[debug]Tile set registered = ..." or one "[error]" line.
// The store's register request and the operator's tool both come here.
Status registerTileSetFile(MapCatalogue& catalogue, const std::string& path, uint32_t& map_no);

class MapDataService {
 public:
  // REQUIRES: all four outlive the service.
  MapDataService(MapCatalogue& catalogue, SharedNoticeMailbox& notices, MapDataOutputs& outputs,
                 SynthesisPlanListText& plan_list);

  Status loadPlanList();
  // Serves one request: queues exactly one notice.
  void serve(const MapDataRequest& request);

 private:
  void serveRegister(const std::string& path);
  void serveInfo(uint32_t map_no, uint32_t zoom);
  void serveTile(const MapDataRequest& r);
  void serveMakePlanList(uint32_t kind);
  void serveDeletePlan(uint32_t no);
  void refreshPlanList();

  MapCatalogue& m_catalogue;
  SharedNoticeMailbox& m_notices;
  MapDataOutputs& m_outputs;
  SynthesisPlanListText& m_planList;
};

}  // namespace stores
}  // namespace fv
