// A test camera image whose every byte is known, so the receiver can tell intact from
// corrupt without a copy of the sender's.
#pragma once

#include <rtm/DataTypes.h>

namespace rtm_test {

inline CORBA::Octet pixelByte(CORBA::ULong i) {
  return static_cast<CORBA::Octet>((i * 2654435761u) >> 24);
}

inline RTC::CameraImage makeTestImage(unsigned short w, unsigned short h) {
  RTC::CameraImage img;
  img.tm.sec = 1;
  img.tm.nsec = 2;
  img.width = w;
  img.height = h;
  img.bpp = 24;
  img.format = CORBA::string_dup("bgr");
  img.fDiv = 1.0;
  const CORBA::ULong n = static_cast<CORBA::ULong>(w) * h * 3;
  img.pixels.length(n);
  CORBA::Octet* p = img.pixels.get_buffer();
  for (CORBA::ULong i = 0; i < n; ++i) p[i] = pixelByte(i);
  return img;
}

inline bool imageIntact(const RTC::CameraImage& img) {
  const CORBA::ULong n = static_cast<CORBA::ULong>(img.width) * img.height * 3;
  if (img.pixels.length() != n || std::string(img.format.in()) != "bgr") return false;
  const CORBA::Octet* p = img.pixels.get_buffer();
  for (CORBA::ULong i = 0; i < n; ++i) {
    if (p[i] != pixelByte(i)) return false;
  }
  return true;
}

}  // namespace rtm_test
