/*
 * Checks path handling with POSIX rules at two levels. The functions in posix_path are called
 * directly with tables of inputs, where most edge cases are covered. The commands a page can call
 * are then run through their module without a dispatcher, which shows how JSON arguments reach
 * those functions and how bad arguments are worded. The working directory is passed in, so results
 * do not depend on where the test runs.
 */
#include <gtest/gtest.h>

#include <optional>

#include "bridge/command_module.h"
#include "bridge/posix_path.h"

namespace kelvo {
namespace {

using nlohmann::json;

// The text alone decides; nothing is looked up on disk. A ".." removes the part before it, and in
// a relative path those left over stay in front: "../../a/.." becomes "../..". A trailing slash is
// kept, so "a/b/../../" cancels out to "." and ends as "./".
TEST(PosixPath, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"/", "/"},
      {"//a///b//", "/a/b/"},
      {"/a/./b/../c", "/a/c"},
      {"/../../a", "/a"},  // nothing above the root
      {"a/../..", ".."},
      {"../../a/..", "../.."},
      {"a/b/../../", "./"},
      {"a/.../b", "a/.../b"},
      {"a/..b/.c", "a/..b/.c"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(posix_path::normalize(path), expected) << path;
}

TEST(PosixPath, JoinAndResolve) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(posix_path::join({}), ".");
  EXPECT_EQ(posix_path::join(Parts{"", ""}), ".");
  // Empty parts are skipped and the rest is joined before it is normalized: "/a/b//../c" becomes
  // "/a/c".
  EXPECT_EQ(posix_path::join(Parts{"/a", "b/", "../c", ""}), "/a/c");
  EXPECT_EQ(posix_path::join(Parts{"a", "/b"}), "a/b");  // a later absolute part is joined
  EXPECT_EQ(posix_path::join(Parts{"a/", "b/"}), "a/b/");

