// What Blendora provides, as Regento spells it: the two crawler-view request mailboxes and
// the notice mailbox that answers them.
//
// Thread-safety: constants.
#pragma once

#include "contract/service_interface.h"

namespace fv {
namespace contract {

inline constexpr const char* kCrawlerViewReqServ = "CrawlerViewReqServ";
inline constexpr const char* kCrawlerViewStsServ = "CrawlerViewStsServ";

inline constexpr ServiceInterface kCrawlerViewReqSynthesis{
    kCrawlerViewReqServ, "CrawlerViewReqSynthesis", "CrawlerViewReqServ::CrawlerViewReqSynthesis"};
inline constexpr ServiceInterface kCrawlerViewReqSlide{kCrawlerViewReqServ, "CrawlerViewReqSlide",
                                                       "CrawlerViewReqServ::CrawlerViewReqSlide"};
inline constexpr ServiceInterface kCrawlerViewNotice{kCrawlerViewStsServ, "CrawlerViewNotice",
                                                     "CrawlerViewStsServ::CrawlerViewNotice"};

inline constexpr const ServiceInterface* kBlendoraProvides[] = {
    &kCrawlerViewReqSynthesis, &kCrawlerViewReqSlide, &kCrawlerViewNotice};
static_assert(typeNamesJoin(kBlendoraProvides), "a type name is not its port joined to its name");

}  // namespace contract
}  // namespace fv
