#include "common/text/additional_data_record.h"

#include <json/json.h>

#include <utility>

#include "common/log.h"
#include "common/text/json_parse.h"
#include "common/text/repr_json.h"
#include "common/text/sjis.h"

namespace fv {

// Numbers are compared exactly, without tolerance, so a record holding a NaN is not equal even to
// itself.
bool AdditionalDataRecord::operator==(const AdditionalDataRecord& o) const {
  return file_name == o.file_name && folder_path == o.folder_path && image_width == o.image_width &&
         image_height == o.image_height && robot_identifier == o.robot_identifier &&
         camera_no == o.camera_no && latitude == o.latitude && longitude == o.longitude &&
         altitude == o.altitude && direction == o.direction && pitch == o.pitch && roll == o.roll &&
         shooting_time == o.shooting_time && shooting_plan_name == o.shooting_plan_name;
}

Status RecordReadStatus::status() const {
  if (ok()) return Status::Ok();
  // A check's line holds the values as the caller sent them, so it is cut as the log
  // cuts a caller's text.
  if (failure == RecordFailure::kCheck) return Status::Error(lineText(callerText(reason)));
  return Status::Error(reason);
}

namespace {

// The values as read, before the checks: the unsigned fields keep their whole 32-bit
// value so that 65636 is refused rather than taken as 100.
struct ReadValues {
  std::string file_name, folder_path, robot_identifier, shooting_time, shooting_plan_name;
  uint32_t image_width = 0, image_height = 0, camera_no = 0;
  double latitude = 0, longitude = 0, altitude = 0;
  float direction = 0, pitch = 0, roll = 0;
};

// A text that does not parse is not reported: whatever the reader delivered stays,
// every other key counts as missing. False only when the reader refused the text
// (`error` says why).
bool parseObject(const std::string& jsonText, Json::Value& root, std::string& error) {
  if (parseJsonText(jsonText, root, error) == JsonParseResult::kRefused) return false;
  // Looking up a key in an array or a plain text would raise. With an empty object in its place, a
  // text such as [1] fails at "file_name" like one that lacks the key.
  if (!root.isObject()) root = Json::Value(Json::objectValue);
  return true;
}

bool readText(const Json::Value& root, const char* key, std::string& out, std::string& reason) {
  Result<std::string> converted = strUTF8toSjis(root[key].asString(), kUtf8ToSjisSteps);
  if (!converted) {
    reason = converted.message();
    return false;
  }
  out = std::move(converted).value();
  return true;
}

// The line of the first check that fails, or an empty text when all pass.
std::string check(const ReadValues& v, const RecordReadOptions& options) {
  if (v.file_name.size() < 1 || v.file_name.size() > 50) {
    return lineText("[error]Filename is Invalit = ", v.file_name.size());
  }
  if (v.folder_path.size() < 1 || v.folder_path.size() > 50) {
    return lineText("[error]FolderPath is Invalit = ", v.folder_path.size());
  }
  if (v.image_width < 1 || v.image_width > 4000 || v.image_height < 1 || v.image_height > 3000) {
    return lineText("[error]Image Size is Invalit = ", v.image_width, ", ", v.image_height);
  }
  if (v.robot_identifier.size() < 1 || v.robot_identifier.size() > 15) {
    return lineText("[error]Robot identifier is Invalit = ", v.robot_identifier.size());
  }
  if (v.camera_no < 1 || v.camera_no > 255) {
    return lineText("[error]Camera no is Invalit = ", v.camera_no);
  }
  if (v.latitude == 0) return lineText("[error]Latitude is Invalit = ", v.latitude);
  if (v.longitude == 0) return lineText("[error]Longitude is Invalit = ", v.longitude);
  // Written as "not inside the range" so that a NaN fails too.
  if (!(v.direction >= 0 && v.direction <= 360)) {
    return lineText("[error]Direction is Invalit = ", v.direction);
  }
  if (!(v.pitch >= -180 && v.pitch <= 180))
    return lineText("[error]Pitch angle is Invalit = ", v.pitch);
  if (!(v.roll >= -180 && v.roll <= 180))
    return lineText("[error]Roll angle is Invalit = ", v.roll);
  if (v.shooting_plan_name.size() < 1 || v.shooting_plan_name.size() > 30) {
    return lineText(options.plan_name_line, v.shooting_plan_name.size());
  }
  return std::string();
}

// Fills `v` and returns the failure; `reason` gets its line.
RecordFailure readValues(const Json::Value& root, const RecordReadOptions& options, ReadValues& v,
                         std::string& reason) {
  if (!readText(root, "file_name", v.file_name, reason)) return RecordFailure::kFileName;
  if (!readText(root, "folder_path", v.folder_path, reason)) return RecordFailure::kFolderPath;
  if (!readText(root, "robot_identifier", v.robot_identifier, reason)) {
    return RecordFailure::kRobotIdentifier;
  }
  if (options.read_shooting_time && !readText(root, "shooting_time", v.shooting_time, reason)) {
    return RecordFailure::kShootingTime;
  }
  if (!readText(root, "shooting_plan_name", v.shooting_plan_name, reason)) {
    return RecordFailure::kShootingPlanName;
  }
  v.image_width = root["image_width"].asUInt();
  v.image_height = root["image_height"].asUInt();
  v.camera_no = root["camera_no"].asUInt();
  v.latitude = root["latitude"].asDouble();
  v.longitude = root["longitude"].asDouble();
  v.altitude = root["altitude"].asDouble();
  v.direction = root["direction"].asFloat();
  v.pitch = root["pitch"].asFloat();
  v.roll = root["roll"].asFloat();
  reason = check(v, options);
  return reason.empty() ? RecordFailure::kNone : RecordFailure::kCheck;
}

}  // namespace

RecordReadStatus readAdditionalDataRecord(const std::string& text, AdditionalDataRecord& record,
                                          const RecordReadOptions& options) {
  RecordReadStatus status;
  if (text.empty()) {
    status.failure = RecordFailure::kEmptyText;
    return status;
  }
  Json::Value root;
  if (!parseObject(strReprToJson(text), root, status.what)) {
    status.failure = RecordFailure::kUnreadable;
    return status;
  }
  ReadValues v;
  try {
    // An exception may leave the intermediate values half filled. That does no harm, because the
    // caller's record is untouched until the status is ok.
    status.failure = readValues(root, options, v, status.reason);
  } catch (const Json::Exception& e) {
    // The JSON reader refuses a value of the wrong kind; it stops here, once.
    status.failure = RecordFailure::kWrongKind;
    status.what = e.what();
    status.reason.clear();
  }
  if (!status.ok()) return status;
  record.file_name = v.file_name;
  record.folder_path = v.folder_path;
  // The checks make the narrowing casts lossless: width is at most 4000, height 3000 and the
  // camera number 255.
  record.image_width = static_cast<uint16_t>(v.image_width);
  record.image_height = static_cast<uint16_t>(v.image_height);
  record.robot_identifier = v.robot_identifier;
  record.camera_no = static_cast<uint16_t>(v.camera_no);
  record.latitude = v.latitude;
  record.longitude = v.longitude;
  record.altitude = v.altitude;
  record.direction = v.direction;
  record.pitch = v.pitch;
  record.roll = v.roll;
  record.shooting_time = v.shooting_time;
  record.shooting_plan_name = v.shooting_plan_name;
  return status;
}

}  // namespace fv
