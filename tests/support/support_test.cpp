// The shared test helpers keep their promise when a test stops early: the "c:/" root and
// the working folder are given back, the folder goes, an activation ends exactly once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "common/paths.h"
#include "tests/support/child_process.h"
#include "tests/support/servant_activation.h"
#include "tests/support/store_fakes.h"
#include "tests/support/temp_c_root.h"

namespace fvtest {
namespace {

namespace fs = std::filesystem;

TEST(TempCRoot, GivesBackTheRootAndTheWorkingFolderAndLeavesNothing) {
  const fs::path start = fs::current_path();
  fs::path made;
  {
    TempCRoot root("fv-support", TempCRoot::Layout::kSystemFolders, true);
    made = root.path();
    EXPECT_EQ(fs::current_path(), made);
    EXPECT_EQ(fv::cRoot(), made.string());
    for (const char* folder :
         {"DBRelateData/RobotData/Picture", "DBRelateData/MapData/Tile", "workspace/tmp"}) {
      EXPECT_TRUE(fs::is_directory(made / folder)) << folder;
    }
    root.makeFolders({"c:/DBRelateData/extra/inner"});
    EXPECT_TRUE(fs::is_directory(made / "DBRelateData/extra/inner"));
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(fs::current_path(), start);
  EXPECT_EQ(fv::cRoot(), "");
}

TEST(TempCRoot, AnEmptyLayoutHasNoFoldersAndStaysOutOfTheWorkingFolder) {
  const fs::path start = fs::current_path();
  TempCRoot root("fv-support", TempCRoot::Layout::kEmpty);
  EXPECT_TRUE(fs::is_empty(root.path()));
  EXPECT_EQ(fs::current_path(), start);
  EXPECT_EQ(root.local("c:/workspace/tmp/MapData.Json"),
            root.path().string() + "/workspace/tmp/MapData.Json");
}

// A frozen program is only taken as frozen once the kernel has stopped it; a running one,
// or one that has ended, never is.
TEST(ChildProcessStop, WaitStoppedTellsARunningChildFromAStoppedOne) {
  ChildProcess child("/bin/sleep", {"30"}, "/dev/null");
  EXPECT_FALSE(child.waitStopped(Ms(50)));
  child.signal(SIGSTOP);
  EXPECT_TRUE(child.waitStopped(Ms(10000)));
  child.signal(SIGCONT);
  EXPECT_FALSE(child.waitStopped(Ms(50)));
  child.signal(SIGKILL);
  EXPECT_EQ(child.wait(Ms(10000)), 128 + SIGKILL);
  EXPECT_FALSE(child.waitStopped(Ms(50)));
}

bool answers(CORBA::Object_ptr ref) {
  try {
    return !ref->_non_existent();
  } catch (const CORBA::Exception&) {
    return false;
  }
}

TEST(ServantActivation, EndsWithItsLastHolderAndOnlyOnce) {
  FakeMapDataDBNotice servant;
  CORBA::Object_var ref;
  {
    std::optional<ServantActivation> first(std::in_place, servant);
    ref = CORBA::Object::_duplicate(first->ref());
    const ServantActivation second(std::move(*first));
    first.reset();  // the moved-from holder ends nothing
    EXPECT_TRUE(answers(ref.in()));
    MapDataDBStsServ::MapDataDBNotice_var notice =
        second.narrow<MapDataDBStsServ::MapDataDBNotice>();
    notice->usSetMapDataDBNotice(4, 1);
    EXPECT_EQ(servant.status(), 4u);
    EXPECT_EQ(servant.detail(), 1u);
  }
  EXPECT_FALSE(answers(ref.in()));

  // Activated again after the first activation ended: the servant is free for the next test.
  ServantActivation again(servant);
  EXPECT_TRUE(answers(again.ref()));
  again.deactivate();
  again.deactivate();
  EXPECT_FALSE(answers(again.ref()));
}

}  // namespace
}  // namespace fvtest
