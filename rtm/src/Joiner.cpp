#include "Joiner.h"

#include <rtm/Logger.h>
#include <rtm/Wake.h>

#include <algorithm>
#include <map>
#include <set>

namespace rtm {

Joiner::~Joiner() { stop(); }

void Joiner::start(CORBA::ORB_ptr orb, const std::string& naming_address,
                   std::chrono::milliseconds refresh, std::chrono::milliseconds check) {
  m_naming.reset(new NamingClient(orb, naming_address));
  m_thread = std::thread([this, refresh, check] { loop(refresh, check); });
}

void Joiner::kickLinks() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kickLinks = true;
  }
  m_wake.notify_all();
}

void Joiner::addBinding(const std::string& path, CORBA::Object_ptr obj) {
  auto b = std::make_shared<Binding>();
  b->path = path;
  b->obj = CORBA::Object::_duplicate(obj);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bindings.push_back(std::move(b));
    m_kick = true;
  }
  m_wake.notify_all();
}

void Joiner::lookNow() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kickLinks = true;
    m_lookNow = true;
  }
  m_wake.notify_all();
}

void Joiner::addLink(std::shared_ptr<Link> link) {
  link->setOnSuspect([this] { kickLinks(); });
  link->setOnLookAsked([this] { lookNow(); });
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_links.push_back(std::move(link));
    m_kick = true;
  }
  m_wake.notify_all();
}

void Joiner::forget(const std::string& instance, const std::vector<std::shared_ptr<Link>>& links) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_links.erase(std::remove_if(m_links.begin(), m_links.end(),
                               [&](const std::shared_ptr<Link>& l) {
                                 return std::find(links.begin(), links.end(), l) != links.end();
                               }),
                m_links.end());
  const std::string prefix = instance + ".rtc/";
  m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(),
                                  [&](const std::shared_ptr<Binding>& b) {
                                    return b->path.compare(0, prefix.size(), prefix) == 0;
                                  }),
                   m_bindings.end());
}

bool Joiner::waitLooked(std::chrono::milliseconds limit) {
  if (!m_thread.joinable()) return false;
  std::unique_lock<std::mutex> lock(m_mutex);
  const uint64_t wanted = m_passesBegun + 1;
  m_kick = true;
  m_wake.notify_all();
  return m_passEnded.wait_for(lock, limit, [&] { return m_stop || m_passesEnded >= wanted; }) &&
         !m_stop;
}

void Joiner::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_passEnded.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void Joiner::unbindAll(std::chrono::milliseconds call_timeout) {
  if (m_naming) {
    m_naming->setCallTimeout(static_cast<unsigned long>(call_timeout.count()));
    bool reachable = true;
    std::vector<std::string> contexts;
    for (auto& b : m_bindings) {
      if (!reachable) break;
      reachable = m_naming->unbind(b->path) != NamingClient::Result::kUnreachable;
      for (const auto& ctx : enclosingContexts(b->path)) {
        if (std::find(contexts.begin(), contexts.end(), ctx) == contexts.end()) {
          contexts.push_back(ctx);
        }
      }
    }
    // A context can only go once the contexts inside it have.
    std::stable_sort(
        contexts.begin(), contexts.end(), [](const std::string& a, const std::string& b) {
          return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
    for (const auto& ctx : contexts) {
      if (!reachable) break;
      reachable = m_naming->removeContextIfEmpty(ctx) != NamingClient::Result::kUnreachable;
    }
  }
  m_bindings.clear();
  m_links.clear();
}

namespace {

// "AdditionalDataStore0.rtc/AdditionalDBStsServ.port/AddDBNotice" -> "AdditionalDataStore0.rtc"
std::string programOf(const std::string& path) { return path.substr(0, path.find('/')); }

// For a sampled round: of the entries of each program (by `pathOf`), the one `turn`
// picks, so every entry is looked at within as many rounds as its program has. The names
// and references of one program live and die together: a naming service that restarted
// empty, or a program that restarted, shows in any one of its entries, and then all of
// them are looked at. One call a program and round: the joiner's looks are most of what
// an idle system costs.
template <class Entries, class PathOf>
std::vector<bool> sampled(const Entries& entries, uint64_t turn, PathOf pathOf) {
  std::map<std::string, std::vector<size_t>> programs;
  for (size_t i = 0; i < entries.size(); ++i) programs[programOf(pathOf(*entries[i]))].push_back(i);
  std::vector<bool> look(entries.size(), false);
  for (const auto& p : programs) look[p.second[turn % p.second.size()]] = true;
  return look;
}

}  // namespace

bool Joiner::refreshBindings(Round round) {
  std::vector<std::shared_ptr<Binding>> todo;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    todo = m_bindings;
  }
  std::vector<bool> look(todo.size(), round == Round::kEverything);
  if (round == Round::kSampled) {
    look = sampled(todo, m_sampleTurn, [](const Binding& b) { return b.path; });
  }
  std::set<std::string> changed;  // programs of which a name was found missing or elsewhere
  for (size_t pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < todo.size(); ++i) {
      Binding& b = *todo[i];
      const bool wanted =
          pass == 0 ? look[i] || !b.bound : !look[i] && b.bound && changed.count(programOf(b.path));
      if (!wanted) continue;
      // A name is (re)bound at start, and again whenever it is found missing or pointing
      // elsewhere: a naming service that restarted empty, or a stale binding.
      if (m_naming->boundTo(b.path, b.obj.in())) {
        b.bound = true;
        continue;
      }
      changed.insert(programOf(b.path));
      const bool ok = m_naming->rebind(b.path, b.obj.in()) == NamingClient::Result::kOk;
      if (ok) RTM_LOG("naming: bound " << b.path);
      b.bound = ok;
      if (!ok) return true;  // the naming service is not there: try again soon
    }
    if (changed.empty()) break;
  }
  return false;
}

