// crawlercam: live camera images and a position for the crawler-view component, from a
// folder of images or V4L2 cameras (CrawlerCam.h lists its settings).
#include "CrawlerCam.h"
#include "common/component_frame.h"

int main(int argc, char** argv) {
  // A folder with no usable image is said in its lines and ends with 1, not a crash.
  return fv::runComponentProgram(argc, argv, CrawlerCamInit, "CrawlerCam",
                                 fv::CreateFailure::kExit);
}
