// What the two store components have in common: their profile, the opening of their
// database, their life cycle (one queued request served per cycle, answered through
// the shared notice mailbox) and the set/get pairs of their request mailboxes. Each
// store adds only its ports, its servants and its service.
//
// Thread-safety: the life-cycle callbacks run on the execution thread, which alone
// touches the database, the catalogue and the service; the servants run on the ORB's
// dispatch threads and reach only the request queue, their mailboxes and the shared
// notice mailbox, which guard themselves.
#pragma once

#include <rtm/CycleSignals.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Limits.h>
#include <rtm/Manager.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/caller_text.h"
#include "common/log.h"
#include "common/mailbox.h"
#include "stores/logic/catalogue_factory.h"
#include "stores/logic/notice_queue.h"
#include "stores/logic/store_settings.h"

namespace fv {
namespace stores {

// Seconds a posted notice may stay untaken while another waits behind it.
inline constexpr char kDefaultNoticeWait[] = "5";

// The profile of a store component as a key/value array ended by an empty key:
// the keys both stores share, then the store's "conf.default.*" pairs.
std::vector<const char*> storeProfile(const char* type_name, const char* description,
                                      std::initializer_list<const char*> configuration);

// A store component over a `Catalogue` (MapCatalogue or PhotoCatalogue), opened where
// "store.backend" names, serving `Request`s through a `Service`.
template <class Request, class Catalogue, class Service>
class StoreFrame : public RTC::DataFlowComponentBase {
 public:
  RTC::ReturnCode_t onInitialize() final;
  RTC::ReturnCode_t onFinalize() final;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) final;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) final;

 protected:
  // `type_name` begins the store's log lines; `notice_interface` names the shared
  // notice mailbox in its lines; `default_database` is the "database" parameter's
  // default.
  StoreFrame(RTC::Manager* manager, const char* type_name, const char* notice_interface,
             const char* default_database)
      : RTC::DataFlowComponentBase(manager),
        m_notices(notice_interface),
        m_typeName(type_name),
        m_defaultDatabase(default_database) {}

  // Adds the store's data ports and service ports, its servants registered.
  virtual void addStorePorts() = 0;
  // Binds the store's parameters besides "database".
  virtual void bindStoreParameters() {}
  virtual std::unique_ptr<Service> makeService(Catalogue& catalogue) = 0;
  // Fills the lists the get operations answer from; runs once the catalogue is ready.
  virtual Status loadLists(Service& service) = 0;
  // Runs once the database has been opened; `created` when its file was new.
  virtual void onDatabaseOpened(Catalogue&, bool /*created*/) {}
  virtual void onStoreDeactivated(Service&) {}

  RequestQueue<Request> m_requests;
  SharedNoticeMailbox m_notices;

 private:
  const char* m_typeName;
  const char* m_defaultDatabase;
  std::string m_database;
  double m_noticeWait = 0;
  std::unique_ptr<Catalogue> m_catalogue;
  std::unique_ptr<Service> m_service;
};

// The set/get pair of a request mailbox: the set queues the request for the store's
// cycle and keeps its values for the get. `Mailbox` is fv::WordMailbox or an
// fv::LockedMailbox.
template <class Request, class Mailbox>
class RequestMailbox {
 public:
  explicit RequestMailbox(RequestQueue<Request>& queue) : m_queue(queue) {}

  // The set operation's result: 0, or 1 with "[error]<operation>:request queue is
  // full" or the queued-bytes line when the queue refused the request (the values are
  // then not kept).
  template <class Values>
  CORBA::UShort queue(const Request& request, const Values& values, const char* operation) {
    switch (m_queue.push(request)) {
      case QueuePush::kQueued:
        break;
      case QueuePush::kFull:
        return refuseFullQueue(operation);
      case QueuePush::kOverBytes:
        return refuseQueueBytes(operation, m_queue.bytes(), sizeof(Request) + heldBytes(request),
                                m_queue.maxBytes());
    }
    m_last.set(values);
    return 0;
  }
  auto last() const { return m_last.get(); }

 private:
  RequestQueue<Request>& m_queue;
  Mailbox m_last;
};

// What every request servant holds: its request mailbox on the store's queue.
// `Skeleton` is the servant base of the request's interface.
template <class Skeleton, class Request, class Mailbox>
class RequestServant : public virtual Skeleton {
 public:
  explicit RequestServant(RequestQueue<Request>& queue) : m_mailbox(queue) {}

 protected:
  // A request of one text (a path, a record): refused with textAccepted's line when the
  // text is over the limit; otherwise kept in `field` and queued.
  CORBA::UShort queueText(Request request, std::string Request::*field, const char* text,
                          const char* operation) {
    if (!fv::textAccepted(text, operation)) return 1;
    request.*field = text != nullptr ? text : "";
    return m_mailbox.queue(request, request.*field, operation);
  }
  // A request of one number (a list kind, a plan-list number), kept in `field` and queued.
  CORBA::UShort queueWord(Request request, uint32_t Request::*field, CORBA::ULong value,
                          const char* operation) {
    request.*field = value;
    return m_mailbox.queue(request, value, operation);
  }

