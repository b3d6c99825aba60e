#include <rtm/OrbOptions.h>
// after CORBA.h, which the header brings: sslContext.h does not stand alone
#include <coil/stringutil.h>
#include <omniORB4/sslContext.h>
#include <rtm/CycleSignals.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace rtm {

OrbOptions::OrbOptions(const coil::Properties& config) {
  // Every remote call is bounded: a frozen peer costs one time-out, never a frozen cycle.
  m_options.emplace_back("clientCallTimeOutPeriod", layerSetting(config, "corba.call_timeout_ms"));
  m_options.emplace_back("clientConnectTimeOutPeriod",
                         layerSetting(config, "corba.connect_timeout_ms"));
  // Whole camera images and four-camera sets travel in one message.
  m_options.emplace_back("giopMaxMsgSize", layerSetting(config, "corba.max_message_size"));
  // The thread that watches the connections wakes on traffic anyway; its periodic
  // rescan (50 ms by default) is most of what an idle program costs.
  m_options.emplace_back(
      "connectionWatchPeriod",
      std::to_string(layerValue<unsigned long>(config, "corba.connection_watch_ms") * 1000));
  addTransportOptions(config);
  m_options.emplace_back("nativeCharCodeSet", "UTF-8");
  // A thread of its own for each of the first corba.connection_threads connections (the
  // system's peers), then a pool of dispatch threads: a flood of connections costs sockets,
  // not threads. Calls from the pool cost more (the watcher hands each over) and, with the
  // watcher's long rescan, a program that is stopping holds its callers until the rescan:
  // the peers keep their own threads. The scan closes idle connections after
  // corba.idle_connection_s: one that never sent anything, and one whose request never
  // completes, which holds a thread until then (omniORB 4.2's serverCallTimeOutPeriod does
  // not end it).
  const unsigned long own_threads = layerValue<unsigned long>(config, "corba.connection_threads");
  m_options.emplace_back("threadPerConnectionPolicy", own_threads == 0 ? "0" : "1");
  m_options.emplace_back("threadPerConnectionUpperLimit", std::to_string(own_threads));
  m_options.emplace_back("threadPerConnectionLowerLimit", std::to_string(own_threads * 3 / 4));
  m_options.emplace_back("maxServerThreadPoolSize",
                         layerSetting(config, "corba.max_server_threads"));
  const unsigned long idle_s = layerValue<unsigned long>(config, "corba.idle_connection_s");
  m_options.emplace_back("inConScanPeriod", std::to_string(idle_s));
  m_options.emplace_back("scanGranularity", std::to_string(std::clamp(idle_s, 1ul, 5ul)));
  const bool logging = coil::isTrue(layerSetting(config, "logger.enable"));
  m_options.emplace_back("traceLevel",
                         logging ? layerSetting(config, "logger.orb_trace_level") : "0");
  m_options.emplace_back("traceExceptions", "0");
  m_options.emplace_back("traceInvocations", "0");
}

// --- transport: Unix sockets, TCP, TLS ----------------------------------------------

void OrbOptions::addTransportOptions(const coil::Properties& config) {
  const std::string dir = layerSetting(config, "corba.socket_dir");
  for (const auto& endpoint : coil::splitList(layerSetting(config, "corba.endpoint"))) {
    std::string e = endpoint;
    if (e.rfind("giop:unix:", 0) == 0) {
      m_socketDir = dir;
      // A path of our own, so the start line can name the socket that is served.
      if (e == "giop:unix:") e += dir + "/" + std::to_string(::getpid()) + ".sock";
    }
    if (e.rfind("giop:ssl:", 0) == 0) m_usesTls = true;
    m_endpoints.push_back(e);
    m_options.emplace_back("endPoint", e);
  }
  if (!m_socketDir.empty()) {
    m_options.emplace_back("unixTransportDirectory", m_socketDir);
    m_options.emplace_back("unixTransportPermission", "600");
  }
  for (const auto& address : coil::splitList(layerSetting(config, "corba.nameservers"))) {
    if (address.rfind("ssl:", 0) == 0) m_usesTls = true;
  }
  m_caFile = layerSetting(config, "corba.ssl.ca_file");
  m_keyFile = layerSetting(config, "corba.ssl.key_file");
  m_keyPasswordFile = layerSetting(config, "corba.ssl.key_password_file");
  m_keyPassword = config.getProperty("corba.ssl.key_password");
  if (!m_caFile.empty() || !m_keyFile.empty()) m_usesTls = true;
}

