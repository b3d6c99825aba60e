#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/NamingClient.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "AdditinalDataDBControl.hh"
#include "MapDataDBControl.hh"
#include "Parqueta.hh"
#include "contract/additional_data_store_contract.h"
#include "contract/map_data_store_contract.h"
#include "contract/parqueta_contract.h"
#include "contract/service_interface.h"
#include "fvclient.h"

namespace fv {
namespace tools {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

class Session {
 public:
  Session(CORBA::ORB_ptr orb, const ClientOptions& options, std::ostream& out, std::ostream& err)
      : m_orb(orb),
        m_options(options),
        m_naming(orb, options.naming),
        m_deadline(Clock::now() + Ms(static_cast<long>(options.timeout_s * 1000))),
        m_out(out),
        m_err(err) {}

  bool expired() const { return Clock::now() >= m_deadline; }
  CORBA::ORB_ptr orb() const { return m_orb; }
  rtm::NamingClient& naming() { return m_naming; }
  const ClientOptions& options() const { return m_options; }
  std::ostream& out() { return m_out; }
  std::ostream& err() { return m_err; }
  // Why the last resolve gave a nil reference: kClientNoNaming or kClientNotRunning.
  int failure() const { return m_failure; }

  // Resolves "<instance>.rtc/<port>.port/<interface>" and narrows it, asking again while
  // the name is not bound or its object does not answer: the program may still be
  // starting. A naming service that does not answer is said at once, and again when it
  // answers; the time-out ends the wait.
  template <class T>
  typename T::_ptr_type resolve(const std::string& path) {
    bool said_unreachable = false;
    bool said_gone = false;
    const auto say_missing_at = Clock::now() + Ms(1000);
    bool said_missing = false;
    for (;;) {
      CORBA::Object_var obj;
      const auto found = m_naming.resolve(path, obj);
      if (found == rtm::NamingClient::Result::kUnreachable) {
        m_failure = kClientNoNaming;
        if (!said_unreachable) {
          m_err << "fvclient: the naming service at " << m_options.naming
                << " does not answer; asking again until the time-out" << std::endl;
          said_unreachable = true;
        }
      } else {
        if (said_unreachable) {
          m_err << "fvclient: the naming service at " << m_options.naming << " answers"
                << std::endl;
          said_unreachable = false;
        }
        m_failure = kClientNotRunning;
        if (found == rtm::NamingClient::Result::kOk && answers(obj.in())) {
          return T::_unchecked_narrow(obj.in());
        }
        if (found == rtm::NamingClient::Result::kOk && !said_gone) {
          m_err << "fvclient: " << path << " is bound but its program does not answer"
                << " (it stopped?); asking again until the time-out" << std::endl;
          said_gone = true;
        } else if (found != rtm::NamingClient::Result::kOk && !said_missing &&
                   Clock::now() >= say_missing_at) {
          m_err << "fvclient: " << path << " is not bound at " << m_options.naming
                << "; waiting for its program until the time-out" << std::endl;
          said_missing = true;
        }
      }
      if (expired()) {
        if (m_failure == kClientNoNaming) {
          m_err << "fvclient: the naming service at " << m_options.naming
                << " did not answer within " << m_options.timeout_s << " s" << std::endl;
        } else {
          m_err << "fvclient: " << path << " not found at " << m_options.naming << std::endl;
        }
        return T::_nil();
      }
      std::this_thread::sleep_for(Ms(100));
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
        std::this_thread::sleep_for(Ms(100));
        continue;
      }
      if (isOurs(status, statuses)) {
        empty();
        m_out << "notice = " << status << ", " << detail << std::endl;
        return static_cast<long>(status);
      }
      std::this_thread::sleep_for(Ms(m_options.poll_ms));
    }
    m_err << "fvclient: no notice within " << m_options.timeout_s << " s" << std::endl;
    return -1;
  }

  static bool isOurs(CORBA::ULong status, const std::set<CORBA::ULong>& statuses) {
    return statuses.empty() ? status != kEmpty : statuses.count(status) != 0;
  }

  static constexpr CORBA::ULong kEmpty = 4294967295u;

