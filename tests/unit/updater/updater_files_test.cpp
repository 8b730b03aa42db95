// The file side of an update: temporary folder and ZIP extraction.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "scratch_folder.h"
#include "updater/updater_temp_folder.h"
#include "updater/zip_extract.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

using testing::names_in;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

// With symlink set, content is not file data but the path the link points to, as with "/etc"
// further down. A name ending in a slash, such as "docs/", stands for a folder and has empty
// content.
struct ZipEntry {
  std::string name;
  std::string content;
  bool symlink = false;
};

// Builds an archive with libzip, names taken as given.
std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
  // libzip builds the archive in a real file here, so the bytes take a detour through a scratch
  // file and are read back for extract_zip, which wants them in memory.
  ScratchFolder scratch;
  const auto file = scratch.path() / "a.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& entry : entries) {
    // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees it
    // and reads it only in zip_close. The entries must therefore stay alive and unchanged until
    // then, which the caller's const reference ensures.
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << entry.name;
    if (entry.symlink) {
      // The Unix file mode sits in the upper 16 bits of the external attributes: S_IFLNK | 0777 is
      // 0xA1FF, stored as 0xA1FF0000. ZIP_OPSYS_UNIX tells a reader to interpret those bits as a
      // Unix mode; without it the entry would look like a plain file.
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777u) << 16);
    }
  }
  // zip_close does the actual writing, so the file may be read only after it.
  EXPECT_EQ(zip_close(archive), 0);
  const std::string bytes = read_text(file);
  return {bytes.begin(), bytes.end()};
}

// The two inner blocks matter: each ends the life of its folder object, and what is left on disk
// is looked at only afterwards.
TEST(UpdaterTempFolder, NamedAfterProductAndVersionPrivateAndRemovedUnlessKept) {
  ScratchFolder scratch;
  fs::path kept_path;
  {
    auto folder = UpdaterTempFolder::create(scratch.path(), "Kelvo Hub", "0.2.12");
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    const std::string name = folder->path().filename().string();
    // This has to be an ASSERT: with a shorter name, the substr below would throw
    // std::out_of_range instead of reporting the name.
    ASSERT_TRUE(name.starts_with("Kelvo Hub-0.2.12-updater-")) << name;
    const std::string suffix = name.substr(std::string("Kelvo Hub-0.2.12-updater-").size());
    EXPECT_FALSE(suffix.empty());
    EXPECT_TRUE(std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(c); }));
    struct stat status {};
    ASSERT_EQ(::stat(folder->path().c_str(), &status), 0);
    // The mask drops the file type bits. What remains must be 0700, full access for the owner and
    // none for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // A file inside means that removal has to be recursive; deleting just an empty folder would
    // not pass.
    write_text(folder->path() / "inside", "x");
  }
  EXPECT_TRUE(fs::is_empty(scratch.path()));

  {
    auto folder = UpdaterTempFolder::create(scratch.path(), "Kelvo Hub", "0.2.12");
    ASSERT_TRUE(folder.ok());
    folder->keep();
    // The path is copied out because the folder object is gone by the time the check runs.
    kept_path = folder->path();
  }
  EXPECT_TRUE(fs::is_directory(kept_path));
}

TEST(UpdaterTempFolder, TakesNoExistingNameAndGivesUpAfterManyTries) {
  ScratchFolder scratch;
  fs::create_directory(scratch.path() / "P-1-updater-taken");
  write_text(scratch.path() / "P-1-updater-taken" / "theirs", "keep me");
  int calls = 0;
  // The fourth argument supplies the suffix. The first call yields "taken", which collides with
  // the folder made above, and the second yields "free", so the result is P-1-updater-free.
  auto second_try = UpdaterTempFolder::create(scratch.path(), "P", "1", [&] {
    return ++calls == 1 ? std::string("taken") : std::string("free");
  });
  ASSERT_TRUE(second_try.ok());
  EXPECT_EQ(second_try->path().filename(), "P-1-updater-free");

  // This generator never offers a free name, so create can end only by its own limit on tries.
  auto never = UpdaterTempFolder::create(scratch.path(), "P", "1", [] { return "taken"; });
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(never.error().text(), "too many temporary files exist");
  // Neither the collision that was resolved nor the run that gave up may reuse or empty a folder
  // that was already there.
  EXPECT_EQ(read_text(scratch.path() / "P-1-updater-taken" / "theirs"), "keep me");
}

TEST(UpdaterTempFolder, KnowsItsOwnNamesOnly) {
  // The second row has a hyphen inside the version, so the version cannot simply end at the first
  // hyphen after the product. The "Hubby" row shows that the product name must be followed
  // directly by a hyphen, not merely be a prefix.
  const std::pair<const char*, bool> names[] = {
      {"Kelvo Hub-0.2.12-updater-aB3dE5fG", true},
      {"Kelvo Hub-1.0.0-rc.1+build.5-updater-x", true},
      {"Kelvo Hub-0.2.12-updater-", false},           // no suffix
      {"Kelvo Hub--updater-aB3dE5fG", false},         // no version
      {"Kelvo Hub-0.2.12-updater-aB3d/../x", false},  // not a suffix of ours
      {"Kelvo Hub-0.2 12-updater-aB3dE5fG", false},
      {"Kelvo Hubby-0.2.12-updater-aB3dE5fG", false},  // another product
      {"Kelvo Hub", false},
      {"Other-0.2.12-updater-aB3dE5fG", false},
  };
  for (const auto& [name, ours] : names)
    EXPECT_EQ(UpdaterTempFolder::is_update_folder_name(name, "Kelvo Hub"), ours) << name;
}

