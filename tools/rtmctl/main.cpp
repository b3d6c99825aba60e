/*
 * Passes the arguments after the program name to runRtmctl and returns its exit code.
 */
#include <iostream>

#include "rtmctl.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return fv::tools::runRtmctl(args, std::cout, std::cerr);
}
