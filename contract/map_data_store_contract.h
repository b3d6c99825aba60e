// What the map-data store provides, as its clients (Regento, Parqueta, Vistrel) spell it:
// its six request mailboxes and its notice mailbox.
//
// Thread-safety: constants.
#pragma once

#include "contract/service_interface.h"

namespace fv {
namespace contract {

// Clients address requests through this port and read the answers on the one below; the two names
// differ only in Req and Sts.
inline constexpr const char* kMapDataDBReqServ = "MapDataDBReqServ";
inline constexpr const char* kMapDataDBStsServ = "MapDataDBStsServ";

// The type name is written out in full instead of being built from the other two values, so a
// rename has to touch both the name and the end of this literal.
inline constexpr ServiceInterface kMapDBReqRegistAddData{kMapDataDBReqServ, "MapDBReqRegistAddData",
                                                         "MapDataDBReqServ::MapDBReqRegistAddData"};
inline constexpr ServiceInterface kMapDBReqGetAddDataInfo{
    kMapDataDBReqServ, "MapDBReqGetAddDataInfo", "MapDataDBReqServ::MapDBReqGetAddDataInfo"};
// Its name is the beginning of kMapDBReqGetAddDataInfo's, so the two are easily confused when
// searching or replacing.
inline constexpr ServiceInterface kMapDBReqGetAddData{kMapDataDBReqServ, "MapDBReqGetAddData",
                                                      "MapDataDBReqServ::MapDBReqGetAddData"};
// This entry and the next two differ only in Make, Get and Del, which must agree between the
// constant, the name and the type name.
inline constexpr ServiceInterface kMapDBReqMakeSynthesisPlanList{
    kMapDataDBReqServ, "MapDBReqMakeSynthesisPlanList",
    "MapDataDBReqServ::MapDBReqMakeSynthesisPlanList"};
inline constexpr ServiceInterface kMapDBReqGetSynthesisPlanList{
    kMapDataDBReqServ, "MapDBReqGetSynthesisPlanList",
    "MapDataDBReqServ::MapDBReqGetSynthesisPlanList"};
inline constexpr ServiceInterface kMapDBReqDelSynthesisPlanList{
    kMapDataDBReqServ, "MapDBReqDelSynthesisPlanList",
    "MapDataDBReqServ::MapDBReqDelSynthesisPlanList"};
// Belongs to the status port, unlike the requests above it, and its type name has to begin
// accordingly.
inline constexpr ServiceInterface kMapDataDBNotice{kMapDataDBStsServ, "MapDataDBNotice",
                                                   "MapDataDBStsServ::MapDataDBNotice"};

// The list the assertion walks; an entry left out of it still compiles but goes unchecked.
inline constexpr const ServiceInterface* kMapDataStoreProvides[] = {&kMapDBReqRegistAddData,
                                                                    &kMapDBReqGetAddDataInfo,
                                                                    &kMapDBReqGetAddData,
                                                                    &kMapDBReqMakeSynthesisPlanList,
                                                                    &kMapDBReqGetSynthesisPlanList,
                                                                    &kMapDBReqDelSynthesisPlanList,
                                                                    &kMapDataDBNotice};
// Compares each entry's type name with that entry's own port and name, so it says nothing about
// whether the constant's identifier matches them.
static_assert(typeNamesJoin(kMapDataStoreProvides),
              "a type name is not its port joined to its name");

}  // namespace contract
}  // namespace fv
