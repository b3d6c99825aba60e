/*
 * Gathers the images and positions that are sent, and says in words why a file, line or device
 * cannot be used. loadImageFolder settles which files belong together, from a manifest or from the
 * sorted directory, loads each file through loadImage and copies the results into sets of four.
 * LiveCameras::grab builds the same kind of set from device frames, and both sources end in
 * toCameraImage, so their images carry the same format. loadTrack and parsePosition are separate
 * from the images and only turn text into positions.
 */
#include "camera_feed.h"

#include <coil/stringutil.h>
#include <json/json.h>
#include <rtm/Limits.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/videoio.hpp>
#include <optional>
#include <sstream>

#include "common/camera_image.h"
#include "common/jpeg/jpeg_codec.h"

namespace fv {
namespace tools {

namespace fs = std::filesystem;

namespace {

bool isImageFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp";
}

// Why `path` cannot be a camera image of a set, or "" when `out` holds it.
std::string loadImage(const fs::path& path, uint64_t max_pixels, RTC::CameraImage& out) {
  std::error_code ec;
  // OpenCV would say "can't read" on standard error besides our line.
  if (!fs::is_regular_file(path, ec)) return "no such file";
  // The error code is tested too, so a file whose size cannot be read is not called empty; it goes
  // on to the reader, which gives its own reason.
  if (fs::file_size(path, ec) == 0 && !ec) return "an empty file";
  cv::Mat image;
  const fv::ImageRead read = fv::readColourImage(path.string(), max_pixels, image);
  const std::string size = std::to_string(read.width) + " x " + std::to_string(read.height);
  switch (read.fault) {
    case fv::ImageFault::kNone:
      break;
    case fv::ImageFault::kUnreadable:
      return "not a JPEG, PNG or BMP image that can be read";
    case fv::ImageFault::kTooLarge:
      return size + " pixels, over the " + std::to_string(max_pixels) +
             " pixels a camera image of a set may have (a quarter of limits.max_item_bytes)";
    case fv::ImageFault::kDamaged:
      return "a damaged image (" + read.reason + ")";
  }
  // An image within the pixel limit can still fail here: 70000 x 1 is few pixels, but its width
  // does not fit the 16-bit field.
  if (!toCameraImage(image, out)) return fv::cameraImageRefusal(image);
  return "";
}

// The camera files of each shot of a manifest, A to D.
bool manifestShots(const fs::path& manifest, std::vector<std::vector<fs::path>>& shots,
                   std::string& error) {
  std::ifstream in(manifest);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string why;
  if (!Json::parseFromStream(builder, in, &root, &why) || !root["shots"].isArray()) {
    error = manifest.string() + ": not a manifest: " + why;
    return false;
  }
  for (const Json::Value& shot : root["shots"]) {
    std::vector<fs::path> files;
    for (const char* camera : {"A", "B", "C", "D"}) {
      // A missing "cameras", letter or "file_name" gives a JSON null here, so one test for a
      // string covers all three.
      const Json::Value& name = shot["cameras"][camera]["file_name"];
      if (!name.isString()) {
        error = manifest.string() + ": a shot without camera " + camera;
        return false;
      }
      // Names are resolved against the manifest's own folder, not the working directory.
      files.push_back(manifest.parent_path() / name.asString());
    }
    shots.push_back(files);
  }
  return true;
}

}  // namespace

bool toCameraImage(const cv::Mat& bgr, RTC::CameraImage& out) {
  if (!fv::fillCameraImage(bgr, out)) return false;
  out.bpp = 24;
  // The format member takes over the duplicated string and frees it, so it must be given a copy
  // and not the literal.
  out.format = CORBA::string_dup("BGR");
  out.fDiv = 0.0;
  return true;
}

uint64_t maxCameraPixels(size_t max_item_bytes) {
  // What the in-port counts for an image besides its pixels: its struct, its format
  // string and the CDR of its members (rtm/Limits.h).
  constexpr size_t kPerImage = sizeof(RTC::CameraImage) + rtm::kHeldBytesPerString + 64;
  const size_t share = max_item_bytes / 4;
  // Three bytes a pixel. The comparison comes first because the subtraction is unsigned and would
  // wrap for a small limit; 0 then means no image fits. With 67108864 bytes the share is 16777216,
  // which leaves 5592352 pixels.
  return share > kPerImage ? (share - kPerImage) / 3 : 0;
}

ImageFolder loadImageFolder(const std::string& folder, size_t max_item_bytes) {
  ImageFolder out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    out.error = "no image folder " + folder;
    return out;
  }
  std::vector<std::vector<fs::path>> groups;
  const fs::path manifest = fs::path(folder) / "manifest.json";
  const bool from_manifest = fs::exists(manifest, ec);
  if (from_manifest) {
    // A manifest that cannot be used ends the load with its error; the folder is not read as plain
    // images instead.
    if (!manifestShots(manifest, groups, out.error)) return out;
  } else {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_regular_file() && isImageFile(entry.path())) files.push_back(entry.path());
    }
    // The directory iterator gives no fixed order, so the sort decides which camera a file
    // becomes. It compares text, not numbers: "cam10.png" comes before "cam2.png".
    std::sort(files.begin(), files.end());
    // The one group is added even when it is empty, because groups.front() is read below without a
    // check.
    groups.push_back(files);
  }
  // Each file is read once, however many shots name it.
  const uint64_t max_pixels = maxCameraPixels(max_item_bytes);
  // A failed file is kept as nullopt, so its reason is reported once. The sets are built through
  // pointers to these values, which stay valid because a std::map does not move its elements on
  // insertion.
  std::map<fs::path, std::optional<RTC::CameraImage>> images;
  auto image = [&](const fs::path& path) -> const std::optional<RTC::CameraImage>& {
    auto found = images.find(path);
    if (found != images.end()) return found->second;
    RTC::CameraImage camera;
    const std::string why = loadImage(path, max_pixels, camera);
    if (!why.empty()) out.skipped.push_back(path.string() + ": " + why);
    return images
        .emplace(path, why.empty() ? std::optional<RTC::CameraImage>(camera) : std::nullopt)
        .first->second;
  };
  // Needs four pointers. Each image is copied into the set, so the sets do not depend on the map
  // once this function returns.
  auto addSet = [&](const std::vector<const RTC::CameraImage*>& cameras) {
    RTC::MultiCameraImages set;
    set.tm.sec = 0;
    set.tm.nsec = 0;
    set.data.length(4);
    for (CORBA::ULong i = 0; i < 4; ++i) set.data[i] = *cameras[i];
    out.sets.push_back(set);
  };
  if (from_manifest) {
    for (const auto& shot : groups) {
      std::vector<const RTC::CameraImage*> cameras;
      for (const fs::path& file : shot) {
        // The loop goes on after a file that fails, so every bad file of a shot gets its line in
        // `skipped`.
        if (const auto& camera = image(file)) cameras.push_back(&*camera);
      }
      if (cameras.size() == 4) addSet(cameras);
    }
  } else {
    std::vector<const RTC::CameraImage*> usable;
    for (const fs::path& file : groups.front()) {
      if (const auto& camera = image(file)) usable.push_back(&*camera);
    }
    // With five usable files the second set takes indexes 4, 0, 1, 2; a single file fills all four
    // cameras. With none the loop does not run, so the modulo never divides by zero.
    for (std::size_t first = 0; first < usable.size(); first += 4) {
      std::vector<const RTC::CameraImage*> cameras;
      for (std::size_t i = 0; i < 4; ++i) cameras.push_back(usable[(first + i) % usable.size()]);
      addSet(cameras);
    }
  }
  if (out.sets.empty()) {
    // `images` holds each file that was tried, failed ones included, so it is empty only when
    // there was nothing to try.
    out.error = (images.empty() ? "no images in " : "no usable images in ") + folder;
  }
  return out;
}

