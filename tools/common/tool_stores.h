// Where the two stores keep their catalogues, read from a tool's configuration (-f / -o)
// the way the store programs read theirs, so that fvstore, fvtiles and the console's page
// open the very catalogue the running store uses, on whichever backend it is.
//
// Thread-safety: pure functions.
#pragma once

#include <coil/Properties.h>

#include <string>

#include "stores/logic/catalogue_factory.h"

namespace fv {
namespace tools {

// A store's parameter: "<type>0.conf.default.<name>" wins over "<type>.conf.default.<name>",
// as in the store program; `fallback` when neither is set.
std::string storeParameter(const coil::Properties& config, const char* type, const char* name,
                           const char* fallback);

// "store.backend", "store.connection" and the store's "database" parameter (`type` is
// "AdditionalDataStore" or "MapDataStore"; `fallback_database` its fixed "c:/" file).
stores::CatalogueSettings storeCatalogueSettings(const coil::Properties& config, const char* type,
                                                 const char* fallback_database);

}  // namespace tools
}  // namespace fv
