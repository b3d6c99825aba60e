/*
 * Holds the process's limits and applies them to new connections and to data-port items.
 * readLimits turns the configuration into one Limits value, which setLimits makes current for
 * limits(). The connection bound is copied into one shared gate that omniORB's accept interceptor
 * asks about each new connection; the gate works from an estimate of the open sockets instead of
 * counting them each time. For items, decodedItemBytes estimates the size once decoded and
 * itemAccepted compares a size with the bound.
 */
#include <dirent.h>
#include <omniORB4/omniInterceptors.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Limits.h>
#include <rtm/Logger.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace rtm {
namespace {

// Filled from an empty configuration at load time, so limits() has values before Manager::init
// calls setLimits. No lock guards it: replace it before other threads read it.
Limits g_limits = readLimits(coil::Properties());

ConnectionGate& connectionGate() {
  // A bound of 0 admits everything until installConnectionLimit sets the configured one.
  static ConnectionGate gate(0, openSocketCount);
  return gate;
}

CORBA::Boolean onAccept(omni::omniInterceptors::serverAcceptConnection_T::info_T& info) {
  const ConnectionGate::Decision d = connectionGate().admit();
  // admit reports a change only when refusing starts or ends, which keeps a flood from writing a
  // line per connection. Its open count includes the connection being judged, hence the 1 taken
  // off.
  if (d.change == ConnectionGate::Change::kRefusing) {
    RTM_CONSOLE("[warning]connections: " << d.open - 1 << " sockets open, the limit is " << d.bound
                                         << " (corba.max_connections); new connections "
                                            "refused until idle ones close");
  } else if (d.change == ConnectionGate::Change::kAccepting) {
    RTM_CONSOLE("[debug]connections: below the limit of " << d.bound << " again");
  }
  // The refusal travels in info; the return value is true either way.
  if (d.refuse) {
    info.reject = 1;
    info.why = "connection limit reached";
  }
  return true;
}

}  // namespace

Limits readLimits(const coil::Properties& config) {
  Limits l;
  auto read = [&config](const char* key) {
    return static_cast<size_t>(layerValue<unsigned long>(config, key));
  };
  l.max_text_bytes = read("limits.max_text_bytes");
  l.max_item_bytes = read("limits.max_item_bytes");
  l.max_queued_bytes = read("limits.max_queued_bytes");
  l.logged_text_bytes = read("limits.logged_text_bytes");
  l.max_server_threads = read("corba.max_server_threads");
  l.max_connections = read("corba.max_connections");
  l.idle_connection_s = read("corba.idle_connection_s");
  return l;
}

const Limits& limits() { return g_limits; }

void setLimits(const Limits& limits) { g_limits = limits; }

std::string limitsLine(const Limits& l, size_t open_files) {
  std::ostringstream line;
  line << "[debug]limits: text " << l.max_text_bytes << " bytes, data-port item "
       << l.max_item_bytes << " bytes, queued requests " << l.max_queued_bytes
       << " bytes, logged text " << l.logged_text_bytes << " bytes, dispatch threads "
       << l.max_server_threads << ", connections " << l.max_connections << ", idle connection "
       << l.idle_connection_s << " s, open files " << open_files;
  return line.str();
}

// Raises the soft limit to the hard one, which needs no privilege, and returns the soft limit then
// in force: the old one if raising fails, 0 if it cannot be read.
size_t raiseOpenFileLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  return static_cast<size_t>(r.rlim_cur);
}

void installConnectionLimit(size_t max_connections) {
  // A later call only moves the bound. Adding onAccept again would count each connection twice.
  connectionGate().setBound(max_connections);
  static std::once_flag once;
  std::call_once(once, [] { omniORB::getInterceptors()->serverAcceptConnection.add(onAccept); });
}

