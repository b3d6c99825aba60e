// rtm::OrbOptions: the ORB settings the layer always passes to ORB_init, from the
// configuration (a key it lacks takes the layer's default, rtm/LayerDefaults.h):
//   clientCallTimeOutPeriod    corba.call_timeout_ms
//   clientConnectTimeOutPeriod corba.connect_timeout_ms
//   giopMaxMsgSize             corba.max_message_size
//   endPoint                   corba.endpoint (each of a comma-separated list; a bare
//                              "giop:unix:" becomes <corba.socket_dir>/<pid>.sock)
//   unixTransportDirectory     corba.socket_dir, with sockets of mode 0600
//   TLS (sslContext)           corba.ssl.ca_file, corba.ssl.key_file, the key's password
//                              from corba.ssl.key_password_file or corba.ssl.key_password
//   nativeCharCodeSet          UTF-8
//   threadPerConnectionPolicy  a thread per connection up to corba.connection_threads
//                              (threadPerConnectionUpperLimit; 0: a pool only), then a pool
//                              of maxServerThreadPoolSize corba.max_server_threads
//   inConScanPeriod            corba.idle_connection_s (scanGranularity at most 5)
//   traceLevel                 0, or logger.orb_trace_level when logger.enable is YES
// Plain value type; no shared state.
#pragma once

#include <coil/Properties.h>
#include <omniORB4/CORBA.h>

#include <string>
#include <utility>
#include <vector>

namespace rtm {

class OrbOptions {
 public:
  explicit OrbOptions(const coil::Properties& config);

  const std::vector<std::pair<std::string, std::string>>& options() const { return m_options; }
  std::string value(const std::string& name) const;

  // Initialises the ORB with these options (plus any -ORB arguments in argv, which win).
  // When prepareTransport finds a fault, writes it in one "[error]" line and throws
  // CORBA::INITIALIZE instead.
  CORBA::ORB_ptr initOrb(int& argc, char** argv) const;

  // What initOrb does first: makes the socket folder when missing (mode 0700) and
  // checks that only this user can enter it, and that the TLS files can be read. Empty
  // when all is well, else the reason the program must not start.
  std::string prepareTransport() const;
  // What a program tells at start: each endpoint and, with TLS, the authority's and the
  // certificate's files (never the password).
  std::vector<std::string> transportLines() const;

 private:
  void addTransportOptions(const coil::Properties& config);
  void setUpTls() const;

  std::vector<std::pair<std::string, std::string>> m_options;
  std::vector<std::string> m_endpoints;
  std::string m_socketDir;  // empty when no endpoint is a Unix socket
  bool m_usesTls = false;
  std::string m_caFile;
  std::string m_keyFile;
  std::string m_keyPasswordFile;
  std::string m_keyPassword;
};

}  // namespace rtm
