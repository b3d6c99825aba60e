#include "parqueta/logic/preview_window.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <opencv2/highgui.hpp>
#include <ostream>
#include <string>

#include "common/log.h"

namespace fv {
namespace parqueta {

const char kPreviewWindowName[] = "Split Image";

namespace {

// Opens and closes one connection to $DISPLAY through libX11 without linking it.
bool xDisplayAnswers() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  bool ok = false;
  if (open != nullptr && close != nullptr) {
    if (void* connection = open(nullptr)) {
      close(connection);
      ok = true;
    }
  }
  // libX11 stays loaded: Qt uses it too, and unloading it under a live library is unsafe.
  return ok;
}

// cv::Exception texts end in an end of line; a log line must not.
std::string oneLine(const char* text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

bool displayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && std::strcmp(platform, "offscreen") == 0) return true;
  return xDisplayAnswers();
}

SplitImageWindow::~SplitImageWindow() { fv::logFailure(closeAll()); }

fv::Status SplitImageWindow::show(const cv::Mat& image) {
  if (!m_open && !displayAvailable()) {
    return fv::Status::Error(
        "[error]Grid line disp error->no display for the Split Image window!!");
  }
  try {
    if (!m_open) {
      cv::namedWindow(kPreviewWindowName, cv::WINDOW_AUTOSIZE);
      m_open = true;
    }
    cv::imshow(kPreviewWindowName, image);
    cv::waitKey(10);
  } catch (const cv::Exception& e) {
    return fv::Status::Error("[error]Grid line disp error->" + oneLine(e.what()));
  }
  return fv::Status::Ok();
}

fv::Status SplitImageWindow::closeAll() {
  if (!m_open) return fv::Status::Ok();
  m_open = false;
  try {
    cv::destroyAllWindows();
    cv::waitKey(1);  // lets the window system take the windows down now
  } catch (const cv::Exception& e) {
    return fv::Status::Error("[error]Split Image close error->" + oneLine(e.what()));
  }
  return fv::Status::Ok();
}

}  // namespace parqueta
}  // namespace fv
