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

#include <atomic>
#include <cstdint>

namespace rtm {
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
  void notePeerAnswered() {
    m_answering.store(true, std::memory_order_release);
    m_answers.fetch_add(1, std::memory_order_release);
  }
  void forgetPeer() { m_answering.store(false, std::memory_order_release); }
  // How many calls the peer answered, through whichever reference: the joiner takes a
  // count that moved since its last round as a sign of life of the provider.
  uint64_t answerCount() const { return m_answers.load(std::memory_order_acquire); }

 protected:
  CORBA::Object_var m_objref;

 private:
  std::atomic<bool> m_answering{false};
  std::atomic<uint64_t> m_answers{0};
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
