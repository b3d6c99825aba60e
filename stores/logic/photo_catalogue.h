// The image-additional-data store's catalogue: photographs with their fourteen record
// fields, robot kind, shooting plan and, for crawler photographs, the shot and camera
// (A to D); the shooting plans; the shooting-plan lists. Nothing here knows where the
// rows live; sqlite_photo_catalogue.h keeps them in a SQLite file and
// catalogue_factory.h picks the kind the settings name.
//
// Numbers the clients see:
// - plan number: given to a (robot kind, plan name) when its first photograph is
//   registered, never reused; it is the coordinate query's second value and "no" in
//   the shooting-plan lists.
// - shot number: given to a (plan, robot identifier, shooting time) of a crawler when
//   its first camera is registered, kept when the folder is registered again; it is
//   the shooting-time key of the shot query.
//
// Thread-safety: one thread at a time (the store's execution thread, the tool's main
// thread, or a caller that holds its own lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "stores/logic/photo_record.h"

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

using Status = fv::Status;

// The photographs of one folder replacing what the catalogue held for it, given in
// batches so that a folder of any size is never held whole. Nothing of it is seen by
// a reader until commit(); a replacement dropped without commit leaves the catalogue
// as it was.
class FolderReplacement {
 public:
  virtual ~FolderReplacement() = default;
  // REQUIRES: every photo passed checkPhotoRecord and has folder_path == the folder.
  virtual Status add(const std::vector<PhotoRecord>& photos) = 0;
  virtual Status commit() = 0;
};

class PhotoCatalogue {
 public:
  static constexpr size_t kMaxCoordinateRecords = 100;

  virtual ~PhotoCatalogue() = default;

  // Begins replacing every photograph of `folder`; one replacement at a time, and no
  // other call on the catalogue until it is committed or dropped.
  virtual Status beginFolder(const std::string& folder,
                             std::unique_ptr<FolderReplacement>& out) = 0;
  // Replaces every photograph of `folder` by `photos` at once: either all of them are
  // in the catalogue afterwards, or the catalogue is as it was.
  // REQUIRES: every photo passed checkPhotoRecord and has folder_path == folder.
  Status replaceFolder(const std::string& folder, const std::vector<PhotoRecord>& photos);

  // Photographs of the kind and plan inside the area whose altitude lies in the band,
  // in shooting-time order (then photograph number), at most kMaxCoordinateRecords.
  virtual Status findByCoordinates(const CoordinateQuery& query, std::vector<PhotoRecord>& out) = 0;

  // The photographs of shot `shot_no` (kThis) or of the shot before / after it in
  // shooting-time order within the same plan, cameras A to D in order. `found` gets
  // the shot served (0 when none).
  virtual Status findShot(uint32_t shot_no, ShotStep step, uint32_t& found,
                          std::vector<PhotoRecord>& out) = 0;

  // Makes and keeps list `kind` (a robot kind): its plans in plan-number order.
  virtual Status makePlanList(uint32_t kind, size_t& count) = 0;
  // The list made last for `kind` (empty when never made).
  virtual Status planList(uint32_t kind, std::vector<PlanListEntry>& out) = 0;

  // The first start's register texts: queued once, when the store is new, and each
  // finished once it has been registered (or refused), so a start that was stopped
  // goes on where it was at the next.
  virtual Status queueStartImports(const std::vector<std::string>& texts) = 0;
  virtual Status startImports(std::vector<StartImport>& out) = 0;
  virtual Status finishStartImport(int64_t no) = 0;

  virtual Status countPhotos(size_t& count) = 0;
  // The first `limit` photographs in photograph-number order; `more` tells whether
  // there are others after them.
  virtual Status listPhotos(size_t limit, std::vector<PhotoRecord>& out, bool& more) = 0;
};

// The text of a shooting-plan list: a JSON array of {"no", "robot_kind",
// "shooting_plan_name"} objects, in UTF-8.
std::string planListJson(const std::vector<PlanListEntry>& entries);

}  // namespace stores
}  // namespace fv
