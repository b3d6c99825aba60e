// RTC::CorbaConsumer<T>: the using side of a service interface.
//
// The consumer keeps the one reference it was joined to. In a program the layer's joiner
// resolves the provider in the background and the execution context calls setObject
// between two cycles, so _ptr() never changes while a callback runs. Tests call
// setObject themselves.
//
// The consumer also keeps what the layer knows of its peer, so that the guard before a
// call need not ask the peer each time: the peer answered the last call through this
// reference, and nothing since (a failed call, the joiner finding the provider down, a
// new reference) says otherwise.
//
// Thread-safety: setObject / releaseObject and _ptr() belong to one thread (the
// component's execution-context thread in a program); peerAnswering, notePeerAnswered
// and forgetPeer are safe from any thread.
#pragma once

#include <omniORB4/CORBA.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace rtm {

// The consumers of one component that the joiner joined for wakes to one provider
// program (rtm/Wake.h): a set on any of that program's mailboxes wakes the component, so
// what a consumer read from it stays true until a wake or the component's own set.
// Owned by the joiner, which outlives every consumer.
struct WakeJoinedProvider {
  // The cycle (rtm::currentCycle) in which a call through one of the consumers last had
  // an answer, 0 after one failed: the provider's sign of life for that cycle. The
  // component's thread.
  std::atomic<uint64_t> answered_cycle{0};
  // The cycle in which a call through one of the consumers last failed: in it, no
  // consumer of the provider takes an earlier answer as a sign of life.
  std::atomic<uint64_t> failed_cycle{0};
  // How long a read stays usable without a wake (the safety net for a lost one).
  std::atomic<unsigned long> reuse_ms{0};
};

namespace detail {
// Local check, no remote call: false when obj is nil or its reference names a type that
// is neither repo_id nor known here as derived from it. A reference that names no type
// (corbaloc) passes; its calls will tell.
bool referenceHasType(CORBA::Object_ptr obj, const char* repo_id);
}  // namespace detail
}  // namespace rtm

namespace RTC {

class CorbaConsumerBase {
 public:
  CorbaConsumerBase();
  virtual ~CorbaConsumerBase();
  CorbaConsumerBase(const CorbaConsumerBase&) = delete;
  CorbaConsumerBase& operator=(const CorbaConsumerBase&) = delete;

  // Keeps a duplicate of obj; false (and nothing changes) when obj is nil.
  virtual bool setObject(CORBA::Object_ptr obj);
  // Not duplicated; nil until joined.
  virtual CORBA::Object_ptr getObject();
  virtual void releaseObject();

  // True once a call through the current reference returned, until forgetPeer.
  bool peerAnswering() const { return m_answering.load(std::memory_order_acquire); }
  void notePeerAnswered();
  // Also takes back the cycle's sign of life of a wake-joined provider: after one of its
  // calls failed, the next call of the cycle to that program asks first again.
  void forgetPeer();
  // True inside a cycle (rtm::currentCycle) in which, while the peer is answering
  // through the current reference, a call through this consumer, or through any
  // consumer of the same wake-joined provider program, has returned and nothing failed
  // since: the program is known to be alive in this very cycle.
  bool answeredThisCycle() const;
  // How many calls the peer answered, through whichever reference: the joiner takes a
  // count that moved since its last round as a sign of life of the provider.
  uint64_t answerCount() const { return m_answers.load(std::memory_order_acquire); }

  // Joiner thread: the provider this consumer's wakes come from, or nullptr (not joined
  // for wakes, or a provider that is not of this layer: polled as always).
  void setWakeJoined(rtm::WakeJoinedProvider* provider) {
    m_wakeJoined.store(provider, std::memory_order_release);
  }

  // The last read, kept for the guard's reads (common/consumer_guard.h); the component's
  // thread. A read may be given again without a call only inside a cycle in which
  // another read from the same wake-joined provider had a real answer (so a provider
  // that dies or freezes is called, and fails, in the same cycle as before), while the
  // peer answered through this reference, no wake and no set of this process came
  // since (rtm::peersChangedCount), and it is younger than the provider's reuse_ms.
  bool mayReuseRead() const;
  const std::any& lastRead() const { return m_read; }
  // `changes`: rtm::peersChangedCount() taken before the call that read it.
  void keepRead(std::any value, uint64_t changes);
  void dropRead();

 protected:
  CORBA::Object_var m_objref;

 private:
  std::atomic<bool> m_answering{false};
  std::atomic<uint64_t> m_answers{0};
  std::atomic<uint64_t> m_answeredCycle{0};
  std::atomic<rtm::WakeJoinedProvider*> m_wakeJoined{nullptr};
  std::any m_read;
  bool m_readKept = false;
  uint64_t m_readChanges = 0;
  std::chrono::steady_clock::time_point m_readAt;
};

template <class T>
class CorbaConsumer : public CorbaConsumerBase {
 public:
  CorbaConsumer() : m_var(T::_nil()) {}

  // Nil until joined; NOT duplicated: the consumer keeps ownership.
  typename T::_ptr_type _ptr() { return m_var.in(); }
  typename T::_ptr_type operator->() { return m_var.in(); }

  // Narrows without a remote call; false (and nothing changes) when obj is nil or of
  // another type.
  bool setObject(CORBA::Object_ptr obj) override {
    if (!rtm::detail::referenceHasType(obj, T::_PD_repoId)) return false;
    typename T::_var_type typed = T::_unchecked_narrow(obj);
    if (CORBA::is_nil(typed.in())) return false;
    CorbaConsumerBase::setObject(obj);
    m_var = typed._retn();
    return true;
  }

  void releaseObject() override {
    m_var = T::_nil();
    CorbaConsumerBase::releaseObject();
  }

 private:
  typename T::_var_type m_var;
};

}  // namespace RTC
