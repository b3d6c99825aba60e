// The image-additional-data store's catalogue on SQLite: photographs with their
// fourteen record fields, robot kind, shooting plan and, for crawler photographs, the
// shot and camera (A to D); the shooting plans; the shooting-plan lists.
//
// Numbers the clients see:
// - plan number: given to a (robot kind, plan name) when its first photograph is
//   registered, never reused; it is the coordinate query's second value and "no" in
//   the shooting-plan lists.
// - shot number: given to a (plan, robot identifier, shooting time) of a crawler when
//   its first camera is registered, kept when the folder is registered again; it is
//   the shooting-time key of the shot query.
//
// Thread-safety: one thread (the store's execution thread or the tool's main thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stores/logic/photo_record.h"
#include "stores/logic/sqlite_db.h"

namespace fv {
namespace stores {

struct CoordinateQuery {
  uint32_t robot_kind = 0;
  uint32_t plan_no = 0;
  // Two opposite corners of the area in degrees (north-west, then south-east); either
  // order of each pair is taken.
  double corner1_latitude = 0;
  double corner1_longitude = 0;
  double corner2_latitude = 0;
  double corner2_longitude = 0;
  double altitude_min = 0;
  double altitude_max = 0;
};

enum class ShotStep : uint32_t { kThis = 1, kBefore = 2, kAfter = 3 };

struct PlanListEntry {
  uint32_t no = 0;
  uint32_t robot_kind = 0;
  std::string name;
};

// A register text of the first start not yet registered.
struct StartImport {
  int64_t no = 0;
  std::string text;
};

class PhotoCatalogue {
 public:
  static constexpr size_t kMaxCoordinateRecords = 100;

  // REQUIRES: db is open and outlives the catalogue.
  explicit PhotoCatalogue(Database& db) : m_db(db) {}

  // Creates the tables when the file is new; checks the schema version otherwise.
  Status initialise();

  // Replaces every photograph of `folder` by `photos` in one transaction: either all
  // of them are in the catalogue afterwards, or the catalogue is as it was.
  // REQUIRES: every photo passed checkPhotoRecord and has folder_path == folder.
  Status replaceFolder(const std::string& folder, const std::vector<PhotoRecord>& photos);

  // Photographs of the kind and plan inside the area whose altitude lies in the band,
  // in shooting-time order (then photograph number), at most kMaxCoordinateRecords.
  // A small area is read through the area index, a wide one along the time order.
  Status findByCoordinates(const CoordinateQuery& query, std::vector<PhotoRecord>& out);

  // The photographs of shot `shot_no` (kThis) or of the shot before / after it in
  // shooting-time order within the same plan, cameras A to D in order. `found` gets
  // the shot served (0 when none).
  Status findShot(uint32_t shot_no, ShotStep step, uint32_t& found, std::vector<PhotoRecord>& out);

  // Makes and keeps list `kind` (a robot kind): its plans in plan-number order.
  Status makePlanList(uint32_t kind, size_t& count);
  // The list made last for `kind` (empty when never made).
  Status planList(uint32_t kind, std::vector<PlanListEntry>& out);

  // The first start's register texts: queued once, when the file is new, and each
  // finished once it has been registered (or refused), so a start that was stopped
  // goes on where it was at the next.
  Status queueStartImports(const std::vector<std::string>& texts);
  Status startImports(std::vector<StartImport>& out);
  Status finishStartImport(int64_t no);

  Status countPhotos(size_t& count);

 private:
  Database& m_db;
  // Prepared at the first coordinate query and kept: the store asks many of them.
  Statement m_countArea;
  Statement m_selectByArea;
  Statement m_selectByTime;
};

// The text of a shooting-plan list: a JSON array of {"no", "robot_kind",
// "shooting_plan_name"} objects, in UTF-8.
std::string planListJson(const std::vector<PlanListEntry>& entries);

}  // namespace stores
}  // namespace fv
