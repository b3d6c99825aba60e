// The shared notice mailbox and the two services that post to it.
#include "stores/logic/notice_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/log.h"
#include "stores/additional_data_service.h"
#include "stores/logic/photo_import.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/sqlite_photo_catalogue.h"
#include "stores/map_data_service.h"
#include "test_support.h"

namespace fv {
namespace stores {
namespace {

using fvtest::TempCRoot;

// Checks how requests are queued, how their answers reach clients through a mailbox that holds one
// notice at a time, and how the two services use it. A service's serve() queues a notice, with its
// texts as a callback where it has any; pump() later writes the texts and then posts the notice,
// and a client takes it by reading the pair and setting this empty one. Until that happens the
// next notice waits, unless the take limit runs out. Checks on texts or notices must therefore
// come after a pump.
const NoticePair kEmpty{kNoticeEmpty, kNoticeEmpty};

// The queue is bounded by its count and by the bytes its requests keep together; a
// request served gives its bytes back.
TEST(RequestQueue, RefusesARequestOverTheQueuedBytesAndTakesOneThatFits) {
  // A queued request counts as its own size plus the bytes of its text, so even one with no text
  // uses up some of the limit.
  constexpr size_t kOwn = sizeof(AdditionalDataRequest);
  RequestQueue<AdditionalDataRequest> queue(2, 2 * kOwn + 1000);
  auto text = [](size_t n) {
    AdditionalDataRequest r;
    r.kind = AdditionalDataRequest::Kind::kRegister;
    r.text = std::string(n, 'f');
    return r;
  };
  struct Step {
    size_t text_bytes;
    QueuePush result;
    size_t queued_after;
  };
  // After 600 bytes of text 400 are left: 401 is refused and 400 fits exactly, so the limit itself
  // is allowed. The last push would break both limits and reports kFull, so the count is what gets
  // reported first. A refusal leaves the byte total as it was.
  const Step steps[] = {
      {600, QueuePush::kQueued, kOwn + 600},
      {401, QueuePush::kOverBytes, kOwn + 600},  // one byte over
      {400, QueuePush::kQueued, 2 * kOwn + 1000},
      {0, QueuePush::kFull, 2 * kOwn + 1000},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(queue.push(text(step.text_bytes)), step.result) << step.text_bytes;
    EXPECT_EQ(queue.bytes(), step.queued_after) << step.text_bytes;
  }
  AdditionalDataRequest first;
  // Requests leave in the order they came, so the one with 600 bytes goes first. With 400 bytes
  // still queued, 601 is one too many and 600 fits again.
  ASSERT_TRUE(queue.pop(first));
  EXPECT_EQ(first.text.size(), 600u);
  EXPECT_EQ(queue.bytes(), kOwn + 400);
  EXPECT_EQ(queue.push(text(601)), QueuePush::kOverBytes);
  EXPECT_EQ(queue.push(text(600)), QueuePush::kQueued);
  queue.clear();
  EXPECT_EQ(queue.bytes(), 0u);
}

TEST(RequestQueue, TheRefusalLineGivesTheBytes) {
  ScopedLogCapture log;
  // The arguments after the method's name are the bytes already queued, the bytes of the new
  // request and the limit: 2000 + 700 is over 2048. The return value is 1.
  EXPECT_EQ(refuseQueueBytes("AddDBReqRegistAddDataSVC_impl::usSetAddDBReqRegistAddData()", 2000,
                             700, 2048),
            1);
  EXPECT_EQ(log.text(),
            "[error]AddDBReqRegistAddDataSVC_impl::usSetAddDBReqRegistAddData():queued requests "
            "keep 2000 bytes; a request of 700 bytes is over the limit of 2048 bytes "
            "(limits.max_queued_bytes)\n");
}

TEST(SharedNoticeMailbox, PostsTheNextNoticeOnlyOnceTheLastWasTaken) {
  ScopedLogCapture log;
  SharedNoticeMailbox box("AddDBNotice");
  std::vector<std::string> order;
  // The callback stands for writing the texts that belong to the notice, and true means they were
  // delivered. It runs during pump(), not here, so order stays empty until then.
  box.post({6, 3}, [&] {
    order.push_back("texts 6");
    return true;
  });
  // A null callback marks a notice without texts; it needs nothing but an empty mailbox.
  box.post({0, 4}, nullptr);
  EXPECT_EQ(box.get(), kEmpty) << "queued, not yet posted";

  EXPECT_TRUE(box.pump());
  EXPECT_EQ(box.get(), (NoticePair{6, 3}));
  EXPECT_EQ(order, std::vector<std::string>{"texts 6"});
  // The return value says whether this call posted something. An untaken notice stays in place,
  // and the one behind it stays queued.
  EXPECT_FALSE(box.pump()) << "the first notice is not taken yet";
  EXPECT_EQ(box.get(), (NoticePair{6, 3}));

  box.set(kEmpty);  // a client took it
  EXPECT_TRUE(box.pump());
  EXPECT_EQ(box.get(), (NoticePair{0, 4}));
  EXPECT_EQ(box.pending(), 0u);
  // Each notice is logged when it is posted; the client's emptying set in between leaves no line.
  EXPECT_EQ(log.text(),
            "[debug]usSetAddDBNotice(),param1 = 6,param2 = 3\n"
            "[debug]usSetAddDBNotice(),param1 = 0,param2 = 4\n");
}

// The program's mailbox-set hook (the middleware's wake of the joined clients), keeping
// what a client's get returned when each set was told. The get runs on a thread of its
// own, as a client's would: one the mailbox still holds its lock against is recorded as
// kHeld instead of hanging the test.
const NoticePair kHeld{0, 4242};
// Installs itself as the mailbox-set hook for its lifetime and records what a get() returns at
// each call. Because the hook and the current pointer are shared by the whole program, only one
// probe may exist at a time.
struct WakeProbe {
  // The hook is a plain function without arguments, so it finds its probe through this pointer.
  static WakeProbe* current;
  explicit WakeProbe(const SharedNoticeMailbox& box) : m_box(box) {
    current = this;
    setMailboxSetHook(&WakeProbe::hook);
  }
  ~WakeProbe() {
    // The hook is removed before the pointer is cleared, since hook() uses the pointer without
    // checking it.
    setMailboxSetHook(nullptr);
    current = nullptr;
  }
  static void hook() {
    WakeProbe& p = *current;
    // The future has to be kept. One made by std::async waits for its thread when destroyed, so
    // dropping it here while the mailbox held its lock would block the hook for ever.
    p.m_gets.push_back(std::async(std::launch::async, [&p] { return p.m_box.get(); }));
    auto& get = p.m_gets.back();
    // A get() that is ready within two seconds proves that the lock was free when the clients were
    // told. A future can be read once, so the value is taken here and not again later.
    p.seen.push_back(get.wait_for(std::chrono::seconds(2)) == std::future_status::ready ? get.get()
                                                                                        : kHeld);
  }
  const SharedNoticeMailbox& m_box;
  std::vector<std::future<NoticePair>> m_gets;  // a held one ends when the lock goes
  std::vector<NoticePair> seen;
};
WakeProbe* WakeProbe::current = nullptr;

// Clients that sent a request wait for a wake, not for their next period: every notice
// the store's cycle posts tells them once, after it is in the mailbox, and a pump that
// posts nothing tells nobody.
TEST(SharedNoticeMailbox, EveryPostedNoticeWakesTheClientsOnceItCanBeRead) {
  ScopedLogCapture quiet;
  SharedNoticeMailbox box("MapDataDBNotice");
  // Declared after the box, so it is destroyed first: the hook is gone and pending reads have
  // ended while the box still exists.
  WakeProbe probe(box);
  bool texts_out = false;
  // Reports failure until texts_out is set, which keeps the notice queued and the mailbox empty.
  box.post({4, 1}, [&] { return texts_out; });
  box.post({10, 0}, nullptr);
  EXPECT_TRUE(probe.seen.empty()) << "queued only";
  EXPECT_FALSE(box.pump());
  EXPECT_TRUE(probe.seen.empty()) << "held back while its texts found no in-port";
  texts_out = true;
  EXPECT_TRUE(box.pump());
  EXPECT_FALSE(box.pump());
  ASSERT_EQ(probe.seen.size(), 1u) << "a pump that finds the mailbox taken tells nobody";
  EXPECT_EQ(probe.seen[0], (NoticePair{4, 1}));

  box.set(kEmpty);  // a client's own set wakes the others too
  EXPECT_TRUE(box.pump());
  // Three calls in all: the first posted notice, the client's emptying set and the second posted
  // notice.
  ASSERT_EQ(probe.seen.size(), 3u);
  EXPECT_EQ(probe.seen[1], kEmpty);
  EXPECT_EQ(probe.seen[2], (NoticePair{10, 0}));
}

// A client that sent a request and went away never takes its notice: after the take
// limit the notice gives way to the next, and only then.
TEST(SharedNoticeMailbox, ANoticeNobodyTakesGivesWayAfterTheTakeLimit) {
  ScopedLogCapture log;
  // The mailbox reads its time through the function passed below, so the test moves the clock by
  // hand and never sleeps.
  SharedNoticeMailbox::Clock::time_point now{};
  SharedNoticeMailbox box("AddDBNotice", 30, [&] { return now; });
  box.setTakeLimit(std::chrono::milliseconds(3000));
  box.post({7, 0}, nullptr);
  ASSERT_TRUE(box.pump());

  now += std::chrono::milliseconds(10000);
  EXPECT_FALSE(box.pump()) << "nothing waits behind it: it stays for a late client";
  EXPECT_EQ(box.get(), (NoticePair{7, 0}));

  // The age counts from when notice 7 was posted, not from when another came to wait behind it. It
  // is already 10000 ms old, so the next pump replaces it at once.
  box.post({6, 2}, nullptr);
  box.post({0, 8}, nullptr);
  EXPECT_TRUE(box.pump());
  EXPECT_EQ(box.get(), (NoticePair{6, 2}));
  // 2999 ms is still within the limit and 3000 ms is not, so a notice gives way as soon as its age
  // reaches the limit.
  now += std::chrono::milliseconds(2999);
  EXPECT_FALSE(box.pump()) << "within the limit";
  EXPECT_EQ(box.get(), (NoticePair{6, 2}));
  now += std::chrono::milliseconds(1);
  EXPECT_TRUE(box.pump());
  EXPECT_EQ(box.get(), (NoticePair{0, 8}));

  // A pair a client stores counts from when it was stored.
  box.set(kEmpty);
  box.post({2, 1}, nullptr);
  // Stored while a notice waits. Its age starts at this set, so 2000 ms is too early and 2000 +
  // 1000 reaches the limit.
  box.set({9, 9});
  now += std::chrono::milliseconds(2000);
  EXPECT_FALSE(box.pump());
  now += std::chrono::milliseconds(1000);
  EXPECT_TRUE(box.pump());
  EXPECT_EQ(box.get(), (NoticePair{2, 1}));
  EXPECT_EQ(log.text(),
            "[debug]usSetAddDBNotice(),param1 = 7,param2 = 0\n"
            "[error]AddDBNotice(): notice 7, 0 was not taken within 3000 ms; dropped\n"
            "[debug]usSetAddDBNotice(),param1 = 6,param2 = 2\n"
            "[error]AddDBNotice(): notice 6, 2 was not taken within 3000 ms; dropped\n"
            "[debug]usSetAddDBNotice(),param1 = 0,param2 = 8\n"
            "[error]AddDBNotice(): notice 9, 9 was not taken within 3000 ms; dropped\n"
            "[debug]usSetAddDBNotice(),param1 = 2,param2 = 1\n");
}

// Two clients share the mailbox, each taking only its own statuses with a get and
// then the emptying set, while the store posts notices for both as fast as it can.
TEST(SharedNoticeMailbox, HoldsANoticeBackWhileItsTextsFindNoInPort) {
  ScopedLogCapture log;
  // The second argument is how many pumps may try to deliver a notice's texts before it is posted
  // without that success.
  SharedNoticeMailbox box("MapDataDBNotice", 3);
  int m_writes = 0;
  bool joined = false;
  // A failed try leaves the notice queued, and the next pump calls the whole callback again. One
  // failed and one successful try make the count of 2 checked below.
  box.post({2, 1}, [&] {
    ++m_writes;
    return joined;
  });
  EXPECT_FALSE(box.pump());
  EXPECT_EQ(box.get(), kEmpty) << "no notice for texts that went nowhere";
  joined = true;  // the peer is joined now
  EXPECT_TRUE(box.pump());
  EXPECT_EQ(box.get(), (NoticePair{2, 1}));
  EXPECT_EQ(m_writes, 2);

  // A peer that never joins delays the notice, but does not swallow it.
  box.set(kEmpty);
  // Fails on every try: the first two pumps hold the notice back, and the third reaches the limit
  // of 3 and posts it with a warning.
  box.post({4, 1}, [&] { return false; });
  EXPECT_FALSE(box.pump());
  EXPECT_FALSE(box.pump());
  EXPECT_TRUE(box.pump());
  EXPECT_EQ(box.get(), (NoticePair{4, 1}));
  EXPECT_NE(log.text().find("[warning]MapDataDBNotice(): the texts of notice 4 did not reach every "
                            "in-port after 3 tries; posting it all the same"),
            std::string::npos)
      << log.text();
}

TEST(SharedNoticeMailbox, TwoRacingClientsEachGetEveryNoticeOfTheirsInOrder) {
  ScopedLogCapture quiet;
  SharedNoticeMailbox box("MapDataDBNotice");
  constexpr uint32_t kPerClient = 300;
  std::atomic<bool> stop{false};

  // The get and the emptying set are two separate calls. No notice is lost between them because a
  // client empties only a pair with its own status, the other client leaves that pair alone, and
  // the store does not post over an untaken notice within the take limit.
  auto client = [&](uint32_t my_status, std::vector<uint32_t>* got) {
    // With a deadline, a lost notice shows as a short list in the checks below instead of a client
    // that waits for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got->size() < kPerClient && std::chrono::steady_clock::now() < deadline) {
      const NoticePair n = box.get();
      if (n.first != my_status) {
        std::this_thread::yield();
        continue;
      }
      got->push_back(n.second);
      box.set(kEmpty);
    }
  };
  std::vector<uint32_t> got_a, got_b;
  std::thread a(client, 2u, &got_a);
  std::thread b(client, 4u, &got_b);
  std::thread store([&] {
    // Each round queues two notices and posts at most one, so at least 300 of the 600 are still
    // waiting when the loop ends. The loop after it goes on pumping for them.
    for (uint32_t i = 0; i < kPerClient; ++i) {
      box.post({2, i}, nullptr);
      box.post({4, i}, nullptr);
      box.pump();
    }
    while (!stop && box.pending() > 0) {
      box.pump();
      std::this_thread::yield();
    }
  });
  // The clients are joined before stop is set. Stopping the store earlier could leave notices
  // queued that a client is still waiting for; stop is there to end the store's loop if a client
  // gave up at its deadline.
  a.join();
  b.join();
  stop = true;
  store.join();
  // Checked with ASSERT because the loop below indexes both lists up to this count. A repeated,
  // missing or swapped notice would then show as a value different from its index.
  ASSERT_EQ(got_a.size(), kPerClient);
  ASSERT_EQ(got_b.size(), kPerClient);
  for (uint32_t i = 0; i < kPerClient; ++i) {
    EXPECT_EQ(got_a[i], i);
    EXPECT_EQ(got_b[i], i);
  }
}

// Records the texts written, and whether the notice was still unposted at that moment.
class FakeOutputs : public AdditionalDataOutputs, public MapDataOutputs {
 public:
  explicit FakeOutputs(SharedNoticeMailbox& box) : m_box(box) {}
  bool writeCoordinateRecords(const std::vector<std::string>& texts) override {
    return note("coord", texts);
  }
  bool writeShotRecords(const std::vector<std::string>& texts) override {
    return note("shot", texts);
  }
  // A single text is wrapped in a list of one, so m_writes has the same form for both services.
  bool writeMapInfo(const std::string& text) override { return note("info", {text}); }
  bool writeTileRecord(const std::string& text) override { return note("tile", {text}); }

