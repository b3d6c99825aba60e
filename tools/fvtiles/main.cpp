/*
 * Hands the arguments after the program name to runFvtiles and returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/fvtiles/fvtiles.h"

int main(int argc, char** argv) {
  return fv::tools::runFvtiles(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                               std::cerr);
}
