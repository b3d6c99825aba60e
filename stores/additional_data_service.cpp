/*
 * Hands each request to the handler for its kind, which queries or changes the photo catalogue and
 * reports the outcome through the notice mailbox. Coordinate and shot answers travel as record
 * texts: the handler posts its notice together with a closure that writes them to the outputs.
 * Plan lists are kept as JSON texts in a shared cache, which loadPlanLists fills and a successful
 * make request refreshes for its own kind. Between requests the service itself remembers only the
 * shot cursor, which reset clears.
 */
#include "stores/additional_data_service.h"

#include "common/log.h"
#include "stores/logic/photo_import.h"

namespace fv {
namespace stores {

PlanListCache emptyPlanLists() {
  // One mailbox is written out for each of the kPlanListKinds kinds. Raising that constant means
  // adding one here, since nothing else gives a new kind its "[]".
  return {{LockedMailbox<std::string>("[]"), LockedMailbox<std::string>("[]"),
           LockedMailbox<std::string>("[]")}};
}

std::string planListOf(const PlanListCache& lists, uint32_t kind) {
  // Kinds count from 1 and the array from 0, so kind 3 reads lists[2]. Without this test kind 0
  // would wrap round to a huge index.
  if (kind < 1 || kind > kPlanListKinds) return "[]";
  return lists[kind - 1].get();
}

AdditionalDataService::AdditionalDataService(PhotoCatalogue& catalogue,
                                             SharedNoticeMailbox& notices,
                                             AdditionalDataOutputs& outputs,
                                             PlanListCache& plan_lists)
    : m_catalogue(catalogue), m_notices(notices), m_outputs(outputs), m_planLists(plan_lists) {}

Status AdditionalDataService::loadPlanLists() {
  for (uint32_t kind = 1; kind <= kPlanListKinds; ++kind) {
    std::vector<PlanListEntry> entries;
    Status s = m_catalogue.planList(kind, entries);
    // The first failure ends the loop: kinds already read keep their new text, and the remaining
    // ones keep what the cache held before.
    if (!s) return s;
    m_planLists[kind - 1].set(planListJson(entries));
  }
  return Status::Ok();
}

void AdditionalDataService::reset() {
  m_cursorKey = 0;
  // A cursor shot of 0 means "no cursor", so the next step 2 or 3 starts from the key in its
  // request.
  m_cursorShot = 0;
}

void AdditionalDataService::serve(const AdditionalDataRequest& request) {
  switch (request.kind) {
    case AdditionalDataRequest::Kind::kCoordinate:
      serveCoordinate(request.coordinate);
      return;
    case AdditionalDataRequest::Kind::kShot:
      serveShot(request.shot);
      return;
    case AdditionalDataRequest::Kind::kRegister:
      serveRegister(request.text);
      return;
    case AdditionalDataRequest::Kind::kMakePlanList:
      serveMakePlanList(request.list_kind);
      return;
  }
}

void AdditionalDataService::serveCoordinate(const CoordinateRequest& r) {
  CoordinateQuery q;
  q.robot_kind = r.robot_kind;
  q.plan_no = r.plan_no;
  q.corner1_latitude = r.nw_latitude;
  q.corner1_longitude = r.nw_longitude;
  q.corner2_latitude = r.se_latitude;
  q.corner2_longitude = r.se_longitude;
  q.altitude_min = r.altitude_min;
  q.altitude_max = r.altitude_max;
  std::vector<PhotoRecord> photos;
  const Status s = m_catalogue.findByCoordinates(q, photos);
  // A failed query and an empty result post the same notice; only the log tells them apart.
  if (!s) {
    log() << "[error]CoordinateDataGet failed = " << s.message << std::endl;
    m_notices.post(NoticePair{kCoordinateNone, 0}, nullptr);
    return;
  }
  if (photos.empty()) {
    log() << "[debug]CoordinateDataGet: no photograph,robot kind = " << r.robot_kind
          << ",plan = " << r.plan_no << std::endl;
    m_notices.post(NoticePair{kCoordinateNone, 0}, nullptr);
    return;
  }
  std::vector<std::string> texts;
  texts.reserve(photos.size());
  for (const PhotoRecord& p : photos) texts.push_back(photoRecordText(p));
  // Taken before the post because the lambda moves the texts away and the evaluation order of call
  // arguments is unspecified: asking for texts.size() inside the call could give 0.
  const uint32_t count = static_cast<uint32_t>(texts.size());
  // The closure owns the texts, so they outlive this function, but it reaches m_outputs through
  // the service pointer: the service must still exist whenever the closure runs.
  m_notices.post(NoticePair{kCoordinateWritten, count}, [this, texts = std::move(texts)] {
    return m_outputs.writeCoordinateRecords(texts);
  });
}

void AdditionalDataService::serveShot(const ShotRequest& r) {
  if (r.robot_kind != kRobotCrawler || r.step < 1 || r.step > 3 || r.count != 1) {
    log() << "[error]ShootingTimeDateGet: not a shot request = " << r.robot_kind << ", "
          << r.shot_key << ", " << r.step << ", " << r.count << std::endl;
    m_notices.post(NoticePair{kShotFailed, 0}, nullptr);
    return;
  }
  uint32_t from = r.shot_key;
  // Step 1 starts from the requested key. Steps 2 and 3 go on from the shot found last for the
  // same key: if key 10 last led to shot 12, another step with key 10 searches from 12, while a
  // request with key 20 searches from 20.
  if (r.step != 1 && m_cursorKey == r.shot_key && m_cursorShot != 0) from = m_cursorShot;
  uint32_t found = 0;
  std::vector<PhotoRecord> photos;
  const Status s = m_catalogue.findShot(from, static_cast<ShotStep>(r.step), found, photos);
  // Returning before the cursor is moved lets a later step carry on from the last shot that was
  // found.
  if (!s || found == 0 || photos.empty()) {
    if (!s) log() << "[error]ShootingTimeDateGet failed = " << s.message << std::endl;
    m_notices.post(NoticePair{kShotFailed, 0}, nullptr);
    return;
  }
  // The cursor is filed under the key the request carried, not under the shot found, because a
  // repeated request is recognised by that same key.
  m_cursorKey = r.shot_key;
  m_cursorShot = found;
  std::vector<std::string> texts;
  for (const PhotoRecord& p : photos) texts.push_back(photoRecordText(p));
  const uint32_t count = static_cast<uint32_t>(texts.size());
  m_notices.post(NoticePair{kShotWritten, count},
                 [this, texts = std::move(texts)] { return m_outputs.writeShotRecords(texts); });
}

void AdditionalDataService::serveRegister(const std::string& text) {
  const RegisterOutcome outcome = registerPhotoFolder(m_catalogue, text);
  if (!outcome.status) {
    m_notices.post(NoticePair{kRegisterFailed, static_cast<uint32_t>(outcome.bad_index)}, nullptr);
    return;
  }
  m_notices.post(NoticePair{kRegistered, static_cast<uint32_t>(outcome.count)}, nullptr);
}

void AdditionalDataService::serveMakePlanList(uint32_t kind) {
  // This is the only check before kind - 1 indexes the cache below, so the kinds isRobotKind
  // accepts must stay within 1 to kPlanListKinds.
  if (!isRobotKind(kind)) {
    log() << "[error]AddDBReqMakeShootingPlanList: no list kind = " << kind << std::endl;
    m_notices.post(NoticePair{kPlanListFailed, 0}, nullptr);
    return;
  }
  size_t count = 0;
  Status s = m_catalogue.makePlanList(kind, count);
  std::vector<PlanListEntry> entries;
  // The list is read back from the catalogue for the cache. This is skipped when making it failed,
  // so s still holds the first error for the log.
  if (s) s = m_catalogue.planList(kind, entries);
  if (!s) {
    log() << "[error]AddDBReqMakeShootingPlanList failed = " << s.message << std::endl;
    m_notices.post(NoticePair{kPlanListFailed, 0}, nullptr);
    return;
  }
  // The cache is refreshed before the notice is posted, so whoever reacts to kPlanListMade by
  // fetching the list gets the new one. On failure the former text stays.
  m_planLists[kind - 1].set(planListJson(entries));
  m_notices.post(NoticePair{kPlanListMade, static_cast<uint32_t>(count)}, nullptr);
}

}  // namespace stores
}  // namespace fv
