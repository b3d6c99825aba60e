// The tile-metadata document and its file "c:/workspace/tmp/MapData.Json": one member
// per tile, keyed by the tile's sequence number in decimal ("1", "2", ...), each with
// eleven members. The map-data store reads the file when asked to register it, and
// later hands the same records to the map-image component.
//
// The file is JsonCpp's styled writer output (three-space indentation,
// "key" : value, members in byte order of their keys, so "10" comes before "2",
// every number a real with 17 significant digits and ".0" on whole numbers) followed
// by one more end of line. Texts are UTF-8 and written as they are; only the quote,
// the backslash and control characters are escaped.
//
// Thread-safety: a TileMetadata is used by one thread at a time (the execution thread).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "common/status.h"
#include "parqueta/logic/tile_geometry.h"

namespace fv {
namespace parqueta {

// The styled writer's text of `document`, with the \uXXXX escapes this JsonCpp
// writes for non-ASCII text turned back into the UTF-8 they stand for.
std::string styledJsonText(const Json::Value& document);

class TileMetadata {
 public:
  // The document lives as long as the component; it starts as null and a reset
  // does not touch it.
  const Json::Value& document() const { return m_document; }

  // Creates "c:/workspace/tmp" when missing, deletes an existing file, creates it
  // empty and removes every member of the document. Fails with its "[error]" line.
  fv::Status prepareFile();

  // Adds member `sequence` for one tile. The texts come in UTF-8, as the file holds
  // them: the cut decodes the plan name once and hands the same form to the folder and
  // to every record. `columnFolderUtf8` is the full system path of the tile's column
  // folder. False when a text is empty.
  bool addTile(uint16_t sequence, const std::string& date, const std::string& columnFolderUtf8,
               const std::string& tileName, const std::string& planUtf8, uint32_t zoomLevel,
               uint32_t code_x, uint32_t code_y, const Footprint& footprint);

  // Appends the document's text and one end of line to the prepared file. Fails with
  // its "[error]" line.
  fv::Status writeFile() const;

 private:
  Json::Value m_document;
};

}  // namespace parqueta
}  // namespace fv
