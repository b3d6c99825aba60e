// The peer of rtm_remote_data_port_test: one in-port of each port type, with an item
// limit of its own (argument 1, bytes). Each put an in-port takes is read at once and its
// digest set into the mailbox (0 and "refused" when refused). Prints "ior <IOR>" for the
// mailbox and then each in-port (image, set, records, text, position), all active, and
// serves until it is ended.
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/Limits.h>
#include <rtm/OrbOptions.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "echo_servants.h"
#include "item_digest.h"

namespace {

template <class T>
class DigestPort : public RTC::InPort<T> {
 public:
  DigestPort(const char* name, rtm_test::EchoMailboxSVC_impl& mailbox)
      : RTC::InPort<T>(name, m_value), m_mailbox(mailbox) {}
  bool putStream(cdrStream& in, size_t length) override {
    const bool taken = RTC::InPort<T>::putStream(in, length) && this->read();
    m_mailbox.usSetEcho(taken ? rtm_test::itemDigest(m_value) : 0, taken ? "taken" : "refused");
    return taken;
  }

 private:
  T m_value{};
  rtm_test::EchoMailboxSVC_impl& m_mailbox;
};

}  // namespace

int main(int argc, char** argv) {
  coil::Properties config;
  int orb_argc = 0;
  char* orb_argv[] = {nullptr};
  CORBA::ORB_var orb = rtm::OrbOptions(config).initOrb(orb_argc, orb_argv);
  if (argc > 1) {
    rtm::Limits limits = rtm::limits();
    limits.max_item_bytes = std::strtoul(argv[1], nullptr, 10);
    rtm::setLimits(limits);
  }
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
  PortableServer::POAManager_var(poa->the_POAManager())->activate();
  static rtm_test::EchoMailboxSVC_impl mailbox;
  static DigestPort<RTC::CameraImage> image("inImage", mailbox);
  static DigestPort<RTC::MultiCameraImages> set("inSet", mailbox);
  static DigestPort<RTC::TimedStringSeq> records("inRecords", mailbox);
  static DigestPort<RTC::TimedString> text("inText", mailbox);
  static DigestPort<RTC::GPSData> gps("inGps", mailbox);
  for (PortableServer::ServantBase* s : std::initializer_list<PortableServer::ServantBase*>{
           &mailbox, &image.servant(), &set.servant(), &records.servant(), &text.servant(),
           &gps.servant()}) {
    PortableServer::ObjectId_var id = poa->activate_object(s);
    CORBA::Object_var ref = poa->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(ref.in());
    std::printf("ior %s\n", ior.in());
  }
  std::fflush(stdout);
  orb->run();
  return 0;
}
