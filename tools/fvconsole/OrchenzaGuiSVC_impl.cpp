#include "OrchenzaGuiSVC_impl.h"

namespace fv {
namespace tools {

CORBA::UShort GuiReqDBRegistKeySVC_impl::usSetGuiReqDBRegistKey(const char* text) {
  // A null pointer is stored as an empty text, because building a std::string from null is
  // undefined.
  m_keys.setRegisterText(text != nullptr ? text : "");
  return 0;
}

void GuiReqDBRegistKeySVC_impl::GetGuiReqDBRegistKey(CORBA::String_out text) {
  // The out string passes to the caller, who frees it, so it must be a fresh CORBA::string_dup
  // copy and not a pointer into the stored text.
  text = CORBA::string_dup(m_keys.registerText().c_str());
}

CORBA::UShort GuiReqSynthesisPlanListDelKeySVC_impl::usSetGuiReqSynthesisPlanListDelKey(
    CORBA::ULong planListNo) {
  m_keys.setPlanListNo(planListNo);
  return 0;
}

void GuiReqSynthesisPlanListDelKeySVC_impl::GetGuiReqSynthesisPlanListDelKey(
    CORBA::ULong& planListNo) {
  planListNo = m_keys.planListNo();
}

CORBA::UShort GuiReqTileGenerationKeySVC_impl::usSetGuiReqTileGenerationKey(
    CORBA::ULong Param1, CORBA::ULong Param2, CORBA::ULong Param3, CORBA::Double Param4,
    CORBA::Double Param5, CORBA::Double Param6, CORBA::Double Param7, CORBA::ULong Param8) {
  // The fields are filled by position. Param4 to Param7 are all doubles, so swapping two of them
  // would still compile.
  m_keys.setTile(TileKey{Param1, Param2, Param3, Param4, Param5, Param6, Param7, Param8});
  return 0;
}

void GuiReqTileGenerationKeySVC_impl::GetGuiReqTileGenerationKey(
    CORBA::ULong& Param1, CORBA::ULong& Param2, CORBA::ULong& Param3, CORBA::Double& Param4,
    CORBA::Double& Param5, CORBA::Double& Param6, CORBA::Double& Param7, CORBA::ULong& Param8) {
  const TileKey k = m_keys.tile();
  Param1 = k.operation;
  Param2 = k.robot_kind;
  Param3 = k.plan_no;
  Param4 = k.north;
  Param5 = k.west;
  Param6 = k.south;
  Param7 = k.east;
  Param8 = k.zoom_level;
}

CORBA::UShort GuiReqDisplayUpdateKeySVC_impl::usSetGuiReqDisplayUpdateKey(CORBA::ULong mapNo,
                                                                          CORBA::ULong viewSource,
                                                                          CORBA::ULong viewKey) {
  // Three values of one type, again matched by position only: map number, view source, view key.
  m_keys.setDisplay(DisplayKey{mapNo, viewSource, viewKey});
  return 0;
}

void GuiReqDisplayUpdateKeySVC_impl::GetGuiReqDisplayUpdateKey(CORBA::ULong& mapNo,
                                                               CORBA::ULong& viewSource,
                                                               CORBA::ULong& viewKey) {
  const DisplayKey k = m_keys.display();
  mapNo = k.map_no;
  viewSource = k.view_source;
  viewKey = k.view_key;
}

}  // namespace tools
}  // namespace fv
