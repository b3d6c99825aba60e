// What Vistrel provides, as Regento spells it: the four map-image request mailboxes and
// the notice mailbox that answers them.
//
// Thread-safety: constants.
#pragma once

#include "contract/service_interface.h"

namespace fv {
namespace contract {

// Requests and the notice sit on separate ports. Each string is also the module half of the type
// names below, so changing one alone breaks the build at the static_assert.
inline constexpr const char* kVistrelReqServ = "VistrelReqServ";
inline constexpr const char* kMapImageStsServ = "MapImageStsServ";

inline constexpr ServiceInterface kMapImageReqSelectImage{kVistrelReqServ, "MapImageReqSelectImage",
                                                          "VistrelReqServ::MapImageReqSelectImage"};
// The type is port, "::" and instance: "VistrelReqServ" and "MapImageReqScroll" give
// "VistrelReqServ::MapImageReqScroll".
inline constexpr ServiceInterface kMapImageReqScroll{kVistrelReqServ, "MapImageReqScroll",
                                                     "VistrelReqServ::MapImageReqScroll"};
inline constexpr ServiceInterface kMapImageReqAdjZoom{kVistrelReqServ, "MapImageReqAdjZoom",
                                                      "VistrelReqServ::MapImageReqAdjZoom"};
inline constexpr ServiceInterface kMapImageReqAdjMapChange{
    kVistrelReqServ, "MapImageReqAdjMapChange", "VistrelReqServ::MapImageReqAdjMapChange"};
inline constexpr ServiceInterface kMapImageNotice{kMapImageStsServ, "MapImageNotice",
                                                  "MapImageStsServ::MapImageNotice"};

// An interface missing from this array escapes the check below, and the links test then reports it
// as provided but not listed by the contract.
inline constexpr const ServiceInterface* kVistrelProvides[] = {
    &kMapImageReqSelectImage, &kMapImageReqScroll, &kMapImageReqAdjZoom, &kMapImageReqAdjMapChange,
    &kMapImageNotice};
static_assert(typeNamesJoin(kVistrelProvides), "a type name is not its port joined to its name");

}  // namespace contract
}  // namespace fv
