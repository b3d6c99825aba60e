// The data-port types (RTC::TimedString, RTC::TimedStringSeq, RTC::CameraImage,
// RTC::MultiCameraImages, RTC::GPSData), generated from rtm/idl/RtcDataTypes.idl.
// Plain values: no shared state.
#pragma once

#include <RtcDataTypes.hh>
