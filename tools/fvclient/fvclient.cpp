// fvclient: sends one request to a program of the system through the naming service
// and waits for the notice that answers it.
//
//   fvclient [-n host:port] [--timeout S] [--poll-ms N] make-tiles P1 P2 P3 P4 P5 P6 P7 P8
//   fvclient ... register-photos TEXT          image store, notice 0 / 1
//   fvclient ... make-plan-list KIND           image store, notice 2 / 3
//   fvclient ... plan-list KIND                image store, prints the list
//   fvclient ... coordinate-query P1 .. P8     image store, notice 6 / 7
//   fvclient ... shot-query P1 P2 P3 P4        image store, notice 8 / 9
//   fvclient ... register-tiles PATH           map store, notice 0 / 1
//   fvclient ... map-info MAP ZOOM             map store, notice 2 / 3
//   fvclient ... map-tile MAP ZOOM X Y         map store, notice 4 / 5
//   fvclient ... make-synthesis-list KIND      map store, notice 6 / 7
//   fvclient ... synthesis-list                map store, prints the list
//   fvclient ... delete-synthesis-plan NO      map store, notice 10 / 11
//   fvclient ... take-notice add|map S [S ...] waits for a notice of one of the statuses
//
// A notice is taken as every client of the system takes it: a get, and once it is one
// of ours, the emptying set (4294967295, 4294967295); a notice for another client is
// left alone. Prints "notice = <status>, <detail>". Exit status: 0 for the success
// notice (make-tiles: result 0), 1 for the failure notice (result 1), 2 on time-out or
// error. The notice is polled every 20 ms (--poll-ms: as slowly as a client that polls
// once per cycle, for tests of the shared mailbox). Names that are not bound yet are asked for
// again until the time-out, so a program that is still starting is waited for.
#include <omniORB4/CORBA.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AdditinalDataDBControl.hh"
#include "MapDataDBControl.hh"
#include "Parqueta.hh"

namespace fvclient {
namespace {

using Clock = std::chrono::steady_clock;
constexpr CORBA::ULong kEmpty = 4294967295u;

struct Options {
  std::string naming = "127.0.0.1:2809";
  double timeout_s = 60;
  int poll_ms = 20;
  std::vector<std::string> args;
};

int usage() {
  std::cerr << "usage: fvclient [-n host:port] [--timeout S] [--poll-ms N] COMMAND ARGS...\n"
               "  make-tiles P1 P2 P3 P4 P5 P6 P7 P8\n"
               "  register-photos TEXT | make-plan-list KIND | plan-list KIND\n"
               "  coordinate-query P1..P8 | shot-query P1 P2 P3 P4\n"
               "  register-tiles PATH | map-info MAP ZOOM | map-tile MAP ZOOM X Y\n"
               "  make-synthesis-list KIND | synthesis-list | delete-synthesis-plan NO\n"
               "  take-notice add|map STATUS...\n";
  return 2;
}

class Session {
 public:
  Session(CORBA::ORB_ptr orb, const Options& o)
      : orb_(orb),
        options_(o),
        deadline_(Clock::now() + std::chrono::milliseconds(static_cast<long>(o.timeout_s * 1000))) {
  }

  bool expired() const { return Clock::now() >= deadline_; }

  // Resolves "<instance>.rtc/<port>.port/<interface>" and narrows it, asking again
  // while the name is not bound yet.
  template <class T>
  typename T::_ptr_type resolve(const std::string& path) {
    const std::string url = "corbaname::" + options_.naming + "#" + path;
    for (;;) {
      try {
        CORBA::Object_var obj = orb_->string_to_object(url.c_str());
        typename T::_var_type typed = T::_narrow(obj.in());
        if (!CORBA::is_nil(typed.in())) return typed._retn();
      } catch (const CORBA::Exception&) {
      }
      if (expired()) {
        std::cerr << "fvclient: " << path << " not found at " << options_.naming << std::endl;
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
      } catch (const CORBA::Exception& e) {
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
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.poll_ms));
    }
    std::cerr << "fvclient: no notice within " << options_.timeout_s << " s" << std::endl;
    return -1;
  }

