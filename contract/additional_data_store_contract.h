// What the image-additional-data store provides, as its clients (Regento, Parqueta,
// Rovanta) spell it: its five request mailboxes and its notice mailbox.
//
// Thread-safety: constants.
#pragma once

#include "contract/service_interface.h"

namespace fv {
namespace contract {

// The port shared by the request mailboxes. Each type name below repeats it as literal text, so
// changing it here means changing those literals too.
inline constexpr const char* kAdditionalDBReqServ = "AdditionalDBReqServ";
inline constexpr const char* kAdditionalDBStsServ = "AdditionalDBStsServ";

// The three values are the port, the mailbox name and the type name, which must be the first two
// joined by "::".
inline constexpr ServiceInterface kCoordinateDataGet{kAdditionalDBReqServ, "CoordinateDataGet",
                                                     "AdditionalDBReqServ::CoordinateDataGet"};
inline constexpr ServiceInterface kShootingTimeDateGet{kAdditionalDBReqServ, "ShootingTimeDateGet",
                                                       "AdditionalDBReqServ::ShootingTimeDateGet"};
inline constexpr ServiceInterface kAddDBReqRegistAddData{
    kAdditionalDBReqServ, "AddDBReqRegistAddData", "AdditionalDBReqServ::AddDBReqRegistAddData"};
inline constexpr ServiceInterface kAddDBReqMakeShootingPlanList{
    kAdditionalDBReqServ, "AddDBReqMakeShootingPlanList",
    "AdditionalDBReqServ::AddDBReqMakeShootingPlanList"};
inline constexpr ServiceInterface kAddDBReqGetShootingPlanList{
    kAdditionalDBReqServ, "AddDBReqGetShootingPlanList",
    "AdditionalDBReqServ::AddDBReqGetShootingPlanList"};
// The only mailbox on the status port, so its type name starts with AdditionalDBStsServ instead of
// the request port.
inline constexpr ServiceInterface kAddDBNotice{kAdditionalDBStsServ, "AddDBNotice",
                                               "AdditionalDBStsServ::AddDBNotice"};

// Holds pointers to the constants above, not copies. A mailbox added to this header is covered by
// the check below only once it is listed here.
inline constexpr const ServiceInterface* kAdditionalDataStoreProvides[] = {
    &kCoordinateDataGet,           &kShootingTimeDateGet,
    &kAddDBReqRegistAddData,       &kAddDBReqMakeShootingPlanList,
    &kAddDBReqGetShootingPlanList, &kAddDBNotice};
// Evaluated at compile time, so a mistyped port or name in a listed entry stops the build.
static_assert(typeNamesJoin(kAdditionalDataStoreProvides),
              "a type name is not its port joined to its name");

}  // namespace contract
}  // namespace fv
