// The views' encodings: made once per version, on the worker when prepared, waited for
// by a request that finds one being made, never an older one for a newer version.
#include "view_encodings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace fv {
namespace tools {
namespace {

// An image whose one byte says its version, so the encoding shows which version it is of.
std::shared_ptr<const ViewImage> imageOf(uint8_t version) {
  auto image = std::make_shared<ViewImage>();
  image->width = 1;
  image->height = 1;
  image->bgr = {version, 0, 0};
  return image;
}

// An encoder the test holds back: every encoding waits until the test opens the gate,
// and the encoding is "v<version>" (or a failure for the versions told to fail).
class HeldEncoder {
 public:
  ViewEncodings::Encoder encoder() {
    return [this](const ViewImage& image, ImageFormat format, std::vector<uint8_t>& out,
                  std::string& why) {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_started;
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_open; });
      if (image.bgr[0] == m_failing) {
        why = "cannot";
        return false;
      }
      const std::string text =
          (format == ImageFormat::kJpeg ? "jpeg v" : "png v") + std::to_string(image.bgr[0]);
      out.assign(text.begin(), text.end());
      return true;
    };
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Blocks until `count` encodings have started.
  void waitStarted(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_started >= count; });
  }
  void fail(uint8_t version) { m_failing = version; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  int m_started = 0;
  uint8_t m_failing = 0;
};

std::string text(const std::shared_ptr<const std::string>& bytes) {
  return bytes ? *bytes : std::string("(none)");
}

// Until `done` or a minute: the state another thread is to reach.
template <typename Done>
bool eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ViewEncodings, APreparedVersionIsMadeOnTheWorkerAndARequestWaitsForIt) {
  HeldEncoder held;
  ViewEncodings encodings(held.encoder());
  const auto image = imageOf(1);
  encodings.prepare(ViewKind::kMap, ImageFormat::kJpeg, image, 1);
  held.waitStarted(1);  // on the worker, with no request yet
  std::string why;
  auto request = std::async(std::launch::async, [&] {
    std::string w;
    return encodings.get(ViewKind::kMap, ImageFormat::kJpeg, image, 1, w);
  });
  ASSERT_TRUE(eventually([&] { return encodings.waiting() == 1; }));
  held.open();
  EXPECT_EQ(text(request.get()), "jpeg v1");
  EXPECT_EQ(text(encodings.get(ViewKind::kMap, ImageFormat::kJpeg, image, 1, why)), "jpeg v1");
  EXPECT_EQ(encodings.made(), 1u) << "each version is encoded once";

  // The other format and kind are their own: made at their request.
  EXPECT_EQ(text(encodings.get(ViewKind::kMap, ImageFormat::kPng, image, 1, why)), "png v1");
  EXPECT_EQ(text(encodings.get(ViewKind::kCrawler, ImageFormat::kJpeg, imageOf(7), 3, why)),
            "jpeg v7");
  EXPECT_EQ(encodings.made(), 3u);
}

TEST(ViewEncodings, ARequestForANewerVersionIsNeverGivenTheOlderOne) {
  HeldEncoder held;
  ViewEncodings encodings(held.encoder());
  encodings.prepare(ViewKind::kMap, ImageFormat::kJpeg, imageOf(1), 1);
  held.waitStarted(1);
  // Versions 2 and 3 come while 1 is being made: 2 is dropped, never started.
  encodings.prepare(ViewKind::kMap, ImageFormat::kJpeg, imageOf(2), 2);
  encodings.prepare(ViewKind::kMap, ImageFormat::kJpeg, imageOf(3), 3);
  auto request = std::async(std::launch::async, [&] {
    std::string w;
    return encodings.get(ViewKind::kMap, ImageFormat::kJpeg, imageOf(3), 3, w);
  });
  ASSERT_TRUE(eventually([&] { return encodings.waiting() == 1; }));
  held.open();
  EXPECT_EQ(text(request.get()), "jpeg v3");
  std::string why;
  // An older address is given the newer encoding, the only one kept.
  EXPECT_EQ(text(encodings.get(ViewKind::kMap, ImageFormat::kJpeg, imageOf(1), 1, why)), "jpeg v3");
  ASSERT_TRUE(eventually([&] { return encodings.made() == 2u; }));
  EXPECT_EQ(encodings.made(), 2u) << "version 1 and version 3, nothing else";
}

TEST(ViewEncodings, AVersionOfTheSameImageIsNotEncodedAgain) {
  HeldEncoder held;
  held.open();
  ViewEncodings encodings(held.encoder());
  const auto image = imageOf(1);
  std::string why;
  EXPECT_EQ(text(encodings.get(ViewKind::kMap, ImageFormat::kJpeg, image, 1, why)), "jpeg v1");
  // The corners came a cycle after the image: version 2 is the same image.
  encodings.prepare(ViewKind::kMap, ImageFormat::kJpeg, image, 2);
  EXPECT_EQ(text(encodings.get(ViewKind::kMap, ImageFormat::kJpeg, image, 2, why)), "jpeg v1");
  EXPECT_EQ(text(encodings.get(ViewKind::kMap, ImageFormat::kJpeg, image, 3, why)), "jpeg v1");
  EXPECT_EQ(encodings.made(), 1u);
  // An image of equal pixels but kept anew is another image.
  EXPECT_EQ(text(encodings.get(ViewKind::kMap, ImageFormat::kJpeg, imageOf(1), 4, why)), "jpeg v1");
  EXPECT_EQ(encodings.made(), 2u);
}

TEST(ViewEncodings, AVersionThatCannotBeEncodedIsToldOnceAndTheNextIsMade) {
  HeldEncoder held;
  held.fail(4);
  held.open();
  ViewEncodings encodings(held.encoder());
  std::string why;
  EXPECT_EQ(encodings.get(ViewKind::kCrawler, ImageFormat::kJpeg, imageOf(4), 4, why), nullptr);
  EXPECT_EQ(why, "cannot");
  why.clear();
  EXPECT_EQ(encodings.get(ViewKind::kCrawler, ImageFormat::kJpeg, imageOf(4), 4, why), nullptr);
  EXPECT_EQ(why, "cannot");
  EXPECT_EQ(encodings.made(), 1u) << "a failed version is not encoded again for every request";
  EXPECT_EQ(text(encodings.get(ViewKind::kCrawler, ImageFormat::kJpeg, imageOf(5), 5, why)),
            "jpeg v5");
}

}  // namespace
}  // namespace tools
}  // namespace fv