 private:
  static bool answers(CORBA::Object_ptr obj) {
    try {
      return !CORBA::is_nil(obj) && !obj->_non_existent();
    } catch (const CORBA::Exception&) {
      return false;
    }
  }

  CORBA::ORB_ptr m_orb;
  ClientOptions m_options;
  rtm::NamingClient m_naming;
  Clock::time_point m_deadline;
  std::ostream& m_out;
  std::ostream& m_err;
  int m_failure = kClientNotRunning;
};

namespace {

// The instances of the shipped configuration that fvclient talks to.
constexpr char kTilesInstance[] = "Parqueta0";
constexpr char kAddStoreInstance[] = "AdditionalDataStore0";
constexpr char kMapStoreInstance[] = "MapDataStore0";

// The shipped configuration's connect.* lines join the stores' out-ports to these.
constexpr char kCoordPort[] = "Parqueta0.rtc/inCoordAdditinalData.inport";
constexpr char kShotPort[] = "Rovanta0.rtc/inAdditinalData.inport";
constexpr char kInfoPort[] = "Vistrel0.rtc/inMapAdditinalDataInfo.inport";
constexpr char kTilePort[] = "Vistrel0.rtc/inMapAdditinalData.inport";

// A store's joiner looks for a new in-port every naming.refresh_ms (250 ms unless
// configured): the time given it to find fvclient's before the request goes out.
constexpr Ms kJoinWait(600);
// Requests asked again when the store wrote its answer before it had found the port.
constexpr int kAnswerTries = 3;

constexpr char kStoreRefusal[] =
    "the store's request queue is full (its log says so); try again once it has served it";
constexpr char kTilesRefusal[] =
    "Parqueta0 takes P1 1 to 3 (make tiles, preview, close), P2 1 to 3, P3 not 0, P4 to P7 "
    "above 0 and P8 18 to 21; its log has the ParamErr line";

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
int sendTo(Session& session, const std::string& path, const char* operation, const char* refusal,
           Call call) {
  typename T::_var_type target = session.resolve<T>(path);
  if (CORBA::is_nil(target.in())) return session.failure();
  const CORBA::UShort result = call(target.in());
  if (result != 0) {
    session.err() << "fvclient: " << operation << " returned " << result << ": " << refusal
                  << std::endl;
    return kClientRefused;
  }
  return kRequestSent;
}

// A store request: its interface is named after the request, and the usSet call that
// sends it is "usSet" and the request's name.
template <class T, class Call>
int sendToStore(Session& session, const char* instance, const contract::ServiceInterface& link,
                Call call) {
  return sendTo<T>(session, contract::namingPath(instance, link),
                   (std::string("usSet") + link.instance).c_str(), kStoreRefusal, call);
}

// The list requests answer at once in the mailbox itself, with no notice: it is read
// back and printed.
template <class T, class Set, class Get>
int printList(Session& session, const std::string& path, Set set, Get get) {
  typename T::_var_type target = session.resolve<T>(path);
  if (CORBA::is_nil(target.in())) return session.failure();
  set(target.in());
  CORBA::ULong kind = 0;
  CORBA::String_var list;
  get(target.in(), kind, list);
  session.out() << list.in() << std::endl;
  return kClientDone;
}

// A notice mailbox, resolved before the request goes out so that an answer is never
// asked for where it cannot be taken.
class NoticeBox {
 public:
  virtual ~NoticeBox() = default;
  virtual bool bound() const = 0;
  // Empties a notice of `statuses` that is there before the request goes out.
  virtual void emptyStale(Session& session, const std::set<CORBA::ULong>& statuses) = 0;
  virtual long wait(Session& session, const std::set<CORBA::ULong>& statuses) = 0;
};

// `get` and `empty` make the mailbox's get and emptying set on its reference.
template <class T, class Get, class Empty>
class TypedNoticeBox : public NoticeBox {
 public:
  TypedNoticeBox(Session& session, const std::string& path, Get get, Empty empty)
      : m_box(session.resolve<T>(path)), m_get(get), m_empty(empty) {}

  bool bound() const override { return !CORBA::is_nil(m_box.in()); }

