// The two stores' notice mailboxes as a client component sees them, for in-process
// tests of the components that use the stores: each keeps what was last posted, empty
// (4294967295, 4294967295) at first. Activate them with ServantActivation and hand the
// references to the component's consumers. NoticeSlot serves any other notice fake.
//
// Thread-safety: the ORB's dispatch threads call the servants while the test reads
// them; the pair is read and written under the slot's lock.
#pragma once

#include <mutex>

#include "AdditinalDataDBControl.hh"
#include "MapDataDBControl.hh"
#include "common/mailbox.h"

namespace fvtest {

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
  void GetAddDBNotice(CORBA::ULong& status, CORBA::ULong& detail) override { read(status, detail); }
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
