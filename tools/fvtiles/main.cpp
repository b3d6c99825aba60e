#include <algorithm>
#include <iostream>
#include <sstream>

#include "tool_contract.h"
#include "tools/fvtiles/fvtiles.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto given = [&](const char* word) {
    return std::find(args.begin(), args.end(), word) != args.end();
  };
  if (given("--help") || given("-h")) {
    // The usage text is the library's own; an empty line is refused with its reason on
    // the first line and the usage after it, and the usage alone is the help.
    std::ostringstream out, err;
    fv::tools::runFvtiles({}, out, err);
    const std::string refusal = err.str();
    std::cout << refusal.substr(refusal.find('\n') + 1);
    return fv::tools::kExitDone;
  }
  if (given("--version")) {
    std::cout << fv::tools::versionLine("fvtiles");
    return fv::tools::kExitDone;
  }
  return fv::tools::runFvtiles(args, std::cout, std::cerr);
}
