/*
 * Keeps text settings by key and remembers the order in which keys first came in. Tables, files
 * and merges all store through operator[], the one place that adds a key, so m_order and m_values
 * hold the same keys. Setting a known key again changes its value but not its place.
 */
#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <fstream>

namespace coil {

Properties::Properties() = default;

Properties::Properties(const char* const defaults[]) {
  if (defaults == nullptr) return;
  for (size_t i = 0; defaults[i] != nullptr && defaults[i][0] != '\0'; i += 2) {
    const char* value = defaults[i + 1];
    setProperty(defaults[i], value ? value : "");
    // This null was the list's end, not a value: stepping on by two would read past it.
    if (value == nullptr) break;
  }
}

std::string Properties::getProperty(const std::string& key, const std::string& def) const {
  const auto it = m_values.find(key);
  return it == m_values.end() ? def : it->second;
}

void Properties::setProperty(const std::string& key, const std::string& value) {
  (*this)[key] = value;
}

bool Properties::hasKey(const std::string& key) const { return m_values.count(key) != 0; }

// Even a read through this adds a missing key, with an empty value; getProperty adds nothing.
std::string& Properties::operator[](const std::string& key) {
  auto it = m_values.find(key);
  if (it == m_values.end()) {
    m_order.push_back(key);
    it = m_values.emplace(key, std::string()).first;
  }
  return it->second;
}

std::vector<std::string> Properties::propertyNames() const { return m_order; }

void Properties::merge(const Properties& other) {
  for (const auto& key : other.m_order) setProperty(key, other.m_values.at(key));
}

bool Properties::load(const std::string& file_path) {
  std::ifstream in(file_path);
  // Only a file that cannot be opened fails the load; unusable lines are skipped.
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) loadLine(line);
  return true;
}

bool Properties::loadLine(const std::string& raw) {
  const std::string line = trim(raw);
  if (line.empty() || line[0] == '#') return false;
  // The first ':' or '=' separates; values may contain either ("corbaloc::host:port").
  const auto sep = line.find_first_of(":=");
  if (sep == std::string::npos) return false;
  const std::string key = trim(line.substr(0, sep));
  if (key.empty()) return false;
  setProperty(key, trim(line.substr(sep + 1)));
  return true;
}

// The prefix is matched as plain text, dot included: "port." turns "port.size" into "size". A key
// equal to the prefix is left out.
Properties Properties::getNode(const std::string& prefix) const {
  Properties node;
  for (const auto& key : m_order) {
    if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
      node.setProperty(key.substr(prefix.size()), m_values.at(key));
    }
  }
  return node;
}

}  // namespace coil
