#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "AdditinalDataDBControl.hh"
#include "MapDataDBControl.hh"
#include "Parqueta.hh"
#include "fvclient.h"

namespace fv {
namespace tools {

using Clock = std::chrono::steady_clock;

class Session {
 public:
  Session(CORBA::ORB_ptr orb, const ClientOptions& options)
      : m_orb(orb),
        m_options(options),
        m_deadline(Clock::now() +
                   std::chrono::milliseconds(static_cast<long>(options.timeout_s * 1000))) {}

  bool expired() const { return Clock::now() >= m_deadline; }

  // Resolves "<instance>.rtc/<port>.port/<interface>" and narrows it, asking again
  // while the name is not bound yet: the program may still be starting.
  template <class T>
  typename T::_ptr_type resolve(const std::string& path) {
    const std::string url = "corbaname::" + m_options.naming + "#" + path;
    for (;;) {
      try {
        CORBA::Object_var obj = m_orb->string_to_object(url.c_str());
        typename T::_var_type typed = T::_narrow(obj.in());
        if (!CORBA::is_nil(typed.in())) return typed._retn();
      } catch (const CORBA::Exception&) {
      }
      if (expired()) {
        std::cerr << "fvclient: " << path << " not found at " << m_options.naming << std::endl;
        return T::_nil();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Polls `get` until it gives one of `statuses` (any non-empty notice when the set is
  // empty), then empties the mailbox with `empty` and prints the notice. Returns the
  // status, or -1 on time-out.
  long waitNotice(const std::function<void(CORBA::ULong&, CORBA::ULong&)>& get,
                  const std::function<void()>& empty, const std::set<CORBA::ULong>& statuses) {
    while (!expired()) {
      CORBA::ULong status = kEmpty, detail = kEmpty;
      try {
        get(status, detail);
      } catch (const CORBA::Exception&) {
        // The peer may be restarting: keep asking until the time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      const bool ours = statuses.empty() ? status != kEmpty : statuses.count(status) != 0;
      if (ours) {
        empty();
        std::cout << "notice = " << status << ", " << detail << std::endl;
        return static_cast<long>(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(m_options.poll_ms));
    }
    std::cerr << "fvclient: no notice within " << m_options.timeout_s << " s" << std::endl;
    return -1;
  }

  static constexpr CORBA::ULong kEmpty = 4294967295u;

 private:
  CORBA::ORB_ptr m_orb;
  ClientOptions m_options;
  Clock::time_point m_deadline;
};

namespace {

const std::string kTileReq = "Parqueta0.rtc/TileGenerateReqServ.port/";
const std::string kAddReq = "AdditionalDataStore0.rtc/AdditionalDBReqServ.port/";
const std::string kMapReq = "MapDataStore0.rtc/MapDataDBReqServ.port/";

CORBA::ULong number(const ArgValues& values, size_t i) {
  return std::get<std::uint32_t>(values[i]);
}
double real(const ArgValues& values, size_t i) { return std::get<double>(values[i]); }
const char* text(const ArgValues& values, size_t i) {
  return std::get<std::string>(values[i]).c_str();
}

// Resolves the request interface `path` and hands it to `call`, which makes the usSet
// call and returns its result; a result other than 0 means the request was not taken.
template <class T, class Call>
int sendTo(Session& session, const std::string& path, const char* operation, Call call) {
  typename T::_var_type target = session.resolve<T>(path);
  if (CORBA::is_nil(target.in())) return kClientNoAnswer;
  const CORBA::UShort result = call(target.in());
  if (result != 0) {
    std::cerr << "fvclient: " << operation << " returned " << result << std::endl;
    return kClientNoAnswer;
  }
  return kRequestSent;
}

// The list requests answer at once in the mailbox itself, with no notice: it is read
// back and printed.
template <class T, class Set, class Get>
int printList(Session& session, const std::string& path, Set set, Get get) {
  typename T::_var_type target = session.resolve<T>(path);
  if (CORBA::is_nil(target.in())) return kClientNoAnswer;
  set(target.in());
  CORBA::ULong kind = 0;
  CORBA::String_var list;
  get(target.in(), kind, list);
  std::cout << list.in() << std::endl;
  return kClientDone;
}

// A notice mailbox, resolved before the request goes out so that an answer is never
// asked for where it cannot be taken.
class NoticeBox {
 public:
  virtual ~NoticeBox() = default;
  virtual bool bound() const = 0;
  virtual long wait(Session& session, const std::set<CORBA::ULong>& statuses) = 0;
};

// `get` and `empty` make the mailbox's get and emptying set on its reference.
template <class T, class Get, class Empty>
class TypedNoticeBox : public NoticeBox {
 public:
  TypedNoticeBox(Session& session, const std::string& path, Get get, Empty empty)
      : m_box(session.resolve<T>(path)), m_get(get), m_empty(empty) {}

  bool bound() const override { return !CORBA::is_nil(m_box.in()); }

  long wait(Session& session, const std::set<CORBA::ULong>& statuses) override {
    return session.waitNotice(
        [&](CORBA::ULong& status, CORBA::ULong& detail) { m_get(m_box.in(), status, detail); },
        [&] { m_empty(m_box.in()); }, statuses);
  }

 private:
  typename T::_var_type m_box;
  Get m_get;
  Empty m_empty;
};

template <class T, class Get, class Empty>
std::unique_ptr<NoticeBox> makeNoticeBox(Session& session, const std::string& path, Get get,
                                         Empty empty) {
  return std::make_unique<TypedNoticeBox<T, Get, Empty>>(session, path, get, empty);
}

constexpr CORBA::ULong kEmpty = Session::kEmpty;

std::unique_ptr<NoticeBox> noticeBox(Session& session, NoticeFrom from) {
  switch (from) {
    case NoticeFrom::kTiles:
      return makeNoticeBox<TileGenerateStsServ::TileGenerateNotice>(
          session, "Parqueta0.rtc/TileGenerateStsServ.port/TileGenerateNotice",
          [](auto* box, CORBA::ULong& s, CORBA::ULong& d) { box->GetTileGenerateNotice(s, d); },
          [](auto* box) { box->usSetTileGenerateNotice(kEmpty, kEmpty); });
    case NoticeFrom::kAddStore:
      return makeNoticeBox<AdditionalDBStsServ::AddDBNotice>(
          session, "AdditionalDataStore0.rtc/AdditionalDBStsServ.port/AddDBNotice",
          [](auto* box, CORBA::ULong& s, CORBA::ULong& d) { box->GetAddDBNotice(s, d); },
          [](auto* box) { box->usSetAddDBNotice(kEmpty, kEmpty); });
    case NoticeFrom::kMapStore:
      return makeNoticeBox<MapDataDBStsServ::MapDataDBNotice>(
          session, "MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice",
          [](auto* box, CORBA::ULong& s, CORBA::ULong& d) { box->GetMapDataDBNotice(s, d); },
          [](auto* box) { box->usSetMapDataDBNotice(kEmpty, kEmpty); });
    case NoticeFrom::kNone:
    case NoticeFrom::kArgument:
      break;
  }
  return nullptr;
}

namespace addreq = AdditionalDBReqServ;
namespace mapreq = MapDataDBReqServ;

int sendMakeTiles(Session& s, const ArgValues& v) {
  return sendTo<TileGenerateReqServ::TileGenerateReqMakeTile>(
      s, kTileReq + "TileGenerateReqMakeTile", "usSetTileGenerateReqMakeTile", [&](auto* t) {
        return t->usSetTileGenerateReqMakeTile(number(v, 0), number(v, 1), number(v, 2), real(v, 3),
                                               real(v, 4), real(v, 5), real(v, 6), number(v, 7));
      });
}

int sendRegisterPhotos(Session& s, const ArgValues& v) {
  return sendTo<addreq::AddDBReqRegistAddData>(
      s, kAddReq + "AddDBReqRegistAddData", "usSetAddDBReqRegistAddData",
      [&](auto* t) { return t->usSetAddDBReqRegistAddData(text(v, 0)); });
}

int sendMakePlanList(Session& s, const ArgValues& v) {
  return sendTo<addreq::AddDBReqMakeShootingPlanList>(
      s, kAddReq + "AddDBReqMakeShootingPlanList", "usSetAddDBReqMakeShootingPlanList",
      [&](auto* t) { return t->usSetAddDBReqMakeShootingPlanList(number(v, 0)); });
}

int printPlanList(Session& s, const ArgValues& v) {
  return printList<addreq::AddDBReqGetShootingPlanList>(
      s, kAddReq + "AddDBReqGetShootingPlanList",
      [&](auto* t) { t->usSetAddDBReqGetShootingPlanList(number(v, 0)); },
      [](auto* t, CORBA::ULong& kind, CORBA::String_var& list) {
        t->GetAddDBReqGetShootingPlanList(kind, list.out());
      });
}

int sendCoordinateQuery(Session& s, const ArgValues& v) {
  return sendTo<addreq::CoordinateDataGet>(
      s, kAddReq + "CoordinateDataGet", "usSetCoordinateDataGet", [&](auto* t) {
        return t->usSetCoordinateDataGet(number(v, 0), number(v, 1), real(v, 2), real(v, 3),
                                         real(v, 4), real(v, 5), real(v, 6), real(v, 7));
      });
}

int sendShotQuery(Session& s, const ArgValues& v) {
  return sendTo<addreq::ShootingTimeDateGet>(
      s, kAddReq + "ShootingTimeDateGet", "usSetShootingTimeDateGet", [&](auto* t) {
        return t->usSetShootingTimeDateGet(number(v, 0), number(v, 1), number(v, 2), number(v, 3));
      });
}

int sendRegisterTiles(Session& s, const ArgValues& v) {
  return sendTo<mapreq::MapDBReqRegistAddData>(
      s, kMapReq + "MapDBReqRegistAddData", "usSetMapDBReqRegistAddData",
      [&](auto* t) { return t->usSetMapDBReqRegistAddData(text(v, 0)); });
}

int sendMapInfo(Session& s, const ArgValues& v) {
  return sendTo<mapreq::MapDBReqGetAddDataInfo>(
      s, kMapReq + "MapDBReqGetAddDataInfo", "usSetMapDBReqGetAddDataInfo",
      [&](auto* t) { return t->usSetMapDBReqGetAddDataInfo(number(v, 0), number(v, 1)); });
}

int sendMapTile(Session& s, const ArgValues& v) {
  return sendTo<mapreq::MapDBReqGetAddData>(
      s, kMapReq + "MapDBReqGetAddData", "usSetMapDBReqGetAddData", [&](auto* t) {
        return t->usSetMapDBReqGetAddData(number(v, 0), number(v, 1), number(v, 2), number(v, 3));
      });
}

int sendMakeSynthesisList(Session& s, const ArgValues& v) {
  return sendTo<mapreq::MapDBReqMakeSynthesisPlanList>(
      s, kMapReq + "MapDBReqMakeSynthesisPlanList", "usSetMapDBReqMakeSynthesisPlanList",
      [&](auto* t) { return t->usSetMapDBReqMakeSynthesisPlanList(number(v, 0)); });
}

int printSynthesisList(Session& s, const ArgValues&) {
  // The store keeps one synthesis list; its kind is always 1.
  return printList<mapreq::MapDBReqGetSynthesisPlanList>(
      s, kMapReq + "MapDBReqGetSynthesisPlanList",
      [](auto* t) { t->usSetMapDBReqGetSynthesisPlanList(1); },
      [](auto* t, CORBA::ULong& kind, CORBA::String_var& list) {
        t->GetMapDBReqGetSynthesisPlanList(kind, list.out());
      });
}

int sendDeleteSynthesisPlan(Session& s, const ArgValues& v) {
  return sendTo<mapreq::MapDBReqDelSynthesisPlanList>(
      s, kMapReq + "MapDBReqDelSynthesisPlanList", "usSetMapDBReqDelSynthesisPlanList",
      [&](auto* t) { return t->usSetMapDBReqDelSynthesisPlanList(number(v, 0)); });
}

int sendNothing(Session&, const ArgValues&) { return kRequestSent; }

constexpr NoticeFrom kNone = NoticeFrom::kNone;
constexpr NoticeFrom kTiles = NoticeFrom::kTiles;
constexpr NoticeFrom kAddStore = NoticeFrom::kAddStore;
constexpr NoticeFrom kMapStore = NoticeFrom::kMapStore;
constexpr NoticeFrom kArgument = NoticeFrom::kArgument;

}  // namespace

const std::vector<Command>& commands() {
  // clang-format off
  static const std::vector<Command> table = {
      // name                   args        send                     notice     success, failure
      {"make-tiles",            "NNNRRRRN", sendMakeTiles,           kTiles,    0,  1},
      {"register-photos",       "S",        sendRegisterPhotos,      kAddStore, 0,  1},
      {"make-plan-list",        "N",        sendMakePlanList,        kAddStore, 2,  3},
      {"plan-list",             "N",        printPlanList,           kNone,     0,  0},
      {"coordinate-query",      "NNRRRRRR", sendCoordinateQuery,     kAddStore, 6,  7},
      {"shot-query",            "NNNN",     sendShotQuery,           kAddStore, 8,  9},
      {"register-tiles",        "S",        sendRegisterTiles,       kMapStore, 0,  1},
      {"map-info",              "NN",       sendMapInfo,             kMapStore, 2,  3},
      {"map-tile",              "NNNN",     sendMapTile,             kMapStore, 4,  5},
      {"make-synthesis-list",   "N",        sendMakeSynthesisList,   kMapStore, 6,  7},
      {"synthesis-list",        "",         printSynthesisList,      kNone,     0,  0},
      {"delete-synthesis-plan", "N",        sendDeleteSynthesisPlan, kMapStore, 10, 11},
      {"take-notice",           "MN+",      sendNothing,             kArgument, 0,  0},
  };
  // clang-format on
  return table;
}

int runInvocation(CORBA::ORB_ptr orb, const Invocation& invocation) {
  const Command& command = *invocation.command;
  const ArgValues& values = invocation.values;
  Session session(orb, invocation.options);

  NoticeFrom from = command.notice;
  std::set<CORBA::ULong> statuses;
  if (from == NoticeFrom::kArgument) {
    from =
        std::get<std::string>(values[0]) == "add" ? NoticeFrom::kAddStore : NoticeFrom::kMapStore;
    for (size_t i = 1; i < values.size(); ++i) statuses.insert(number(values, i));
  } else if (from != NoticeFrom::kTiles) {
    statuses = {command.success, command.failure};
  }

  std::unique_ptr<NoticeBox> box = noticeBox(session, from);
  if (box && !box->bound()) return kClientNoAnswer;
  const int sent = command.send(session, values);
  if (sent != kRequestSent) return sent;
  if (!box) return kClientDone;

  const long status = box->wait(session, statuses);
  if (status < 0) return kClientNoAnswer;
  // take-notice only takes the notice; what it says is for the caller to read.
  if (command.notice == NoticeFrom::kArgument) return kClientDone;
  if (static_cast<CORBA::ULong>(status) == command.success) return kClientDone;
  if (static_cast<CORBA::ULong>(status) == command.failure) return kClientFailed;
  return kClientNoAnswer;
}

}  // namespace tools
}  // namespace fv
