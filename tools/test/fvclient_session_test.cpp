// fvclient against hand-written programs in this process, bound in a private naming
// service: what it says and how it ends when the naming service or the program is not
// there, when a request is refused, when a notice was left by an earlier request, when
// make-tiles is repeated, and how it takes the texts a store writes to an in-port.
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <omniORB4/cdrStream.h>
#include <rtm/DataTypes.h>
#include <rtm/NamingClient.h>
#include <rtm/testing/LocalOrb.h>

#include <RtmTransport.hh>
#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "MapDataDBControl.hh"
#include "Parqueta.hh"
#include "fvclient.h"
#include "tests/support/child_process.h"
#include "tests/support/servant_activation.h"
#include "tests/support/store_fakes.h"

namespace fv {
namespace tools {
namespace {

using fvtest::Ms;
// What both words of a notice read as once it has been emptied.
constexpr CORBA::ULong kEmpty = 4294967295u;

// The eight parameters of a make-tiles request. A fresh fake holds these defaults, which differ
// from kMakeTiles, so a first request is not mistaken for a repeated one.
struct Request {
  CORBA::ULong p1 = 0, p2 = 0, p3 = 0;
  CORBA::Double p4 = 0, p5 = 0, p6 = 0, p7 = 0;
  CORBA::ULong p8 = 18;
};

// Both IDL operations pass straight to NoticeSlot, so the fake request servant and the test can
// post to the same slot that the client reads.
class FakeTileNotice : public POA_TileGenerateStsServ::TileGenerateNotice,
                       public fvtest::NoticeSlot {
 public:
  CORBA::UShort usSetTileGenerateNotice(CORBA::ULong status, CORBA::ULong detail) override {
    post(status, detail);
    return 0;
  }
  void GetTileGenerateNotice(CORBA::ULong& status, CORBA::ULong& detail) override {
    read(status, detail);
  }
};

// Refuses a P8 outside 18 to 21 as the tile component does; a request it takes is
// answered at once with the notice `answer`, detail P1.
class FakeTileRequest : public POA_TileGenerateReqServ::TileGenerateReqMakeTile {
 public:
  explicit FakeTileRequest(FakeTileNotice& notice) : m_notice(notice) {}
  CORBA::UShort usSetTileGenerateReqMakeTile(CORBA::ULong p1, CORBA::ULong p2, CORBA::ULong p3,
                                             CORBA::Double p4, CORBA::Double p5, CORBA::Double p6,
                                             CORBA::Double p7, CORBA::ULong p8) override {
    // Counted before the range check, so m_sets includes refused requests; 0 proves that the
    // client sent nothing.
    ++m_sets;
    // A refusal leaves the held request as it was and posts no notice.
    if (p8 < 18 || p8 > 21) return 1;
    {
      // The lock ends with this block, so it is not held during the call on the notice servant.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_request = Request{p1, p2, p3, p4, p5, p6, p7, p8};
    }
    m_notice.usSetTileGenerateNotice(m_answer, p1);
    return 0;
  }
  void GetTileGenerateReqMakeTile(CORBA::ULong& p1, CORBA::ULong& p2, CORBA::ULong& p3,
                                  CORBA::Double& p4, CORBA::Double& p5, CORBA::Double& p6,
                                  CORBA::Double& p7, CORBA::ULong& p8) override {
    // The eight values are copied under one lock, so a reader cannot get a mix of two requests.
    std::lock_guard<std::mutex> lock(m_mutex);
    p1 = m_request.p1, p2 = m_request.p2, p3 = m_request.p3, p4 = m_request.p4;
    p5 = m_request.p5, p6 = m_request.p6, p7 = m_request.p7, p8 = m_request.p8;
  }
  // Plants a request as if it had been served earlier, without counting it or posting a notice.
  void hold(const Request& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_request = r;
  }
  // Atomic because the ORB may run the servant on another thread than the test that reads or sets
  // these.
  std::atomic<int> m_sets{0};
  std::atomic<CORBA::ULong> m_answer{1};

