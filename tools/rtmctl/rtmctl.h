// rtmctl: the control tool of the layer.
//
//   rtmctl [-n host:port] [-f FILE] [--timeout S] list
//   rtmctl [-n host:port] [-f FILE] [--timeout S] state|activate|deactivate|reset|exit <instance>
//   rtmctl --help | --version
//
// -n names the naming service, "host:port", the path of its Unix socket or "ssl:host:port"
// (default: corba.nameservers of FILE, else the layer's default socket); FILE's
// corba.ssl.* keys give the TLS files;
// --timeout bounds the connection and every remote call (default 2 s, from 0.001 s to a
// day); -t ms is its old form, still read. `list` prints one line saying so when nothing
// is registered. Exit status from the tools' one table (tool_contract.h): 0 done,
// 2 bad use, 3 naming service unreachable, 4 no such component or it does not answer,
// 5 the component refused the request.
//
// Thread-safety: runRtmctl initialises the process's ORB and destroys it before it
// returns (bad use returns before either); call it from one thread. writeComponentList is
// a pure function.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fv {
namespace tools {

// args: the command line without the program name.
int runRtmctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// One line of `list`.
struct ComponentRow {
  std::string instance;
  std::string type;   // "-" when the control object does not answer
  std::string state;  // the control object's state, NO-CONTROL or UNREACHABLE
};

// The table `list` prints: instance and type in columns as wide as the longest of
// them (24 and 16 at least), or one line saying that nothing is registered.
void writeComponentList(const std::vector<ComponentRow>& rows, std::ostream& out);

}  // namespace tools
}  // namespace fv
