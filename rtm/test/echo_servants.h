// Hand-written mailbox servants for the tests, with a switch to fail the next set.
#pragma once

#include <Echo.hh>
#include <mutex>
#include <string>

namespace rtm_test {

class EchoMailboxSVC_impl : public POA_EchoServ::EchoMailbox {
 public:
  CORBA::UShort usSetEcho(CORBA::ULong p1, const char* p2) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A refused call returns 1 before anything is stored, so last(), sets() and GetEcho() go on
    // reporting the previous accepted call. The flag clears itself here, so one refuseNext()
    // refuses one call.
    if (m_refuseNext) {
      m_refuseNext = false;
      return 1;
    }
    m_p1 = p1;
    m_p2 = p2;
    ++m_sets;
    return 0;
  }
  void GetEcho(CORBA::ULong& p1, CORBA::String_out p2) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    p1 = m_p1;
    // The caller owns and frees an out string, so it gets its own copy, made under the lock
    // because usSetEcho may replace m_p2 from another thread.
    p2 = CORBA::string_dup(m_p2.c_str());
  }
  void refuseNext() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseNext = true;
  }
  unsigned long sets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sets;
  }
  CORBA::ULong last() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_p1;
  }

 private:
  std::mutex m_mutex;
  // EchoProvider starts m_seen at the same number, so it prints no echo line before a first set.
  CORBA::ULong m_p1 = 4294967295u;
  std::string m_p2;
  unsigned long m_sets = 0;
  bool m_refuseNext = false;
};

class EchoNoticeSVC_impl : public POA_EchoServ::EchoNotice {
 public:
  CORBA::UShort usSetEchoNotice(CORBA::ULong, CORBA::ULong) override { return 0; }
};

}  // namespace rtm_test
