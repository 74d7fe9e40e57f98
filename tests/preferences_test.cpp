// The preferences store: typed values with defaults, and the file-backed store's durability.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/Preferences.h"
#include "support/TempDir.h"

namespace nectar::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::unique_ptr<App> AppOn(const fs::path& file) {
  AppConfig config;
  config.preferences = std::make_unique<FilePreferences>(file);
  return std::make_unique<App>(std::move(config));
}

TEST(PreferencesTest, AbsentOrOtherTypedKeysReadAsDefaults) {
  MemoryPreferences prefs;
  EXPECT_EQ(prefs.GetInt("lives"), 0);
  EXPECT_EQ(prefs.GetString("name"), "");
  EXPECT_EQ(prefs.GetInt("lives", 5), 5);

  prefs.SetInt("lives", 3);
  prefs.SetString("name", "Ann");
  EXPECT_EQ(prefs.GetInt("lives"), 3);
  EXPECT_EQ(prefs.GetString("name"), "Ann");
  // A key holds one type; reading it as the other gives that type's default.
  EXPECT_EQ(prefs.GetString("lives"), "");
  EXPECT_EQ(prefs.GetInt("name"), 0);
  // Writing the other type replaces the value.
  prefs.SetString("lives", "many");
  EXPECT_EQ(prefs.GetInt("lives"), 0);
  EXPECT_EQ(prefs.GetString("lives"), "many");
}

TEST(PreferencesTest, DeleteOneOrAll) {
  MemoryPreferences prefs;
  prefs.SetInt("a", 1);
  prefs.SetInt("b", 2);
  prefs.SetString("c", "3");
  prefs.DeleteKey("a");
  prefs.DeleteKey("absent");
  EXPECT_FALSE(prefs.HasKey("a"));
  EXPECT_EQ(prefs.GetInt("a"), 0);
  EXPECT_EQ(prefs.GetInt("b"), 2);
  prefs.DeleteAll();
  EXPECT_TRUE(prefs.values().empty());
  EXPECT_EQ(prefs.GetString("c"), "");
}

// A key read again and again (a loop bound) is found without a search; what it reads must still
// follow every change of the store.
TEST(PreferencesTest, RepeatedReadsFollowEveryChange) {
  MemoryPreferences prefs;
  prefs.SetInt("LevelsPlayed", 3);
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 3);
  prefs.SetInt("LevelsPlayed", 4);
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 4);
  prefs.SetString("LevelsPlayed", "four");
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 0);
  EXPECT_EQ(prefs.GetString("LevelsPlayed"), "four");
  prefs.DeleteKey("LevelsPlayed");
  EXPECT_FALSE(prefs.HasKey("LevelsPlayed"));
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 0);
  prefs.SetInt("LevelsPlayed", 5);
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 5);
  MemoryPreferences copy;
  copy = prefs;
  prefs.DeleteAll();
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 0);
  EXPECT_EQ(copy.GetInt("LevelsPlayed"), 5);
}

class FilePreferencesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path file = dir / "prefs.json";
  fs::path temp = dir / "prefs.json.tmp";
};

