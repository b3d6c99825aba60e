// What Rovanta provides, as Blendora spells it: the two crawler-select request mailboxes
// and the notice mailbox that answers them.
//
// Thread-safety: constants.
#pragma once

#include "contract/service_interface.h"

namespace fv {
namespace contract {

inline constexpr const char* kCrawlerSelectReqServ = "CrawlerSelectReqServ";
inline constexpr const char* kCrawlerSelectStsServ = "CrawlerSelectStsServ";

inline constexpr ServiceInterface kCrawlerSelReqImageSelect{
    kCrawlerSelectReqServ, "CrawlerSelReqImageSelect",
    "CrawlerSelectReqServ::CrawlerSelReqImageSelect"};
inline constexpr ServiceInterface kCrawlerSelReqSlide{kCrawlerSelectReqServ, "CrawlerSelReqSlide",
                                                      "CrawlerSelectReqServ::CrawlerSelReqSlide"};
inline constexpr ServiceInterface kCrawlerSelNotice{kCrawlerSelectStsServ, "CrawlerSelNotice",
                                                    "CrawlerSelectStsServ::CrawlerSelNotice"};

inline constexpr const ServiceInterface* kRovantaProvides[] = {
    &kCrawlerSelReqImageSelect, &kCrawlerSelReqSlide, &kCrawlerSelNotice};
static_assert(typeNamesJoin(kRovantaProvides), "a type name is not its port joined to its name");

}  // namespace contract
}  // namespace fv