bool Joiner::refreshLinks(Round round) {
  std::vector<std::shared_ptr<Link>> todo;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    todo = m_links;
  }
  // A reference that failed means its provider went away or came back: every other
  // connection to the same program holds a reference of that same life, so all of them
  // are asked again, not only the one a call happened to use first.
  std::set<std::string> suspect_providers;
  for (auto& link : todo) {
    if (link->takeSuspect()) suspect_providers.insert(programOf(link->path()));
  }
  std::vector<bool> look(todo.size(), round == Round::kEverything);
  if (round == Round::kSampled) {
    look = sampled(todo, m_sampleTurn, [](const Link& l) { return l.path(); });
    // A provider that answered one of this program's calls since the last round is alive
    // under the reference its name gave: a program that went away or came back fails
    // that call (and its connections are looked at the fast pace), and one instance
    // name is never taken from a program that answers. So its sampled look would learn
    // nothing, and it costs a naming call and the naming service's answer every round.
    std::set<std::string> heard;
    for (auto& link : todo) {
      if (link->heardSinceLastAsked()) heard.insert(programOf(link->path()));
    }
    for (size_t i = 0; i < todo.size(); ++i) {
      if (heard.count(programOf(todo[i]->path())) != 0) look[i] = false;
    }
  }
  bool pending = false;
  std::set<std::string> changed;  // providers found gone or replaced by a sampled look
  for (size_t pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < todo.size(); ++i) {
      Link& link = *todo[i];
      const std::string provider = programOf(link.path());
      const CORBA::Object_ptr last = link.lastResolved();
      const bool suspect = suspect_providers.count(provider) != 0;
      // A provider that is down is looked for at the fast pace, so it is back soon.
      const bool failing = suspect || link.down() || CORBA::is_nil(last);
      const bool wanted =
          pass == 0 ? look[i] || failing : !look[i] && !failing && changed.count(provider);
      if (!wanted) continue;
      CORBA::Object_var obj;
      const auto looked_at = std::chrono::steady_clock::now();
      const auto r = m_naming->resolve(link.path(), obj);
      if (r == NamingClient::Result::kUnreachable) return true;
      // A provider that is not bound (or has gone) keeps what the consumer had: its guard
      // then says nil or inactive, as it should; an out-port skips it.
      if (r != NamingClient::Result::kOk || CORBA::is_nil(obj.in())) {
        link.setDown(true, looked_at);
        if (!failing) changed.insert(provider);
        pending = true;
        continue;
      }
      if (!CORBA::is_nil(last) && obj->_is_equivalent(last)) {
        // The same object: after a failed call (or while down), whether it still answers
        // tells a stale binding or a frozen program from a call that failed once.
        if (suspect || link.down()) {
          const bool was_down = link.down();
          link.setDown(!answers(obj.in()), looked_at);
          // A provider that froze may have dropped the wakes it could not send.
          if (was_down && !link.down()) wantWake(todo[i]);
        }
        pending = pending || link.down();
        continue;
      }
      if (!failing) changed.insert(provider);
      RTM_LOG("joiner: " << link.path() << (CORBA::is_nil(last) ? " joined" : " joined again"));
      link.setLastResolved(obj.in());
      link.clearDownOnApply();
      link.offer(obj.in());
      wantWake(todo[i]);
    }
    if (changed.empty()) break;
  }
  return pending;
}

