// The receiving half of the stream's bare floor: one in-port of camera sets, kept to the
// last set as the crawler view keeps its live one, that reads each set as it arrives.
// Prints its reference on one line once it serves, then serves until it is ended.
//
//   stream_floor_receiver CONFIG_FILE
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>

#include <cstdio>

#include "stream_floor.h"

namespace {

class ReadingPort : public RTC::InPort<RTC::MultiCameraImages> {
 public:
  explicit ReadingPort(RTC::MultiCameraImages& value) : InPort("inImages", value) {}
  bool putStream(cdrStream& in, size_t length) override {
    return InPort::putStream(in, length) && read();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stream_floor_receiver CONFIG_FILE\n");
    return 2;
  }
  coil::Properties config;
  CORBA::ORB_var orb = bench::streamFloorOrb(argv[1], config);
  if (CORBA::is_nil(orb)) return 1;
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  static RTC::MultiCameraImages images;
  static ReadingPort port(images);
  port.setBufferLength(1);
  PortableServer::ObjectId_var id = poa->activate_object(&port.servant());
  CORBA::Object_var ref = poa->id_to_reference(id.in());
  CORBA::String_var ior = orb->object_to_string(ref.in());
  std::printf("%s\n", ior.in());
  std::fflush(stdout);
  orb->run();
  return 0;
}
