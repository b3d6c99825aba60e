// The sending half of the stream's bare floor: the image sets crawlercam sends (its
// folder read the same way, under the same limits), written through one out-port at
// crawlercam's rate to the receiver's in-port, on the layer's transport, until it is
// ended. No component and no execution context: a plain loop on a steady clock.
//
//   stream_floor_sender CONFIG_FILE IMAGE_FOLDER RATE RECEIVER_REFERENCE
#include <rtm/DataTypes.h>
#include <rtm/OutPort.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "camera_feed.h"
#include "stream_floor.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: stream_floor_sender CONFIG_FILE IMAGE_FOLDER RATE RECEIVER_REFERENCE\n");
    return 2;
  }
  const double rate = std::atof(argv[3]);
  if (!(rate > 0)) {
    std::fprintf(stderr, "stream_floor_sender: not a rate: %s\n", argv[3]);
    return 2;
  }
  coil::Properties config;
  CORBA::ORB_var orb = bench::streamFloorOrb(argv[1], config);
  if (CORBA::is_nil(orb)) return 1;
  fv::tools::ImageFolder folder = fv::tools::loadImageFolder(argv[2], rtm::limits().max_item_bytes);
  if (folder.sets.empty()) {
    std::fprintf(stderr, "stream_floor_sender: %s\n", folder.error.c_str());
    return 1;
  }
  RTC::MultiCameraImages images;
  RTC::OutPort<RTC::MultiCameraImages> out("outImages", images);
  CORBA::Object_var target = orb->string_to_object(argv[4]);
  out.setTarget(out.addTarget("Floor0.rtc/inImages.inport"), target.in());

  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / rate));
  auto next = std::chrono::steady_clock::now();
  size_t failed = 0;
  for (size_t written = 0;; ++written) {
    // The benchmark reads this line: a floor whose sets did not arrive is no floor.
    if (!out.write(folder.sets[written % folder.sets.size()]) && failed++ == 0) {
      std::fprintf(stderr, "[error]stream_floor_sender: set %zu was not delivered\n", written);
    }
    // A cycle missed (the benchmark stops this process between its windows) is dropped,
    // not made up in a burst.
    next = std::max(next + period, std::chrono::steady_clock::now());
    std::this_thread::sleep_until(next);
  }
}
