/*
 * Builds one JSON member per tile in m_document and writes them all out as a UTF-8 file. The calls
 * run in a fixed order: prepareFile empties both the file and the document, addTile fills the
 * document in memory, and writeFile puts the text on disk. Since writeFile appends, it relies on
 * prepareFile having left an empty file. On its way out the text passes through styledJsonText,
 * where readHex4 parses the escapes and appendUtf8 encodes the characters they stand for.
 */
#include "parqueta/logic/tile_metadata.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/code_page_path.h"
#include "common/paths.h"

namespace fv {
namespace parqueta {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `value` counts only when this returns true; a bad digit leaves it partly built.
bool readHex4(const std::string& s, size_t at, unsigned& value) {
  if (at + 4 > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int h = hexValue(s[i]);
    if (h < 0) return false;
    value = value * 16 + static_cast<unsigned>(h);
  }
  return true;
}

// The lead byte carries the top bits and each following byte six more: 0xE9 gives C3 A9, and
// 0x3042 gives E3 81 82.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The metadata's own fixed paths, plain ASCII.
std::filesystem::path fsPath(const std::string& systemPath) {
  return std::filesystem::path(fv::utf8LocalPath(systemPath));
}

}  // namespace

std::string styledJsonText(const Json::Value& document) {
  Json::StyledWriter writer;
  const std::string escaped = writer.write(document);
  // Only inside strings can a backslash appear; an escaped backslash is skipped
  // whole so that "\\u0041" stays as written.
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\' || i + 1 >= escaped.size()) {
      out += escaped[i];
      continue;
    }
    unsigned cp = 0;
    // Codes below 0x80 stay escaped, because a raw control character inside a JSON string is
    // invalid.
    if (escaped[i + 1] == 'u' && readHex4(escaped, i + 2, cp) && cp >= 0x80) {
      size_t used = 6;
      unsigned low = 0;
      if (cp >= 0xD800 && cp < 0xDC00 && i + 7 < escaped.size() && escaped[i + 6] == '\\' &&
          escaped[i + 7] == 'u' && readHex4(escaped, i + 8, low) && low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        used = 12;
      }
      // A surrogate without its partner has no UTF-8 form, so it falls through and keeps its
      // escape.
      if (cp < 0xD800 || cp >= 0xE000) {
        appendUtf8(out, cp);
        // One less than the length used, as the loop's own ++i adds the last step.
        i += used - 1;
        continue;
      }
    }
    out += escaped[i];
    out += escaped[i + 1];
    ++i;
  }
  return out;
}

fv::Status TileMetadata::prepareFile() {
  std::error_code ec;
  const std::filesystem::path folder = fsPath(fv::kMetadataFolder);
  if (!std::filesystem::is_directory(folder, ec)) {
    // Makes a single level only, so the parent folder must already exist.
    if (!std::filesystem::create_directory(folder, ec) || ec) {
      return fv::Status::Error("[error]Failed to create tmp folder!!");
    }
  }
  const std::filesystem::path file = fsPath(fv::kMetadataFile);
  // symlink_status looks at the link itself, so even a link whose target is gone is found and
  // removed.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    if (!std::filesystem::remove(file, ec) || ec) {
      return fv::Status::Error("[error]Failed to delete the jsonfile!!");
    }
  }
  std::ofstream created(file, std::ios::out | std::ios::trunc);
  if (!created.is_open()) {
    return fv::Status::Error("[error]Failed to open the jsonfile!!");
  }
  created.close();
  // Reached only when the file is ready; after any failure above, the document keeps its members.
  m_document.clear();
  return fv::Status::Ok();
}

bool TileMetadata::addTile(uint16_t sequence, const std::string& date,
                           const std::string& columnFolderUtf8, const std::string& tileName,
                           const std::string& planUtf8, uint32_t zoomLevel, uint32_t code_x,
                           uint32_t code_y, const Footprint& fp) {
  if (date.empty()) return false;
  // Indexing creates the member, or reuses the one already there for a repeated sequence. The date
  // is tested before this, so an empty date adds nothing.
  Json::Value& tile = m_document[std::to_string(sequence)];
  if (tileName.empty()) return false;
  tile["tilename"] = tileName;
  // Drops the fixed-length root from the front; a path no longer than the root gives an empty
  // folder and is refused.
  const std::string folder = columnFolderUtf8.size() > fv::kTileRootLength
                                 ? columnFolderUtf8.substr(fv::kTileRootLength)
                                 : std::string();
  if (folder.empty()) return false;
  tile["folderpath"] = folder;
  tile["createdate"] = date;
  if (planUtf8.empty()) return false;
  tile["syntesispalnname"] = planUtf8;
  // Stored as doubles so that they print as reals; a double holds every 32-bit value exactly.
  tile["zoomlevel"] = static_cast<double>(zoomLevel);
  tile["tilecode_x"] = static_cast<double>(code_x);
  tile["tilecode_y"] = static_cast<double>(code_y);
  tile["startlatitude"] = fp.start_latitude;
  tile["startlongitude"] = fp.start_longitude;
  tile["endlatitude"] = fp.end_latitude;
  tile["endlongitude"] = fp.end_longitude;
  return true;
}

fv::Status TileMetadata::writeFile() const {
  // Binary mode keeps '\n' a single byte on every platform.
  std::ofstream out(fsPath(fv::kMetadataFile), std::ios::out | std::ios::app | std::ios::binary);
  if (!out.is_open()) {
    return fv::Status::Error("[error]Failed to open the jsonfile for additionr!!");
  }
  out << styledJsonText(m_document) << '\n';
  out.close();
  return fv::Status::Ok();
}

}  // namespace parqueta
}  // namespace fv
