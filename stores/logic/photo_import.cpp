/*
 * Turns a register text into checked photograph records and stores them as one replacement of the
 * folder's contents. The text is normalised to a folder path, and the folder is then read through
 * its manifest or, lacking one, from the EXIF data of its JPEG files. Both ways build a record
 * with the same function and hand it to a sink only after it passed. The first refusal ends the
 * scan, but records already handed over are not called back, so a caller must treat them as
 * provisional until it sees the final status. The two callers here do so by dropping the collected
 * vector or by leaving the replacement uncommitted.
 */
#include "stores/logic/photo_import.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/log.h"
#include "common/paths.h"
#include "common/text/json_parse.h"
#include "stores/logic/image_probe.h"
#include "stores/logic/local_file.h"
#include "stores/logic/manifest_stream.h"
#include "stores/logic/record_text.h"

namespace fv {
namespace stores {

const char* const kManifestName = "manifest.json";
const size_t kMaxRegisterText = 76;
const size_t kRegisterBatch = 1000;

namespace {

namespace fs = std::filesystem;

// Keys a manifest may give at its top level, for a shot, and for one photograph.
const std::set<std::string> kPhotoKeys = {
    "file_name", "image_width",   "image_height",       "robot_identifier", "camera_no",
    "latitude",  "longitude",     "altitude",           "direction",        "pitch",
    "roll",      "shooting_time", "shooting_plan_name", "robot_kind",       "ground_altitude"};

// Works on its own copy of the batch, so the caller's stays as it was; the folder path survives in
// the returned one for the caller to report.
FolderBatch refuse(FolderBatch batch, size_t index, std::string why) {
  batch.status = Status::Error(std::move(why));
  batch.bad_index = index;
  batch.photos.clear();
  return batch;
}

// For index 3 and file "a.jpg" this gives "photograph 3 (a.jpg)"; the name is left off when the
// refusal came before one was read.
std::string describe(size_t index, const std::string& file) {
  std::ostringstream out;
  out << "photograph " << index;
  if (!file.empty()) out << " (" << file << ")";
  return out.str();
}

// The file names a folder's manifest has listed so far, kept compactly (the names one
// after another in one text, and an open-addressed table of where each begins), so that
// a million of them cost tens of megabytes, not the hundreds a set of strings would.
class NameSet {
 public:
  // False when `name` was inserted before.
  bool insert(const std::string& name) {
    // Growing comes first for two reasons: slotOf needs a table that is not empty, and a table at
    // most half full guarantees that its probing meets an empty slot and ends. With 1024 slots the
    // 513th name triggers the doubling.
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    size_t i = slotOf(name);
    if (m_slots[i] != 0) return false;
    // The name is stored only once it is known to be new, so a repeated one takes no space. The
    // slot index stays valid because place touches m_names alone.
    m_slots[i] = place(name);
    ++m_count;
    return true;
  }

 private:
  static size_t hashOf(const char* text, size_t size) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i) {
      h ^= static_cast<unsigned char>(text[i]);
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
  // The slot holding `name`, or the empty one where it would go.
  size_t slotOf(const std::string& name) const {
    // The table size is a power of two (1024, then doubled), so masking with size - 1 equals a
    // modulo and also wraps the probe from the last slot to the first.
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hashOf(name.data(), name.size()) & mask;; i = (i + 1) & mask) {
      const uint64_t at = m_slots[i];
      if (at == 0) return i;
      const char* held = m_names.data() + (at - 1);
      if (std::strlen(held) == name.size() && name.compare(0, name.size(), held) == 0) return i;
    }
  }
  uint64_t place(const std::string& name) {
    // Offsets are kept plus one: the first name gets 1, and if it is "a.jpg" (five bytes and the
    // terminator) the second gets 7.
    const uint64_t at = m_names.size() + 1;  // 0 marks an empty slot
    m_names.append(name);
    m_names.push_back('\0');
    return at;
  }
  void grow() {
    std::vector<uint64_t> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const size_t mask = m_slots.size() - 1;
    // The names stay where they are and only their offsets move to new slots. They are known to
    // differ from one another, so looking for an empty slot is enough and no text is compared.
    for (uint64_t at : old) {
      if (at == 0) continue;
      const char* held = m_names.data() + (at - 1);
      size_t i = hashOf(held, std::strlen(held)) & mask;
      while (m_slots[i] != 0) i = (i + 1) & mask;
      m_slots[i] = at;
    }
  }

