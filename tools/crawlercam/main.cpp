// crawlercam: live camera images and a position for the crawler-view component, from a
// folder of images or V4L2 cameras (CrawlerCam.h lists its settings).
#include <string>
#include <vector>

#include "CrawlerCam.h"
#include "common/component_frame.h"
#include "tool_contract.h"

int main(int argc, char** argv) {
  // The frame says why a line is refused and ends with the components' 1; as a tool,
  // crawlercam ends a refused line with the tools' bad-use status instead.
  const bool refused =
      fv::readEntryCommand(std::vector<std::string>(argv + 1, argv + argc)).action ==
      fv::EntryCommand::Action::kRefuse;
  // A folder with no usable image is said in its lines and ends with 1, not a crash.
  const int code =
      fv::runComponentProgram(argc, argv, CrawlerCamInit, "CrawlerCam", fv::CreateFailure::kExit);
  return refused ? fv::tools::kExitBadUse : code;
}
