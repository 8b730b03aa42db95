/*
 * Checks the text format of saved window states and its storage on disk. Format and parse are
 * tested first on strings: what is written reads back the same, and one bad record makes the whole
 * text invalid. The StateFileOnDisk tests then write and read real files in a folder of their own.
 * The two readers differ on bad input: parse_window_state returns an error, while
 * read_window_state_file returns an empty table.
 */
#include "persist/window_state_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kelvo {
namespace {

// The exact expected output, without a newline at the end. The refusal test also makes its bad
// inputs from this text by replacing single parts, so a change here can affect those cases.
const char* const kOneRecord = R"({
  "main": {
    "width": 1280,
    "height": 800,
    "x": 160,
    "y": 90,
    "prev_x": 150,
    "prev_y": 80,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

// The same values as in kOneRecord, given in the order in which the members are written there.
WindowStateEntry sample() {
  return {1280, 800, 160, 90, 150, 80, false, true, true, false};
}

TEST(WindowStateFile, WritesMembersInOrderWithTwoSpaces) {
  EXPECT_EQ(kOneRecord, format_window_state({{"main", sample()}}));
  EXPECT_EQ("{}", format_window_state({}));
}

TEST(WindowStateFile, ReadsWhatItWritesIncludingExtremes) {
  // The second record uses the largest u32 as its width and both ends of the i32 range as its
  // position. The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int,
  // and the minus sign is applied only afterwards.
  WindowStateTable table{
      {"main", sample()},
      {"zweites", {4294967295u, 1, -2147483647 - 1, 2147483647, -1, 0, true, false, false, true}}};
  auto read = parse_window_state(format_window_state(table));
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(table, *read);
}

TEST(WindowStateFile, AcceptsAnyMemberOrderAndSkipsUnknownMembers) {
  // The unknown member "extra" contains "x" twice. That is accepted, because the rule against
  // duplicates, tested further down, concerns the record's own members.
  auto read = parse_window_state(R"({"main": {"fullscreen": false, "decorated": true,
      "extra": {"deep": [1, {"x": "y", "x": 2}], "n": null}, "visible": true, "maximized": false,
      "prev_y": 80, "prev_x": 150, "y": 90, "x": 160, "height": 800, "width": 1280,
      "more": [[]], "text": "t", "f": 1.5}})");
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ((WindowStateTable{{"main", sample()}}), *read);
  auto empty = parse_window_state(" {} ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// Changes the first occurrence only: replacing "160" in kOneRecord affects x and nothing else. If
// the text is not found, the check names it and std::string::replace then throws, so a case cannot
// pass with unchanged input.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  return text.replace(at, from.size(), to);
}

TEST(WindowStateFile, RefusesTheWholeFileForAnyBadRecord) {
  const std::string good = kOneRecord;
  // This takes the place of the final "\n}" of kOneRecord. The inner brace is indented, so that
  // one is the first match. The text starts with the comma after "main" and ends by closing both
  // the record and the whole object.
  const std::string second_good = R"(, "other": {"width": 1, "height": 1, "x": 0, "y": 0,
      "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true,
      "fullscreen": false}})";
  // Numbers must be plain integers within range: "1280.0" and "1e3" are whole numbers by value but
  // are refused for their form, and 4294967296 is one above the largest u32.
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"lacks prev_y", replace(good, "\"prev_y\": 80,", "")},
      {"member twice", replace(good, "\"x\": 160,", "\"x\": 160, \"x\": 161,")},
      {"member twice, same value",
       replace(good, "\"visible\": true,", "\"visible\": true, \"visible\": true,")},
      {"number as text", replace(good, "1280", "\"1280\"")},
      {"fraction", replace(good, "1280", "1280.0")},
      {"exponent", replace(good, "1280", "1e3")},
      {"negative width", replace(good, "1280", "-1")},
      {"width above u32", replace(good, "1280", "4294967296")},
      {"x above i32", replace(good, "160", "2147483648")},
      {"x below i32", replace(good, "160", "-2147483649")},
      {"huge number", replace(good, "160", "123456789012345678901234567890")},
      {"boolean as number", replace(good, "\"maximized\": false", "\"maximized\": 0")},
      {"number as boolean", replace(good, "800", "true")},
      {"null member", replace(good, "800", "null")},
      {"record is an array", R"({"main": [1, 2]})"},
      {"record is a number", R"({"main": 1})"},
      {"record is null", R"({"main": null})"},
      {"top level array", "[]"},
      {"top level number", "5"},
      {"empty text", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"trailing text", good + " x"},
      {"bad second record",
       replace(good, "\n}", replace(second_good, "\"prev_x\": 0,", "\"prev_x\": \"0\","))},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_window_state(c.text).ok()) << c.why << ":\n" << c.text;
  }
  // The second record itself is fine when it is well formed.
  EXPECT_TRUE(parse_window_state(replace(good, "\n}", second_good)).ok());
}

// Gives each test a folder named after the process and the test, so parallel runs do not disturb
// each other. SetUp only removes leftovers and does not create the folder, so a test that needs it
// makes it first.
class StateFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kelvo-state-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(StateFileOnDisk, WritesIntoNewFoldersAndReplacesWithoutLeftovers) {
  // Neither the test folder nor "a" and "b" exist yet, so the write has to create all three
  // levels.
  auto file = folder_ / "a" / "b" / ".window-state.json";
  ASSERT_TRUE(write_window_state_file(file, {{"main", sample()}}).ok());
  EXPECT_EQ((WindowStateTable{{"main", sample()}}), read_window_state_file(file));
  auto changed = sample();
  changed.width = 99;
  ASSERT_TRUE(write_window_state_file(file, {{"main", changed}}).ok());
  EXPECT_EQ((WindowStateTable{{"main", changed}}), read_window_state_file(file));
  // After two writes the folder must hold just the state file itself.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(1, entries) << "a temporary file was left behind";
}

TEST_F(StateFileOnDisk, MissingOrCorruptFileReadsEmpty) {
  EXPECT_TRUE(read_window_state_file(folder_ / "none.json").empty());
  std::filesystem::create_directories(folder_);
  // The first 40 characters end inside the name "height", so the text is cut off in the middle of
  // a record. The temporary stream is closed at the end of the statement, so the text is in the
  // file before it is read.
  std::ofstream(folder_ / "bad.json") << std::string(kOneRecord).substr(0, 40);
  EXPECT_TRUE(read_window_state_file(folder_ / "bad.json").empty());
}

TEST_F(StateFileOnDisk, FailsWhenTheFolderCannotBeMade) {
  std::filesystem::create_directories(folder_);
  // A regular file stands where the folder would have to be, so creating the folder fails; the
  // error comes back in the result.
  std::ofstream(folder_ / "plain") << "x";
  auto written = write_window_state_file(folder_ / "plain" / ".window-state.json", {});
  EXPECT_FALSE(written.ok());
}

}  // namespace
}  // namespace kelvo
