// The ORB of a benchmark's peer process (forked by bench/support/peer_process.h): started
// with the layer's options, its root POA active. The servants it serves are activated in
// the order given and handed over as one IOR a line, then it serves until this process
// is ended.
//
//   bench::PeerOrb peer(config);
//   peer.publish({&mailbox, &in.servant()});
//   peer.serve(out_fd);
//
// Thread-safety: the peer's main thread.
#pragma once

#include <rtm/OrbOptions.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

namespace bench {

class PeerOrb {
 public:
  explicit PeerOrb(const coil::Properties& config) {
    int argc = 0;
    char* argv[] = {nullptr};
    m_orb = rtm::OrbOptions(config).initOrb(argc, argv);
    CORBA::Object_var obj = m_orb->resolve_initial_references("RootPOA");
    m_poa = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var manager = m_poa->the_POAManager();
    manager->activate();
  }

  CORBA::ORB_ptr orb() const { return m_orb.in(); }

  // Activates each servant and adds its reference to what serve() hands over.
  void publish(std::initializer_list<PortableServer::ServantBase*> servants) {
    for (PortableServer::ServantBase* s : servants) {
      PortableServer::ObjectId_var id = m_poa->activate_object(s);
      CORBA::Object_var ref = m_poa->id_to_reference(id.in());
      CORBA::String_var ior = m_orb->object_to_string(ref.in());
      m_iors += std::string(ior.in()) + "\n";
    }
  }

  // Writes the references to out_fd and serves; the process ends here.
  [[noreturn]] void serve(int out_fd) {
    if (::write(out_fd, m_iors.data(), m_iors.size()) < 0) ::_exit(1);
    m_orb->run();
    ::_exit(0);
  }

 private:
  CORBA::ORB_var m_orb;
  PortableServer::POA_var m_poa;
  std::string m_iors;
};

}  // namespace bench
