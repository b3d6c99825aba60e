#include "blendora/logic/view_synthesis.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <sstream>

#include "common/camera_image_check.h"
#include "common/log.h"

namespace fv {
namespace blendora {

namespace {

struct SourceLines {
  const char* no_change;
  const char* broken;
  const char* invalid_position;
};

const SourceLines kLiveLines{"[warning]Input Real Time Image No Change!!",
                             "[error]Input Real Time Image Broken!!",
                             "[warning]Input Real Time Gps Data Invalid!!"};
const SourceLines kStoredLines{"[warning]Input DB Image No Change!!",
                               "[error]Input DB Image Broken!!",
                               "[warning]Input DB Gps Data Invalid!!"};

const SourceLines& linesOf(ImageSource source) {
  return source == ImageSource::kLive ? kLiveLines : kStoredLines;
}

constexpr uint8_t kCanvasGrey = 205;

cv::Mat matOf(const ImageView& image) {
  return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                 const_cast<uint8_t*>(image.pixels), std::size_t(image.width) * 3);
}

}  // namespace

cv::Size fittedSize(int cols, int rows) {
  double s;
  if (rows > kBoxRows) {
    s = double(kBoxRows) / rows;
  } else if (cols > kBoxCols) {
    s = double(kBoxCols) / cols;
  } else {
    return cv::Size(cols, rows);
  }
  return cv::Size(static_cast<int>(cols * s), static_cast<int>(rows * s));
}

ViewSynthesis::ViewSynthesis(CrawlerViewPorts& ports, const ViewParams& params)
    : m_ports(ports), m_params(params) {}

void ViewSynthesis::clearSlots() {
  for (CameraSlot& slot : m_slots) slot = CameraSlot();
}

void writeTakeLine(const TakeResult& taken) {
  fv::logFailure(taken.status);
  if (!taken.position_warning.empty()) log() << taken.position_warning << std::endl;
}

TakeResult ViewSynthesis::TakeImageSet(ImageSource source) {
  const SourceLines& lines = linesOf(source);
  if (!m_ports.imageSetIsNew(source)) return {kNoNewSet, fv::Status::Error(lines.no_change), {}};
  // A read overwrites the port's last value; slots that looked into it would dangle.
  clearSlots();
  CameraSetView set;
  if (!m_ports.readImageSet(source, set)) {
    return {kNoNewSet, fv::Status::Error(lines.no_change), {}};
  }
  if (set.count < 4) {
    return {kUnusable, fv::Status::Error(fv::lineText(lines.broken, " images = ", set.count)), {}};
  }
  // Every image is checked before any is used: a broken set renews nothing.
  for (const ImageView& image : set.images) {
    const CameraImageFault fault = checkCameraImage(image.width, image.height, image.byte_count);
    if (fault == CameraImageFault::kNone) continue;
    std::ostringstream line;
    line << lines.broken << " width = " << image.width << " ,hight = " << image.height;
    if (fault == CameraImageFault::kByteCount) line << " ,pixels = " << image.byte_count;
    return {kUnusable, fv::Status::Error(line.str()), {}};
  }
  for (int i = 0; i < 4; ++i) {
    m_slots[i].image = set.images[i];
    fv::Status fitted = FitImage(i);
    if (!fitted) {
      clearSlots();
      return {kUnusable, std::move(fitted), {}};
    }
  }
  TakeResult taken;
  if (m_ports.positionIsNew(source)) {
    const GpsFix fix = m_ports.readPosition(source);
    m_position.latitude = fix.latitude;
    m_position.longitude = fix.longitude;
    if (fix.latitude == 0 || fix.longitude == 0) {
      taken.position_warning = fv::lineText(lines.invalid_position, " Latitude = ", fix.latitude,
                                            " ,Longitude = ", fix.longitude);
    }
  }
  return taken;
}

fv::Status ViewSynthesis::FitImage(int i) {
  CameraSlot& slot = m_slots[i];
  slot.fitted = fittedSize(static_cast<int>(slot.image.width), static_cast<int>(slot.image.height));
  if (slot.fitted.width <= 0 || slot.fitted.height <= 0) {
    return fv::Status::Error(fv::lineText("[error]Image resize error!! = ", i));
  }
  return fv::Status::Ok();
}

void ViewSynthesis::ComposeView() {
  cv::Mat canvas(kCanvasRows, kCanvasCols, CV_8UC3, m_ports.viewCanvas());
  // The fill is most of the canvas's bytes: bands of rows are filled side by side.
  cv::parallel_for_(
      cv::Range(0, kCanvasRows),
      [&](const cv::Range& rows) {
        canvas.rowRange(rows.start, rows.end).setTo(cv::Scalar::all(kCanvasGrey));
      },
      8);
  int shown[4];
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    if (m_params.display[i] == "On" && m_slots[i].image.pixels != nullptr) shown[count++] = i;
  }
  if (drawnApart(shown, count)) {
    // Each image lands on its own part of the canvas, so the four are fitted at once;
    // OpenCV runs the resize inside each on the calling worker.
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
      for (int k = range.start; k < range.end; ++k) draw(canvas, shown[k]);
    });
  } else {
    // Overlapping or clipped images are drawn one after the other, in camera order.
    for (int k = 0; k < count; ++k) draw(canvas, shown[k]);
  }
  m_ports.writeView();
  // NaN compares unequal to 0, so a NaN position is sent.
  if (m_position.latitude != 0 && m_position.longitude != 0) {
    m_ports.writePosition(GpsFix{m_position.latitude, m_position.longitude});
  }
}

bool ViewSynthesis::drawnApart(const int* shown, int count) const {
  const cv::Rect whole(0, 0, kCanvasCols, kCanvasRows);
  cv::Rect placed[4];
  for (int k = 0; k < count; ++k) {
    const int i = shown[k];
    placed[k] = cv::Rect(m_params.coord_x[i], m_params.coord_y[i], m_slots[i].fitted.width,
                         m_slots[i].fitted.height);
    if ((placed[k] & whole) != placed[k]) return false;
    for (int j = 0; j < k; ++j) {
      if (!(placed[k] & placed[j]).empty()) return false;
    }
  }
  return true;
}

void ViewSynthesis::draw(cv::Mat& canvas, int i) {
  const CameraSlot& slot = m_slots[i];
  const cv::Rect placed(m_params.coord_x[i], m_params.coord_y[i], slot.fitted.width,
                        slot.fitted.height);
  const cv::Rect visible = placed & cv::Rect(0, 0, kCanvasCols, kCanvasRows);
  if (visible.empty()) return;
  const cv::Mat source = matOf(slot.image);
  const bool resized = slot.fitted != source.size();
  if (visible == placed) {
    cv::Mat target = canvas(placed);
    if (resized) {
      cv::resize(source, target, slot.fitted, 0, 0, cv::INTER_LINEAR);
    } else {
      source.copyTo(target);
    }
    return;
  }
  // Partly outside: fit the whole image, then copy the part on the canvas, so the
  // pixels drawn are the same as those of an image placed fully inside.
  const cv::Mat* fitted = &source;
  if (resized) {
    cv::resize(source, m_clipped, slot.fitted, 0, 0, cv::INTER_LINEAR);
    fitted = &m_clipped;
  }
  const cv::Rect inside(visible.x - placed.x, visible.y - placed.y, visible.width, visible.height);
  (*fitted)(inside).copyTo(canvas(visible));
}

}  // namespace blendora
}  // namespace fv