  // The base counts when no part is absolute. Unlike join, resolve drops a trailing slash, and
  // three ".." from this base end exactly at the root.
  const std::string base = "/home/nutzer/arbeit";
  const std::pair<Parts, const char*> resolved[] = {
      {{}, "/home/nutzer/arbeit"},
      {{"x", "y/"}, "/home/nutzer/arbeit/x/y"},
      {{"/a", "b", "/c", "d/.."}, "/c"},  // from the last absolute part on
      {{"../../.."}, "/"},
      {{"", "/", ""}, "/"},
  };
  for (const auto& [parts, expected] : resolved)
    EXPECT_EQ(posix_path::resolve(parts, base), expected) << expected;
}

// Trailing slashes do not count as a part: "/a//b//" has the name "b" in "/a". A dot that begins
// the name starts no extension, so ".bashrc" has none, while the final dot of "b." is one by
// itself.
TEST(PosixPath, Components) {
  const struct {
    const char* path;
    const char* dirname;
    const char* basename;
    const char* extname;
    bool absolute;
  } cases[] = {
      {"", ".", "", "", false},
      {"/", "/", "", "", true},
      {"datei.txt", ".", "datei.txt", ".txt", false},
      {"/a/b/datei.tar.gz", "/a/b", "datei.tar.gz", ".gz", true},
      {"/a//b//", "/a", "b", "", true},
      {"/a", "/", "a", "", true},
      {"a/.bashrc", "a", ".bashrc", "", false},
      {"a/b.", "a", "b.", ".", false},
      {"a/..", "a", "..", "", false},
      {"./x", ".", "x", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix_path::dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(posix_path::basename(c.path), c.basename) << c.path;
    EXPECT_EQ(posix_path::extname(c.path), c.extname) << c.path;
    EXPECT_EQ(posix_path::is_absolute(c.path), c.absolute) << c.path;
  }
  EXPECT_EQ(posix_path::basename("/a/bild.png", ".png"), "bild");
  // The trailing slash goes first, so the suffix still matches.
  EXPECT_EQ(posix_path::basename("/a/bild.png/", ".png"), "bild");
  EXPECT_EQ(posix_path::basename("/a/.png", ".png"), ".png");  // never down to nothing
  EXPECT_EQ(posix_path::basename("/a/bild.png", "gif"), "bild.png");
}

class PathCommandsTest : public ::testing::Test {
 protected:
  // A fixed working directory, which resolve falls back on for relative parts.
  CommandModule module = path_module([] { return std::string("/arbeit"); });

  // Calls the handler directly, so the command has no "plugin:" prefix and neither key nor
  // permission is checked. The last two members of the context are null, so path commands must
  // manage without them.
  InvokeAnswer run(const std::string& command, json args) {
    InvokeCall call;
    call.body = std::move(args);
    CommandContext context{call, command, nullptr, nullptr};
    std::optional<InvokeAnswer> answer;
    module.at(command)(context, [&](InvokeAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(answer.has_value());
    // The check above does not stop the test; a missing answer becomes an ordinary failure instead
    // of a read from an empty optional.
    return answer.value_or(InvokeAnswer::failure("<no answer>"));
  }
  // An error becomes a marker string, so a comparison with an expected value fails with a readable
  // text instead of an exception.
  static json result(const InvokeAnswer& answer) {
    return answer.ok ? std::get<json>(answer.value) : json("<error>");
  }
  static std::string error(const InvokeAnswer& answer) {
    return answer.ok ? "<ok>" : std::get<json>(answer.value).get<std::string>();
  }
};

TEST_F(PathCommandsTest, EachCommandAnswersFromItsArguments) {
  EXPECT_EQ(result(run("basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}})), "b");
  // A null ext counts as not given, whereas another type is refused in ArgumentErrors.
  EXPECT_EQ(result(run("basename", {{"path", "/a/b.txt"}, {"ext", nullptr}})), "b.txt");
  EXPECT_EQ(result(run("dirname", {{"path", "/a/b.txt"}})), "/a");
  EXPECT_EQ(result(run("extname", {{"path", "/a/b.txt"}})), ".txt");
  EXPECT_EQ(result(run("is_absolute", {{"path", "a"}})), false);
  EXPECT_EQ(result(run("normalize", {{"path", "/a/../b"}})), "/b");
  // The inner braces hold two plain strings, so nlohmann::json builds an array; the outer pair
  // with a string in front becomes an object.
  EXPECT_EQ(result(run("join", {{"paths", {"a", "b"}}})), "a/b");
  // "x" and ".." cancel out, which leaves "y" below the working directory.
  EXPECT_EQ(result(run("resolve", {{"paths", {"x", "..", "y"}}})), "/arbeit/y");
}

// A body that is an array has no keys, so it is reported like a missing argument. In a list the
// error names the element of the wrong type, here the integer 1, and not the list.
TEST_F(PathCommandsTest, ArgumentErrors) {
  const struct {
    const char* command;
    json args;
    const char* text;
  } cases[] = {
      {"dirname", json::object(), "command dirname missing required key path"},
      {"normalize", json::array({"/a"}), "command normalize missing required key path"},
      {"extname",
       {{"path", 5}},
       "invalid args `path` for command `extname`: invalid type: integer `5`, expected a string"},
      {"basename",
       {{"path", "a"}, {"ext", json::array()}},
       "invalid args `ext` for command `basename`: invalid type: sequence, expected a string"},
      {"join",
       {{"paths", "a/b"}},
       "invalid args `paths` for command `join`: invalid type: string \"a/b\", expected a "
       "sequence"},
      {"resolve",
       {{"paths", {"a", 1}}},
       "invalid args `paths` for command `resolve`: invalid type: integer `1`, expected a string"},
      {"join", json::object(), "command join missing required key paths"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(run(c.command, c.args)), c.text) << c.command;
}

}  // namespace
}  // namespace kelvo
