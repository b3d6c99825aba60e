// ParquetaComp: the program that hosts the tile-generation component.
#include "common/component_frame.h"
#include "parqueta/Parqueta.h"

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, ParquetaInit, "Parqueta");
}
