/*
 * Checks how the data, config and temp folders are chosen from environment variables and the user
 * database. Most tests pass in a fake environment made of two callbacks, so the outcome does not
 * depend on the machine. The last test uses the real environment of the process. A folder that
 * cannot be determined comes back as an empty optional, not as an error.
 */
#include "folders/folders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelvo {
namespace {

FolderEnvironment fake_environment(std::map<std::string, std::string> variables,
                                   std::optional<std::string> database_home = std::nullopt) {
  // The lambda captures the map by value, so the environment stays usable after this function's
  // parameters are gone.
  return FolderEnvironment{[variables](const char* name) -> std::optional<std::string> {
                             auto it = variables.find(name);
                             // An unset variable gives nullopt while an empty one gives "", so the
                             // cases can tell the two apart.
                             if (it == variables.end()) return std::nullopt;
                             return it->second;
                           },
                           [database_home] { return database_home; }};
}

struct FolderCase {
  const char* what;
  std::map<std::string, std::string> variables;
  std::optional<std::string> database_home;
  std::optional<std::string> data;
  std::optional<std::string> config;
};

// The cases fix the order: an absolute XDG variable, then an absolute HOME, then an absolute home
// from the user database, then nothing. With HOME "h" and database home "/u", the data folder lies
// under /u/.local/share.
TEST(Folders, FollowTheXdgRules) {
  const FolderCase cases[] = {
      {"variables win",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}},
       std::nullopt,
       "/d/de.kelvo.hub",
       "/c/de.kelvo.hub"},
      {"defaults under home",
       {{"HOME", "/home/u"}},
       std::nullopt,
       "/home/u/.local/share/de.kelvo.hub",
       "/home/u/.config/de.kelvo.hub"},
      {"empty variables count as unset",
       {{"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}},
       std::nullopt,
       "/h/.local/share/de.kelvo.hub",
       "/h/.config/de.kelvo.hub"},
      {"relative variables are ignored",
       {{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "./cfg"}, {"HOME", "/h"}},
       std::nullopt,
       "/h/.local/share/de.kelvo.hub",
       "/h/.config/de.kelvo.hub"},
      {"no HOME: the user database",
       {},
       "/var/lib/u",
       "/var/lib/u/.local/share/de.kelvo.hub",
       "/var/lib/u/.config/de.kelvo.hub"},
      {"relative HOME: the user database",
       {{"HOME", "h"}},
       "/u",
       "/u/.local/share/de.kelvo.hub",
       "/u/.config/de.kelvo.hub"},
      {"no home anywhere", {}, std::nullopt, std::nullopt, std::nullopt},
      {"relative home everywhere", {{"HOME", "h"}}, "u", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto env = fake_environment(c.variables, c.database_home);
    auto data = local_data_dir("de.kelvo.hub", env);
    auto config = config_dir("de.kelvo.hub", env);
    // Presence is compared first, because the comparisons below are skipped when either side is
    // empty and would hide a missing folder.
    EXPECT_EQ(data.has_value(), c.data.has_value()) << c.what;
    EXPECT_EQ(config.has_value(), c.config.has_value()) << c.what;
    if (data && c.data) {
      EXPECT_EQ(*data, std::filesystem::path(*c.data)) << c.what;
    }
    if (config && c.config) {
      EXPECT_EQ(*config, std::filesystem::path(*c.config)) << c.what;
    }
  }
}

TEST(Folders, IdThatIsNoPlainFolderNameIsRefused) {
  auto env = fake_environment({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}});
  // Joined to a base folder, ".." would climb out of it and "/abs" would replace it altogether.
  // The environment is otherwise usable, so the refusal comes from the id alone.
  for (std::string_view id : {"", ".", "..", "a/b", "../x", "/abs"}) {
    EXPECT_FALSE(local_data_dir(id, env).has_value()) << id;
    EXPECT_FALSE(config_dir(id, env).has_value()) << id;
  }
}

TEST(Folders, TempDirTakesOnlyAnAbsoluteTmpdir) {
  EXPECT_EQ(temp_dir(fake_environment({{"TMPDIR", "/scratch"}})), "/scratch");
  EXPECT_EQ(temp_dir(fake_environment({{"TMPDIR", "scratch"}})), "/tmp");
  EXPECT_EQ(temp_dir(fake_environment({})), "/tmp");
}

TEST(Folders, ProcessEnvironmentIsRead) {
  // This needs a usable home or XDG variable, or a user database entry, for the account running
  // the tests.
  auto data = local_data_dir("de.kelvo.hub");
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->is_absolute());
  EXPECT_EQ(data->filename(), "de.kelvo.hub");
}

}  // namespace
}  // namespace kelvo
