/*
 * Turns a tile-metadata file into a batch of checked tiles or into a refusal. readTileSetFile
 * tests the path's text, its real location and the JSON, then takes each member through its key,
 * its values (readTile), its agreement with the first tile and its image on disk (TileFiles). The
 * first fault ends the reading. tileRecordText goes the other way and writes one tile as text.
 */
#include "stores/logic/tile_set_file.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "common/log.h"
#include "common/paths.h"
#include "common/text/json_parse.h"
#include "common/text/sjis.h"
#include "stores/logic/local_file.h"
#include "stores/logic/record_text.h"

namespace fv {
namespace stores {

namespace {

const char* const kTextKeys[] = {"tilename", "folderpath", "createdate", "syntesispalnname"};
const char* const kNumberKeys[] = {"zoomlevel",      "tilecode_x",  "tilecode_y",  "startlatitude",
                                   "startlongitude", "endlatitude", "endlongitude"};

// The batch is a fresh one, so tiles accepted before the fault are not handed out with the
// refusal.
TileSetBatch refuse(std::string why) {
  TileSetBatch b;
  b.status = Status::Error(std::move(why));
  return b;
}

// -1 for a text with no form in the local code page, whose conversion line goes to the
// store's log: the refusal quotes no character.
long sjisLength(const std::string& text) {
  if (text.empty()) return 0;
  const Result<std::string> converted = strUTF8toSjis(text);
  if (!converted) {
    logFailure(converted.status());
    // Below the minimum of 1 that readTile asks of each length, so such a text is refused like an
    // empty one.
    return -1;
  }
  return static_cast<long>(converted.value().size());
}

// Accepts 1 to 999999999 without leading zeros, so a number has one spelling: "7" passes, "07" and
// "0" do not.
bool isSequenceKey(const std::string& key) {
  if (key.empty() || key.size() > 9 || key[0] == '0') return false;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Month and day are each held to their own range, not matched with one another. The digit test
// comes first because std::stoi throws on a text without a number.
bool isDate(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  const int month = std::stoi(s.substr(4, 2)), day = std::stoi(s.substr(6, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool wholeIn(double v, double lo, double hi) {
  return std::isfinite(v) && std::floor(v) == v && v >= lo && v <= hi;
}

// Checks one member; empty when it is a well-formed tile.
std::string readTile(const Json::Value& v, TileRecord& t) {
  if (!v.isObject()) return "is not an object";
  // With the count fixed at eleven, finding the four text keys and the seven number keys below
  // also proves that there is no other key. A new key changes this number as well as its list.
  if (v.size() != 11) return "does not have exactly the eleven keys";
  for (const char* key : kTextKeys) {
    if (!v.isMember(key)) return std::string("has no \"") + key + "\"";
    if (!v[key].isString()) return std::string("\"") + key + "\" is not a text";
    const std::string why = whyTextCannotTravel(v[key].asString());
    if (!why.empty()) return std::string("\"") + key + "\" " + why;
  }
  for (const char* key : kNumberKeys) {
    if (!v.isMember(key)) return std::string("has no \"") + key + "\"";
    if (!v[key].isNumeric() || v[key].isBool())
      return std::string("\"") + key + "\" is not a number";
    if (!std::isfinite(v[key].asDouble())) return std::string("\"") + key + "\" is not finite";
  }
  t.tilename = v["tilename"].asString();
  t.folderpath = v["folderpath"].asString();
  t.createdate = v["createdate"].asString();
  t.syntesispalnname = v["syntesispalnname"].asString();
  const double zoom = v["zoomlevel"].asDouble();
  const double x = v["tilecode_x"].asDouble();
  const double y = v["tilecode_y"].asDouble();
  if (!wholeIn(zoom, 18, 21)) return "\"zoomlevel\" is not 18 to 21";
  // The upper bound is one below the largest uint32_t, so 4294967295 is refused. The range tests
  // must precede the casts, because converting a double outside the target's range is undefined.
  if (!wholeIn(x, 0, 4294967294.0)) return "\"tilecode_x\" is not a tile code";
  if (!wholeIn(y, 0, 4294967294.0)) return "\"tilecode_y\" is not a tile code";
  t.zoomlevel = static_cast<uint32_t>(zoom);
  t.tilecode_x = static_cast<uint32_t>(x);
  t.tilecode_y = static_cast<uint32_t>(y);
  t.startlatitude = v["startlatitude"].asDouble();
  t.startlongitude = v["startlongitude"].asDouble();
  t.endlatitude = v["endlatitude"].asDouble();
  t.endlongitude = v["endlongitude"].asDouble();

  // The map-image component's limits, in bytes of the local code page.
  const long nameLength = sjisLength(t.tilename);
  if (nameLength < 1 || nameLength > 15) return "\"tilename\" is not 1 to 15 bytes";
  if (t.tilename != std::to_string(t.tilecode_y) + ".png") {
    return "\"tilename\" is not \"tilecode_y\" + \".png\"";
  }
  const long folderLength = sjisLength(t.folderpath);
  if (folderLength < 1 || folderLength > 90) return "\"folderpath\" is not 1 to 90 bytes";
  if (!isDate(t.createdate)) return "\"createdate\" is not a date YYYYMMDD";
  // A common kanji takes two bytes in Shift_JIS and three in UTF-8, so a name of 15 kanji just
  // fits the limit of 30 although the string holds 45 bytes.
  const long planLength = sjisLength(t.syntesispalnname);
  if (planLength < 1 || planLength > 30) return "\"syntesispalnname\" is not 1 to 30 bytes";

  // For zoom 18 and x 232801 the tail is "/AerialPhotograph/18/232801", so
  // "20240501_plan_1/AerialPhotograph/18/232801" passes and the folder has to agree with the
  // tile's own codes.
  const std::string tail =
      "/AerialPhotograph/" + std::to_string(t.zoomlevel) + "/" + std::to_string(t.tilecode_x);
  // The size test demands some text before the tail and keeps the unsigned subtraction from
  // wrapping.
  if (t.folderpath.size() <= tail.size() ||
      t.folderpath.compare(t.folderpath.size() - tail.size(), tail.size(), tail) != 0) {
    return "\"folderpath\" is not <tile set>/AerialPhotograph/<zoom>/<x>";
  }
  if (!isSafePathComponent(t.folderpath.substr(0, t.folderpath.size() - tail.size()))) {
    return "\"folderpath\" leads outside the tile root";
  }
  return std::string();
}

// The tiles of a set lie in a dozen column folders. Resolving every tile's path link by
// link costs a dozen system calls a tile, so each folder is resolved once; a tile that
// is a plain file (no link) in a folder that resolved below the tile root lies below it
// as well. Anything else takes the full resolving, which also words the refusal.
class TileFiles {
 public:
  // Empty when the tile image is a regular file below the tile root; why not otherwise.
  std::string whyNot(const std::string& folder, const std::string& name) {
    auto found = m_folders.find(folder);
    if (found == m_folders.end()) {
      std::string ignored;
      found = m_folders.emplace(folder, resolveBelow(kTileRoot, kTileRoot + folder, ignored)).first;
    }
    struct stat st {};
    // lstat does not follow a link, so a linked image fails S_ISREG and goes on to the full
    // resolving, which finds where it leads.
    if (found->second && ::lstat((*found->second + "/" + name).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      return std::string();
    }
    const std::string image = kTileRoot + folder + "/" + name;
    std::string why;
    std::error_code ec;
    const std::optional<std::string> real = resolveBelow(kTileRoot, image, why);
    if (real && std::filesystem::is_regular_file(*real, ec)) return std::string();
    // A path that resolved but is no regular file is worded like a missing image; only one that
    // leads outside keeps its own words. The match rests on the text resolveBelow gives, as does
    // the one in readTileSetFile, so a change of that wording must reach both.
    if (real || why.find(" leads outside ") == std::string::npos) {
      why = "no image " + describePath(image);
    }
    return why;
  }

 private:
  std::map<std::string, std::optional<std::string>> m_folders;  // real folder, when below
};

}  // namespace

TileSetBatch readTileSetFile(const std::string& system_path) {
  const std::string prefix = "c:/";
  if (system_path.size() <= prefix.size() || system_path.compare(0, 3, prefix) != 0 ||
      !staysBelowRoot(system_path.substr(3)) || system_path.find('\\') != std::string::npos) {
    return refuse("the path is not a file below c:/");
  }
  std::string why;
  const std::optional<std::string> local = resolveBelow("c:/", system_path, why);
  if (!local) {
    if (why.find(" leads outside ") != std::string::npos) return refuse(why);
    return refuse("the file is missing: " + describePath(system_path));
  }
  std::string text;
  if (!readRegularFile(*local, text, why)) {
    return refuse("the file " + describePath(system_path) + " " + why);
  }
  Json::Value root;
  std::string errors;
  if (!parseJson(text, root, errors, kStrictJson)) {
    return refuse("the file is not JSON: " + errors);
  }
  // Tested before the object check, so that a null root is reported as holding no tile. Past these
  // two lines the object has at least one member, so a batch that is returned has its folder, plan
  // and zoom set.
  if (root.isNull() || (root.isObject() && root.empty())) return refuse("the file holds no tile");
  if (!root.isObject()) return refuse("the file is not a JSON object");

  TileSetBatch batch;
  std::set<std::pair<uint32_t, uint32_t>> codes;
  TileFiles files;
  // JsonCpp gives the names in text order, so "10" comes before "2" and the batch keeps that
  // order. The first name is the tile whose folder, plan and zoom the others must share.
  for (const std::string& key : root.getMemberNames()) {
    if (!isSequenceKey(key)) return refuse("member \"" + key + "\" is not a sequence number");
    TileRecord t;
    const std::string why = readTile(root[key], t);
    if (!why.empty()) return refuse("tile " + key + ": " + why);
    const std::string setFolder = t.folderpath.substr(0, t.folderpath.find('/'));
    if (batch.tiles.empty()) {
      batch.set_folder = setFolder;
      batch.plan_name = t.syntesispalnname;
      batch.zoom_level = t.zoomlevel;
    } else if (setFolder != batch.set_folder || t.syntesispalnname != batch.plan_name ||
               t.zoomlevel != batch.zoom_level) {
      return refuse("tile " + key + ": not of the same tile set, plan and zoom level as tile " +
                    root.getMemberNames().front());
    }
    // The x and y codes are enough as a key, because the zoom level is already known to be the
    // same for the whole batch.
    if (!codes.insert({t.tilecode_x, t.tilecode_y}).second) {
      return refuse("tile " + key + ": tile codes given twice");
    }
    const std::string imageWhy = files.whyNot(t.folderpath, t.tilename);
    if (!imageWhy.empty()) return refuse("tile " + key + ": " + imageWhy);
    batch.tiles.push_back(t);
  }
  return batch;
}

// Writes the same eleven keys that readTile asks for, so a key added or renamed there has to be
// carried over here. The values are not checked again.
std::string tileRecordText(const TileRecord& t) {
  RecordTextBuilder b;
  b.text("tilename", t.tilename)
      .text("folderpath", t.folderpath)
      .text("createdate", t.createdate)
      .text("syntesispalnname", t.syntesispalnname)
      .real("zoomlevel", t.zoomlevel)
      .real("tilecode_x", t.tilecode_x)
      .real("tilecode_y", t.tilecode_y)
      .real("startlatitude", t.startlatitude)
      .real("startlongitude", t.startlongitude)
      .real("endlatitude", t.endlatitude)
      .real("endlongitude", t.endlongitude);
  return b.str();
}

}  // namespace stores
}  // namespace fv
