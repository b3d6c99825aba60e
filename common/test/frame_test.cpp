// The frame's plain parts: path mapping, "Matrix Mode", mailbox storage.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/log.h"
#include "common/mailbox.h"
#include "common/matrix_mode.h"
#include "common/paths.h"

namespace {

// One row: the root handed to setCRoot, the path handed to localPath, and the text expected back.
struct PathCase {
  const char* root;
  const char* in;
  const char* out;
};

TEST(Paths, MapsOnlyTheDrivePrefixOntoTheRoot) {
  // The rows fix these rules: the drive letter counts in either case, one separator joins root and
  // rest whether or not the root ends in a slash, and only the separator right after the drive
  // changes, so a later backslash survives. With an empty root the result is a relative path.
  const PathCase cases[] = {
      {"/srv/fv", "c:/DBRelateData/MapData/Tile/a.png", "/srv/fv/DBRelateData/MapData/Tile/a.png"},
      {"/srv/fv/", "C:/workspace/tmp/MapData.Json", "/srv/fv/workspace/tmp/MapData.Json"},
      {"/srv/fv", "c:\\workspace\\tmp", "/srv/fv/workspace\\tmp"},
      {"/srv/fv", "resize.jpg", "resize.jpg"},
      {"/srv/fv", "/etc/passwd", "/etc/passwd"},
      {"", "c:/workspace/tmp/MapData.Json", "workspace/tmp/MapData.Json"},
  };
  for (const auto& c : cases) {
    fv::setCRoot(c.root);
    EXPECT_EQ(fv::localPath(c.in), c.out) << c.root << " " << c.in;
  }
  // The root outlives the call that set it and localPath reads it, so the test ends on the empty
  // root whatever row comes last.
  fv::setCRoot("");
}

TEST(Paths, TellsNamesThatWouldLeaveTheirFolder) {
  const std::pair<const char*, bool> below[] = {
      {"plan/2024", true}, {"a..b", true},  {"..", false},          {"a/../../x", false},
      {"/abs", false},     {"c:/x", false}, {"\\\\host\\x", false}, {"a\\..\\b", false},
      {"d:rel", false},    {"", true},
  };
  for (const auto& c : below) EXPECT_EQ(fv::staysBelowRoot(c.first), c.second) << c.first;

  // Stricter than the list above: a component is a single name, so "a/b" and the empty text are
  // refused here, while "plan/2024" and the empty text stay below the root.
  const std::pair<const char*, bool> component[] = {
      {"plan", true}, {"", false},     {".", false},  {"..", false},
      {"a/b", false}, {"a\\b", false}, {"..x", true},
  };
  for (const auto& c : component) EXPECT_EQ(fv::isSafePathComponent(c.first), c.second) << c.first;
}

TEST(MatrixMode, SetStoresTellsTheObserverThenLogsResetIsSilent) {
  std::vector<uint16_t> seen;
  fv::MatrixMode mode([&](uint16_t v) { seen.push_back(v); });
  fv::ScopedLogCapture cap;
  mode.set(3);
  mode.set(65535);
  EXPECT_EQ(mode.get(), 65535);
  mode.reset();
  EXPECT_EQ(mode.get(), 0);
  // Three changes but two lines: the reset to 0 adds nothing here, nor to the values the observer
  // saw.
  EXPECT_EQ(cap.text(), "[debug]Matrix Mode = 3\n[debug]Matrix Mode = 65535\n");
  EXPECT_EQ(seen, (std::vector<uint16_t>{3, 65535}));
}

// Eight 64-bit words make a value too wide for one plain store, so a copy made without the lock
// could show halves of two sets.
struct Pair8 {
  uint64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
};

TEST(LockedMailbox, AGetNeverMixesTwoSets) {
  fv::LockedMailbox<Pair8> box;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Each set writes one number into all eight fields, so two fields that differ prove a mixed
    // copy. The all-zero start value passes the same test.
    for (uint64_t i = 1; !stop; ++i) box.set(Pair8{i, i, i, i, i, i, i, i});
  });
  for (int n = 0; n < 200000; ++n) {
    const Pair8 p = box.get();
    ASSERT_TRUE(p.a == p.b && p.b == p.c && p.c == p.d && p.d == p.e && p.e == p.f && p.f == p.g &&
                p.g == p.h);
  }
  stop = true;
  // The writer loops until it sees the flag, so the flag is set before the join, and the join
  // comes before the box it uses by reference goes away.
  writer.join();
}

TEST(NoticePair, StartsEmpty) {
  fv::NoticeMailbox box;
  EXPECT_TRUE(box.get().empty());
  // A zero in the first number alone does not make a notice empty.
  box.set({0, 4294967295u});
  EXPECT_FALSE(box.get().empty());
  fv::WordMailbox word(7);
  EXPECT_EQ(word.get(), 7u);
  word.set(4294967295u);
  EXPECT_EQ(word.get(), 4294967295u);
}

// A caller's text in a log line: whole up to the limit, else cut between characters with
// its full length.
TEST(CallerText, LongTextsAreCutWithTheirFullLength) {
  struct Case {
    std::string text;
    const char* line;
  };
  const Case cases[] = {
      {"", "[error]x = \n"},
      {"12345678", "[error]x = 12345678\n"},
      {"123456789", "[error]x = 12345678...(9 bytes)\n"},
      // "\xe5\x86\x99" is one character: the cut falls before it, not inside it.
      {"123456\xe5\x86\x99\xe7\x9c\x9f", "[error]x = 123456...(12 bytes)\n"},
      {std::string(60000000, 'a'), "[error]x = aaaaaaaa...(60000000 bytes)\n"},
  };
  // With a limit of 8 bytes, eight digits stay whole and nine are cut. In the 12-byte row the
  // first three-byte character fills bytes 7 to 9, so a cut at 8 would split it and the text ends
  // after 6.
  fv::setLoggedTextLimit(8);
  for (const Case& c : cases) {
    fv::ScopedLogCapture capture;
    fv::log() << "[error]x = " << fv::callerText(c.text) << std::endl;
    EXPECT_EQ(capture.text(), c.line);
  }
  // The limit is shared with later log calls, so it must not stay at 8.
  fv::setLoggedTextLimit(1024);
}

}  // namespace