bool parsePosition(const std::string& text, Position& out) {
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), ',', ' ');
  std::istringstream in(spaced);
  std::string lat, lon, extra;
  // Exactly two words are accepted: the third read must fail, which refuses "1 2 3". `out` is
  // meaningful only when the result is true.
  if (!(in >> lat >> lon) || (in >> extra)) return false;
  return coil::stringTo(lat, out.latitude) && coil::stringTo(lon, out.longitude);
}

std::vector<Position> loadTrack(const std::string& path, std::string& error) {
  std::vector<Position> track;
  std::ifstream in(path);
  if (!in) {
    error = "cannot read track " + path;
    return track;
  }
  std::string line;
  // Skipped lines are counted too, so the number in an error is the line's place in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = coil::trim(line);
    if (text.empty() || text[0] == '#') continue;
    Position p;
    if (!parsePosition(text, p)) {
      error = path + ":" + std::to_string(number) + ": not a position: " + text;
      // One bad line drops the positions already read; a track is used whole or not at all.
      return {};
    }
    track.push_back(p);
  }
  if (track.empty()) error = path + ": no positions";
  return track;
}

// All or nothing: devices of an earlier open are released first, and one failure closes those
// already opened, so isOpen() is then false.
bool LiveCameras::open(const std::vector<std::string>& devices, std::string& error) {
  close();
  for (const std::string& device : devices) {
    auto capture = std::make_unique<cv::VideoCapture>(device, cv::CAP_V4L2);
    if (!capture->isOpened()) {
      error = "cannot open camera " + device;
      close();
      return false;
    }
    m_devices.push_back(std::move(capture));
  }
  if (m_devices.empty()) error = "no camera named";
  return !m_devices.empty();
}

// Call it only after open() has succeeded, since the camera index is taken modulo the number of
// devices. Every device is read before `set` is touched, one frame each; with two devices, cameras
// A and C share one frame and B and D the other.
bool LiveCameras::grab(RTC::MultiCameraImages& set) {
  std::vector<cv::Mat> frames(m_devices.size());
  for (std::size_t d = 0; d < m_devices.size(); ++d) {
    if (!m_devices[d]->read(frames[d]) || frames[d].empty()) return false;
  }
  set.data.length(4);
  for (CORBA::ULong i = 0; i < 4; ++i) {
    if (!toCameraImage(frames[i % frames.size()], set.data[i])) return false;
  }
  return true;
}

void LiveCameras::close() { m_devices.clear(); }

}  // namespace tools
}  // namespace fv