  std::string m_names;
  // Each entry is 0 for empty, or the offset of a name in m_names plus one. Offsets rather than
  // pointers are needed because m_names moves as it grows.
  std::vector<uint64_t> m_slots;
  size_t m_count = 0;
};

// Layers of manifest values: a photograph's own, then its shot's, then the top level.
struct Layers {
  // The pointers own nothing; the JSON values must outlive the Layers object, which is why one is
  // built per photograph and used at once.
  std::vector<const Json::Value*> objects;  // most specific first

  // Presence decides, not the value: a null in the photograph's own object hides the shot's value
  // and is then refused as the wrong kind, instead of falling through to the next layer.
  const Json::Value* find(const char* key) const {
    for (const Json::Value* o : objects) {
      if (o->isMember(key)) return &(*o)[key];
    }
    return nullptr;
  }
};

// Reads `key` into `out`; false with `why` set when it is there but of the wrong kind.
bool readText(const Layers& l, const char* key, std::string& out, std::string& why) {
  const Json::Value* v = l.find(key);
  // An absent key is no error here and leaves `out` untouched, so an empty text or an empty
  // optional tells buildPhoto that the manifest was silent. The two readers below follow the same
  // rule.
  if (v == nullptr) return true;
  if (!v->isString()) {
    why = std::string("\"") + key + "\" is not a text";
    return false;
  }
  out = v->asString();
  return true;
}

bool readReal(const Layers& l, const char* key, std::optional<double>& out, std::string& why) {
  const Json::Value* v = l.find(key);
  if (v == nullptr) return true;
  // Booleans are turned away by name, since asDouble would read true as 1.
  if (!v->isNumeric() || v->isBool()) {
    why = std::string("\"") + key + "\" is not a number";
    return false;
  }
  out = v->asDouble();
  return true;
}

bool readUnsigned(const Layers& l, const char* key, std::optional<uint32_t>& out,
                  std::string& why) {
  const Json::Value* v = l.find(key);
  if (v == nullptr) return true;
  // The range is tested before the narrowing cast below, so 4294967296 is refused instead of
  // wrapping to 0.
  if (!v->isNumeric() || v->isBool() || !v->isIntegral() || v->asLargestInt() < 0 ||
      v->asLargestInt() > 4294967295LL) {
    why = std::string("\"") + key + "\" is not a whole number from 0 to 4294967295";
    return false;
  }
  out = static_cast<uint32_t>(v->asLargestUInt());
  return true;
}

// `why` is written only when an unknown key is found. The walks below rely on that: an entry
// refused with `why` still empty was not an object.
bool unknownKey(const Json::Value& object, const std::set<std::string>& allowed, std::string& why) {
  for (const std::string& name : object.getMemberNames()) {
    if (allowed.count(name) == 0) {
      why = "unknown key \"" + name + "\"";
      return true;
    }
  }
  return false;
}

// Builds one photograph from the manifest layers and the file itself.
std::string buildPhoto(const Layers& l, const std::string& folder, uint32_t default_kind,
                       uint32_t default_camera_no, const std::string& camera, PhotoRecord& p) {
  // The result is the reason for a refusal, empty when `p` is complete. On refusal `p` may be half
  // filled, but its file_name, if read, still serves the message.
  std::string why;
  std::optional<uint32_t> width, height, camera_no, kind;
  std::optional<double> lat, lon, alt, direction, pitch, roll, ground;
  if (!readText(l, "file_name", p.file_name, why) ||
      !readText(l, "robot_identifier", p.robot_identifier, why) ||
      !readText(l, "shooting_time", p.shooting_time, why) ||
      !readText(l, "shooting_plan_name", p.shooting_plan_name, why) ||
      !readUnsigned(l, "image_width", width, why) ||
      !readUnsigned(l, "image_height", height, why) ||
      !readUnsigned(l, "camera_no", camera_no, why) || !readUnsigned(l, "robot_kind", kind, why) ||
      !readReal(l, "latitude", lat, why) || !readReal(l, "longitude", lon, why) ||
      !readReal(l, "altitude", alt, why) || !readReal(l, "direction", direction, why) ||
      !readReal(l, "pitch", pitch, why) || !readReal(l, "roll", roll, why) ||
      !readReal(l, "ground_altitude", ground, why)) {
    return why;
  }
  if (p.file_name.empty()) return "no \"file_name\"";
  // The name is joined to the folder path below, so it must be a single component before any file
  // is touched.
  if (!isSafePathComponent(p.file_name)) return "\"file_name\" is not a plain file name";
  p.folder_path = folder;
  p.camera = camera;
  p.robot_kind = kind.value_or(default_kind);
  p.camera_no = camera_no.value_or(default_camera_no);

  const std::string file = std::string(kPictureRoot) + folder + "/" + p.file_name;
  std::string imageWhy;
  // The file is read through the resolved path, while messages show the path as composed from the
  // folder and name.
  const std::optional<std::string> real = resolveBelow(kPictureRoot, file, imageWhy);
  if (!real) return "image file " + imageWhy;
  std::vector<unsigned char> bytes;
  if (!readRegularFile(*real, bytes, imageWhy)) {
    return "image file " + describePath(file) + " " + imageWhy;
  }
  const auto size = probeImageSize(bytes, imageWhy);
  if (!size) return describePath(file) + ": " + imageWhy;
  // Width and height may each be given alone; the message fills the missing one from the image. A
  // manifest width of 4000 against a 4032 x 3024 image reads "gives 4000 x 3024 pixels, the image
  // has 4032 x 3024".
  if ((width && *width != size->width) || (height && *height != size->height)) {
    std::ostringstream out;
    out << "the manifest gives " << width.value_or(size->width) << " x "
        << height.value_or(size->height) << " pixels, the image has " << size->width << " x "
        << size->height;
    return out.str();
  }
  // The recorded size is the one measured in the image; the manifest can only confirm it.
  p.image_width = size->width;
  p.image_height = size->height;

  // What the manifest leaves out comes from the file's EXIF block, when it has one.
  if (!lat || !lon || !alt || !direction || p.shooting_time.empty() || p.robot_identifier.empty()) {
    const ExifPosition exif = readExif(bytes);
    if (!lat) lat = exif.latitude;
    if (!lon) lon = exif.longitude;
    // Only the EXIF altitude has the ground altitude taken off: 152.5 with a ground_altitude of 30
    // becomes 122.5. An altitude given in the manifest is used as it stands.
    if (!alt && exif.altitude) alt = *exif.altitude - ground.value_or(0.0);
    if (!direction) direction = exif.direction;
    if (p.shooting_time.empty() && exif.shooting_time) p.shooting_time = *exif.shooting_time;
    if (p.robot_identifier.empty() && exif.model) p.robot_identifier = *exif.model;
  }
  // These checks must precede the dereferences below. A robot_identifier still empty here is left
  // to checkPhotoRecord, which refuses empty texts.
  if (!lat || !lon) return "no position (\"latitude\", \"longitude\" or EXIF GPS)";
  if (!alt) return "no \"altitude\" (nor EXIF GPS altitude)";
  if (p.shooting_time.empty()) return "no \"shooting_time\" (nor EXIF date)";
  if (p.shooting_plan_name.empty()) return "no \"shooting_plan_name\"";
  p.latitude = *lat;
  p.longitude = *lon;
  p.altitude = *alt;
  // The angles are optional and fall back to 0, unlike position, altitude and time.
  p.direction = direction.value_or(0.0);
  p.pitch = pitch.value_or(0.0);
  p.roll = roll.value_or(0.0);
  // The check runs last so that it sees the final values, whichever of manifest, EXIF or default
  // they came from.
  return checkPhotoRecord(p);
}

// Walks the single photographs first and then the shots, with one index running through both:
// after 5 single photographs, camera B of the first shot is photograph 7.
FolderBatch readManifest(FolderBatch batch, const std::string& system_path, const PhotoSink& sink,
                         size_t& count) {
  std::string why;
  const std::optional<std::string> real = resolveBelow(kPictureRoot, system_path, why);
  if (!real) return refuse(batch, 0, why);
  ManifestStream manifest;
  switch (manifest.open(*real, why)) {
    case ManifestStream::Opened::kObject:
      break;
    case ManifestStream::Opened::kUnreadable:
      return refuse(batch, 0, describePath(system_path) + " " + why);
    case ManifestStream::Opened::kNotJson:
      return refuse(batch, 0, std::string(kManifestName) + " is not JSON: " + why);
    case ManifestStream::Opened::kNotObject:
      return refuse(batch, 0, std::string(kManifestName) + " is not an object");
  }
  const Json::Value& root = manifest.top();
  std::set<std::string> topKeys = kPhotoKeys;
  // A name given at the top level would apply to every photograph, and the second one would then
  // be refused as a repeat.
  topKeys.erase("file_name");
  topKeys.insert({"photos", "shots"});
  // Cleared so that a leftover text cannot stand in for "not an object" in the walks below.
  why.clear();
  if (unknownKey(root, topKeys, why)) return refuse(batch, 0, kManifestName + (": " + why));

  // A list is walked from the file; what stands here under its name is no list.
  const Json::Value& photos = root["photos"];
  const Json::Value& shots = root["shots"];
  // Reading a missing key from a const object gives null, so either list may be absent; a manifest
  // that yields no photograph at all is refused at the end.
  if ((!photos.isNull() && !photos.isArray()) || (!shots.isNull() && !shots.isArray())) {
    return refuse(batch, 0, std::string(kManifestName) + ": \"photos\" and \"shots\" are lists");
  }

  size_t index = 0;
  NameSet files;
  auto add = [&](const Layers& layers, uint32_t kind, uint32_t cameraNo,
                 const std::string& camera) -> std::string {
    // Counted before the checks, so on a refusal `index` already names the failing photograph.
    // Refusals raised before `add` runs use index + 1 for the same reason.
    ++index;
    PhotoRecord p;
    std::string reason = buildPhoto(layers, batch.folder, kind, cameraNo, camera, p);
    // One set serves both lists, so a file named under "photos" and again in a shot is refused
    // too.
    if (reason.empty() && !files.insert(p.file_name)) reason = "listed twice";
    if (!reason.empty()) return describe(index, p.file_name) + ": " + reason;
    ++count;
    // The sink may move the record away, so nothing may read `p` after this call.
    sink(p);
    return std::string();
  };

  // Each walk stops at the first refusal, which it leaves here.
  std::optional<FolderBatch> refused;
  // Holds the walk's own reading error, kept apart from `why`, whose emptiness carries a meaning.
  std::string readWhy;
  const bool photosRead = manifest.walk(
      "photos",
      [&](const Json::Value& photo) {
        if (!photo.isObject() || unknownKey(photo, kPhotoKeys, why)) {
          refused = refuse(batch, index + 1,
                           describe(index + 1, "") + ": " + (why.empty() ? "not an object" : why));
          return false;
        }
        const std::string reason = add(Layers{{&photo, &root}}, kRobotAerial, 1, "");
        if (!reason.empty()) refused = refuse(batch, index, reason);
        return reason.empty();
      },
      readWhy);
  // Looked at before the walk's result, because a callback that returned false has stopped the
  // walk and its reason must win over any reading error.
  if (refused) return *refused;
  if (!photosRead) return refuse(batch, 0, describePath(system_path) + " " + readWhy);

  // Each camera of a shot names its own file, so the shot itself may not give one.
  std::set<std::string> shotKeys = kPhotoKeys;
  shotKeys.erase("file_name");
  shotKeys.insert("cameras");
  static const char* const kCameras[] = {"A", "B", "C", "D"};
  // A shot is a crawler's unless the shot or its camera says otherwise: a top-level
  // robot kind speaks for the single photographs.
  Json::Value shotDefaults = root;
  // Were a top-level kRobotAerial left in, it would reach every shot without a kind of its own,
  // and checkPhotoRecord accepts camera letters only with kRobotCrawler.
  shotDefaults.removeMember("robot_kind");
  size_t shotIndex = 0;
  const bool shotsRead = manifest.walk(
      "shots",
      [&](const Json::Value& shot) {
        ++shotIndex;
        const std::string shotName = "shot " + std::to_string(shotIndex);
        if (!shot.isObject() || unknownKey(shot, shotKeys, why)) {
          refused =
              refuse(batch, index + 1, shotName + ": " + (why.empty() ? "not an object" : why));
          return false;
        }
        const Json::Value& cameras = shot["cameras"];
        // Four members that include A, B, C and D leave no room for a fifth name.
        if (!cameras.isObject() || cameras.size() != 4 || !cameras.isMember("A") ||
            !cameras.isMember("B") || !cameras.isMember("C") || !cameras.isMember("D")) {
          refused =
              refuse(batch, index + 1, shotName + ": \"cameras\" must hold exactly A, B, C and D");
          return false;
        }
        // The fixed order A to D sets both the photograph index and the default camera number: C
        // gets 3 unless one of the layers gives a camera_no.
        for (uint32_t c = 0; c < 4; ++c) {
          const Json::Value& camera = cameras[kCameras[c]];
          if (!camera.isObject() || unknownKey(camera, kPhotoKeys, why)) {
            refused = refuse(
                batch, index + 1,
                shotName + " camera " + kCameras[c] + ": " + (why.empty() ? "not an object" : why));
            return false;
          }
          const std::string reason =
              add(Layers{{&camera, &shot, &shotDefaults}}, kRobotCrawler, c + 1, kCameras[c]);
          if (!reason.empty()) {
            // The result reads like "shot 2 camera B, photograph 6 (b.jpg): listed twice", when no
            // single photographs came before the shots.
            refused = refuse(batch, index, shotName + " camera " + kCameras[c] + ", " + reason);
            return false;
          }
        }
        return true;
      },
      readWhy);
  if (refused) return *refused;
  if (!shotsRead) return refuse(batch, 0, describePath(system_path) + " " + readWhy);
  // registerPhotoFolder opens its replacement on the first photograph, so a manifest without any
  // must not count as passed: there would be no replacement to commit.
  if (count == 0) return refuse(batch, 0, std::string(kManifestName) + " lists no photograph");
  return batch;
}

// Without a manifest: every JPEG of the folder is a drone photograph described by its
// EXIF block; the plan is named after the folder's last component.
FolderBatch readExifFolder(FolderBatch batch, const std::string& localFolder, const PhotoSink& sink,
                           size_t& count) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened walks as empty and ends in the
  // refusal below.
  for (const auto& entry : fs::directory_iterator(localFolder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".jpg" || ext == ".jpeg") names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the sink's order and the reported index the same
  // on every run.
  std::sort(names.begin(), names.end());
  if (names.empty())
    return refuse(batch, 0, std::string("no ") + kManifestName + " and no JPEG file");
  // For "2024/site-3" the plan is "site-3"; a path without a slash is used whole.
  const size_t slash = batch.folder.find_last_of('/');
  Json::Value defaults(Json::objectValue);
  defaults["shooting_plan_name"] =
      slash == std::string::npos ? batch.folder : batch.folder.substr(slash + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    Json::Value photo(Json::objectValue);
    // Directory entries have distinct names, so no NameSet is needed here. No layer gives a ground
    // altitude, so the EXIF altitude is recorded unchanged.
    photo["file_name"] = names[i];
    PhotoRecord p;
    const std::string reason =
        buildPhoto(Layers{{&photo, &defaults}}, batch.folder, kRobotAerial, 1, "", p);
    if (!reason.empty()) return refuse(batch, i + 1, describe(i + 1, names[i]) + ": " + reason);
    ++count;
    sink(p);
  }
  return batch;
}

}  // namespace

std::string checkRegisterText(const std::string& text, std::string& folder) {
  // The console counts characters, so a Japanese folder name is measured the same way.
  size_t characters = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so two kanji of three bytes
  // each count as 2. The length is taken before trailing slashes are dropped.
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  if (characters > kMaxRegisterText) return "the text is longer than 76 characters";
  std::string f = text;
  while (!f.empty() && f.back() == '/') f.pop_back();
  if (f.empty()) return "the text names no folder";
  // The order matters: whyRoundTripChanges steps through the text as UTF-8 and expects this check
  // to have passed.
  std::string why = whyTextCannotTravel(f);
  if (why.empty()) why = whyRoundTripChanges(f);
  if (!why.empty()) return "the text " + why;
  if (f.find('\\') != std::string::npos || !staysBelowRoot(f)) {
    return "the text leads outside the picture root";
  }
  // Tests each component on its own. For "2024/site-3" the pieces are 0 to 4 and 5 to 11, then
  // start becomes 12 and the loop ends; "a//b" passes an empty middle piece to the check.
  size_t start = 0;
  while (start <= f.size()) {
    const size_t end = std::min(f.find('/', start), f.size());
    if (!isSafePathComponent(f.substr(start, end - start))) {
      return "the text leads outside the picture root";
    }
    start = end + 1;
  }
  // Written only on success, so a refused text leaves the caller's folder untouched.
  folder = f;
  return std::string();
}

FolderBatch scanPhotoFolder(const std::string& text, const PhotoSink& sink, size_t& count) {
  count = 0;
  FolderBatch batch;
  const std::string why = checkRegisterText(text, batch.folder);
  if (!why.empty()) return refuse(batch, 0, why);
  // Links are followed before the folder is taken, so none leads out of the root.
  const std::string systemFolder = kPictureRoot + batch.folder;
  std::string resolveWhy;
  const std::optional<std::string> localFolder =
      resolveBelow(kPictureRoot, systemFolder, resolveWhy);
  std::error_code ec;
  // This rests on the wording of resolveBelow's reason; if that phrase changes there, such a
  // folder is reported as missing instead.
  if (!localFolder && resolveWhy.find(" leads outside ") != std::string::npos) {
    return refuse(batch, 0, resolveWhy);
  }
  if (!localFolder || !fs::is_directory(*localFolder, ec)) {
    return refuse(batch, 0, "no folder " + describePath(systemFolder));
  }
  const std::string manifest = systemFolder + "/" + kManifestName;
  // symlink_status does not follow links, so even a dangling link named manifest.json counts as a
  // manifest. readManifest then answers for it, rather than the folder being quietly read by EXIF.
  if (fs::symlink_status(*localFolder + "/" + kManifestName, ec).type() !=
      fs::file_type::not_found) {
    return readManifest(batch, manifest, sink, count);
  }
  return readExifFolder(batch, *localFolder, sink, count);
}

FolderBatch readPhotoFolder(const std::string& text) {
  std::vector<PhotoRecord> photos;
  size_t count = 0;
  FolderBatch batch = scanPhotoFolder(
      text, [&photos](PhotoRecord& p) { photos.push_back(std::move(p)); }, count);
  // Photographs gathered before a late refusal are dropped here, so a refused batch carries none.
  if (batch.status) batch.photos = std::move(photos);
  return batch;
}

RegisterOutcome registerPhotoFolder(PhotoCatalogue& catalogue, const std::string& text) {
  RegisterOutcome outcome;
  // The photographs go to the catalogue in batches as they pass, inside one replacement
  // that is committed only when the whole folder passed. A write that fails stops the
  // writing, not the checking: a photograph refused later still refuses the folder, as
  // when nothing had been written yet.
  std::unique_ptr<FolderReplacement> replacement;
  std::vector<PhotoRecord> pending;
  Status written;
  bool begun = false;
  std::string folder;
  // Clears `pending` even when nothing is written, so memory stays bounded after a failed write.
  // For 2500 photographs the sink flushes twice with 1000, and the call after the scan writes the
  // last 500.
  const auto flush = [&] {
    if (written && !pending.empty()) written = replacement->add(pending);
    pending.clear();
  };
  size_t count = 0;
  const FolderBatch batch = scanPhotoFolder(
      text,
      [&](PhotoRecord& p) {
        // The replacement opens with the first photograph that passed, so a folder refused before
        // that never starts one.
        if (!begun) {
          begun = true;
          written = catalogue.beginFolder(p.folder_path, replacement);
        }
        if (!written) return;
        pending.push_back(std::move(p));
        if (pending.size() >= kRegisterBatch) flush();
      },
      count);
  // A refusal is reported ahead of any write error, and returning here skips the commit.
  if (!batch.status) {
    outcome.status = batch.status;
    outcome.bad_index = batch.bad_index;
    log() << "[error]Register refused = " << callerText(text)
          << ",reason = " << callerText(batch.status.message) << std::endl;
    return outcome;
  }
  flush();
  // `replacement` is set by now: a scan that passes has handed over at least one photograph, and a
  // failed beginFolder leaves `written` false.
  if (written) written = replacement->commit();
  outcome.status = written;
  if (!outcome.status) {
    log() << "[error]Register failed = " << callerText(text)
          << ",reason = " << callerText(outcome.status.message) << std::endl;
    return outcome;
  }
  outcome.count = count;
  log() << "[debug]Registered = " << callerText(text) << ",photographs = " << outcome.count
        << std::endl;
  return outcome;
}

}  // namespace stores
}  // namespace fv