TEST_F(FilePreferencesTest, ValuesSurviveAnAppRestart) {
  const std::string awkward = "Zoë \"quoted\" \\ 🐝 \n\0end\xff\xfe"s;  // not valid UTF-8
  {
    auto app = AppOn(file);
    app->prefs().SetInt("min", std::numeric_limits<std::int32_t>::min());
    app->prefs().SetInt("max", std::numeric_limits<std::int32_t>::max());
    app->prefs().SetString("text", awkward);
    app->prefs().SetString("", "empty key");
    ASSERT_TRUE(app->prefs().Save());
  }
  auto app = AppOn(file);
  auto& prefs = dynamic_cast<FilePreferences&>(app->prefs());
  EXPECT_FALSE(prefs.loadError());
  EXPECT_EQ(prefs.GetInt("min"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(prefs.GetInt("max"), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(prefs.GetString("text"), awkward);
  EXPECT_EQ(prefs.GetString(""), "empty key");
  EXPECT_EQ(prefs.values().size(), 4u);
}

TEST_F(FilePreferencesTest, WritesStayInMemoryUntilSave) {
  {
    FilePreferences prefs(file);
    prefs.SetInt("gems", 10);
    ASSERT_TRUE(prefs.Save());
    prefs.SetInt("gems", 99);
    prefs.SetString("fresh", "x");
    prefs.DeleteAll();
    prefs.SetInt("lives", 4);
    EXPECT_EQ(FilePreferences(file).values(), (PrefMap{{"gems", 10}}));
    ASSERT_TRUE(prefs.Save());
  }
  EXPECT_EQ(FilePreferences(file).values(), (PrefMap{{"lives", 4}}));
}

TEST_F(FilePreferencesTest, LeftoverTemporaryFileIsIgnoredAndReplaced) {
  {
    FilePreferences prefs(file);
    prefs.SetInt("stars", 3);
    ASSERT_TRUE(prefs.Save());
  }
  WriteFile(temp, "{\"stars\": 1, \"half-writ");  // a save cut off before its rename
  FilePreferences prefs(file);
  EXPECT_FALSE(prefs.loadError());
  EXPECT_EQ(prefs.GetInt("stars"), 3);
  prefs.SetInt("stars", 4);
  ASSERT_TRUE(prefs.Save());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(FilePreferences(file).GetInt("stars"), 4);
}

TEST_F(FilePreferencesTest, FailedSaveLeavesThePreviousFileWhole) {
  {
    FilePreferences prefs(file);
    prefs.SetInt("level", 7);
    ASSERT_TRUE(prefs.Save());
  }
  const std::string before = ReadFile(file);
  // The temporary file cannot be created: its path is taken by a folder (this stops root too).
  fs::create_directory(temp);
  FilePreferences prefs(file);
  prefs.SetInt("level", 8);
  EXPECT_FALSE(prefs.Save());
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(FilePreferences(file).GetInt("level"), 7);
  EXPECT_EQ(prefs.GetInt("level"), 8);  // still held in memory, for a later Save
  fs::remove(temp);
  EXPECT_TRUE(prefs.Save());
  EXPECT_EQ(FilePreferences(file).GetInt("level"), 8);
}

TEST_F(FilePreferencesTest, UnreadableFileIsKeptAsideNeverOverwritten) {
  const std::vector<std::string> corrupt = {
      "",
      "{\"lives\": 5, \"gems\"",  // cut short
      "[1, 2]",
      "{\"lives\": 1.5}",
      "{\"lives\": true}",
      "{\"lives\": 4294967296}",
      "{\"lives\": {\"nested\": 1}}",
      "\0\0\0\0"s,
  };
  for (std::size_t i = 0; i < corrupt.size(); ++i) {
    const auto& bytes = corrupt[i];
    SCOPED_TRACE(testing::PrintToString(bytes));
    WriteFile(file, bytes);
    FilePreferences prefs(file);
    ASSERT_TRUE(prefs.loadError());
    EXPECT_TRUE(prefs.values().empty());
    // Each unreadable copy gets a name of its own; earlier ones stay as they were.
    const fs::path aside = dir / (i == 0 ? "prefs.json.unreadable"s : "prefs.json.unreadable-" + std::to_string(i + 1));
    EXPECT_EQ(prefs.keptAside(), aside);
    EXPECT_THAT(*prefs.loadError(), testing::HasSubstr("kept as " + aside.string()));
    EXPECT_EQ(ReadFile(aside), bytes);
    EXPECT_FALSE(fs::exists(file));
    prefs.SetInt("lives", 2);  // and the store recovers at the next save
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(FilePreferences(file).GetInt("lives"), 2);
  }
  EXPECT_EQ(ReadFile(dir / "prefs.json.unreadable"), "");
  fs::remove(file);
  EXPECT_FALSE(FilePreferences(file).loadError());  // no file yet is not an error
}

}  // namespace
}  // namespace nectar::engine
