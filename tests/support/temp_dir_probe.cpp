// Test program: makes one test folder, says where, and ends as a test process does.
#include <iostream>

#include "tests/support/child_process.h"

int main() {
  std::cout << fvtest::makeTempDir() << std::endl;
  return 0;
}
