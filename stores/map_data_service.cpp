/*
 * Carries out map-data requests against the catalogue and answers each handled one with a single
 * notice. A notice pairs a result code with a number, and for the two queries it also carries a
 * callback that writes the record text. Details of a failure go to the log, while the notice holds
 * only the code. After the plan list changes, its shared JSON text is renewed before the notice is
 * posted.
 */
#include "stores/map_data_service.h"

#include <optional>

#include "common/log.h"

namespace fv {
namespace stores {

// Registration runs in two stages, parsing and storing, and each logs its own refusal. Returning
// on a bad batch keeps the catalogue's precondition that the batch was read without error.
Status registerTileSetFile(MapCatalogue& catalogue, const std::string& path, uint32_t& map_no) {
  const TileSetBatch batch = readTileSetFile(path);
  if (!batch.status) {
    log() << "[error]Tile set refused = " << callerText(path)
          << ",reason = " << callerText(batch.status.message) << std::endl;
    return batch.status;
  }
  const Status s = catalogue.registerTileSet(batch, map_no);
  if (!s) {
    log() << "[error]Tile set failed = " << callerText(path)
          << ",reason = " << callerText(s.message) << std::endl;
    return s;
  }
  log() << "[debug]Tile set registered = " << callerText(batch.set_folder) << ",map = " << map_no
        << ",zoom = " << batch.zoom_level << ",tiles = " << batch.tiles.size() << std::endl;
  return Status::Ok();
}

MapDataService::MapDataService(MapCatalogue& catalogue, SharedNoticeMailbox& notices,
                               MapDataOutputs& outputs, SynthesisPlanListText& plan_list)
    : m_catalogue(catalogue), m_notices(notices), m_outputs(outputs), m_planList(plan_list) {}

// The shared text is replaced only when the query succeeds, so a failed read leaves the previous
// list in place. The status goes back to the caller, unlike in refreshPlanList().
Status MapDataService::loadPlanList() {
  std::vector<SynthesisPlanEntry> entries;
  Status s = m_catalogue.synthesisPlanList(entries);
  if (s) m_planList.set(synthesisPlanListJson(entries));
  return s;
}

// Used after a change is already committed, when a failed reload can no longer undo it. The error
// is therefore only logged, and the caller still reports its operation as done.
void MapDataService::refreshPlanList() {
  const Status s = loadPlanList();
  if (!s) log() << "[error]MapDBReqGetSynthesisPlanList failed = " << s.message << std::endl;
}

// Picks the fields a kind uses. `value` has two meanings: the kind of list for kMakePlanList and
// the list number for kDeletePlan.
void MapDataService::serve(const MapDataRequest& r) {
  switch (r.kind) {
    case MapDataRequest::Kind::kRegister:
      serveRegister(r.path);
      return;
    case MapDataRequest::Kind::kInfo:
      serveInfo(r.map_no, r.zoom_level);
      return;
    case MapDataRequest::Kind::kTile:
      serveTile(r);
      return;
    case MapDataRequest::Kind::kMakePlanList:
      serveMakePlanList(r.value);
      return;
    case MapDataRequest::Kind::kDeletePlan:
      serveDeletePlan(r.value);
      return;
  }
}

// The notice carries the number of the map the set joined, or 0 on failure; the reason has already
// been logged by registerTileSetFile().
void MapDataService::serveRegister(const std::string& path) {
  uint32_t map = 0;
  if (!registerTileSetFile(m_catalogue, path, map)) {
    m_notices.post(NoticePair{kTileSetFailed, 0}, nullptr);
    return;
  }
  m_notices.post(NoticePair{kTileSetRegistered, map}, nullptr);
}

void MapDataService::serveInfo(uint32_t map_no, uint32_t zoom) {
  std::optional<MapInfo> info;
  const Status s = m_catalogue.info(map_no, zoom, info);
  // A database error and a zoom level without tiles give the same notice; only the log tells them
  // apart, as an error or a warning.
  if (!s || !info) {
    if (!s)
      log() << "[error]MapDBReqGetAddDataInfo failed = " << s.message << std::endl;
    else
      log() << "[warning]No tile of map " << map_no << " at zoom level " << zoom << std::endl;
    m_notices.post(NoticePair{kInfoFailed, 0}, nullptr);
    return;
  }
  // The callback owns its text, so it does not depend on the local `info` after this method
  // returns. It does hold `this`, so the service must still exist when the callback runs.
  m_notices.post(NoticePair{kInfoWritten, map_no},
                 [this, text = mapInfoText(*info)] { return m_outputs.writeMapInfo(text); });
}

void MapDataService::serveTile(const MapDataRequest& r) {
  std::optional<TileRecord> tile;
  const Status s = m_catalogue.tile(r.map_no, r.zoom_level, r.tile_x, r.tile_y, tile);
  if (!s || !tile) {
    if (!s)
      log() << "[error]MapDBReqGetAddData failed = " << s.message << std::endl;
    else
      log() << "[warning]No tile = " << r.map_no << ", " << r.zoom_level << ", " << r.tile_x << ", "
            << r.tile_y << std::endl;
    m_notices.post(NoticePair{kTileFailed, 0}, nullptr);
    return;
  }
  // The notice names only the map; zoom level and position are not in it.
  m_notices.post(NoticePair{kTileWritten, r.map_no},
                 [this, text = tileRecordText(*tile)] { return m_outputs.writeTileRecord(text); });
}

void MapDataService::serveMakePlanList(uint32_t kind) {
  // 1 is the only list kind accepted. Any other is refused before the catalogue is touched, so the
  // existing list stays as it is.
  if (kind != 1) {
    log() << "[error]MapDBReqMakeSynthesisPlanList: no list kind = " << kind << std::endl;
    m_notices.post(NoticePair{kSynthesisListFailed, 0}, nullptr);
    return;
  }
  size_t count = 0;
  const Status s = m_catalogue.makeSynthesisPlanList(count);
  if (!s) {
    log() << "[error]MapDBReqMakeSynthesisPlanList failed = " << s.message << std::endl;
    m_notices.post(NoticePair{kSynthesisListFailed, 0}, nullptr);
    return;
  }
  // Comes before the notice so that whoever reacts to it finds the new list text already set,
  // unless the reload failed and was logged.
  refreshPlanList();
  m_notices.post(NoticePair{kSynthesisListMade, static_cast<uint32_t>(count)}, nullptr);
}

// Both failures share one notice code and differ in the second number, kDeleteDatabaseFailed or
// kNoSuchPlan. On success that number is how many entries are left.
void MapDataService::serveDeletePlan(uint32_t no) {
  bool found = false;
  size_t left = 0;
  const Status s = m_catalogue.deleteSynthesisPlan(no, found, left);
  if (!s) {
    log() << "[error]MapDBReqDelSynthesisPlanList failed = " << s.message << std::endl;
    m_notices.post(NoticePair{kPlanDeleteFailed, kDeleteDatabaseFailed}, nullptr);
    return;
  }
  // Not an error in the catalogue, which returns a good status here, so it has to be tested
  // separately. The list is unchanged and its text needs no renewal.
  if (!found) {
    log() << "[warning]No synthesis plan = " << no << std::endl;
    m_notices.post(NoticePair{kPlanDeleteFailed, kNoSuchPlan}, nullptr);
    return;
  }
  refreshPlanList();
  m_notices.post(NoticePair{kPlanDeleted, static_cast<uint32_t>(left)}, nullptr);
}

}  // namespace stores
}  // namespace fv
