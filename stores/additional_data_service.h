// What the image-additional-data store does with each request, without the
// middleware: the component's servants queue requests, its cycle hands them here one
// at a time, and the answers leave through the RecordOutputs seam and the shared
// notice mailbox.
//
// Notices (status, detail):
//   0 / 1  register text registered (detail: photographs) / refused (detail: 1-based
//          position of the bad photograph, 0 when the folder itself was refused)
//   2 / 3  shooting-plan list made (detail: plans in it) / failed (detail 0)
//   6 / 7  coordinate records written (detail: count, 1 to 100) / none found (0)
//   8 / 9  shot records written (detail: 4) / no such shot (0)
//
// Thread-safety: one thread (the execution thread) calls serve() and the plan-list
// reads; PlanListCache may be read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/mailbox.h"
#include "stores/logic/notice_queue.h"
#include "stores/logic/photo_catalogue.h"

namespace fv {
namespace stores {

// Where the record texts go: the data ports "outCoordAdditinalData" (to the tile
// component) and "outAdditinalData" (to the crawler image selection).
class AdditionalDataOutputs {
 public:
  virtual ~AdditionalDataOutputs() = default;
  // False when not every joined in-port took the texts.
  virtual bool writeCoordinateRecords(const std::vector<std::string>& texts) = 0;
  virtual bool writeShotRecords(const std::vector<std::string>& texts) = 0;
};

struct CoordinateRequest {
  uint32_t robot_kind = 0, plan_no = 0;
  double nw_latitude = 0, nw_longitude = 0, se_latitude = 0, se_longitude = 0;
  double altitude_min = 0, altitude_max = 0;
};
struct ShotRequest {
  uint32_t robot_kind = 0, shot_key = 0, step = 0, count = 0;
};

struct AdditionalDataRequest {
  enum class Kind { kCoordinate, kShot, kRegister, kMakePlanList } kind = Kind::kCoordinate;
  CoordinateRequest coordinate;
  ShotRequest shot;
  std::string text;        // kRegister
  uint32_t list_kind = 0;  // kMakePlanList
};
// What a queued request keeps besides its own size (RequestQueue's byte limit).
inline size_t heldBytes(const AdditionalDataRequest& r) { return r.text.size(); }

// The shooting-plan lists as the get operation returns them, one per robot kind
// (index kind - 1), ready for the ORB's dispatch threads.
constexpr uint32_t kPlanListKinds = 3;
using PlanListCache = std::array<LockedMailbox<std::string>, kPlanListKinds>;
// Every list reads "[]", as a list never made does.
PlanListCache emptyPlanLists();
// The list of `kind`; "[]" for a kind out of range.
std::string planListOf(const PlanListCache& lists, uint32_t kind);

enum AddDBStatus : uint32_t {
  kRegistered = 0,
  kRegisterFailed = 1,
  kPlanListMade = 2,
  kPlanListFailed = 3,
  kCoordinateWritten = 6,
  kCoordinateNone = 7,
  kShotWritten = 8,
  kShotFailed = 9,
};

class AdditionalDataService {
 public:
  // REQUIRES: all four outlive the service.
  AdditionalDataService(PhotoCatalogue& catalogue, SharedNoticeMailbox& notices,
                        AdditionalDataOutputs& outputs, PlanListCache& plan_lists);

  // Fills the plan-list cache from the lists kept in the catalogue.
  Status loadPlanLists();

  // Serves one request: queues exactly one notice.
  void serve(const AdditionalDataRequest& request);

  // Forgets the shot cursor (deactivation).
  void reset();

 private:
  void serveCoordinate(const CoordinateRequest& r);
  void serveShot(const ShotRequest& r);
  void serveRegister(const std::string& text);
  void serveMakePlanList(uint32_t kind);

  PhotoCatalogue& m_catalogue;
  SharedNoticeMailbox& m_notices;
  AdditionalDataOutputs& m_outputs;
  PlanListCache& m_planLists;
  // Slides step from the shot served last for the same key, so repeated slides walk
  // through the plan's shots.
  uint32_t m_cursorKey = 0;
  uint32_t m_cursorShot = 0;
};

}  // namespace stores
}  // namespace fv
