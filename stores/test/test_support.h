// Helpers of the store tests: photographs and tiles made on the spot in the test's
// "c:/" root (fvtest::TempCRoot), manifests and tile-metadata documents.
#pragma once

#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "common/paths.h"
#include "stores/logic/tile_set_file.h"
#include "tests/support/temp_c_root.h"
#include "tests/support/tile_metadata.h"

namespace fv {
namespace stores {
namespace testing {

inline void writeImage(const std::string& local_path, int width, int height) {
  std::filesystem::create_directories(std::filesystem::path(local_path).parent_path());
  cv::Mat image(height, width, CV_8UC3, cv::Scalar(40, 120, 200));
  cv::imwrite(local_path, image);
}

inline void writeText(const std::string& local_path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(local_path).parent_path());
  std::ofstream(local_path, std::ios::binary) << text;
}

inline std::string jsonText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

// The local folder of picture folder `folder`.
inline std::string pictureFolder(const std::string& folder) {
  return localPath("c:/DBRelateData/RobotData/Picture/" + folder);
}

// An aerial manifest of `n` photographs a0.jpg ... on a line of latitudes, all written.
inline Json::Value aerialManifest(const std::string& folder, int n, const std::string& plan) {
  Json::Value m(Json::objectValue);
  m["robot_kind"] = 1;
  m["shooting_plan_name"] = plan;
  m["robot_identifier"] = "drone01";
  Json::Value photos(Json::arrayValue);
  for (int i = 0; i < n; ++i) {
    Json::Value p(Json::objectValue);
    const std::string name = "a" + std::to_string(i) + ".jpg";
    p["file_name"] = name;
    p["latitude"] = 35.0 + 0.001 * i;
    p["longitude"] = 139.0 + 0.001 * i;
    p["altitude"] = 40.0 + 20 * (i % 4);
    p["shooting_time"] = "2024-05-01 10:00:0" + std::to_string(i % 10);
    photos.append(p);
    writeImage(pictureFolder(folder) + "/" + name, 320, 240);
  }
  m["photos"] = photos;
  return m;
}

// A tile set as the tile component writes it (fvtest::tileMetadata): every tile on
// disk, and the metadata document to register it with.
inline Json::Value tileSet(const std::string& set, const std::string& plan, uint32_t zoom,
                           uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows) {
  const Json::Value doc = fvtest::tileMetadata(set, plan, zoom, x0, y0, columns, rows);
  for (const Json::Value& t : doc) {
    writeImage(localPath(std::string(kTileRoot) + t["folderpath"].asString() + "/" +
                         t["tilename"].asString()),
               8, 8);
  }
  return doc;
}

}  // namespace testing
}  // namespace stores
}  // namespace fv
