#include <rtm/LayerDefaults.h>
#include <unistd.h>

namespace rtm {

namespace {

// One folder per user: two users' systems on one host never share (or fight over) it.
const std::string& userSocketDir() {
  static const std::string dir = "/tmp/rtm-" + std::to_string(::geteuid());
  return dir;
}

const std::string& userNamingSocket() {
  static const std::string path = userSocketDir() + "/naming.sock";
  return path;
}

}  // namespace

const std::vector<LayerDefault>& layerDefaultTable() {
  static const std::vector<LayerDefault> table = {
      // Transport: Unix sockets in a folder only this user can enter; TLS when named.
      {"corba.nameservers", userNamingSocket().c_str()},
      {"corba.endpoint", "giop:unix:"},
      {"corba.socket_dir", userSocketDir().c_str()},
      {"corba.ssl.ca_file", ""},
      {"corba.ssl.key_file", ""},
      {"corba.ssl.key_password_file", ""},
      {"corba.call_timeout_ms", "300"},
      {"corba.connect_timeout_ms", "300"},
      {"corba.max_message_size", "67108864"},
      {"corba.connection_watch_ms", "1000"},
      {"exec_cxt.periodic.rate", "10"},
      {"exec_cxt.pure_periodic", "NO"},
      {"exec_cxt.backoff_start_us", "100"},
      {"exec_cxt.backoff_restarts", "256"},
      {"exec_cxt.error_recovery", "NO"},
      {"exec_cxt.error_recovery_delay_ms", "500"},
      {"control.request_wait_ms", "0"},
      {"naming.refresh_ms", "250"},
      {"naming.check_ms", "1000"},
      {"naming.unbind_timeout_ms", "50"},
      // Wakes across links (rtm/Wake.h): how many consumers a program wakes, and how long
      // one wake may take before the consumer is dropped.
      {"wake.max_consumers", "64"},
      {"wake.call_timeout_ms", "50"},
      {"wake.read_reuse_ms", "3000"},
      {"port.inport.buffer_length", "8"},
      // What one caller can make a program hold (rtm/Limits.h). Sized so that the system's
      // own traffic passes: a set of four 2048 x 2048 x 3 images is 50 MB, the record
      // lists and plan lists of a 100,000-photograph store a few MB.
      {"limits.max_text_bytes", "16777216"},
      {"limits.max_item_bytes", "67108864"},
      {"limits.max_queued_bytes", "33554432"},
      {"limits.logged_text_bytes", "1024"},
      {"corba.connection_threads", "64"},
      {"corba.max_server_threads", "32"},
      {"corba.max_connections", "4096"},
      {"corba.idle_connection_s", "10"},
      {"logger.enable", "NO"},
      {"logger.orb_trace_level", "10"},
  };
  return table;
}

coil::Properties layerDefaults() {
  coil::Properties defaults;
  for (const auto& d : layerDefaultTable()) defaults.setProperty(d.key, d.value);
  return defaults;
}

std::string layerDefault(const std::string& key) {
  for (const auto& d : layerDefaultTable()) {
    if (key == d.key) return d.value;
  }
  return "";
}

std::string layerSetting(const coil::Properties& config, const std::string& key) {
  return config.getProperty(key, layerDefault(key));
}

}  // namespace rtm
