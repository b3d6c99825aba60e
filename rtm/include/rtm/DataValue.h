// rtm::swapValue: exchanges two data-port values without copying their contents.
//
// omniORB's generated structs have no move operations: std::move on them copies every
// element. The port types of rtm/idl/RtcDataTypes.idl therefore exchange their sequence
// buffers and string pointers instead, so a 12 MB image changes hands in a few pointer
// stores; any other type falls back to copies. A sequence that borrows its buffer
// (release false) is copied, since its buffer is not its own to give away.
//
// Thread-safety: plain functions on the caller's values.
#pragma once

#include <rtm/DataTypes.h>

#include <cstddef>
#include <utility>

namespace rtm {

template <class Seq>
void swapSequence(Seq& a, Seq& b) {
  if (!a.release() || !b.release()) {
    Seq tmp(a);
    a = b;
    b = tmp;
    return;
  }
  const CORBA::ULong a_max = a.maximum();
  const CORBA::ULong a_len = a.length();
  const CORBA::ULong b_max = b.maximum();
  const CORBA::ULong b_len = b.length();
  auto* a_buf = a.get_buffer(true);
  auto* b_buf = b.get_buffer(true);
  a.replace(b_max, b_len, b_buf, true);
  b.replace(a_max, a_len, a_buf, true);
}

inline void swapString(_CORBA_String_member& a, _CORBA_String_member& b) {
  char* held = a._retn();
  a = b._retn();
  b = held;
}

inline void swapValue(RTC::TimedString& a, RTC::TimedString& b) {
  std::swap(a.tm, b.tm);
  swapString(a.data, b.data);
}

inline void swapValue(RTC::TimedStringSeq& a, RTC::TimedStringSeq& b) {
  std::swap(a.tm, b.tm);
  swapSequence(a.data, b.data);
}

inline void swapValue(RTC::CameraImage& a, RTC::CameraImage& b) {
  std::swap(a.tm, b.tm);
  std::swap(a.width, b.width);
  std::swap(a.height, b.height);
  std::swap(a.bpp, b.bpp);
  swapString(a.format, b.format);
  std::swap(a.fDiv, b.fDiv);
  swapSequence(a.pixels, b.pixels);
}

inline void swapValue(RTC::MultiCameraImages& a, RTC::MultiCameraImages& b) {
  std::swap(a.tm, b.tm);
  swapSequence(a.data, b.data);
}

// The bytes an image value's buffers hold, counted by their capacity: a sequence
// shortened for a smaller item keeps its larger buffer, and the images of a set keep
// theirs even past the set's length. So a set decoded into a set's buffers can hold more
// than either item did. Other types hold what they were last given.
inline size_t heldBytes(const RTC::CameraImage& v) { return v.pixels.maximum(); }

inline size_t heldBytes(const RTC::MultiCameraImages& v) {
  size_t bytes = 0;
  const RTC::CameraImage* images = v.data.get_buffer();
  for (CORBA::ULong i = 0; images != nullptr && i < v.data.maximum(); ++i) {
    bytes += heldBytes(images[i]);
  }
  return bytes;
}

template <class T>
size_t heldBytes(const T&) {
  return 0;
}

// Plain records (RTC::GPSData) and any other type: copies.
template <class T>
void swapValue(T& a, T& b) {
  T tmp(a);
  a = b;
  b = tmp;
}

}  // namespace rtm
