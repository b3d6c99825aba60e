// What Parqueta provides, as its clients (Regento, the command-line client) spell it: the
// request mailbox for tile jobs and the notice mailbox that answers them, each on its
// own port.
//
// Thread-safety: constants.
#pragma once

#include "contract/service_interface.h"

namespace fv {
namespace contract {

inline constexpr const char* kTileGenerateReqServ = "TileGenerateReqServ";
inline constexpr const char* kTileGenerateStsServ = "TileGenerateStsServ";

inline constexpr ServiceInterface kTileGenerateReqMakeTile{
    kTileGenerateReqServ, "TileGenerateReqMakeTile",
    "TileGenerateReqServ::TileGenerateReqMakeTile"};
inline constexpr ServiceInterface kTileGenerateNotice{kTileGenerateStsServ, "TileGenerateNotice",
                                                      "TileGenerateStsServ::TileGenerateNotice"};

inline constexpr const ServiceInterface* kParquetaProvides[] = {&kTileGenerateReqMakeTile,
                                                                &kTileGenerateNotice};
static_assert(typeNamesJoin(kParquetaProvides), "a type name is not its port joined to its name");

}  // namespace contract
}  // namespace fv
