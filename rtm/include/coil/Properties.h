// coil::Properties: an ordered map of configuration keys to string values.
//
// Used for component profiles ("implementation_id", "conf.default.<name>", ...) and for
// the layer's configuration ("exec_cxt.periodic.rate", "connect.<instance>....").
// Thread-safety: none; a Properties object is filled before it is shared and only read
// afterwards. The layer hands out const references once a component runs.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace coil {

class Properties {
 public:
  Properties();
  // {"k1", "v1", "k2", "v2", ..., ""}: reading stops at the first empty key.
  explicit Properties(const char* const defaults[]);

  std::string getProperty(const std::string& key, const std::string& def = "") const;
  void setProperty(const std::string& key, const std::string& value);
  bool hasKey(const std::string& key) const;
  // Adds the key (empty value, at the end of the order) when it is missing.
  std::string& operator[](const std::string& key);
  // In insertion order.
  std::vector<std::string> propertyNames() const;
  // Every key of other is set here; other's values win.
  void merge(const Properties& other);
  // "key: value" lines ('=' is accepted as well), '#' comments, blank lines.
  // False when the file cannot be read; lines that are not key/value pairs are skipped.
  bool load(const std::string& file_path);
  // One "key: value"; false when the line holds no key.
  bool loadLine(const std::string& line);

  // Additions beyond the usual shape:
  size_t size() const { return m_order.size(); }
  bool empty() const { return m_order.empty(); }
  // Keys that start with prefix, with the prefix removed, in insertion order.
  Properties getNode(const std::string& prefix) const;

 private:
  std::map<std::string, std::string> m_values;
  std::vector<std::string> m_order;
};

}  // namespace coil
