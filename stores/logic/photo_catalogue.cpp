/*
 * Implements whole-folder replacement on top of the batch interface, and the JSON form of plan
 * lists.
 */
#include "stores/logic/photo_catalogue.h"

#include <json/json.h>

#include "stores/logic/record_text.h"

namespace fv {
namespace stores {

Status PhotoCatalogue::replaceFolder(const std::string& folder,
                                     const std::vector<PhotoRecord>& photos) {
  std::unique_ptr<FolderReplacement> replacement;
  Status s = beginFolder(folder, replacement);
  // After a failure the later steps are skipped and the replacement is destroyed uncommitted, so
  // the old photographs stay.
  if (s) s = replacement->add(photos);
  if (s) s = replacement->commit();
  return s;
}

std::string planListJson(const std::vector<PlanListEntry>& entries) {
  // Typed as an array from the start, so no entries yield an empty array, not null.
  Json::Value list(Json::arrayValue);
  for (const PlanListEntry& e : entries) {
    Json::Value item(Json::objectValue);
    item["no"] = e.no;
    item["robot_kind"] = e.robot_kind;
    item["shooting_plan_name"] = e.name;
    list.append(item);
  }
  return listJsonText(list);
}

}  // namespace stores
}  // namespace fv