  void emptyStale(Session& session, const std::set<CORBA::ULong>& statuses) override {
    CORBA::ULong status = Session::kEmpty, detail = Session::kEmpty;
    m_get(m_box.in(), status, detail);
    if (!Session::isOurs(status, statuses)) return;
    m_empty(m_box.in());
    session.err() << "fvclient: emptied a notice left by an earlier request: " << status << ", "
                  << detail << std::endl;
  }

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
          session, contract::namingPath(kTilesInstance, contract::kTileGenerateNotice),
          [](auto* box, CORBA::ULong& s, CORBA::ULong& d) { box->GetTileGenerateNotice(s, d); },
          [](auto* box) { box->usSetTileGenerateNotice(kEmpty, kEmpty); });
    case NoticeFrom::kAddStore:
      return makeNoticeBox<AdditionalDBStsServ::AddDBNotice>(
          session, contract::namingPath(kAddStoreInstance, contract::kAddDBNotice),
          [](auto* box, CORBA::ULong& s, CORBA::ULong& d) { box->GetAddDBNotice(s, d); },
          [](auto* box) { box->usSetAddDBNotice(kEmpty, kEmpty); });
    case NoticeFrom::kMapStore:
      return makeNoticeBox<MapDataDBStsServ::MapDataDBNotice>(
          session, contract::namingPath(kMapStoreInstance, contract::kMapDataDBNotice),
          [](auto* box, CORBA::ULong& s, CORBA::ULong& d) { box->GetMapDataDBNotice(s, d); },
          [](auto* box) { box->usSetMapDataDBNotice(kEmpty, kEmpty); });
    case NoticeFrom::kNone:
    case NoticeFrom::kArgument:
      break;
  }
  return nullptr;
}

// fvclient's own in-port at the name of the program an answer is written for, while
// that program is not running. Its servant lives on a POA of its own, destroyed (waiting
// for a write in progress) before the port is.
class AnswerPort {
 public:
  virtual ~AnswerPort() { close(); }

  // Binds the port at `path` unless a running program answers there. False when the
  // port is not bound (the answer goes to that program, or nowhere).
  bool open(Session& session, const std::string& path) {
    CORBA::Object_var there;
    if (session.naming().resolve(path, there) == rtm::NamingClient::Result::kOk &&
        answers(there.in())) {
      session.err() << "fvclient: " << path << " is served by its running program;"
                    << " the answer goes there" << std::endl;
      return false;
    }
    CORBA::Object_var obj = session.orb()->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj.in());
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    m_poa = root->create_POA("fvclient_answer", manager.in(), CORBA::PolicyList());
    PortableServer::ObjectId_var oid = m_poa->activate_object(&port().servant());
    m_ref = m_poa->id_to_reference(oid.in());
    if (session.naming().rebind(path, m_ref.in()) != rtm::NamingClient::Result::kOk) {
      session.err() << "fvclient: cannot bind " << path << "; the answer is not printed"
                    << std::endl;
      return false;
    }
    m_session = &session;
    m_path = path;
    return true;
  }

  // Prints the texts received so far, one "text = " line each; how many there were.
  virtual size_t print(std::ostream& out) = 0;

  void close() {
    if (m_session != nullptr) {
      // Only our own binding is removed: the real program may have started meanwhile.
      if (m_session->naming().boundTo(m_path, m_ref.in())) {
        m_session->naming().unbind(m_path);
        m_session->naming().removeContextIfEmpty(m_path.substr(0, m_path.rfind('/')));
      }
      m_session = nullptr;
    }
    if (!CORBA::is_nil(m_poa.in())) {
      try {
        m_poa->destroy(false, true);
      } catch (const CORBA::Exception&) {
      }
      m_poa = PortableServer::POA::_nil();
    }
  }

 protected:
  virtual RTC::InPortBase& port() = 0;

 private:
  static bool answers(CORBA::Object_ptr obj) {
    try {
      return !CORBA::is_nil(obj) && !obj->_non_existent();
    } catch (const CORBA::Exception&) {
      return false;
    }
  }

  Session* m_session = nullptr;
  std::string m_path;
  PortableServer::POA_var m_poa;
  CORBA::Object_var m_ref;
};