// What a later start clears: the folders earlier updates kept, nothing else of the temporary
// folder, and never the target of a link that has such a name.
TEST(UpdaterTempFolder, RemovesTheLeftoversOfEarlierUpdatesOnly) {
  ScratchFolder temp;
  ScratchFolder elsewhere;
  {
    auto kept = UpdaterTempFolder::create(temp.path(), "Kelvo Hub", "0.2.11");
    ASSERT_TRUE(kept.ok());
    write_text(kept->path() / "kelvo-hub-0.2.11-x86_64-setup.exe", "installer");
    // A nested folder, next to the file, makes the leftover one that only a recursive removal can
    // clear.
    fs::create_directory(kept->path() / "inner");
    kept->keep();
  }
  // This folder was not made by UpdaterTempFolder, yet it has to go as well: leftovers are
  // recognised by their name alone.
  fs::create_directory(temp.path() / "Kelvo Hub-0.2.12-updater-Zz9");
  fs::create_directory(temp.path() / "Other-0.2.12-updater-Zz9");
  write_text(temp.path() / "Kelvo Hub-0.2.13-updater-file", "a file of that name");
  write_text(elsewhere.path() / "precious", "keep me");
  fs::create_directory_symlink(elsewhere.path(), temp.path() / "Kelvo Hub-0.2.14-updater-link");

  // The result is empty even though a file and a link with matching names were passed over, so
  // skipping them is not reported.
  EXPECT_TRUE(UpdaterTempFolder::remove_leftovers(temp.path(), "Kelvo Hub").empty());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path()))
    left.push_back(entry.path().filename().string());
  // A directory iterator returns entries in no fixed order, so the names are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_TRUE(fs::is_symlink(temp.path() / "Kelvo Hub-0.2.14-updater-link"));
  EXPECT_EQ(left, (std::vector<std::string>{"Kelvo Hub-0.2.13-updater-file",
                                            "Kelvo Hub-0.2.14-updater-link",
                                            "Other-0.2.12-updater-Zz9"}));
  EXPECT_EQ(read_text(elsewhere.path() / "precious"), "keep me");
}

TEST(ExtractZip, UnpacksFilesAndFolders) {
  ScratchFolder scratch;
  // "docs/" has an entry of its own, while "deep/er" exists only as part of a file's name, so
  // extraction must create missing parents itself. The first literal is split because "\x7fE"
  // would be read as one longer hex escape.
  const auto archive = make_zip({{"app",
                                  "\x7f"
                                  "ELF program"},
                                 {"docs/", ""},
                                 {"docs/readme.txt", "hello"},
                                 {"deep/er/file", "x"}});
  ASSERT_TRUE(extract_zip(archive, scratch.path()).ok());
  EXPECT_EQ(names_in(scratch.path()),
            (std::vector<std::string>{"app", "deep", "deep/er", "deep/er/file", "docs",
                                      "docs/readme.txt"}));
  EXPECT_EQ(read_text(scratch.path() / "docs/readme.txt"), "hello");
}

TEST(ExtractZip, RefusesEntriesThatWouldLeaveTheFolder) {
  // The offending entry comes last in each case, since the checks below use entries.back(). In the
  // second case "ok" is extracted before the bad entry is reached, and "sub/../../escaped" climbs
  // one level above the target. Backslashes and drive letters are refused too, and the link is
  // refused although its name is harmless.
  const std::vector<ZipEntry> escaping[] = {
      {{"../escaped", "x"}},
      {{"ok", "x"}, {"sub/../../escaped", "x"}},
      {{"/tmp/kelvo-h6-absolute-escape", "x"}},
      {{"..\\escaped", "x"}},
      {{"C:/escaped", "x"}},
      {{"link", "/etc", true}},
  };
  for (const auto& entries : escaping) {
    ScratchFolder outer;
    // The target is one level below outer, so an entry that climbs out with a single ".." lands
    // where names_in(outer.path()) can see it.
    const fs::path folder = outer.path() / "into";
    fs::create_directory(folder);
    auto result = extract_zip(make_zip(entries), folder);
    ASSERT_FALSE(result.ok()) << entries.back().name;
    EXPECT_NE(result.error().text().find(entries.back().name), std::string::npos)
        << result.error().text();
    // The count works because outer holds "into" plus the entries unpacked before the bad one: 1
    // for a single entry, and 2 ("into" and "into/ok") for the case with two.
    EXPECT_EQ(names_in(outer.path()).size(), entries.size()) << entries.back().name;
    EXPECT_FALSE(fs::exists("/tmp/kelvo-h6-absolute-escape"));
  }
}

TEST(ExtractZip, ADamagedArchiveOrADuplicateNameFails) {
  ScratchFolder scratch;
  auto archive = make_zip({{"a", "some content to be damaged"}});
  // A ZIP without an archive comment ends in a 22-byte end-of-central-directory record, so cutting
  // 10 bytes breaks the part a reader looks for first.
  archive.resize(archive.size() - 10);
  auto damaged = extract_zip(archive, scratch.path());
  ASSERT_FALSE(damaged.ok());
  EXPECT_TRUE(damaged.error().text().starts_with("the update archive is damaged: "));

  // A file already in the folder counts as a duplicate: extraction must fail rather than overwrite
  // it.
  write_text(scratch.path() / "a", "existing");
  EXPECT_FALSE(extract_zip(make_zip({{"a", "new"}}), scratch.path()).ok());
  EXPECT_EQ(read_text(scratch.path() / "a"), "existing");
}

}  // namespace
}  // namespace kelvo