 private:
  FakeTileNotice& m_notice;
  std::mutex m_mutex;
  Request m_request;
};

// Writes its info text to whatever is bound at the viewer's in-port, as the store's
// out-port does, then posts (2, map number).
class FakeMapInfo : public POA_MapDataDBReqServ::MapDBReqGetAddDataInfo {
 public:
  FakeMapInfo(fvtest::FakeMapDataDBNotice& notice, rtm::NamingClient& naming)
      : m_notice(notice), m_naming(naming) {}
  CORBA::UShort usSetMapDBReqGetAddDataInfo(CORBA::ULong map, CORBA::ULong) override {
    CORBA::Object_var obj;
    // The fixture binds nothing at this name, so what is found here is the in-port the client
    // bound for itself. If there is none, the text is skipped and the notice is still posted.
    if (m_naming.resolve("Vistrel0.rtc/inMapAdditinalDataInfo.inport", obj) ==
        rtm::NamingClient::Result::kOk) {
      RTC::TimedString text;
      text.data = "{u'tilenum_x': 7}";
      cdrMemoryStream stream;
      text >>= stream;
      // The last argument, false, makes the sequence borrow the stream's buffer without owning it,
      // so the stream must outlive bytes.
      RTMTransport::CdrBytes bytes(static_cast<CORBA::ULong>(stream.bufSize()),
                                   static_cast<CORBA::ULong>(stream.bufSize()),
                                   static_cast<CORBA::Octet*>(stream.bufPtr()), false);
      try {
        RTMTransport::InPortCdr_var port = RTMTransport::InPortCdr::_narrow(obj.in());
        port->put(bytes);
      } catch (const CORBA::Exception&) {
      }
    }
    // Posted after the text has been written, so a client that sees the notice can expect the text
    // to have been sent.
    m_notice.usSetMapDataDBNotice(2, map);
    return 0;
  }
  void GetMapDBReqGetAddDataInfo(CORBA::ULong& map, CORBA::ULong& zoom) override {
    map = 0;
    zoom = 0;
  }