void printTexts(std::ostream& out, const RTC::TimedString& value) {
  out << "text = " << value.data.in() << std::endl;
}

void printTexts(std::ostream& out, const RTC::TimedStringSeq& value) {
  for (CORBA::ULong i = 0; i < value.data.length(); ++i) {
    out << "text = " << value.data[i].in() << std::endl;
  }
}

// An answer port taking `Value`, a text or a list of texts.
template <class Value>
class AnswerPortOf : public AnswerPort {
 public:
  ~AnswerPortOf() override { close(); }
  size_t print(std::ostream& out) override {
    size_t n = 0;
    for (; m_in.read(); ++n) printTexts(out, m_value);
    return n;
  }

 protected:
  RTC::InPortBase& port() override { return m_in; }

 private:
  Value m_value;
  RTC::InPort<Value> m_in{"answer", m_value};
};

using TextAnswerPort = AnswerPortOf<RTC::TimedString>;
using ListAnswerPort = AnswerPortOf<RTC::TimedStringSeq>;

namespace addreq = AdditionalDBReqServ;
namespace mapreq = MapDataDBReqServ;

int sendMakeTiles(Session& s, const ArgValues& v) {
  return sendTo<TileGenerateReqServ::TileGenerateReqMakeTile>(
      s, contract::namingPath(kTilesInstance, contract::kTileGenerateReqMakeTile),
      "usSetTileGenerateReqMakeTile", kTilesRefusal, [&](auto* t) {
        return t->usSetTileGenerateReqMakeTile(number(v, 0), number(v, 1), number(v, 2), real(v, 3),
                                               real(v, 4), real(v, 5), real(v, 6), number(v, 7));
      });
}

// The values Parqueta0's mailbox holds are the ones it took last, or will take when it
// is free: the same values again are nothing new to it, so they are not sent.
int checkMakeTiles(Session& s, const ArgValues& v) {
  TileGenerateReqServ::TileGenerateReqMakeTile_var target =
      s.resolve<TileGenerateReqServ::TileGenerateReqMakeTile>(
          contract::namingPath(kTilesInstance, contract::kTileGenerateReqMakeTile));
  if (CORBA::is_nil(target.in())) return s.failure();
  CORBA::ULong p1 = 0, p2 = 0, p3 = 0, p8 = 0;
  CORBA::Double p4 = 0, p5 = 0, p6 = 0, p7 = 0;
  target->GetTileGenerateReqMakeTile(p1, p2, p3, p4, p5, p6, p7, p8);
  const bool same = p1 == number(v, 0) && p2 == number(v, 1) && p3 == number(v, 2) &&
                    p4 == real(v, 3) && p5 == real(v, 4) && p6 == real(v, 5) && p7 == real(v, 6) &&
                    p8 == number(v, 7);
  if (!same) return kRequestSent;
  s.err() << "fvclient: Parqueta0 already holds these eight values: it serves a request once"
          << " and takes the same values again as nothing new, so nothing was sent (change a"
          << " value to have it served again)" << std::endl;
  return kClientRepeated;
}

int sendRegisterPhotos(Session& s, const ArgValues& v) {
  return sendToStore<addreq::AddDBReqRegistAddData>(
      s, kAddStoreInstance, contract::kAddDBReqRegistAddData,
      [&](auto* t) { return t->usSetAddDBReqRegistAddData(text(v, 0)); });
}

int sendMakePlanList(Session& s, const ArgValues& v) {
  return sendToStore<addreq::AddDBReqMakeShootingPlanList>(
      s, kAddStoreInstance, contract::kAddDBReqMakeShootingPlanList,
      [&](auto* t) { return t->usSetAddDBReqMakeShootingPlanList(number(v, 0)); });
}

int printPlanList(Session& s, const ArgValues& v) {
  return printList<addreq::AddDBReqGetShootingPlanList>(
      s, contract::namingPath(kAddStoreInstance, contract::kAddDBReqGetShootingPlanList),
      [&](auto* t) { t->usSetAddDBReqGetShootingPlanList(number(v, 0)); },
      [](auto* t, CORBA::ULong& kind, CORBA::String_var& list) {
        t->GetAddDBReqGetShootingPlanList(kind, list.out());
      });
}

