/*
 * Tests UpdaterSettings against in-memory string tables built by MakeModule and against the
 * embedded table. ReadsTheCommandLine runs ParseCommandLine on a default-constructed object for
 * each case, so "?" and kDefaultLogMask mark fields no switch reached. The remaining tests cover
 * LoadResourceString's length limit and UTF-8 conversion, and the full constructor's folder
 * derivation under a redirected TMPDIR.
 */
#include "updater/updater_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "storage/testing/test_folder.h"
#include "updater/module_resources.h"

namespace zarn {
namespace {

// Only the string table is filled; the other three resource lists are left empty.
ModuleResources MakeModule(std::vector<ModuleResources::String> strings) {
  return ModuleResources(std::move(strings), {}, {}, {});
}

struct CommandLineCase {
  std::vector<std::string> argv;
  uint32_t log;
  std::string packageVersion;
  std::string skinVersion;
};

TEST(UpdaterSettingsTest, ReadsTheCommandLine) {
  // The expected mask wherever no log switch was read, or reading stopped before one.
  const uint32_t d = kDefaultLogMask;
  const CommandLineCase cases[] = {
      {{"updater", "log=3"}, 3, "?", "?"},
      {{"updater", "log=-9"}, 0xFFFFFFF7u, "?", "?"},
      {{"updater", "log=-1"}, 0xFFFFFFFFu, "?", "?"},
      {{"updater", "log= +7"}, 7, "?", "?"},
      {{"updater", "log=12abc"}, 12, "?", "?"},
      {{"updater", "log=4294967295"}, 0xFFFFFFFFu, "?", "?"},
      // A value that cannot be read stops the reading: later switches are not seen.
      {{"updater", "skinVersion=2", "log=abc", "packageVersion=1"}, d, "?", "2"},
      {{"updater", "log=4294967296", "packageVersion=1"}, d, "?", "?"},
      {{"updater", "log=-4294967296", "packageVersion=1"}, d, "?", "?"},
      {{"updater", "log=", "packageVersion=1"}, d, "?", "?"},
      // Prefixes must start the argument and are case-sensitive.
      {{"updater", "/packageVersion=1", "PackageVersion=2", " log=3"}, d, "?", "?"},
      {{"updater", "packageVersion="}, d, "", "?"},
      {{"updater", "packageVersion=1.0", "skinVersion=7", "packageVersion=2.0"}, d, "2.0", "7"},
      {{"updater", "log=3", "log=5"}, 5, "?", "?"},
      // argv[0] is read as a switch too.
      {{"log=5"}, 5, "?", "?"},
      {{}, d, "?", "?"},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    // A fresh object for each case, so values from one case cannot carry into the next.
    UpdaterSettings settings;
    ParseCommandLine(&settings, c.argv);
    // exePath is argv[0] even when that same argument is also taken as a switch.
    EXPECT_EQ(settings.exePath, c.argv.empty() ? "" : c.argv[0]);
    EXPECT_EQ(settings.log, c.log);
    EXPECT_EQ(settings.packageVersion, c.packageVersion);
    EXPECT_EQ(settings.skinVersion, c.skinVersion);
  }
}

TEST(UpdaterSettingsTest, LoadResourceStringCutsAndConverts) {
  std::u16string long_text(300, u'x');
  ModuleResources module =
      MakeModule({{1, long_text.c_str()}, {2, u"Orv\u00e5sk \u6e38\u620f"}, {3, u""}});
  // A 300-unit string comes back as 254 units: the count LoadString returns stays below the
  // 255-unit buffer, so the text is kept cut short rather than refused.
  EXPECT_EQ(LoadResourceString(module, 1), std::string(254, 'x'));
  // Both literals use the same Unicode escapes, so the expected UTF-8 bytes match the converted
  // UTF-16 units.
  EXPECT_EQ(LoadResourceString(module, 2), "Orv\u00e5sk \u6e38\u620f");
  // An empty string and an id absent from the table (4) both give "".
  EXPECT_EQ(LoadResourceString(module, 3), "");
  EXPECT_EQ(LoadResourceString(module, 4), "");
}

TEST(UpdaterSettingsTest, BuildsFoldersFromTheStringTable) {
  ModuleResources module = MakeModule({{103, u"partner"},
                                       {104, u"skinpartner"},
                                       {105, u"downloader"},
                                       {106, u"skinpkg"},
                                       {107, u"pkg"},
                                       {108, u"Orvask"},
                                       {109, u"OrvaskDir"}});
  TestFolder folder;  // a folder of this user's alone: in a shared one the base is below it
  const std::string temp = folder.path();
  // Set before construction because the constructor reads the temp folder while deriving
  // dataFolder; it is unset right after, so later code sees the usual temp folder.
  setenv("TMPDIR", temp.c_str(), 1);
  UpdaterSettings settings(module, {"/opt/updater", "skinVersion=4"});
  unsetenv("TMPDIR");

  EXPECT_EQ(settings.exePath, "/opt/updater");
  // Id 102 is not in this table, so the override comes back empty.
  EXPECT_EQ(settings.manifestHostOverride, "");
  EXPECT_EQ(settings.packagePartnerId, "partner");
  EXPECT_EQ(settings.skinPartnerId, "skinpartner");
  EXPECT_EQ(settings.downloaderPackage, "downloader");
  EXPECT_EQ(settings.packageId, "pkg");
  EXPECT_EQ(settings.gameName, "Orvask");
  EXPECT_EQ(settings.gameFolder, "OrvaskDir");
  EXPECT_EQ(settings.skinFolder, "skinpkg");
  // Comes from the second argument, while the first becomes exePath.
  EXPECT_EQ(settings.skinVersion, "4");
  const std::string base = temp + "/";
  EXPECT_EQ(settings.dataFolder, base + "Corvane Technologies/Skelmir");
  EXPECT_EQ(settings.skinPath, base + "Corvane Technologies/Skelmir/skinpkg");
}

TEST(UpdaterSettingsTest, EmbeddedStringTableHasTheShippedGameName) {
  const ModuleResources& module = ModuleResources::Embedded();
  EXPECT_EQ(LoadResourceString(module, 108), "Orvask");
  EXPECT_EQ(LoadResourceString(module, 109), "Orvask");
  // For these ids only the length after conversion is checked, not the text itself.
  for (uint16_t id : {103, 104, 105, 106, 107}) {
    EXPECT_EQ(LoadResourceString(module, id).size(), 24u) << id;
  }
}

}  // namespace
}  // namespace zarn
