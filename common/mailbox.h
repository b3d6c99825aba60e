// Storage of the service mailboxes shared between the ORB's dispatch threads (the
// remote set/get operations) and the component's execution thread (local takes,
// posts and resets).
//
// Thread-safety: every member of both classes may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace fv {

// What a program does when one of its mailboxes is set: the middleware's wake of the
// consumers joined to it (installMailboxWake, common/component_frame.h), so a peer that
// polls this mailbox looks at once. Nothing until a program installs it (tests, tools).
using MailboxSetHook = void (*)();
inline std::atomic<MailboxSetHook> g_mailboxSetHook{nullptr};
inline void setMailboxSetHook(MailboxSetHook hook) { g_mailboxSetHook.store(hook); }
// Called after every set, with no lock held; any thread.
inline void mailboxSet() {
  const MailboxSetHook hook = g_mailboxSetHook.load(std::memory_order_acquire);
  if (hook != nullptr) hook();
}

// The value that marks a notice mailbox as empty.
constexpr uint32_t kNoticeEmpty = 4294967295u;

// A mailbox of one value: one aligned 32-bit word, written and read whole.
class WordMailbox {
 public:
  explicit WordMailbox(uint32_t initial = 0) : m_value(initial) {}
  uint32_t get() const { return m_value.load(std::memory_order_acquire); }
  void set(uint32_t value) {
    m_value.store(value, std::memory_order_release);
    mailboxSet();
  }

 private:
  alignas(4) std::atomic<uint32_t> m_value;
  static_assert(sizeof(std::atomic<uint32_t>) == 4, "one 32-bit word");
};

// A mailbox of several values under its own lock, so that a get never returns part
// of one set and part of another.
template <class Values>
class LockedMailbox {
 public:
  explicit LockedMailbox(const Values& initial = Values()) : m_values(initial) {}
  Values get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
  }
  void set(const Values& values) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_values = values;
    }
    mailboxSet();
  }

 private:
  mutable std::mutex m_mutex;
  Values m_values;
};

// (result, detail) of a notice mailbox; both kNoticeEmpty when nothing is posted.
struct NoticePair {
  uint32_t first = kNoticeEmpty;
  uint32_t second = kNoticeEmpty;
  bool empty() const { return first == kNoticeEmpty && second == kNoticeEmpty; }
  bool operator==(const NoticePair& o) const { return first == o.first && second == o.second; }
};

using NoticeMailbox = LockedMailbox<NoticePair>;

}  // namespace fv