  RequestMailbox<Request, Mailbox> m_mailbox;
};

// What every notice servant holds: the shared notice mailbox.
template <class Skeleton>
class NoticeServant : public virtual Skeleton {
 public:
  explicit NoticeServant(SharedNoticeMailbox& box) : m_box(box) {}

 protected:
  SharedNoticeMailbox& m_box;
};

// The notice servants' operations on the shared notice mailbox.
inline CORBA::UShort setNotice(SharedNoticeMailbox& box, CORBA::ULong status, CORBA::ULong detail) {
  box.set(NoticePair{status, detail});
  return 0;
}
inline void getNotice(const SharedNoticeMailbox& box, CORBA::ULong& status, CORBA::ULong& detail) {
  const NoticePair n = box.get();
  status = n.first;
  detail = n.second;
}

// The factory of each catalogue, chosen by the pointer's type.
inline Result<OpenedCatalogue<MapCatalogue>> openCatalogue(const CatalogueSettings& settings,
                                                           MapCatalogue*) {
  return openMapCatalogue(settings);
}
inline Result<OpenedCatalogue<PhotoCatalogue>> openCatalogue(const CatalogueSettings& settings,
                                                             PhotoCatalogue*) {
  return openPhotoCatalogue(settings);
}

template <class Request, class Catalogue, class Service>
RTC::ReturnCode_t StoreFrame<Request, Catalogue, Service>::onInitialize() {
  addStorePorts();
  bindParameter("database", m_database, m_defaultDatabase);
  bindParameter("notice_wait", m_noticeWait, kDefaultNoticeWait);
  bindStoreParameters();
  m_requests.setByteLimit(rtm::limits().max_queued_bytes);
  if (!(m_noticeWait > 0 && m_noticeWait < 86400)) {
    log() << "[warning]" << m_typeName << ": notice_wait = " << m_noticeWait
          << " is not a time in seconds; taking " << kDefaultNoticeWait << std::endl;
    m_noticeWait = std::stod(kDefaultNoticeWait);
  }
  m_notices.setTakeLimit(std::chrono::milliseconds(static_cast<int64_t>(m_noticeWait * 1000)));

  CatalogueSettings settings;
  if (RTC::Manager* manager = getManager()) {
    const coil::Properties& config = manager->getConfig();
    settings.backend = config.getProperty(kBackendKey, kSqliteBackend);
    settings.connection = config.getProperty(kConnectionKey, "");
  }
  settings.database = m_database;
  auto opened = openCatalogue(settings, static_cast<Catalogue*>(nullptr));
  Status s = opened.status();
  bool created = false;
  if (opened) {
    created = opened->created;
    m_catalogue = std::move(opened->catalogue);
    m_service = makeService(*m_catalogue);
    s = loadLists(*m_service);
  }
  if (!s) {
    log() << "[error]" << m_typeName << ": database " << catalogueForLog(settings) << ": "
          << s.message << std::endl;
    return RTC::RTC_ERROR;
  }
  log() << "[debug]" << m_typeName << ": database " << catalogueForLog(settings)
        << (created ? " created" : " opened") << std::endl;
  onDatabaseOpened(*m_catalogue, created);
  return RTC::RTC_OK;
}

template <class Request, class Catalogue, class Service>
RTC::ReturnCode_t StoreFrame<Request, Catalogue, Service>::onFinalize() {
  // The service holds the catalogue, which holds its connection: they go in that order.
  m_service.reset();
  m_catalogue.reset();
  return RTC::RTC_OK;
}

template <class Request, class Catalogue, class Service>
RTC::ReturnCode_t StoreFrame<Request, Catalogue, Service>::onDeactivated(RTC::UniqueId) {
  m_requests.clear();
  m_notices.reset();
  if (m_service) onStoreDeactivated(*m_service);
  return RTC::RTC_OK;
}

template <class Request, class Catalogue, class Service>
RTC::ReturnCode_t StoreFrame<Request, Catalogue, Service>::onExecute(RTC::UniqueId) {
  // Nothing to serve with when the catalogue could not be opened.
  if (!m_service) return RTC::RTC_ERROR;
  serveNextRequest(m_notices, m_requests,
                   [this](const Request& request) { m_service->serve(request); });
  // Requests that arrived together are served one per cycle, without waiting a period
  // between them.
  if (m_requests.size() != 0) rtm::noteWorkLeft();
  return RTC::RTC_OK;
}

}  // namespace stores
}  // namespace fv