 private:
  CORBA::ORB_ptr orb_;
  const Options& options_;
  Clock::time_point deadline_;
};

unsigned long toULong(const std::string& s) { return std::stoul(s, nullptr, 0); }
double toDouble(const std::string& s) { return std::stod(s); }

// Exit status for a store notice: success status -> 0, failure status -> 1.
int verdict(long status, CORBA::ULong success) {
  if (status < 0) return 2;
  return static_cast<CORBA::ULong>(status) == success ? 0 : 1;
}

int refused(const char* operation, CORBA::UShort result) {
  std::cerr << "fvclient: " << operation << " returned " << result << std::endl;
  return 2;
}

const char* kAddReq = "AdditionalDataStore0.rtc/AdditionalDBReqServ.port/";
const char* kMapReq = "MapDataStore0.rtc/MapDataDBReqServ.port/";

template <class T>
typename T::_ptr_type storeInterface(Session& s, const char* prefix, const char* name) {
  return s.template resolve<T>(std::string(prefix) + name);
}

long waitAddNotice(Session& s, const std::set<CORBA::ULong>& statuses) {
  AdditionalDBStsServ::AddDBNotice_var n = s.resolve<AdditionalDBStsServ::AddDBNotice>(
      "AdditionalDataStore0.rtc/AdditionalDBStsServ.port/AddDBNotice");
  if (CORBA::is_nil(n.in())) return -1;
  return s.waitNotice([&](CORBA::ULong& a, CORBA::ULong& b) { n->GetAddDBNotice(a, b); },
                      [&] { n->usSetAddDBNotice(kEmpty, kEmpty); }, statuses);
}

long waitMapNotice(Session& s, const std::set<CORBA::ULong>& statuses) {
  MapDataDBStsServ::MapDataDBNotice_var n = s.resolve<MapDataDBStsServ::MapDataDBNotice>(
      "MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice");
  if (CORBA::is_nil(n.in())) return -1;
  return s.waitNotice([&](CORBA::ULong& a, CORBA::ULong& b) { n->GetMapDataDBNotice(a, b); },
                      [&] { n->usSetMapDataDBNotice(kEmpty, kEmpty); }, statuses);
}

int run(CORBA::ORB_ptr orb, const Options& o) {
  Session s(orb, o);
  const std::vector<std::string>& a = o.args;
  const std::string& cmd = a[0];
  const size_t n = a.size() - 1;

  if (cmd == "make-tiles" && n == 8) {
    TileGenerateReqServ::TileGenerateReqMakeTile_var req =
        s.resolve<TileGenerateReqServ::TileGenerateReqMakeTile>(
            "Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile");
    TileGenerateStsServ::TileGenerateNotice_var notice =
        s.resolve<TileGenerateStsServ::TileGenerateNotice>(
            "Parqueta0.rtc/TileGenerateStsServ.port/TileGenerateNotice");
    if (CORBA::is_nil(req.in()) || CORBA::is_nil(notice.in())) return 2;
    const CORBA::UShort r = req->usSetTileGenerateReqMakeTile(
        toULong(a[1]), toULong(a[2]), toULong(a[3]), toDouble(a[4]), toDouble(a[5]), toDouble(a[6]),
        toDouble(a[7]), toULong(a[8]));
    if (r != 0) return refused("usSetTileGenerateReqMakeTile", r);
    const long status =
        s.waitNotice([&](CORBA::ULong& x, CORBA::ULong& y) { notice->GetTileGenerateNotice(x, y); },
                     [&] { notice->usSetTileGenerateNotice(kEmpty, kEmpty); }, {});
    if (status < 0) return 2;
    return status == 0 ? 0 : status == 1 ? 1 : 2;
  }
  if (cmd == "register-photos" && n == 1) {
    auto r = storeInterface<AdditionalDBReqServ::AddDBReqRegistAddData>(s, kAddReq,
                                                                        "AddDBReqRegistAddData");
    AdditionalDBReqServ::AddDBReqRegistAddData_var v = r;
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res = v->usSetAddDBReqRegistAddData(a[1].c_str());
    if (res != 0) return refused("usSetAddDBReqRegistAddData", res);
    return verdict(waitAddNotice(s, {0, 1}), 0);
  }
  if (cmd == "make-plan-list" && n == 1) {
    AdditionalDBReqServ::AddDBReqMakeShootingPlanList_var v =
        storeInterface<AdditionalDBReqServ::AddDBReqMakeShootingPlanList>(
            s, kAddReq, "AddDBReqMakeShootingPlanList");
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res = v->usSetAddDBReqMakeShootingPlanList(toULong(a[1]));
    if (res != 0) return refused("usSetAddDBReqMakeShootingPlanList", res);
    return verdict(waitAddNotice(s, {2, 3}), 2);
  }
  if (cmd == "plan-list" && n == 1) {
    AdditionalDBReqServ::AddDBReqGetShootingPlanList_var v =
        storeInterface<AdditionalDBReqServ::AddDBReqGetShootingPlanList>(
            s, kAddReq, "AddDBReqGetShootingPlanList");
    if (CORBA::is_nil(v.in())) return 2;
    v->usSetAddDBReqGetShootingPlanList(toULong(a[1]));
    CORBA::ULong kind = 0;
    CORBA::String_var list;
    v->GetAddDBReqGetShootingPlanList(kind, list.out());
    std::cout << list.in() << std::endl;
    return 0;
  }
  if (cmd == "coordinate-query" && n == 8) {
    AdditionalDBReqServ::CoordinateDataGet_var v =
        storeInterface<AdditionalDBReqServ::CoordinateDataGet>(s, kAddReq, "CoordinateDataGet");
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res =
        v->usSetCoordinateDataGet(toULong(a[1]), toULong(a[2]), toDouble(a[3]), toDouble(a[4]),
                                  toDouble(a[5]), toDouble(a[6]), toDouble(a[7]), toDouble(a[8]));
    if (res != 0) return refused("usSetCoordinateDataGet", res);
    return verdict(waitAddNotice(s, {6, 7}), 6);
  }
  if (cmd == "shot-query" && n == 4) {
    AdditionalDBReqServ::ShootingTimeDateGet_var v =
        storeInterface<AdditionalDBReqServ::ShootingTimeDateGet>(s, kAddReq, "ShootingTimeDateGet");
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res =
        v->usSetShootingTimeDateGet(toULong(a[1]), toULong(a[2]), toULong(a[3]), toULong(a[4]));
    if (res != 0) return refused("usSetShootingTimeDateGet", res);
    return verdict(waitAddNotice(s, {8, 9}), 8);
  }
  if (cmd == "register-tiles" && n == 1) {
    MapDataDBReqServ::MapDBReqRegistAddData_var v =
        storeInterface<MapDataDBReqServ::MapDBReqRegistAddData>(s, kMapReq,
                                                                "MapDBReqRegistAddData");
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res = v->usSetMapDBReqRegistAddData(a[1].c_str());
    if (res != 0) return refused("usSetMapDBReqRegistAddData", res);
    return verdict(waitMapNotice(s, {0, 1}), 0);
  }
  if (cmd == "map-info" && n == 2) {
    MapDataDBReqServ::MapDBReqGetAddDataInfo_var v =
        storeInterface<MapDataDBReqServ::MapDBReqGetAddDataInfo>(s, kMapReq,
                                                                 "MapDBReqGetAddDataInfo");
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res = v->usSetMapDBReqGetAddDataInfo(toULong(a[1]), toULong(a[2]));
    if (res != 0) return refused("usSetMapDBReqGetAddDataInfo", res);
    return verdict(waitMapNotice(s, {2, 3}), 2);
  }
  if (cmd == "map-tile" && n == 4) {
    MapDataDBReqServ::MapDBReqGetAddData_var v =
        storeInterface<MapDataDBReqServ::MapDBReqGetAddData>(s, kMapReq, "MapDBReqGetAddData");
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res =
        v->usSetMapDBReqGetAddData(toULong(a[1]), toULong(a[2]), toULong(a[3]), toULong(a[4]));
    if (res != 0) return refused("usSetMapDBReqGetAddData", res);
    return verdict(waitMapNotice(s, {4, 5}), 4);
  }
  if (cmd == "make-synthesis-list" && n == 1) {
    MapDataDBReqServ::MapDBReqMakeSynthesisPlanList_var v =
        storeInterface<MapDataDBReqServ::MapDBReqMakeSynthesisPlanList>(
            s, kMapReq, "MapDBReqMakeSynthesisPlanList");
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res = v->usSetMapDBReqMakeSynthesisPlanList(toULong(a[1]));
    if (res != 0) return refused("usSetMapDBReqMakeSynthesisPlanList", res);
    return verdict(waitMapNotice(s, {6, 7}), 6);
  }
  if (cmd == "synthesis-list" && n == 0) {
    MapDataDBReqServ::MapDBReqGetSynthesisPlanList_var v =
        storeInterface<MapDataDBReqServ::MapDBReqGetSynthesisPlanList>(
            s, kMapReq, "MapDBReqGetSynthesisPlanList");
    if (CORBA::is_nil(v.in())) return 2;
    v->usSetMapDBReqGetSynthesisPlanList(1);
    CORBA::ULong kind = 0;
    CORBA::String_var list;
    v->GetMapDBReqGetSynthesisPlanList(kind, list.out());
    std::cout << list.in() << std::endl;
    return 0;
  }
  if (cmd == "delete-synthesis-plan" && n == 1) {
    MapDataDBReqServ::MapDBReqDelSynthesisPlanList_var v =
        storeInterface<MapDataDBReqServ::MapDBReqDelSynthesisPlanList>(
            s, kMapReq, "MapDBReqDelSynthesisPlanList");
    if (CORBA::is_nil(v.in())) return 2;
    const CORBA::UShort res = v->usSetMapDBReqDelSynthesisPlanList(toULong(a[1]));
    if (res != 0) return refused("usSetMapDBReqDelSynthesisPlanList", res);
    return verdict(waitMapNotice(s, {10, 11}), 10);
  }
  if (cmd == "take-notice" && n >= 2 && (a[1] == "add" || a[1] == "map")) {
    std::set<CORBA::ULong> statuses;
    for (size_t i = 2; i < a.size(); ++i) statuses.insert(toULong(a[i]));
    const long status = a[1] == "add" ? waitAddNotice(s, statuses) : waitMapNotice(s, statuses);
    return status < 0 ? 2 : 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-n" && i + 1 < argc) {
      o.naming = argv[++i];
    } else if (arg == "--timeout" && i + 1 < argc) {
      o.timeout_s = std::atof(argv[++i]);
    } else if (arg == "--poll-ms" && i + 1 < argc) {
      o.poll_ms = std::max(1, std::atoi(argv[++i]));
    } else {
      o.args.push_back(arg);
    }
  }
  if (o.args.empty()) return usage();

  // Our own ORB settings, ahead of the command line: bounded calls, UTF-8 texts.
  const char* orbOptions[][2] = {{"clientCallTimeOutPeriod", "3000"},
                                 {"clientConnectTimeOutPeriod", "2000"},
                                 {"nativeCharCodeSet", "UTF-8"},
                                 {"giopMaxMsgSize", "67108864"},
                                 {nullptr, nullptr}};
  int orbArgc = 1;
  char* orbArgv[] = {argv[0], nullptr};
  CORBA::ORB_var orb;
  int code = 2;
  try {
    orb = CORBA::ORB_init(orbArgc, orbArgv, "omniORB4", orbOptions);
    code = run(orb.in(), o);
  } catch (const std::exception& e) {
    std::cerr << "fvclient: " << e.what() << std::endl;
    code = usage();
  } catch (const CORBA::Exception& e) {
    std::cerr << "fvclient: " << e._name() << std::endl;
    code = 2;
  }
  if (!CORBA::is_nil(orb.in())) {
    try {
      orb->destroy();
    } catch (const CORBA::Exception&) {
    }
  }
  return code;
}

}  // namespace fvclient

int main(int argc, char** argv) { return fvclient::main(argc, argv); }