 private:
  fvtest::FakeMapDataDBNotice& m_notice;
  rtm::NamingClient& m_naming;
};

class FvclientSessionTest : public ::testing::Test {
 protected:
  // Gives each test a naming service of its own, so no binding carries over. The order matters:
  // the server needs the directory and port, and the client is made once the server is ready. A
  // failed ASSERT here skips the test body.
  void SetUp() override {
    m_dir = fvtest::makeTempDir();
    m_port = fvtest::freeLoopbackPort();
    m_ns = std::make_unique<fvtest::NameServer>(m_dir, m_port);
    ASSERT_TRUE(m_ns->waitReady(Ms(10000)));
    m_naming = std::make_unique<rtm::NamingClient>(rtm::testing::LocalOrb::orb(), address());
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

  void bind(const std::string& path, PortableServer::ServantBase& servant) {
    // The activation is kept in m_bound so that the servant stays reachable until the fixture
    // goes. A failed ASSERT below leaves this helper, not the test that called it.
    m_bound.push_back(std::make_unique<fvtest::ServantActivation>(servant));
    ASSERT_EQ(m_naming->rebind(path, m_bound.back()->ref()), rtm::NamingClient::Result::kOk);
  }

  void bindTiles() {
    bind("Parqueta0.rtc/TileGenerateStsServ.port/TileGenerateNotice", m_tileNotice);
    bind("Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile", m_tileRequest);
  }

  // Runs fvclient on `args` (after -n and --timeout) in this process.
  int run(std::vector<std::string> args, double timeout_s = 5, const std::string& naming = "") {
    // The options go in front of the sub-command. std::to_string turns 0.5 into "0.500000", which
    // the parser reads back as 0.5.
    args.insert(args.begin(), {"-n", naming.empty() ? address() : naming, "--timeout",
                               std::to_string(timeout_s)});
    const Invocation invocation = parseArguments(args);
    EXPECT_FALSE(invocation.usage_error) << invocation.error;
    // Emptied so that the texts compared after a second run in one test belong to that run alone.
    m_out.str("");
    m_err.str("");
    return runInvocation(rtm::testing::LocalOrb::orb(), invocation, m_out, m_err);
  }

  std::string m_dir;
  int m_port = 0;
  std::unique_ptr<fvtest::NameServer> m_ns;
  std::unique_ptr<rtm::NamingClient> m_naming;
  std::ostringstream m_out, m_err;
  FakeTileNotice m_tileNotice;
  // Declared after m_tileNotice, because it is built with a reference to it.
  FakeTileRequest m_tileRequest{m_tileNotice};
  fvtest::FakeMapDataDBNotice m_mapNotice;
  // Made in the test that needs it, since it refers to the naming client that SetUp creates.
  std::unique_ptr<FakeMapInfo> m_mapInfo;
  // After the servants: the activations end before the servants go.
  std::vector<std::unique_ptr<fvtest::ServantActivation>> m_bound;
};

// P1 to P8 after the sub-command's name. P8 stands last, so a test changes it through back().
const std::vector<std::string> kMakeTiles = {"make-tiles", "1",      "1",       "1", "36.085",
                                             "140.095",    "36.045", "140.115", "20"};

TEST_F(FvclientSessionTest, ANamingServiceThatDoesNotAnswerIsSaidAndHasItsOwnStatus) {
  // A free port has no server on it, while the fixture's own naming service keeps running on
  // another.
  const std::string nowhere = "127.0.0.1:" + std::to_string(fvtest::freeLoopbackPort());
  EXPECT_EQ(run({"map-info", "1", "20"}, 0.5, nowhere), kClientNoNaming);
  EXPECT_EQ(m_err.str(), "fvclient: the naming service at " + nowhere +
                             " does not answer; asking again until the time-out\n"
                             "fvclient: the naming service at " +
                             nowhere + " did not answer within 0.5 s\n");
}

// The naming service answers here but holds no bindings, which must give a different status from a
// naming service that is silent.
TEST_F(FvclientSessionTest, AProgramThatIsNotBoundHasItsOwnStatus) {
  EXPECT_EQ(run({"map-info", "1", "20"}, 0.3), kClientNotRunning);
  EXPECT_EQ(m_err.str(),
            "fvclient: MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice "
            "not found at " +
                address() + "\n");
}

TEST_F(FvclientSessionTest, ARefusedRequestSaysWhatTheProgramTakes) {
  bindTiles();
  std::vector<std::string> args = kMakeTiles;
  // 17 is a valid whole number for the parser and one below the fake's lowest P8, so the refusal
  // comes from the servant and not from parseArguments.
  args.back() = "17";
  EXPECT_EQ(run(args), kClientRefused);
  EXPECT_EQ(m_err.str(),
            "fvclient: usSetTileGenerateReqMakeTile returned 1: Parqueta0 takes P1 1 to 3 (make "
            "tiles, preview, close), P2 1 to 3, P3 not 0, P4 to P7 above 0 and P8 18 to 21; its "
            "log has the ParamErr line\n");
}

// The old notice (0, 1) would read as success if it were taken for the answer. The fake answers 1
// with detail P1 = 1, so the right outcome is kClientFailed with "notice = 1, 1".
TEST_F(FvclientSessionTest, ANoticeLeftByAnEarlierRequestIsEmptiedBeforeSending) {
  bindTiles();
  m_tileNotice.usSetTileGenerateNotice(0, 1);
  m_tileRequest.m_answer = 1;
  EXPECT_EQ(run(kMakeTiles), kClientFailed);
  EXPECT_EQ(m_out.str(), "notice = 1, 1\n");
  EXPECT_EQ(m_err.str(), "fvclient: emptied a notice left by an earlier request: 0, 1\n");
  // The client must also have emptied the slot after reading its own answer, or the next request
  // would find it there.
  CORBA::ULong s = 0, d = 0;
  m_tileNotice.GetTileGenerateNotice(s, d);
  EXPECT_EQ(s, kEmpty);
  EXPECT_EQ(d, kEmpty);
}

TEST_F(FvclientSessionTest, TheValuesParquetaHoldsAreNotSentAgain) {
  bindTiles();
  // The same eight values as kMakeTiles, as numbers.
  m_tileRequest.hold(Request{1, 1, 1, 36.085, 140.095, 36.045, 140.115, 20});
  EXPECT_EQ(run(kMakeTiles), kClientRepeated);
  EXPECT_EQ(m_tileRequest.m_sets.load(), 0);
  EXPECT_EQ(m_out.str(), "");
  EXPECT_EQ(m_err.str(),
            "fvclient: Parqueta0 already holds these eight values: it serves a request once and "
            "takes the same values again as nothing new, so nothing was sent (change a value to "
            "have it served again)\n");

  // One value changed is a new request.
  std::vector<std::string> other = kMakeTiles;
  // 21 differs from the held 20 and is still within the range the fake takes.
  other.back() = "21";
  m_tileRequest.m_answer = 0;
  EXPECT_EQ(run(other), kClientDone);
  EXPECT_EQ(m_out.str(), "notice = 0, 1\n");
  // One set over both runs: the repeated line sent none and the changed line sent one.
  EXPECT_EQ(m_tileRequest.m_sets.load(), 1);
}

TEST_F(FvclientSessionTest, TheTextForAProgramThatIsNotRunningIsTakenAndPrinted) {
  m_mapInfo = std::make_unique<FakeMapInfo>(m_mapNotice, *m_naming);
  bind("MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice", m_mapNotice);
  bind("MapDataStore0.rtc/MapDataDBReqServ.port/MapDBReqGetAddDataInfo", *m_mapInfo);
  // The fake writes the text, then posts 2 with the map number 3, which gives the two output lines
  // below.
  EXPECT_EQ(run({"map-info", "3", "20"}), kClientDone);
  EXPECT_EQ(m_out.str(), "notice = 2, 3\ntext = {u'tilenum_x': 7}\n");
  EXPECT_EQ(m_err.str(), "");
  // The name is given back: nothing is left where the viewer binds.
  CORBA::Object_var left;
  EXPECT_EQ(m_naming->resolve("Vistrel0.rtc/inMapAdditinalDataInfo.inport", left),
            rtm::NamingClient::Result::kNotFound);
}

}  // namespace
}  // namespace tools
}  // namespace fv
