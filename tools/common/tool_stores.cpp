/*
 * Works out from a tool's merged configuration which catalogue a store uses. The backend and
 * connection come from keys both stores share, while the database name is looked up per store
 * through storeParameter.
 */
#include "tool_stores.h"

namespace fv {
namespace tools {

std::string storeParameter(const coil::Properties& config, const char* type, const char* name,
                           const char* fallback) {
  const std::string instance = std::string(type) + "0.conf.default." + name;
  const std::string typeKey = std::string(type) + ".conf.default." + name;
  // For type "MapDataStore" and name "database", "MapDataStore0.conf.default.database" is tried
  // first, then "MapDataStore.conf.default.database", then the fallback.
  if (config.hasKey(instance)) return config.getProperty(instance);
  return config.getProperty(typeKey, fallback);
}

stores::CatalogueSettings storeCatalogueSettings(const coil::Properties& config, const char* type,
                                                 const char* fallback_database) {
  stores::CatalogueSettings settings;
  settings.backend = config.getProperty(stores::kBackendKey, stores::kSqliteBackend);
  settings.connection = config.getProperty(stores::kConnectionKey, "");
  settings.database = storeParameter(config, type, "database", fallback_database);
  return settings;
}

}  // namespace tools
}  // namespace fv
