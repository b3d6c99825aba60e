// The in-ports a viewer of this process offers, each active in the test ORB's POA for as
// long as the object lives, ready to be bound where the configuration sends the data.
// Declared after what sends to them, so they go first.
//
// Thread-safety: the owner's thread; each in-port guards its own buffer.
#pragma once

#include <rtm/DataTypes.h>
#include <rtm/InPort.h>

#include "tests/support/servant_activation.h"

namespace fvtest {

// The map image and the GPS positions of its two corners ("inMapImageData",
// "inMapImageStartGpsData", "inMapImageEndGpsData").
struct MapImageInPorts {
  RTC::CameraImage image;
  RTC::InPort<RTC::CameraImage> image_in{"inMapImageData", image};
  ServantActivation image_activation{image_in.servant()};
  RTC::GPSData start, end;
  RTC::InPort<RTC::GPSData> start_in{"inMapImageStartGpsData", start};
  ServantActivation start_activation{start_in.servant()};
  RTC::InPort<RTC::GPSData> end_in{"inMapImageEndGpsData", end};
  ServantActivation end_activation{end_in.servant()};
};

// The crawler's view and its position ("inCrawlerViewImage", "inCrawlerGpsData").
struct CrawlerViewInPorts {
  RTC::CameraImage view;
  RTC::InPort<RTC::CameraImage> view_in{"inCrawlerViewImage", view};
  ServantActivation view_activation{view_in.servant()};
  RTC::GPSData position;
  RTC::InPort<RTC::GPSData> position_in{"inCrawlerGpsData", position};
  ServantActivation position_activation{position_in.servant()};
};

}  // namespace fvtest
