/*
 * Assembles the key/value array that describes a store component to the middleware, shared entries
 * first and the store's own configuration pairs last.
 */
#include "stores/store_frame.h"

namespace fv {
namespace stores {

std::vector<const char*> storeProfile(const char* type_name, const char* description,
                                      std::initializer_list<const char*> configuration) {
  std::vector<const char*> profile = {
      "implementation_id",
      type_name,
      "type_name",
      type_name,
      "description",
      description,
      "version",
      "1.0.0",
      "vendor",
      "Korvel",
      "category",
      "Data Store",
      "activity_type",
      "PERIODIC",
      "kind",
      "DataFlowComponent",
      "max_instance",
      "1",
      "language",
      "C++",
      "lang_type",
      "compile",
      "conf.default.notice_wait",
      kDefaultNoticeWait,
  };
  // Pointers are copied, not characters: the strings passed in must live as long as the profile is
  // used.
  profile.insert(profile.end(), configuration);
  profile.push_back("");
  return profile;
}

}  // namespace stores
}  // namespace fv
