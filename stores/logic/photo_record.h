// One photograph of the image-additional-data store's catalogue, its record text and
// the checks every photograph passes before it enters the catalogue.
//
// Thread-safety: plain values and pure functions (the Shift-JIS length check uses
// fv::strUTF8toSjis, which is safe from any thread).
#pragma once

#include <cstdint>
#include <string>

namespace fv {
namespace stores {

// Robot kinds of the catalogue; the coordinate query's first value and the shooting
// plan lists are keyed by them.
enum RobotKind : uint32_t {
  kRobotAerial = 1,   // drone: aerial photographs for tiles
  kRobotCrawler = 2,  // crawler: shots of four cameras A to D
  kRobotOther = 3,    // any other robot: single photographs
};
bool isRobotKind(uint32_t kind);

struct PhotoRecord {
  // The fourteen fields that travel in the record text, in their order.
  std::string file_name;
  std::string folder_path;
  uint32_t image_width = 0;
  uint32_t image_height = 0;
  std::string robot_identifier;
  uint32_t camera_no = 0;
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double direction = 0;
  double pitch = 0;
  double roll = 0;
  std::string shooting_time;  // "YYYY-MM-DD hh:mm:ss"
  std::string shooting_plan_name;

  // Catalogue fields.
  uint32_t robot_kind = kRobotAerial;
  std::string camera;     // "A" to "D" for a crawler shot's photograph, else empty
  uint32_t shot_no = 0;   // filled by the catalogue when read back
  uint32_t plan_no = 0;   // filled by the catalogue when read back
  uint32_t photo_no = 0;  // filled by the catalogue when read back
};

// The record text of the photograph, in the dictionary-literal form, or an empty text
// when a value cannot travel (checkPhotoRecord refuses such a photograph first).
std::string photoRecordText(const PhotoRecord& photo);

// Empty when the photograph may enter the catalogue; otherwise the reason, worded as
// the readers' lines are ("Filename is Invalit = 51") or plainly for the store's own
// rules (shooting time form, camera letter, values that cannot travel).
std::string checkPhotoRecord(const PhotoRecord& photo);

// Empty when `text` (valid UTF-8 with a Shift-JIS form) comes back unchanged from the
// local code page (CP932) and back; otherwise names the first character that changes:
// "holds 〜 (U+301C), which comes back from Shift-JIS as ～ (U+FF5E)".
std::string whyRoundTripChanges(const std::string& text);

// True for "YYYY-MM-DD hh:mm:ss" with a plausible date and time.
bool isShootingTime(const std::string& text);

}  // namespace stores
}  // namespace fv
