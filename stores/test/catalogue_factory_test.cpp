// The opening of either store's catalogue from the settings: the backend named, a new
// or existing file, and a reader that must not make a store.
#include "stores/logic/catalogue_factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue_backends.h"
#include "tests/support/temp_c_root.h"

namespace fv {
namespace stores {
namespace {

// The store's start line names where its catalogue is, never with a password.
TEST(CatalogueFactory, SaysWhereTheCatalogueIsWithoutAPassword) {
  struct Case {
    const char* backend;
    const char* connection;
    const char* says;
  };
  // The connection's parts come out quoted and in an order of their own, not the order given:
  // host, dbname, user is reported as user, dbname, host.
  for (const Case& c : {Case{"sqlite", "", "c:/DBRelateData/MapData.sqlite"},
                        Case{"postgresql", "host=db1 dbname=fv user=store",
                             "postgresql user='store' dbname='fv' host='db1'"},
                        Case{"postgresql", "host=db1 password=secret dbname=fv",
                             "postgresql dbname='fv' host='db1'"}}) {
    CatalogueSettings settings;
    settings.backend = c.backend;
    settings.connection = c.connection;
    // Set in each case, yet expected in the text only for the sqlite backend.
    settings.database = "c:/DBRelateData/MapData.sqlite";
    const std::string said = catalogueForLog(settings);
    EXPECT_EQ(said.find("secret"), std::string::npos) << said;
    EXPECT_EQ(said, c.says);
  }
}

TEST(CatalogueFactory, RefusesABackendItDoesNotHaveAndMakesNothing) {
  // A folder of its own: another test run may be at work in the same temporary folder.
  const fvtest::TempCRoot dir{"fv-factory", fvtest::TempCRoot::Layout::kEmpty};
  const std::string file = (dir.path() / "factory_refused.sqlite").string();
  struct Case {
    const char* backend;
    const char* says;
  };
  // The first case fails for its empty connection, the other two for the name: it is matched by
  // case, so "SQLite" is refused where "sqlite" is accepted.
  for (const Case& c : {Case{"postgresql", "store.backend postgresql needs store.connection"},
                        Case{"SQLite", "store.backend \"SQLite\" is neither"},
                        Case{"", "store.backend \"\" is neither"}}) {
    CatalogueSettings settings;
    settings.backend = c.backend;
    settings.database = file;
    const auto maps = openMapCatalogue(settings);
    const auto photos = openPhotoCatalogue(settings);
    ASSERT_FALSE(maps) << c.backend;
    ASSERT_FALSE(photos) << c.backend;
    // rfind from position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(maps.message().rfind(c.says, 0), 0u) << maps.message();
    EXPECT_EQ(photos.message().rfind(c.says, 0), 0u) << photos.message();
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

class CatalogueFactoryOn : public ::testing::TestWithParam<testing::Backend> {};

// Three stages on one place: refused while nothing is there, created, then found again. The order
// matters, since the refusals prove something only before the first real open.
TEST_P(CatalogueFactoryOn, TellsANewStoreFromOneOpenedAgain) {
  const fvtest::TempCRoot dir{"fv-factory", fvtest::TempCRoot::Layout::kEmpty};
  const std::string file = (dir.path() / "factory_maps.sqlite").string();
  testing::CatalogueHome home(GetParam(), file);
  const std::string why = home.unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  // These settings serve each open below, so on PostgreSQL they all reach the same fresh database.
  CatalogueSettings settings = home.settings();
  settings.existing_only = true;
  EXPECT_FALSE(openMapCatalogue(settings));
  // Tells something only for SQLite; the PostgreSQL home never uses this path.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(openPhotoCatalogue(settings)) << "a reader made nothing of either";

  settings.existing_only = false;
  {
    // The catalogue lives only to the end of this block, so the store is closed before it is
    // opened again.
    auto first = openMapCatalogue(settings);
    ASSERT_TRUE(first) << first.message();
    EXPECT_TRUE(first->created);
    std::vector<MapSummary> maps;
    ASSERT_TRUE(first->catalogue->maps(maps));
    EXPECT_TRUE(maps.empty());
  }
  settings.existing_only = true;
  auto again = openMapCatalogue(settings);
  // The same existing_only setting that was refused above now succeeds, because the store exists.
  ASSERT_TRUE(again) << again.message();
  EXPECT_FALSE(again->created);
}

// Gives each TEST_P above one run per backend, with the backend's name as the last part of the
// test name.
INSTANTIATE_TEST_SUITE_P(Backends, CatalogueFactoryOn, testing::allBackends(),
                         testing::backendTestName);

}  // namespace
}  // namespace stores
}  // namespace fv
