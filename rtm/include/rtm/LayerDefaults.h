// The layer's settings that have a default, in one table: the manager starts its
// configuration from it, and every part that reads such a setting asks layerSetting, so
// a default is written once. rtm/README.md lists the keys with their meaning.
//
// Thread-safety: the table is constant; the functions are pure.
#pragma once

#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <string>
#include <vector>

namespace rtm {

struct LayerDefault {
  const char* key;
  const char* value;
};

// Every defaulted key once, in the order the configuration lists them.
const std::vector<LayerDefault>& layerDefaultTable();

// The table as a configuration: the manager's starting point before files and options.
coil::Properties layerDefaults();

// The table's value for key; empty for a key the table does not hold.
std::string layerDefault(const std::string& key);

// config's value of key when it holds the key (even empty), else the layer's default.
std::string layerSetting(const coil::Properties& config, const std::string& key);

// The setting read as a T: config's text when it reads as one, else the default.
template <typename T>
T layerValue(const coil::Properties& config, const std::string& key) {
  T value{};
  if (coil::stringTo(layerSetting(config, key), value)) return value;
  coil::stringTo(layerDefault(key), value);
  return value;
}

}  // namespace rtm
