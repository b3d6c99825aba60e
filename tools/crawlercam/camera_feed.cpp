/*
 * Turns image files, track text and V4L2 frames into the four-image sets and positions that the
 * component sends. Folder images and live frames both pass through toCameraImage, which fixes the
 * pixel layout in one place. The folder and track loaders are all or nothing: one bad entry gives
 * an empty result and a message in error. LiveCameras must be opened before grab, and its device
 * list is the only state kept between calls.
 */
#include "camera_feed.h"

#include <coil/stringutil.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>

namespace fv {
namespace tools {

namespace fs = std::filesystem;

namespace {

bool isImageFile(const fs::path& p) {
  std::string ext = p.extension().string();
  // Lower-casing lets "IMG.JPG" match; the unsigned char parameter matters because tolower is
  // undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp";
}

bool loadImage(const fs::path& path, RTC::CameraImage& out, std::string& error) {
  const cv::Mat image = cv::imread(path.string(), cv::IMREAD_COLOR);
  if (!toCameraImage(image, out)) {
    error = "cannot use image " + path.string();
    return false;
  }
  return true;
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
    // This order fixes the slots: camera A becomes data[0] of the set and D becomes data[3].
    for (const char* camera : {"A", "B", "C", "D"}) {
      const Json::Value& name = shot["cameras"][camera]["file_name"];
      if (!name.isString()) {
        error = manifest.string() + ": a shot without camera " + camera;
        return false;
      }
      files.push_back(manifest.parent_path() / name.asString());
    }
    shots.push_back(files);
  }
  return true;
}

}  // namespace

bool toCameraImage(const cv::Mat& bgr, RTC::CameraImage& out) {
  // Width and height are narrowed to 16 bits below, so larger images are refused instead of
  // wrapping.
  if (bgr.empty() || bgr.type() != CV_8UC3 || bgr.cols > 65535 || bgr.rows > 65535) return false;
  // A Mat that views part of a larger image has gaps between rows; cloning packs them, since the
  // pixels are copied below as one run of bytes.
  const cv::Mat packed = bgr.isContinuous() ? bgr : bgr.clone();
  out.width = static_cast<CORBA::UShort>(packed.cols);
  out.height = static_cast<CORBA::UShort>(packed.rows);
  out.bpp = 24;
  out.format = CORBA::string_dup("BGR");
  out.fDiv = 0.0;
  const std::size_t bytes = packed.total() * 3;
  // The sequence must have its length before get_buffer is written to; a 640 x 480 image needs
  // 921600 bytes.
  out.pixels.length(static_cast<CORBA::ULong>(bytes));
  std::copy(packed.data, packed.data + bytes, out.pixels.get_buffer());
  return true;
}

std::vector<RTC::MultiCameraImages> loadImageFolder(const std::string& folder, std::string& error) {
  std::vector<RTC::MultiCameraImages> sets;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "no image folder " + folder;
    return sets;
  }
  std::vector<std::vector<fs::path>> groups;
  const fs::path manifest = fs::path(folder) / "manifest.json";
  if (fs::exists(manifest, ec)) {
    // A manifest that exists but fails to parse ends the load; there is no fallback to listing the
    // folder.
    if (!manifestShots(manifest, groups, error)) return sets;
  } else {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_regular_file() && isImageFile(entry.path())) files.push_back(entry.path());
    }
    // Directory iteration has no defined order, so sorting makes the grouping repeatable.
    std::sort(files.begin(), files.end());
    for (std::size_t first = 0; first < files.size(); first += 4) {
      std::vector<fs::path> group;
      // The last group is filled by wrapping to the first files: with 6 files the second group
      // takes indexes 4, 5, 0 and 1, and a single file fills all four slots.
      for (std::size_t i = 0; i < 4; ++i) group.push_back(files[(first + i) % files.size()]);
      groups.push_back(group);
    }
  }
  if (groups.empty()) {
    error = "no images in " + folder;
    return sets;
  }
  for (const auto& group : groups) {
    RTC::MultiCameraImages set;
    set.tm.sec = 0;
    set.tm.nsec = 0;
    set.data.length(4);
    for (CORBA::ULong i = 0; i < 4; ++i) {
      if (!loadImage(group[i], set.data[i], error)) return {};
    }
    sets.push_back(set);
  }
  return sets;
}

bool parsePosition(const std::string& text, Position& out) {
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), ',', ' ');
  std::istringstream in(spaced);
  std::string lat, lon, extra;
  // Exactly two fields must remain once commas are spaces, so "36.075, 140.105" passes and a third
  // value is refused.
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
  // Blank and comment lines are counted too, so the number in the message matches the line in the
  // file.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = coil::trim(line);
    if (text.empty() || text[0] == '#') continue;
    Position p;
    if (!parsePosition(text, p)) {
      error = path + ":" + std::to_string(number) + ": not a position: " + text;
      return {};
    }
    track.push_back(p);
  }
  if (track.empty()) error = path + ": no positions";
  return track;
}

bool LiveCameras::open(const std::vector<std::string>& devices, std::string& error) {
  // Dropping earlier devices first keeps a second open from appending to the old list.
  close();
  for (const std::string& device : devices) {
    auto capture = std::make_unique<cv::VideoCapture>(device, cv::CAP_V4L2);
    if (!capture->isOpened()) {
      error = "cannot open camera " + device;
      // Releases the devices already opened in this call, so a failure leaves none held.
      close();
      return false;
    }
    m_devices.push_back(std::move(capture));
  }
  if (m_devices.empty()) error = "no camera named";
  return !m_devices.empty();
}

bool LiveCameras::grab(RTC::MultiCameraImages& set) {
  std::vector<cv::Mat> frames(m_devices.size());
  for (std::size_t d = 0; d < m_devices.size(); ++d) {
    // Every device is read before the set is touched, so a failed read leaves the caller's set as
    // it was.
    if (!m_devices[d]->read(frames[d]) || frames[d].empty()) return false;
  }
  set.data.length(4);
  for (CORBA::ULong i = 0; i < 4; ++i) {
    // Fewer than four cameras are repeated: two fill the slots as 0, 1, 0, 1. Frames past the
    // fourth are read but not sent. At least one device must be open, as the count is the divisor.
    if (!toCameraImage(frames[i % frames.size()], set.data[i])) return false;
  }
  return true;
}

void LiveCameras::close() { m_devices.clear(); }

}  // namespace tools
}  // namespace fv
