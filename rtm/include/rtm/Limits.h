// What one caller can make a program hold: the largest text a mailbox takes, the largest
// data-port item an in-port decodes, the bytes a program's request queue keeps, how much
// of a caller's text goes into a log line, and the connections the ORB keeps open.
// readLimits() takes them from the configuration (rtm/LayerDefaults.h holds the
// defaults, rtm/README.md the keys); the manager sets the process's limits once at
// init, and every part reads them through limits().
//
// Thread-safety: setLimits() must run before any other thread reads limits() (the
// manager calls it in init, tests before they start servants); the rest is thread-safe.
#pragma once

#include <coil/Properties.h>
#include <omniORB4/CORBA.h>
#include <omniORB4/cdrStream.h>
#include <rtm/DataTypes.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace rtm {

struct Limits {
  size_t max_text_bytes = 0;      // limits.max_text_bytes
  size_t max_item_bytes = 0;      // limits.max_item_bytes
  size_t max_queued_bytes = 0;    // limits.max_queued_bytes
  size_t logged_text_bytes = 0;   // limits.logged_text_bytes
  size_t max_server_threads = 0;  // corba.max_server_threads
  size_t max_connections = 0;     // corba.max_connections
  size_t idle_connection_s = 0;   // corba.idle_connection_s
};

Limits readLimits(const coil::Properties& config);
// The layer's defaults until setLimits is called.
const Limits& limits();
void setLimits(const Limits& limits);

// The "[debug]limits: ..." line each program prints at start (without its end of line).
// open_files is the soft open-file limit in force.
std::string limitsLine(const Limits& limits, size_t open_files);

// Raises the soft open-file limit to the hard one, so that connections and files are
// bounded by corba.max_connections rather than by a soft limit of 1,024; returns the soft
// limit in force afterwards.
size_t raiseOpenFileLimit();

// Refuses the connections the ORB accepts while the process holds more than
// max_connections sockets, until it holds no more than seven eighths of them (one
// console line when refusing starts, one when it ends). A refused connection gets
// GIOP's CloseConnection and is closed. Installed
// by OrbOptions::initOrb; a later call only changes the bound.
void installConnectionLimit(size_t max_connections);
// The sockets the process holds now (every socket descriptor, in or out). Costs a system
// call per descriptor.
size_t openSocketCount();

// The decision behind installConnectionLimit, asked once for each connection the ORB
// hands over (in the pool, when its first bytes or its end arrive). Counting the sockets
// costs a system call per descriptor, and a flood of idle connections that the idle scan
// closes at once asks for each of them within a second: counting at every one made the
// dispatch threads read the descriptor table thousands of times over, fighting for its
// lock, while a new caller's request waited behind them. So the gate counts only when
// the bound may be near: between counts the sockets can only have grown by the
// connections handed over since (an upper bound, since closes only lower it), so while
// that bound is below max_connections the connection passes uncounted. Every
// kRecountEvery connections it counts anyway, so that sockets the process opened itself
// (its calls to peers) enter the count; while refusing it counts every time.
//
// Thread-safety: admit() may be called from any thread; setBound() too.
class ConnectionGate {
 public:
  static constexpr size_t kRecountEvery = 64;

  enum class Change { kNone, kRefusing, kAccepting };
  struct Decision {
    bool refuse = false;
    Change change = Change::kNone;  // refusing starts or ends with this connection
    size_t open = 0;                // sockets counted, the new one among them (when changed)
    size_t bound = 0;               // max_connections in force
  };

  // count_sockets: the sockets the process holds, the connection being admitted among
  // them. max_connections 0: every connection passes, uncounted.
  ConnectionGate(size_t max_connections, size_t (*count_sockets)());

  Decision admit();
  void setBound(size_t max_connections);

 private:
  std::mutex m_mutex;
  size_t m_bound;              // guarded by m_mutex
  size_t (*m_countSockets)();  // set once
  size_t m_counted = 0;        // sockets at the last count; guarded by m_mutex
  size_t m_sinceCount = 0;     // connections handed over since; guarded by m_mutex
  bool m_everCounted = false;  // guarded by m_mutex
  bool m_refusing = false;     // guarded by m_mutex
};

// What an item of the port's type costs once decoded, told from its CDR bytes without
// decoding it: the bytes, plus the allocation of each string, which a sequence of many
// empty strings would otherwise turn into far more memory than its bytes.
constexpr size_t kHeldBytesPerString = 40;

template <class T>
size_t decodedItemBytes(const T*, const void*, size_t length) {
  return length;
}
size_t decodedItemBytes(const RTC::TimedStringSeq*, const void* data, size_t length);
size_t decodedItemBytes(const RTC::MultiCameraImages*, const void* data, size_t length);

// True when an item of `bytes` fits limits().max_item_bytes; otherwise writes
// "[error]in-port <port>: an item of <bytes> bytes is over the limit of <max> bytes
// (limits.max_item_bytes); refused" and returns false.
bool itemAccepted(const std::string& port, size_t bytes);

}  // namespace rtm
