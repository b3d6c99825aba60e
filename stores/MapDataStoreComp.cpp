// MapDataStoreComp: the program that hosts the map-data store.
#include "common/component_frame.h"
#include "stores/MapDataStore.h"

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, MapDataStoreInit, "MapDataStore");
}
