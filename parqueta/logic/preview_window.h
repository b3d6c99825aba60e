// The preview window "Split Image": the scaled photograph in grey with the cut grid
// drawn on it, redrawn every cycle while the preview is open.
//
// Debian's OpenCV draws its windows with Qt, which aborts the whole process when no
// display can be reached. SplitImageWindow therefore opens a connection to the X
// display itself (through libX11, loaded at run time) before its first window; with
// none, show() fails with an "[error]" line, and the program goes on. Qt's
// "offscreen" platform (QT_QPA_PLATFORM=offscreen) needs no display and is let through.
//
// Thread-safety: window calls must all come from one thread, the component's
// execution thread (the thread that opened the first window).
#pragma once

#include <opencv2/core.hpp>

#include "common/status.h"

namespace fv {
namespace parqueta {

extern const char kPreviewWindowName[];  // "Split Image"

class PreviewDisplay {
 public:
  virtual ~PreviewDisplay() = default;
  // Creates the window when it does not exist yet, shows `image` in it and lets the
  // window process events for 10 ms. Fails with an "[error]" line when it cannot.
  virtual fv::Status show(const cv::Mat& image) = 0;
  // Closes every window this display opened; nothing when none is open. Fails with an
  // "[error]" line when the window system refused (the windows count as closed).
  virtual fv::Status closeAll() = 0;
  virtual bool isOpen() const = 0;
};

// True when a window can be drawn: Qt's offscreen platform, or an X display that
// accepts a connection.
bool displayAvailable();

class SplitImageWindow : public PreviewDisplay {
 public:
  ~SplitImageWindow() override;
  fv::Status show(const cv::Mat& image) override;
  fv::Status closeAll() override;
  bool isOpen() const override { return m_open; }

 private:
  bool m_open = false;
};

}  // namespace parqueta
}  // namespace fv