// Counts all sockets of the process, listening and outgoing ones included. The descriptor opened
// here for the folder is listed too, but is no socket.
size_t openSocketCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  size_t count = 0;
  // fstat on the descriptor itself: reading each /proc link walks a path and takes the
  // descriptor table's lock twice.
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (fstat(std::atoi(entry->d_name), &st) == 0 && S_ISSOCK(st.st_mode)) ++count;
  }
  closedir(dir);
  return count;
}

ConnectionGate::ConnectionGate(size_t max_connections, size_t (*count_sockets)())
    : m_bound(max_connections), m_countSockets(count_sockets) {}

void ConnectionGate::setBound(size_t max_connections) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bound = max_connections;
}

ConnectionGate::Decision ConnectionGate::admit() {
  std::lock_guard<std::mutex> lock(m_mutex);
  Decision d;
  d.bound = m_bound;
  if (m_bound == 0) return d;
  ++m_sinceCount;
  // Closed sockets are not subtracted between counts, so the estimate only climbs. With a bound of
  // 4096 and 4000 counted, the 97th connection after that forces a count, unless kRecountEvery did
  // so earlier. While refusing, each call counts, since only a count shows that sockets have
  // closed.
  const bool may_pass_bound = m_counted + m_sinceCount > m_bound;
  if (!m_everCounted || m_refusing || may_pass_bound || m_sinceCount >= kRecountEvery) {
    m_counted = m_countSockets();
    m_sinceCount = 0;
    m_everCounted = true;
  }
  // After a count m_sinceCount is 0, as the new socket is already among those counted. With a
  // bound of 4096, refusing starts at 4097 and ends at 3584 (4096 - 512); with a bound under 8 the
  // eighth is 0 and the gap vanishes.
  const size_t open = m_counted + m_sinceCount;
  // Refusing ends only well below the bound, so a flood that keeps the count near it
  // does not turn the two lines into one pair per connection.
  const bool refuse = m_refusing ? open > m_bound - m_bound / 8 : open > m_bound;
  if (refuse != m_refusing) {
    d.change = refuse ? Change::kRefusing : Change::kAccepting;
    d.open = open;
  }
  m_refusing = refuse;
  d.refuse = refuse;
  return d;
}

namespace {

// `length` and, for the sequence that follows an item's time stamp, `per_element` bytes
// for each of its elements besides what the bytes themselves hold.
size_t withSequenceAfterTime(const void* data, size_t length, size_t per_element) {
  // Only the time stamp and the count are read, so nothing is allocated for the elements
  // announced. For example, 1000 bytes announcing 10 elements at 64 bytes each give 1640.
  try {
    cdrMemoryStream in(const_cast<void*>(data), length);
    RTC::Time tm;
    tm <<= in;
    CORBA::ULong count = 0;
    count <<= in;
    return length + static_cast<size_t>(count) * per_element;
  } catch (const CORBA::SystemException&) {
    return length;  // the decode proper refuses it
  }
}

}  // namespace

// The unnamed pointer only selects the overload for the item's type.
size_t decodedItemBytes(const RTC::TimedStringSeq*, const void* data, size_t length) {
  return withSequenceAfterTime(data, length, kHeldBytesPerString);
}

size_t decodedItemBytes(const RTC::MultiCameraImages*, const void* data, size_t length) {
  // Each image holds its struct and its format string besides its pixels.
  return withSequenceAfterTime(data, length, sizeof(RTC::CameraImage) + kHeldBytesPerString);
}

bool itemAccepted(const std::string& port, size_t bytes) {
  // An item exactly at the bound passes. Unlike the gate's, a bound of 0 does not mean unlimited:
  // it refuses every item that is not empty.
  const size_t bound = limits().max_item_bytes;
  if (bytes <= bound) return true;
  RTM_CONSOLE("[error]in-port " << port << ": an item of " << bytes
                                << " bytes is over the limit of " << bound
                                << " bytes (limits.max_item_bytes); refused");
  return false;
}

}  // namespace rtm
