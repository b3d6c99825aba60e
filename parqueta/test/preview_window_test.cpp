// The real "Split Image" window, on the X server the wrapper script starts: opened,
// redrawn every cycle and closed through the cycle; and the clean failure when no
// display can be reached (Qt would abort the process).
#include "parqueta/logic/preview_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <opencv2/highgui.hpp>
#include <string>

#include "common/log.h"
#include "parqueta/logic/tile_generation_cycle.h"
#include "parqueta/test/tile_test_support.h"

namespace fv {
namespace parqueta {
namespace {

using test::makeRequest;

// Qt's highgui raises once every window is gone; that counts as not shown.
bool windowShown() {
  try {
    return cv::getWindowProperty(parqueta::kPreviewWindowName, cv::WND_PROP_VISIBLE) > 0;
  } catch (const cv::Exception&) {
    return false;
  }
}

// Runs first: no window has been made in this process yet.
TEST(SplitImageWindowTest, WithoutADisplayShowFailsWithALineAndTheProcessGoesOn) {
  const char* saved = std::getenv("DISPLAY");
  const std::string display = saved ? saved : "";
  unsetenv("DISPLAY");
  {
    parqueta::SplitImageWindow window;
    fv::ScopedLogCapture cap;
    EXPECT_FALSE(test::logged(window.show(cv::Mat(300, 300, CV_8UC3, cv::Scalar::all(128)))));
    EXPECT_EQ(cap.text(), "[error]Grid line disp error->no display for the Split Image window!!\n");
    EXPECT_FALSE(window.isOpen());
    window.closeAll();  // nothing was opened: nothing to close, no abort
  }
  setenv("DISPLAY", ":999", 1);  // a display nobody serves
  {
    parqueta::SplitImageWindow window;
    EXPECT_FALSE(test::logged(window.show(cv::Mat(300, 300, CV_8UC3, cv::Scalar::all(128)))));
  }
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

class PreviewWindowCycleTest : public test::TempRootTest {};

TEST_F(PreviewWindowCycleTest, PreviewOpensRedrawsAndClosesThroughTheCycle) {
  ASSERT_TRUE(parqueta::displayAvailable()) << "run under run_with_xvfb.sh";
  writePhoto("2024/f1", "IMG_0001.jpg", 700, 400);
  test::FakeTileGenerationPorts ports;
  parqueta::TileGenerationParams params;
  parqueta::TileGenerationCycle cycle(ports, params);  // its own real window
  cycle.reset();

  ports.m_request = makeRequest(2);
  ASSERT_TRUE(cycle.execute());
  ports.storeAnswers({test::recordText("2024/f1", "IMG_0001.jpg", "plan1")});
  ASSERT_TRUE(cycle.execute());
  EXPECT_EQ(cycle.mode(), parqueta::kModePreviewOpen);
  EXPECT_TRUE(cycle.previewOpen());
  EXPECT_TRUE(windowShown());
  EXPECT_EQ(ports.m_notices, (std::vector<fv::NoticePair>{{0, 2}}));

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(cycle.execute());  // redrawn every cycle
  EXPECT_TRUE(windowShown());

  ports.m_request = makeRequest(3);
  ASSERT_TRUE(cycle.execute());
  EXPECT_EQ(cycle.mode(), parqueta::kModeIdle);
  EXPECT_FALSE(cycle.previewOpen());
  EXPECT_FALSE(windowShown());
  EXPECT_EQ(ports.m_notices.back(), (fv::NoticePair{0, 3}));

  // Deactivation (reset, then close) takes an open preview down.
  ports.m_request = makeRequest(2);
  ports.m_request.plan_no = 8;
  ASSERT_TRUE(cycle.execute());
  ports.storeAnswers({test::recordText("2024/f1", "IMG_0001.jpg", "plan1")});
  ASSERT_TRUE(cycle.execute());
  ASSERT_TRUE(windowShown());
  cycle.reset();
  cycle.closeWindows();
  EXPECT_FALSE(windowShown());
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