  std::vector<std::pair<std::string, std::vector<std::string>>> m_writes;
  // Stays true once set, so one check at the end of a test covers the writes made up to then.
  bool m_noticeSeenBeforeTexts = false;

 private:
  // Looks at the mailbox at the moment the texts are written. A notice already there would mean
  // that a client could read it before its texts had gone out. The return value is true, so
  // delivery succeeds on the first try.
  bool note(const char* port, const std::vector<std::string>& texts) {
    if (!m_box.get().empty()) m_noticeSeenBeforeTexts = true;
    m_writes.emplace_back(port, texts);
    return true;
  }
  SharedNoticeMailbox& m_box;
};

// Plays the store's cycle and the client in turn: post what is due, read it, empty the mailbox.
// Texts are written by the pump in here, so outputs change only after this call. If nothing was
// posted the result is the empty pair.
NoticePair take(SharedNoticeMailbox& box) {
  box.pump();
  const NoticePair n = box.get();
  box.set(kEmpty);
  return n;
}

TEST(AdditionalDataService, AnswersEachRequestWithItsTextsThenOneNotice) {
  TempCRoot root{"fv-stores", TempCRoot::Layout::kEmpty};
  ScopedLogCapture quiet;
  Json::Value manifest = testing::aerialManifest("aerial", 4, "plan-a");
  testing::writeText(testing::pictureFolder("aerial") + "/manifest.json",
                     testing::jsonText(manifest));
  Database db;
  ASSERT_TRUE(db.open(":memory:"));
  SqlitePhotoCatalogue catalogue(db);
  ASSERT_TRUE(catalogue.initialise());
  SharedNoticeMailbox box("AddDBNotice");
  FakeOutputs outputs(box);
  PlanListCache lists = emptyPlanLists();
  AdditionalDataService service(catalogue, box, outputs, lists);

  AdditionalDataRequest reg;
  reg.kind = AdditionalDataRequest::Kind::kRegister;
  reg.text = "aerial";
  service.serve(reg);
  EXPECT_EQ(take(box), (NoticePair{0, 4}));

  AdditionalDataRequest list;
  list.kind = AdditionalDataRequest::Kind::kMakePlanList;
  list.list_kind = 1;
  service.serve(list);
  EXPECT_EQ(take(box), (NoticePair{2, 1}));
  // The cache is indexed from 0 while kinds count from 1, so kind 1 is lists[0]. planListOf()
  // takes the kind itself and answers "[]" for 0 and 4, which have no list.
  EXPECT_EQ(lists[0].get(), "[{\"no\":1,\"robot_kind\":1,\"shooting_plan_name\":\"plan-a\"}]");
  EXPECT_EQ(lists[1].get(), "[]");
  EXPECT_EQ(planListOf(lists, 1),
            "[{\"no\":1,\"robot_kind\":1,\"shooting_plan_name\":\"plan-a\"}]");
  EXPECT_EQ(planListOf(lists, 0), "[]");
  EXPECT_EQ(planListOf(lists, 4), "[]");
  list.list_kind = 4;
  service.serve(list);
  EXPECT_EQ(take(box), (NoticePair{3, 0}));

  AdditionalDataRequest q;
  q.kind = AdditionalDataRequest::Kind::kCoordinate;
  // The first photograph, at 35.0 and 139.0, lies between 36 and 34 and between 138 and 140. The 4
  // in the notice matches the four texts written.
  q.coordinate = CoordinateRequest{1, 1, 36, 138, 34, 140, 30, 110};
  service.serve(q);
  EXPECT_TRUE(outputs.m_writes.empty()) << "texts wait for their notice";
  EXPECT_EQ(take(box), (NoticePair{6, 4}));
  ASSERT_EQ(outputs.m_writes.size(), 1u);
  EXPECT_EQ(outputs.m_writes[0].first, "coord");
  EXPECT_EQ(outputs.m_writes[0].second.size(), 4u);
  // The first photograph of the manifest, in shooting-time order.
  EXPECT_EQ(outputs.m_writes[0].second[0],
            "{u'file_name': u'a0.jpg', u'folder_path': u'aerial', u'image_width': 320, "
            "u'image_height': 240, u'robot_identifier': u'drone01', u'camera_no': 1, "
            "u'latitude': 35.0, u'longitude': 139.0, u'altitude': 40.0, u'direction': 0.0, "
            "u'pitch': 0.0, u'roll': 0.0, u'shooting_time': u'2024-05-01 10:00:00', "
            "u'shooting_plan_name': u'plan-a'}");
  EXPECT_FALSE(outputs.m_noticeSeenBeforeTexts);

  q.coordinate.plan_no = 7;
  service.serve(q);
  EXPECT_EQ(take(box), (NoticePair{7, 0}));
  reg.text = "../x";
  service.serve(reg);
  EXPECT_EQ(take(box), (NoticePair{1, 0}));
  // Neither the unknown plan nor the refused folder wrote a text, so the count is still that of
  // the one successful request.
  EXPECT_EQ(outputs.m_writes.size(), 1u);
}

TEST(AdditionalDataService, SlidesWalkThroughTheShotsOfThePlan) {
  TempCRoot root{"fv-stores", TempCRoot::Layout::kEmpty};
  ScopedLogCapture quiet;
  Json::Value m(Json::objectValue);
  m["robot_kind"] = 2;
  m["shooting_plan_name"] = "crawl";
  m["robot_identifier"] = "crawler01";
  m["latitude"] = 48.26;
  m["longitude"] = 11.67;
  m["altitude"] = 0.5;
  // Three shots one second apart with four cameras each make twelve images, named by shot and
  // camera from 0A.jpg to 2D.jpg.
  for (int s = 0; s < 3; ++s) {
    Json::Value shot(Json::objectValue);
    shot["shooting_time"] = "2024-05-01 10:00:0" + std::to_string(s);
    for (const char* c : {"A", "B", "C", "D"}) {
      const std::string name = std::to_string(s) + c + ".jpg";
      testing::writeImage(testing::pictureFolder("crawl") + "/" + name, 16, 8);
      shot["cameras"][c]["file_name"] = name;
    }
    m["shots"].append(shot);
  }
  testing::writeText(testing::pictureFolder("crawl") + "/manifest.json", testing::jsonText(m));
  Database db;
  ASSERT_TRUE(db.open(":memory:"));
  SqlitePhotoCatalogue catalogue(db);
  ASSERT_TRUE(catalogue.initialise());
  ASSERT_TRUE(registerPhotoFolder(catalogue, "crawl").status);
  SharedNoticeMailbox box("AddDBNotice");
  FakeOutputs outputs(box);
  PlanListCache lists = emptyPlanLists();
  AdditionalDataService service(catalogue, box, outputs, lists);

  // Sends one shot request and names the photograph it led to. By the answers below, step 1
  // selects the shot numbered key, counting from 1, step 2 goes back and step 3 goes forward; the
  // service remembers the shot it served last, so equal requests can give different answers.
  auto ask = [&](uint32_t key, uint32_t step) {
    AdditionalDataRequest r;
    r.kind = AdditionalDataRequest::Kind::kShot;
    r.shot = ShotRequest{2, key, step, 1};
    service.serve(r);
    const NoticePair n = take(box);
    // Notice 8 is the one that comes with texts. For another status m_writes would still end with
    // an earlier answer, so the status is returned instead.
    if (n.first != 8) return std::string("notice ") + std::to_string(n.first);
    const std::string& first = outputs.m_writes.back().second.front();
    // The 16 is the length of the searched text u'file_name': u' and the 6 is the length of a name
    // such as 1A.jpg.
    return first.substr(first.find("u'file_name': u'") + 16, 6);
  };
  EXPECT_EQ(ask(2, 1), "1A.jpg");
  EXPECT_EQ(ask(2, 3), "2A.jpg");
  EXPECT_EQ(ask(2, 3), "notice 9") << "no shot after the last";
  // The failed step forward did not move the position: going back from 2A.jpg gives 1A.jpg.
  EXPECT_EQ(ask(2, 2), "1A.jpg") << "back from the shot served last";
  EXPECT_EQ(ask(2, 2), "0A.jpg");
  EXPECT_EQ(ask(0, 2), "notice 9") << "a slide before any select";
  EXPECT_EQ(outputs.m_writes.back().second.size(), 4u);
  AdditionalDataRequest wrong_kind;
  wrong_kind.kind = AdditionalDataRequest::Kind::kShot;
  // Asks with 1 in the place where the requests above had 2, the robot_kind of the registered
  // folder, so no shot is found.
  wrong_kind.shot = ShotRequest{1, 1, 1, 1};
  service.serve(wrong_kind);
  EXPECT_EQ(take(box), (NoticePair{9, 0}));
}

TEST(MapDataService, WritesOneTextBeforeEachNotice) {
  TempCRoot root{"fv-stores", TempCRoot::Layout::kEmpty};
  ScopedLogCapture quiet;
  const Json::Value doc = testing::tileSet("20240501_p_1", "p", 20, 500, 700, 2, 1);
  testing::writeText(localPath("c:/workspace/tmp/MapData.Json"), testing::jsonText(doc));
  Database db;
  ASSERT_TRUE(db.open(":memory:"));
  SqliteMapCatalogue catalogue(db);
  ASSERT_TRUE(catalogue.initialise());
  SharedNoticeMailbox box("MapDataDBNotice");
  FakeOutputs outputs(box);
  SynthesisPlanListText plan_list("[]");
  MapDataService service(catalogue, box, outputs, plan_list);

  // Takes the request by value and returns its notice, so the caller can change a field of r and
  // send it again. Fields that are not changed carry over, such as map_no from the info request to
  // the tile request.
  auto serve = [&](MapDataRequest r) {
    service.serve(r);
    return take(box);
  };
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kRegister;
  r.path = "c:/workspace/tmp/MapData.Json";
  EXPECT_EQ(serve(r), (NoticePair{0, 1}));
  r.path = "c:/workspace/tmp/Missing.Json";
  EXPECT_EQ(serve(r), (NoticePair{1, 0}));

  r.kind = MapDataRequest::Kind::kInfo;
  r.map_no = 1;
  r.zoom_level = 20;
  EXPECT_EQ(serve(r), (NoticePair{2, 1}));
  r.zoom_level = 21;
  EXPECT_EQ(serve(r), (NoticePair{3, 0}));
  r.kind = MapDataRequest::Kind::kTile;
  r.zoom_level = 20;
  // The set covers x 500 to 501 in the single row y 700, so this is its last tile, and y 701
  // further down is just outside.
  r.tile_x = 501;
  r.tile_y = 700;
  EXPECT_EQ(serve(r), (NoticePair{4, 1}));
  r.tile_y = 701;
  EXPECT_EQ(serve(r), (NoticePair{5, 0}));
  // Six requests have been served by now. Registrations and failed lookups write no text, which
  // leaves the info text and the tile text.
  ASSERT_EQ(outputs.m_writes.size(), 2u) << "one text per success notice";
  EXPECT_EQ(outputs.m_writes[0].second[0],
            "{u'tilebasecoord_x': 500, u'tilebasecoord_y': 700, u'tilenum_x': 2, u'tilenum_y': 1, "
            "u'keep_zoom': 4}");
  EXPECT_NE(
      outputs.m_writes[1].second[0].find("u'folderpath': u'20240501_p_1/AerialPhotograph/20/501'"),
      std::string::npos);
  EXPECT_FALSE(outputs.m_noticeSeenBeforeTexts);

  r.kind = MapDataRequest::Kind::kMakePlanList;
  r.value = 1;
  EXPECT_EQ(serve(r), (NoticePair{6, 1}));
  EXPECT_EQ(plan_list.get(), "[{\"map_no\":1,\"name\":\"p\",\"no\":1}]");
  r.kind = MapDataRequest::Kind::kDeletePlan;
  r.value = 5;
  EXPECT_EQ(serve(r), (NoticePair{11, kNoSuchPlan}));
  r.value = 1;
  EXPECT_EQ(serve(r), (NoticePair{10, 0}));
  // Deleting the plan also renews the shared list text; no new request to make the list is needed.
  EXPECT_EQ(plan_list.get(), "[]");
}

}  // namespace
}  // namespace stores
}  // namespace fv