int sendCoordinateQuery(Session& s, const ArgValues& v) {
  return sendToStore<addreq::CoordinateDataGet>(
      s, kAddStoreInstance, contract::kCoordinateDataGet, [&](auto* t) {
        return t->usSetCoordinateDataGet(number(v, 0), number(v, 1), real(v, 2), real(v, 3),
                                         real(v, 4), real(v, 5), real(v, 6), real(v, 7));
      });
}

int sendShotQuery(Session& s, const ArgValues& v) {
  return sendToStore<addreq::ShootingTimeDateGet>(
      s, kAddStoreInstance, contract::kShootingTimeDateGet, [&](auto* t) {
        return t->usSetShootingTimeDateGet(number(v, 0), number(v, 1), number(v, 2), number(v, 3));
      });
}

int sendRegisterTiles(Session& s, const ArgValues& v) {
  return sendToStore<mapreq::MapDBReqRegistAddData>(
      s, kMapStoreInstance, contract::kMapDBReqRegistAddData,
      [&](auto* t) { return t->usSetMapDBReqRegistAddData(text(v, 0)); });
}

int sendMapInfo(Session& s, const ArgValues& v) {
  return sendToStore<mapreq::MapDBReqGetAddDataInfo>(
      s, kMapStoreInstance, contract::kMapDBReqGetAddDataInfo,
      [&](auto* t) { return t->usSetMapDBReqGetAddDataInfo(number(v, 0), number(v, 1)); });
}

int sendMapTile(Session& s, const ArgValues& v) {
  return sendToStore<mapreq::MapDBReqGetAddData>(
      s, kMapStoreInstance, contract::kMapDBReqGetAddData, [&](auto* t) {
        return t->usSetMapDBReqGetAddData(number(v, 0), number(v, 1), number(v, 2), number(v, 3));
      });
}

int sendMakeSynthesisList(Session& s, const ArgValues& v) {
  return sendToStore<mapreq::MapDBReqMakeSynthesisPlanList>(
      s, kMapStoreInstance, contract::kMapDBReqMakeSynthesisPlanList,
      [&](auto* t) { return t->usSetMapDBReqMakeSynthesisPlanList(number(v, 0)); });
}

int printSynthesisList(Session& s, const ArgValues&) {
  // The store keeps one synthesis list; its kind is always 1.
  return printList<mapreq::MapDBReqGetSynthesisPlanList>(
      s, contract::namingPath(kMapStoreInstance, contract::kMapDBReqGetSynthesisPlanList),
      [](auto* t) { t->usSetMapDBReqGetSynthesisPlanList(1); },
      [](auto* t, CORBA::ULong& kind, CORBA::String_var& list) {
        t->GetMapDBReqGetSynthesisPlanList(kind, list.out());
      });
}

int sendDeleteSynthesisPlan(Session& s, const ArgValues& v) {
  return sendToStore<mapreq::MapDBReqDelSynthesisPlanList>(
      s, kMapStoreInstance, contract::kMapDBReqDelSynthesisPlanList,
      [&](auto* t) { return t->usSetMapDBReqDelSynthesisPlanList(number(v, 0)); });
}

int sendNothing(Session&, const ArgValues&) { return kRequestSent; }

constexpr NoticeFrom kNone = NoticeFrom::kNone;
constexpr NoticeFrom kTiles = NoticeFrom::kTiles;
constexpr NoticeFrom kAddStore = NoticeFrom::kAddStore;
constexpr NoticeFrom kMapStore = NoticeFrom::kMapStore;
constexpr NoticeFrom kArgument = NoticeFrom::kArgument;

