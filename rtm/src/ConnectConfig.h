// The grammar of the connect.* settings, read into plain data; no naming, no logging.
//
//   connect.<instance>.<port>.<interface>: <provider instance>
//   connect.<instance>.<port>.<interface>: <provider instance>.<provider port>.<interface>
//       a consumer's provider; the short form means the same port and interface names
//   connect.<instance>.<outport>: <instance>.<inport>[, <instance>.<inport> ...]
//       the in-ports an out-port writes to
//
// Blanks around each item and each dotted part are ignored, and so are empty parts
// ("A..B" reads as "A.B").
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

namespace rtm {

std::string consumerConnectKey(const std::string& instance, const std::string& port,
                               const std::string& interface_name);
std::string outPortConnectKey(const std::string& instance, const std::string& port);

struct ConsumerConnect {
  enum class Status { kOk, kNotConfigured, kUnreadable };
  Status status = Status::kNotConfigured;
  std::string target;  // the value, trimmed
  std::string path;    // the provider's naming path when kOk
};

// value: the setting under consumerConnectKey (empty when there is none); port and
// interface_name: the consumer's own, used by the short form.
ConsumerConnect parseConsumerConnect(const std::string& value, const std::string& port,
                                     const std::string& interface_name);

struct OutPortConnect {
  std::string target;  // one item of the list, trimmed
  std::string path;    // the in-port's naming path; empty when the item cannot be read
};

// One entry per non-empty item of the list, in order.
std::vector<OutPortConnect> parseOutPortConnect(const std::string& value);

}  // namespace rtm
