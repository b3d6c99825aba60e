/*
 * Writes a catalogue's answers as text: a map's tile grid through the record builder, and the
 * synthesis plan list as a JSON array in the order of the entries given.
 */
#include "stores/logic/map_catalogue.h"

#include <json/json.h>

#include "stores/logic/record_text.h"

namespace fv {
namespace stores {

std::string mapInfoText(const MapInfo& info) {
  RecordTextBuilder b;
  // Base codes are whole numbers; written bare they read back as the same integers.
  b.unsignedNumber("tilebasecoord_x", static_cast<uint64_t>(info.tilebasecoord_x))
      .unsignedNumber("tilebasecoord_y", static_cast<uint64_t>(info.tilebasecoord_y))
      .unsignedNumber("tilenum_x", info.tilenum_x)
      .unsignedNumber("tilenum_y", info.tilenum_y)
      .unsignedNumber("keep_zoom", info.keep_zoom);
  return b.str();
}

std::string synthesisPlanListJson(const std::vector<SynthesisPlanEntry>& entries) {
  // Made an array from the start, so a list without entries is still an array and not a null
  // value.
  Json::Value list(Json::arrayValue);
  for (const SynthesisPlanEntry& e : entries) {
    Json::Value item(Json::objectValue);
    item["no"] = e.no;
    item["map_no"] = e.map_no;
    item["name"] = e.name;
    list.append(item);
  }
  return listJsonText(list);
}

}  // namespace stores
}  // namespace fv
