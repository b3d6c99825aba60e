#include "stores/logic/photo_record.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "common/log.h"
#include "common/text/additional_data_record.h"
#include "common/text/sjis.h"
#include "stores/logic/record_text.h"

namespace fv {
namespace stores {
namespace {

// The reader's own line without its tag: the check that refused the record.
std::string readerComplaint(const RecordReadStatus& status) {
  if (status.failure == RecordFailure::kWrongKind || status.failure == RecordFailure::kUnreadable) {
    return "record text unreadable: " + status.what;
  }
  std::string text = status.reason;
  const std::string tag = "[error]";
  if (text.compare(0, tag.size(), tag) == 0) text = text.substr(tag.size());
  if (text.empty()) return "record text unreadable";
  // A conversion line means a text has no form in the local code page.
  if (status.failure != RecordFailure::kCheck) return "a text has no Shift-JIS form (" + text + ")";
  return text;
}

template <class T>
std::string line(const char* label, const T& value) {
  std::ostringstream out;
  out << label << value;
  return out.str();
}

bool digits(const std::string& s, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

int number(const std::string& s, size_t from, size_t count) {
  return std::stoi(s.substr(from, count));
}

// The text through the local code page and back, as the readers see it; the lines of
// the conversions that fail on the way go to the store's log in their order (a text
// with no Shift-JIS form fails both ways: the way back gets an empty text).
std::string roundTrip(const std::string& text) {
  const Result<std::string> sjis = strUTF8toSjis(text);
  logFailure(sjis.status());
  const Result<std::string> back = strSjistoUTF8(sjis.ok() ? sjis.value() : std::string());
  logFailure(back.status());
  return back.ok() ? back.value() : std::string();
}

std::string codePoint(const std::string& character) {
  uint32_t cp = static_cast<unsigned char>(character[0]);
  if (character.size() > 1) {
    cp &= 0xFFu >> (character.size() + 1);
    for (size_t i = 1; i < character.size(); ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", cp);
  return text;
}

}  // namespace

std::string whyRoundTripChanges(const std::string& text) {
  if (roundTrip(text) == text) return std::string();
  // Name the first character that changes; the text is UTF-8 (checked before).
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    const std::string character = text.substr(i, n);
    const std::string back = roundTrip(character);
    if (back != character) {
      std::string why = "holds " + character + " (" + codePoint(character) + "), which ";
      if (back.empty()) return why + "has no Shift-JIS form";
      return why + "comes back from Shift-JIS as " + back + " (" + codePoint(back) + ")";
    }
    i += n;
  }
  return "changes when converted to Shift-JIS and back";
}

bool isRobotKind(uint32_t kind) { return kind >= kRobotAerial && kind <= kRobotOther; }

bool isShootingTime(const std::string& t) {
  if (t.size() != 19) return false;
  if (!digits(t, 0, 4) || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2) ||
      t[10] != ' ' || !digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) || t[16] != ':' ||
      !digits(t, 17, 2)) {
    return false;
  }
  const int month = number(t, 5, 2), day = number(t, 8, 2);
  const int hour = number(t, 11, 2), minute = number(t, 14, 2), second = number(t, 17, 2);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 60;
}

std::string photoRecordText(const PhotoRecord& p) {
  RecordTextBuilder b;
  b.text("file_name", p.file_name)
      .text("folder_path", p.folder_path)
      .unsignedNumber("image_width", p.image_width)
      .unsignedNumber("image_height", p.image_height)
      .text("robot_identifier", p.robot_identifier)
      .unsignedNumber("camera_no", p.camera_no)
      .real("latitude", p.latitude)
      .real("longitude", p.longitude)
      .real("altitude", p.altitude)
      .real("direction", p.direction)
      .real("pitch", p.pitch)
      .real("roll", p.roll)
      .text("shooting_time", p.shooting_time)
      .text("shooting_plan_name", p.shooting_plan_name);
  return b.str();
}

std::string checkPhotoRecord(const PhotoRecord& p) {
  // Values that would come out of the readers' conversion changed.
  const std::pair<const char*, const std::string*> texts[] = {
      {"file_name", &p.file_name},
      {"folder_path", &p.folder_path},
      {"robot_identifier", &p.robot_identifier},
      {"shooting_time", &p.shooting_time},
      {"shooting_plan_name", &p.shooting_plan_name},
  };
  for (const auto& t : texts) {
    if (t.second->empty()) return std::string("\"") + t.first + "\" is empty";
    const std::string why = whyTextCannotTravel(*t.second);
    if (!why.empty()) return std::string("\"") + t.first + "\" " + why;
  }
  const std::pair<const char*, double> reals[] = {
      {"latitude", p.latitude},   {"longitude", p.longitude}, {"altitude", p.altitude},
      {"direction", p.direction}, {"pitch", p.pitch},         {"roll", p.roll},
  };
  for (const auto& r : reals) {
    if (!std::isfinite(r.second)) return std::string("\"") + r.first + "\" is not a finite number";
  }

  // The readers' own reading and checks, on the very text they will be sent, so the
  // catalogue holds nothing they would refuse.
  const std::string text = photoRecordText(p);
  AdditionalDataRecord read;
  const RecordReadStatus status = readAdditionalDataRecord(text, read);
  if (!status.ok()) {
    logFailure(status.status());
    return readerComplaint(status);
  }

  // The readers hold names in the local code page and convert them back; a name that
  // comes back changed would name a file that is not there.
  for (const auto& t : texts) {
    const std::string why = whyRoundTripChanges(*t.second);
    if (!why.empty()) return std::string("\"") + t.first + "\" " + why;
  }

  // The store's own rules.
  if (!isShootingTime(p.shooting_time)) {
    return "Shooting time is not \"YYYY-MM-DD hh:mm:ss\" = " + p.shooting_time;
  }
  if (!isRobotKind(p.robot_kind)) return line("Robot kind is not 1 to 3 = ", p.robot_kind);
  if (!p.camera.empty()) {
    if (p.camera.size() != 1 || p.camera[0] < 'A' || p.camera[0] > 'D') {
      return "Camera is not A to D = " + p.camera;
    }
    if (p.robot_kind != kRobotCrawler) return "Camera letters belong to crawler shots";
  }
  return std::string();
}

}  // namespace stores
}  // namespace fv
