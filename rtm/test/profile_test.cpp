/*
 * Checks how rtm::componentProfile builds one component's properties from a built-in profile
 * array, files named by configuration keys, and the type's and instance's own keys. The letters a
 * to e each appear in a different set of sources, and each value names its source, so the text
 * that survives tells which one won. The second test covers a file that cannot be opened.
 */
#include <gtest/gtest.h>
#include <rtm/Manager.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

// Where a component parameter comes from, lowest first: the profile, the type's file, the
// instance's file, the type's key, the instance's key.
TEST(ComponentProfileTest, LaterSourcesOverrideEarlierOnes) {
  // Named by the process: two suites that run at once would share the files.
  const std::string tag = std::to_string(::getpid());
  const std::string type_file = ::testing::TempDir() + "/Parqueta_" + tag + ".conf";
  const std::string inst_file = ::testing::TempDir() + "/Parqueta0_" + tag + ".conf";
  {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before componentProfile reads it.
    std::ofstream(type_file) << "conf.default.b: type-file\nconf.default.c: type-file\n"
                                "conf.default.d: type-file\nconf.default.e: type-file\n"
                                "other.key: not a parameter\n";
    std::ofstream(inst_file) << "conf.default.c: inst-file\nconf.default.d: inst-file\n"
                                "conf.default.e: inst-file\n";
  }
  static const char* const profile_array[] = {
      "type_name", "Parqueta", "conf.default.a", "profile", "conf.default.b", "profile", ""};
  coil::Properties config;
  config.setProperty("Parqueta.config_file", type_file);
  config.setProperty("Parqueta0.config_file", inst_file);
  config.setProperty("Parqueta.conf.default.d", "type-key");
  config.setProperty("Parqueta.conf.default.e", "type-key");
  config.setProperty("Parqueta0.conf.default.e", "inst-key");
  // Key of another instance: if it leaked in, conf.default.a would no longer read "profile".
  config.setProperty("Other0.conf.default.a", "someone else's");
  // The general rate is 10 and the instance's is 4. The result carries 4 under the plain key,
  // without the instance prefix.
  config.setProperty("exec_cxt.periodic.rate", "10");
  config.setProperty("Parqueta0.exec_cxt.periodic.rate", "4");

  const coil::Properties p =
      rtm::componentProfile(coil::Properties(profile_array), config, "Parqueta", "Parqueta0");
  EXPECT_EQ(p.getProperty("instance_name"), "Parqueta0");
  EXPECT_EQ(p.getProperty("conf.default.a"), "profile");
  EXPECT_EQ(p.getProperty("conf.default.b"), "type-file");
  EXPECT_EQ(p.getProperty("conf.default.c"), "inst-file");
  EXPECT_EQ(p.getProperty("conf.default.d"), "type-key");
  // Four sources set e: type file, instance file, type key and instance key. The last one wins.
  EXPECT_EQ(p.getProperty("conf.default.e"), "inst-key");
  EXPECT_FALSE(p.hasKey("other.key"));
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "4");
  std::remove(type_file.c_str());
  std::remove(inst_file.c_str());
}

TEST(ComponentProfileTest, UnreadableFileIsSkipped) {
  static const char* const profile_array[] = {"type_name", "T", "conf.default.a", "1", ""};
  coil::Properties config;
  // The missing file raises no error here, and the profile's value stands.
  config.setProperty("T0.config_file", "/nonexistent/T0.conf");
  const coil::Properties p =
      rtm::componentProfile(coil::Properties(profile_array), config, "T", "T0");
  EXPECT_EQ(p.getProperty("conf.default.a"), "1");
}

}  // namespace
