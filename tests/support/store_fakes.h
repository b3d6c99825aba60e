// The two stores' mailboxes as a client component sees them, for in-process tests of
// the components that use the stores: each notice mailbox keeps what was posted, each
// request mailbox records what was asked and answers what the test set. Activate them
// with ServantActivation and hand the references to the component's consumers.
//
// Thread-safety: the ORB's dispatch threads call the servants while the test reads
// them; every member is read and written under the servant's lock.
#pragma once

#include <AdditinalDataDBControl.hh>
#include <MapDataDBControl.hh>
#include <mutex>
#include <string>
#include <vector>

#include "common/mailbox.h"

namespace fvtest {

// A notice mailbox: a pair of unsigned longs, empty (4294967295, 4294967295) at first.
class NoticeSlot {
 public:
  void post(CORBA::ULong status, CORBA::ULong detail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_detail = detail;
  }
  void read(CORBA::ULong& status, CORBA::ULong& detail) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    status = m_status;
    detail = m_detail;
  }
  CORBA::ULong status() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
  }
  CORBA::ULong detail() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_detail;
  }

 private:
  mutable std::mutex m_mutex;
  CORBA::ULong m_status = fv::kNoticeEmpty;
  CORBA::ULong m_detail = fv::kNoticeEmpty;
};

class FakeAddDBNotice : public virtual POA_AdditionalDBStsServ::AddDBNotice, public NoticeSlot {
 public:
  CORBA::UShort usSetAddDBNotice(CORBA::ULong status, CORBA::ULong detail) override {
    post(status, detail);
    return 0;
  }
  void GetAddDBNotice(CORBA::ULong& status, CORBA::ULong& detail) override {
    read(status, detail);
  }
};

class FakeMapDataDBNotice : public virtual POA_MapDataDBStsServ::MapDataDBNotice,
                            public NoticeSlot {
 public:
  CORBA::UShort usSetMapDataDBNotice(CORBA::ULong status, CORBA::ULong detail) override {
    post(status, detail);
    return 0;
  }
  void GetMapDataDBNotice(CORBA::ULong& status, CORBA::ULong& detail) override {
    read(status, detail);
  }
};

}  // namespace fvtest
