#include "rovanta/logic/shot_table.h"

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "common/camera_image_check.h"
#include "common/code_page_path.h"
#include "common/log.h"
#include "common/paths.h"

namespace fv {
namespace rovanta {

namespace {

std::optional<uint16_t> lineCodeOf(fv::RecordFailure failure) {
  switch (failure) {
    case fv::RecordFailure::kEmptyText:
      return 0;
    case fv::RecordFailure::kFileName:
      return 400;
    case fv::RecordFailure::kFolderPath:
      return 407;
    case fv::RecordFailure::kRobotIdentifier:
      return 414;
    case fv::RecordFailure::kShootingPlanName:
      return 421;
    case fv::RecordFailure::kCheck:
      return 439;
    // A value of the wrong kind ends here: without a code the caller leaves out its
    // uhwProcGetAddData line.
    default:
      return std::nullopt;
  }
}

// imread is given only paths below the picture root; a record naming "../x" or an
// absolute path, or a name not in the local code page, is a damaged image, not a file
// elsewhere on the disk.
cv::Mat decode(const fv::AdditionalDataRecord& record) {
  const fv::RecordFile file =
      fv::recordFile(fv::kPictureRoot, record.folder_path, record.file_name);
  if (file.problem != fv::RecordFile::Problem::kNone) return cv::Mat();
  const std::string& path = file.local;
  // A missing file is answered here: OpenCV would also write its own warning to stderr.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return cv::Mat();
  try {
    return cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

}  // namespace

void ShotTable::clear() { m_slots.fill(fv::AdditionalDataRecord()); }

ShotReadStatus ShotTable::read(const std::vector<std::string>& texts) {
  fv::RecordReadOptions options;
  options.read_shooting_time = false;
  options.plan_name_line = "[error]Shooting plan is Invalit = ";
  for (uint32_t i = 0; i < kShotCameras; ++i) {
    if (texts[i].empty()) return {fv::Status::Error("[error]Image additional data is empty!!"), 0};
    const fv::RecordReadStatus status = fv::readAdditionalDataRecord(texts[i], m_slots[i], options);
    if (status.ok()) continue;
    if (status.failure == fv::RecordFailure::kWrongKind) {
      return {fv::Status::Error(fv::lineText("[error]Image additional data value kind error = ", i,
                                             ", ", fv::callerText(status.what))),
              std::nullopt};
    }
    return {status.status(), lineCodeOf(status.failure)};
  }
  return {};
}

fv::Status ShotTable::loadImages(ShotImages& images) const {
  for (uint32_t i = 0; i < kShotCameras; ++i) {
    images[i] = decode(m_slots[i]);
    if (!fv::fitsCameraImage(images[i])) {
      return fv::Status::Error(fv::lineText("[error]Damaged image No = ", i));
    }
  }
  return fv::Status::Ok();
}

}  // namespace rovanta
}  // namespace fv