namespace {

std::string modeText(mode_t mode) {
  std::ostringstream s;
  s << "0" << std::oct << (mode & 07777);
  return s.str();
}

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string OrbOptions::prepareTransport() const {
  if (!m_socketDir.empty()) {
    struct stat st {};
    if (::lstat(m_socketDir.c_str(), &st) != 0) {
      if (errno != ENOENT) return "socket folder " + m_socketDir + ": " + std::strerror(errno);
      if (::mkdir(m_socketDir.c_str(), 0700) != 0 && errno != EEXIST) {
        return "socket folder " + m_socketDir + " cannot be made: " + std::strerror(errno);
      }
      if (::lstat(m_socketDir.c_str(), &st) != 0) {
        return "socket folder " + m_socketDir + ": " + std::strerror(errno);
      }
    }
    // The folder is the only guard of the sockets: a caller who can enter it can call.
    if (!S_ISDIR(st.st_mode)) return "socket folder " + m_socketDir + " is not a folder";
    if (st.st_uid != ::geteuid()) {
      return "socket folder " + m_socketDir + " belongs to uid " + std::to_string(st.st_uid) +
             ", not to this user (uid " + std::to_string(::geteuid()) + ")";
    }
    if ((st.st_mode & 077) != 0) {
      return "socket folder " + m_socketDir + " is open to group or others (mode " +
             modeText(st.st_mode) + "; it must be 0700)";
    }
  }
  if (m_usesTls) {
    if (m_caFile.empty() || m_keyFile.empty()) {
      return "TLS needs corba.ssl.ca_file and corba.ssl.key_file";
    }
    for (const std::string& f : {m_caFile, m_keyFile}) {
      if (!readable(f)) return "TLS file " + f + " cannot be read";
    }
    if (!m_keyPasswordFile.empty() && !readable(m_keyPasswordFile)) {
      return "TLS key password file " + m_keyPasswordFile + " cannot be read";
    }
  }
  return "";
}

std::vector<std::string> OrbOptions::transportLines() const {
  std::vector<std::string> lines;
  for (const auto& e : m_endpoints) lines.push_back("endpoint " + e);
  if (m_usesTls) {
    lines.push_back("TLS authority " + m_caFile);
    lines.push_back("TLS certificate " + m_keyFile);
  }
  return lines;
}

void OrbOptions::setUpTls() const {
  if (!m_usesTls) return;
  // omniORB keeps the pointers for the ORB's life and reads them in ORB_init.
  static std::string ca_file;
  static std::string key_file;
  static std::string password;
  ca_file = m_caFile;
  key_file = m_keyFile;
  password = m_keyPassword;
  if (!m_keyPasswordFile.empty()) {
    std::ifstream in(m_keyPasswordFile);
    std::getline(in, password);
  }
  sslContext::certificate_authority_file = ca_file.c_str();
  sslContext::key_file = key_file.c_str();
  sslContext::key_file_password = password.c_str();
  // Mutual: a peer without a certificate of our authority gets no connection.
  sslContext::verify_mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
}

// --- end of transport ---------------------------------------------------------------

std::string OrbOptions::value(const std::string& name) const {
  for (const auto& o : m_options) {
    if (o.first == name) return o.second;
  }
  return "";
}

CORBA::ORB_ptr OrbOptions::initOrb(int& argc, char** argv) const {
  // ORB_init wants a null-terminated array of {name, value} pairs.
  std::vector<std::array<const char*, 2>> table;
  for (const auto& o : m_options) table.push_back({o.first.c_str(), o.second.c_str()});
  table.push_back({nullptr, nullptr});
  const std::string problem = prepareTransport();
  if (!problem.empty()) {
    RTM_CONSOLE("[error]" << problem << "; the program does not start");
    throw CORBA::INITIALIZE();
  }
  Logger::captureOmniOrbLog();
  setUpTls();
  CORBA::ORB_ptr orb =
      CORBA::ORB_init(argc, argv, "omniORB4", reinterpret_cast<const char*(*)[2]>(table.data()));
  // omniORB makes its interceptor lists in ORB_init; no call can pass before this returns.
  installCycleInterceptors();
  return orb;
}

}  // namespace rtm
