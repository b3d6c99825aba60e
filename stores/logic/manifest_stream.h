// A folder's manifest read without holding it whole: its top level is read once and
// checked, every value of it parsed as strict JSON, so that a document that is not JSON
// is refused before any photograph is looked at; the "photos" and "shots" lists are
// then walked one element at a time, each parsed on its own.
//
// A manifest of a million photographs is some hundred megabytes of text and several
// gigabytes as one parsed document; walked this way it costs one element at a time.
//
// Thread-safety: one thread per object.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fv {
namespace stores {

class ManifestStream {
 public:
  enum class Opened { kObject, kUnreadable, kNotJson, kNotObject };

  // The file's bytes as open() and walk() read them (defined with them).
  class Reader;

  ManifestStream();
  ~ManifestStream();
  ManifestStream(const ManifestStream&) = delete;
  ManifestStream& operator=(const ManifestStream&) = delete;

  // Reads the file at `local_path` once through. kUnreadable with `why` ("is missing",
  // "is not a regular file", ...) when it cannot be read; kNotJson with the reader's
  // message when it is not one strict JSON document (a repeated key included);
  // kNotObject when it is JSON but no object.
  Opened open(const std::string& local_path, std::string& why);

  // The top-level members, the two lists left out when they are lists (a "photos" or
  // "shots" that is not a list is kept here, for the caller to refuse).
  const Json::Value& top() const { return m_top; }

  // Calls `each` with every element of list `name` ("photos" or "shots") in order, until
  // it returns false. Nothing when the manifest has no such list. False with `why` when
  // the file cannot be read again as it was read by open().
  bool walk(const std::string& name, const std::function<bool(const Json::Value&)>& each,
            std::string& why);

 private:
  std::unique_ptr<Reader> m_reader;
  Json::Value m_top{Json::objectValue};
  int64_t m_photos = -1;  // where each list's "[" is in the file; -1 when none
  int64_t m_shots = -1;
};

}  // namespace stores
}  // namespace fv