// Sends the request and waits for its notice; a success notice that came without the
// answer the port waits for (the store wrote it before it had found the port) asks
// again, a few times.
int sendAndWait(Session& session, const Command& command, const ArgValues& values, NoticeBox& box,
                const std::set<CORBA::ULong>& statuses, AnswerPort* answer) {
  for (int attempt = 1;; ++attempt) {
    const int sent = command.send(session, values);
    if (sent != kRequestSent) return sent;
    const long status = box.wait(session, statuses);
    if (status < 0) return kClientNoAnswer;
    const bool got_answer = answer == nullptr || answer->print(session.out()) > 0;
    const auto result = static_cast<CORBA::ULong>(status);
    if (result == command.success && !got_answer && attempt < kAnswerTries && !session.expired()) {
      session.err() << "fvclient: the store wrote its answer before it had found fvclient's"
                    << " in-port; asking again" << std::endl;
      std::this_thread::sleep_for(kJoinWait);
      continue;
    }
    // take-notice only takes the notice; what it says is for the caller to read.
    if (command.notice == NoticeFrom::kArgument) return kClientDone;
    if (result == command.success) return kClientDone;
    if (result == command.failure) return kClientFailed;
    session.err() << "fvclient: a notice of no known kind for " << command.name << std::endl;
    return kClientBroken;
  }
}

}  // namespace

const std::vector<Command>& commands() {
  // clang-format off
  static const std::vector<Command> table = {
      // name                   args        send                     notice     success, failure, refusal, answer port, list
      {"make-tiles",            "NNNRRRRN", sendMakeTiles,           kTiles,    0,  1,  kTilesRefusal, "",         false},
      {"register-photos",       "S",        sendRegisterPhotos,      kAddStore, 0,  1,  kStoreRefusal, "",         false},
      {"make-plan-list",        "N",        sendMakePlanList,        kAddStore, 2,  3,  kStoreRefusal, "",         false},
      {"plan-list",             "N",        printPlanList,           kNone,     0,  0,  kStoreRefusal, "",         false},
      {"coordinate-query",      "NNRRRRRR", sendCoordinateQuery,     kAddStore, 6,  7,  kStoreRefusal, kCoordPort, true},
      {"shot-query",            "NNNN",     sendShotQuery,           kAddStore, 8,  9,  kStoreRefusal, kShotPort,  true},
      {"register-tiles",        "S",        sendRegisterTiles,       kMapStore, 0,  1,  kStoreRefusal, "",         false},
      {"map-info",              "NN",       sendMapInfo,             kMapStore, 2,  3,  kStoreRefusal, kInfoPort,  false},
      {"map-tile",              "NNNN",     sendMapTile,             kMapStore, 4,  5,  kStoreRefusal, kTilePort,  false},
      {"make-synthesis-list",   "N",        sendMakeSynthesisList,   kMapStore, 6,  7,  kStoreRefusal, "",         false},
      {"synthesis-list",        "",         printSynthesisList,      kNone,     0,  0,  kStoreRefusal, "",         false},
      {"delete-synthesis-plan", "N",        sendDeleteSynthesisPlan, kMapStore, 10, 11, kStoreRefusal, "",         false},
      {"take-notice",           "MN+",      sendNothing,             kArgument, 0,  0,  "",            "",         false},
  };
  // clang-format on
  return table;
}

int runInvocation(CORBA::ORB_ptr orb, const Invocation& invocation, std::ostream& out,
                  std::ostream& err) {
  const Command& command = *invocation.command;
  const ArgValues& values = invocation.values;
  Session session(orb, invocation.options, out, err);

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
  if (!box) return command.send(session, values);
  if (!box->bound()) return session.failure();
  if (from == NoticeFrom::kTiles) {
    const int checked = checkMakeTiles(session, values);
    if (checked != kRequestSent) return checked;
  }
  // take-notice waits for what is there, or comes.
  if (command.notice != NoticeFrom::kArgument) box->emptyStale(session, statuses);

  std::unique_ptr<AnswerPort> answer;
  if (*command.answer_port != '\0') {
    if (command.answer_is_list) {
      answer = std::make_unique<ListAnswerPort>();
    } else {
      answer = std::make_unique<TextAnswerPort>();
    }
    if (answer->open(session, command.answer_port)) {
      std::this_thread::sleep_for(kJoinWait);
    } else {
      answer.reset();
    }
  }
  return sendAndWait(session, command, values, *box, statuses, answer.get());
}

}  // namespace tools
}  // namespace fv
