// rtm::Joiner: the thread that keeps a program's names bound and its connections
// resolved. Every naming call of a running program happens here: names are (re)bound
// whenever they are found missing or pointing elsewhere, and each connection's path is
// resolved and offered to its link when it changed.
//
// Healthy names and connections cost little: they are all checked once a full round
// (naming.check_ms), and between rounds only what needs it is asked again, at most once
// every naming.refresh_ms: a name not bound yet (no naming service), a connection not
// joined yet, and a connection whose reference failed a call (Link::markSuspect, which
// wakes the joiner at once). A provider that comes back under a new reference is
// therefore joined again within refresh_ms of its return when its consumer uses it, and
// within check_ms when nothing calls it. A name or link added starts a full round at
// once. A connection whose provider is not bound, or whose object no longer answers, is
// marked down (Link::setDown: an out-port then skips it) and looked for every
// refresh_ms until it is back.
//
// Thread-safety: addBinding / addLink / forget are safe from any thread; start, stop and
// unbindAll belong to the manager's thread (unbindAll once the thread has stopped).
//
// A consumer's link that is joined, or whose provider is back after it was down, has
// its component registered with the provider's wake object (<provider>.rtc/wake) after
// the pass; a provider without one (not of this layer) is polled alone.
#pragma once

#include <omniORB4/CORBA.h>
#include <rtm/CorbaConsumer.h>
#include <rtm/Link.h>
#include <rtm/NamingClient.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtm {

class Joiner {
 public:
  Joiner() = default;
  ~Joiner();
  Joiner(const Joiner&) = delete;
  Joiner& operator=(const Joiner&) = delete;

  // Starts the thread on the naming services at naming_address ("host:port", several
  // separated by commas).
  void start(CORBA::ORB_ptr orb, const std::string& naming_address,
             std::chrono::milliseconds refresh, std::chrono::milliseconds check);
  // Before start: how long a consumer joined for wakes may give its last read again
  // without a call (wake.read_reuse_ms; 0: never).
  void setReadReuse(std::chrono::milliseconds reuse) { m_readReuse = reuse; }
  void addBinding(const std::string& path, CORBA::Object_ptr obj);
  void addLink(std::shared_ptr<Link> link);
  // Takes the names under <instance>.rtc/ and the given links off the lists, for a
  // component whose creation is being undone. A name the thread already bound is left
  // to be replaced by the next program that binds it, as a crashed program's would be.
  void forget(const std::string& instance, const std::vector<std::shared_ptr<Link>>& links);
  // Waits until a pass that began after this call has ended, so that every link added
  // before it has been looked at once (joined, or found down); false when limit ran out
  // first (a naming service that is slow to answer).
  bool waitLooked(std::chrono::milliseconds limit);
  // Ends the thread after its current round and waits for it.
  void stop();
  // After stop: unbinds every name, then removes the contexts they leave empty, deepest
  // first, each call bounded by call_timeout (0: the ORB's), giving up at the first
  // naming service that does not answer; then forgets every name and link.
  void unbindAll(std::chrono::milliseconds call_timeout);
  // Drops the naming client (its references must go before the ORB).
  void closeNaming() { m_naming.reset(); }

 private:
  // Tells every consumer link of `consumer` to `provider` whether its reads may be given
  // again until a wake (joined: true) or not.
  void markWakeJoined(const std::string& provider, const std::string& consumer, bool joined);
  struct Binding {
    std::string path;
    CORBA::Object_var obj;
    bool bound = false;
  };

  // What a pass looks at, besides the names not bound yet and the links not joined yet,
  // down or suspect, which every pass looks at.
  enum class Round {
    kFailing,     // nothing else
    kSampled,     // of each program, one name and one link in turn; all of that
                  // program's when one has changed
    kEverything,  // every name and link (something was added)
  };

  void loop(std::chrono::milliseconds refresh, std::chrono::milliseconds check);
  // True when something is left that needs the faster pace.
  bool refreshBindings(Round round);
  bool refreshLinks(Round round);
  void kickLinks();
  // An out-port asked for a look: no pause since the last pass.
  void lookNow();
  // One console line for each naming service that stopped answering or answers again.
  void tellReach();
  // A consumer's link was joined (again): its component registers with the provider
  // for wakes (rtm/Wake.h), after the pass.
  void wantWake(const std::shared_ptr<Link>& link);
  void joinWakes();

  std::unique_ptr<NamingClient> m_naming;
  std::mutex m_mutex;  // the lists and the two flags
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_kick = false;       // a name or link was added: full round
  bool m_kickLinks = false;  // a link turned suspect
  bool m_lookNow = false;    // ...and a writer waits for the look
  uint64_t m_passesBegun = 0;
  uint64_t m_passesEnded = 0;
  std::condition_variable m_passEnded;
  std::vector<std::shared_ptr<Binding>> m_bindings;
  std::vector<std::shared_ptr<Link>> m_links;
  uint64_t m_sampleTurn = 0;  // which further name or link a sampled round takes
  std::vector<std::shared_ptr<Link>> m_wakeWanted;  // the thread's own
  // One per consumer component and provider program joined for wakes, kept for the
  // joiner's life (the consumers hold plain pointers); the thread's own.
  std::map<std::string, std::unique_ptr<WakeJoinedProvider>> m_wakeJoined;
  std::chrono::milliseconds m_readReuse{0};
  std::thread m_thread;
};

}  // namespace rtm
