// Test hosts on one machine: a network namespace per host, each with its own address on
// one bridge (itself in a namespace of its own, so nothing is added to the machine's own
// network), programs started in a host with `ip netns exec`, and a link cut and restored
// with an nftables table inside one host. Every namespace carries the test process's pid
// in its name; the destructor deletes them all, which takes their veth ends and nft tables
// with them, also when the test fails half-way; those of a test process that was killed
// before it could are deleted by the next one.
//
//   fvtest::TestNetwork net(run_dir + "/net.log");
//   if (!net.ok()) GTEST_SKIP() << net.why();
//   net.addHost("naming", "10.214.14.1");
//
// Thread-safety: one per test, on the test's thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace fvtest {

// The first of the usual places that holds an executable `name`, or "" when none does.
inline std::string systemTool(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string path = dir + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

class TestNetwork {
 public:
  explicit TestNetwork(const std::string& log_file)
      : m_log(log_file),
        m_ip(systemTool("ip")),
        m_nft(systemTool("nft")),
        m_tag(kPrefix + std::to_string(::getpid())) {
    if (m_ip.empty() || m_nft.empty()) {
      m_why = "ip (iproute2) or nft (nftables) is not installed";
      return;
    }
    if (::geteuid() != 0) {
      m_why = "network namespaces need root";
      return;
    }
    removeLeftOvers();
    m_hub = m_tag + "-hub";
    if (!addNamespace(m_hub)) {
      m_why = "cannot create a network namespace (see " + m_log + ")";
      return;
    }
    if (!ip({"-n", m_hub, "link", "add", "br0", "type", "bridge"}) ||
        !ip({"-n", m_hub, "link", "set", "br0", "up"})) {
      m_why = "cannot create a bridge in a network namespace (see " + m_log + ")";
    }
  }

  ~TestNetwork() {
    for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it) {
      ip({"netns", "delete", *it});
    }
  }
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  bool ok() const { return m_why.empty(); }
  const std::string& why() const { return m_why; }
  const std::string& ipTool() const { return m_ip; }

  // A host of its own namespace with `address`/24 on the bridge, loopback up.
  bool addHost(const std::string& host, const std::string& address) {
    const std::string ns = netns(host);
    const std::string port = "p" + std::to_string(m_namespaces.size());
    return addNamespace(ns) &&
           ip({"link", "add", "name", "eth0", "netns", ns, "type", "veth", "peer", "name", port,
               "netns", m_hub}) &&
           ip({"-n", m_hub, "link", "set", port, "master", "br0", "up"}) &&
           ip({"-n", ns, "addr", "add", address + "/24", "dev", "eth0"}) &&
           ip({"-n", ns, "link", "set", "eth0", "up"}) && ip({"-n", ns, "link", "set", "lo", "up"});
  }

  std::string netns(const std::string& host) const { return m_tag + "-" + host; }

  // The arguments that run exe in host: for a ChildProcess of ipTool().
  std::vector<std::string> inHost(const std::string& host, const std::string& exe,
                                  const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"netns", "exec", netns(host), exe};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  // Drops every packet between host and `peer_address`, both ways, at host.
  bool cut(const std::string& host, const std::string& peer_address) {
    const std::string rules =
        "add table inet fvcut; "
        "add chain inet fvcut in { type filter hook input priority 0; }; "
        "add chain inet fvcut out { type filter hook output priority 0; }; "
        "add rule inet fvcut in ip saddr " +
        peer_address + " drop; " + "add rule inet fvcut out ip daddr " + peer_address + " drop";
    return run(m_ip, {"netns", "exec", netns(host), m_nft, rules});
  }

  bool restore(const std::string& host) {
    return run(m_ip, {"netns", "exec", netns(host), m_nft, "delete table inet fvcut"});
  }

  // Runs exe with args, its output appended to the log; true when it exits 0.
  bool run(const std::string& exe, const std::vector<std::string>& args) const {
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, 0);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static constexpr const char* kPrefix = "fvtest";

  // Namespaces of this kind whose test process no longer runs.
  void removeLeftOvers() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
      const std::string name = entry.path().filename().string();
      const std::string prefix = kPrefix;
      const size_t dash = name.find('-');
      if (name.compare(0, prefix.size(), prefix) != 0 || dash == std::string::npos) continue;
      const std::string pid = name.substr(prefix.size(), dash - prefix.size());
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH) {
        ip({"netns", "delete", name});
      }
    }
  }

  bool ip(const std::vector<std::string>& args) const { return run(m_ip, args); }

  bool addNamespace(const std::string& ns) {
    if (!ip({"netns", "add", ns})) return false;
    m_namespaces.push_back(ns);
    return true;
  }

  std::string m_log;
  std::string m_ip;
  std::string m_nft;
  std::string m_tag;
  std::string m_hub;
  std::string m_why;
  std::vector<std::string> m_namespaces;
};

}  // namespace fvtest