void Joiner::wantWake(const std::shared_ptr<Link>& link) {
  if (link->wakeConsumer().empty()) return;
  for (const auto& w : m_wakeWanted) {
    if (w->wakeConsumer() == link->wakeConsumer() &&
        programOf(w->path()) == programOf(link->path()))
      return;
  }
  m_wakeWanted.push_back(link);
}

void Joiner::joinWakes() {
  // One registration per provider program and consumer component: the provider's wakes
  // are for all its mailboxes.
  std::vector<std::shared_ptr<Link>> left;
  for (const auto& link : m_wakeWanted) {
    const std::string provider = programOf(link->path());
    CORBA::Object_var source;
    const auto r = m_naming->resolve(provider + "/wake", source);
    if (r == NamingClient::Result::kUnreachable) {
      left.push_back(link);  // asked again after the next pass
      continue;
    }
    if (r != NamingClient::Result::kOk) {
      // Not a program of this layer: its consumers poll it, as they always did.
      RTM_LOG("joiner: " << provider << " has no wake object; " << link->wakeConsumer()
                         << " polls it");
      markWakeJoined(provider, link->wakeConsumer(), false);
      continue;
    }
    const bool joined = joinWake(source.in(), link->wakeConsumer(), link->wakeOwn());
    if (joined) RTM_LOG("joiner: " << link->wakeConsumer() << " is woken by " << provider);
    markWakeJoined(provider, link->wakeConsumer(), joined);
  }
  m_wakeWanted.swap(left);
}

void Joiner::markWakeJoined(const std::string& provider, const std::string& consumer, bool joined) {
  WakeJoinedProvider* shared = nullptr;
  if (joined && m_readReuse.count() > 0) {
    std::unique_ptr<WakeJoinedProvider>& slot = m_wakeJoined[consumer + " " + provider];
    if (!slot) slot.reset(new WakeJoinedProvider);
    slot->reuse_ms.store(static_cast<unsigned long>(m_readReuse.count()));
    shared = slot.get();
  }
  std::vector<std::shared_ptr<Link>> links;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    links = m_links;
  }
  for (const auto& link : links) {
    if (link->wakeConsumer() == consumer && programOf(link->path()) == provider) {
      link->noteWakeJoined(shared);
    }
  }
}

void Joiner::tellReach() {
  for (const auto& change : m_naming->takeReachChanges()) {
    if (change.now == NamingClient::Reach::kSilent) {
      RTM_CONSOLE("[error]naming service " << change.address << " does not answer");
    } else {
      RTM_CONSOLE("[debug]naming service " << change.address << " answers again");
    }
  }
}

void Joiner::loop(std::chrono::milliseconds refresh, std::chrono::milliseconds check) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next_round = Clock::now();
  for (;;) {
    Round round = Round::kFailing;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) return;
      if (m_kick) {
        round = Round::kEverything;
      } else if (Clock::now() >= next_round) {
        round = Round::kSampled;
      }
      ++m_passesBegun;
      m_kick = false;
      m_kickLinks = false;
      m_lookNow = false;
    }
    bool pending = false;
    try {
      pending = refreshBindings(round);
      pending = refreshLinks(round) || pending;
      joinWakes();
      pending = pending || !m_wakeWanted.empty();
    } catch (const CORBA::Exception& e) {
      RTM_LOG("joiner: " << e._name());
      pending = true;
    } catch (const std::exception& e) {
      RTM_LOG("joiner: " << e.what());
      pending = true;
    }
    tellReach();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_passesEnded;
    }
    m_passEnded.notify_all();
    const auto done = Clock::now();
    if (round != Round::kFailing) {
      next_round = done + check;
      ++m_sampleTurn;
    }
    // A failing link asks again no sooner than refresh after this pass.
    const auto soon = done + refresh;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_until(lock, pending ? std::min(soon, next_round) : next_round,
                      [this] { return m_stop || m_kick || m_kickLinks; });
    if (m_stop || m_kick) continue;
    if (m_kickLinks && !m_lookNow && Clock::now() < soon) {
      m_wake.wait_until(lock, std::min(soon, next_round),
                        [this] { return m_stop || m_kick || m_lookNow; });
    }
  }
}

}  // namespace rtm
