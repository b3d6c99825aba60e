// The component profile every program registers: the head that names the component,
// then its configuration parameters, as the key/value array ended by an empty key that
// registerComponent takes.
//
//   const char* const* parquetaProfile() {
//     static const fv::ComponentProfile profile({"Parqueta", "...", "0.5"}, kTileParamNames);
//     return profile.data();
//   }
//
// Thread-safety: built once (a function-local static), then read only.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace fv {

// What differs between the programs' heads; the vendor, category and the execution keys
// are the same for every program of the image side.
struct ProfileHead {
  const char* type_name;  // also the implementation id
  const char* description;
  const char* version;
  const char* category = "Image Control";
};

class ComponentProfile {
 public:
  using Pair = std::pair<const char*, const char*>;

  // The head, then `pairs` as they are.
  explicit ComponentProfile(const ProfileHead& head, std::initializer_list<Pair> pairs = {}) {
    addHead(head);
    for (const Pair& pair : pairs) add(pair.first, pair.second);
    finish();
  }

  // The head, then "conf.default.", "conf.__widget__." and "conf.__constraints__." for
  // each parameter of `params` (entries with name, default_value, widget, constraint),
  // one prefix after the other.
  template <class Entry, std::size_t N>
  ComponentProfile(const ProfileHead& head, const Entry (&params)[N]) {
    static const struct {
      const char* prefix;
      const char* Entry::*value;
    } kParamKeys[] = {
        {"conf.default.", &Entry::default_value},
        {"conf.__widget__.", &Entry::widget},
        {"conf.__constraints__.", &Entry::constraint},
    };
    addHead(head);
    for (const auto& key : kParamKeys) {
      for (const Entry& p : params) add(std::string(key.prefix) + p.name, p.*key.value);
    }
    finish();
  }

  // The array points into this object's own texts.
  ComponentProfile(const ComponentProfile&) = delete;
  ComponentProfile& operator=(const ComponentProfile&) = delete;

  const char* const* data() const { return m_array.data(); }

 private:
  void add(std::string key, std::string value) {
    m_texts.push_back(std::move(key));
    m_texts.push_back(std::move(value));
  }

  void addHead(const ProfileHead& head) {
    add("implementation_id", head.type_name);
    add("type_name", head.type_name);
    add("description", head.description);
    add("version", head.version);
    add("vendor", "Korvel");
    add("category", head.category);
    add("activity_type", "PERIODIC");
    add("kind", "DataFlowComponent");
    add("max_instance", "1");
    add("language", "C++");
    add("lang_type", "compile");
  }

  void finish() {
    m_texts.emplace_back("");
    m_array.reserve(m_texts.size());
    for (const std::string& text : m_texts) m_array.push_back(text.c_str());
  }

  std::vector<std::string> m_texts;
  std::vector<const char*> m_array;
};

}  // namespace fv
