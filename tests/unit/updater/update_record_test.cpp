// The update record between starts, and what a start makes of it.

#include "updater/update_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "scratch_folder.h"
#include "updater/previous_update.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScratchFolder;

// Fills every part of the record with values that are easy to lose in writing: paths with spaces,
// two refused releases that differ only in signature, and 18446744073709551615, the largest
// unsigned 64-bit number, which a signed or floating-point field could not hold exactly.
UpdateRecord sample_record() {
  UpdateRecord record;
  record.installing = ReleaseId{"0.2.13", "cc"};
  record.replacing = Replacement{{"0.2.13", "cc"},
                                 "/home/a b/kelvo-hub",
                                 "/home/a b/.kelvo-hub.update-Ab12Cd34",
                                 4321,
                                 18446744073709551615ULL};
  record.refused = {{"0.2.12", "aa"}, {"0.2.12", "bb"}};
  record.unreported = {{"0.2.12",
                        "the new program ended with status 1 before its start-up was "
                        "complete"}};
  return record;
}

TEST(UpdateRecord, WrittenAndReadBack) {
  ScratchFolder scratch;
  const auto folder = scratch.path() / "de.kelvo.hub";  // made when first written
  ASSERT_TRUE(write_update_record(folder, sample_record()).ok());
  EXPECT_EQ(read_update_record(folder), sample_record());
#ifndef _WIN32  // on Windows the file has its folder's permissions
  // Compared for equality, so any right for group or others fails the test, not just a missing one
  // for the owner.
  EXPECT_EQ(fs::status(folder / kUpdateRecordFileName).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  // The empty braces become a default directory iterator, which marks the end, so this counts the
  // folder's entries.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);  // no temporary file left
  // A missing folder is the normal state before the first update and reads as an empty record, not
  // as an error.
  EXPECT_EQ(read_update_record(scratch.path() / "nothing here"), UpdateRecord{});
}

TEST(UpdateRecord, DamagedOrForeignContentReadsAsEmptyOrLosesOnlyTheBadEntries) {
  const std::string valid = format_update_record(sample_record());
  // These are rejected as a whole. The last text is still valid JSON, as spaces may follow the
  // object, so it is its length that is refused. The two with a well-formed refused entry fail on
  // a wrong or absent format mark.
  for (const std::string& text :
       {std::string(), std::string("{"), std::string("[]"), std::string("null"),
        std::string(R"({"format":"something else","refused":[{"version":"1","signature":"x"}]})"),
        std::string(R"({"refused":[{"version":"1","signature":"x"}]})"),
        valid.substr(0, valid.size() / 2), valid + std::string(70000, ' ')}) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(parse_update_record(text), UpdateRecord{});
  }
  // With the right format mark, bad entries are dropped one by one. The numeric version costs only
  // "installing"; of the three refused entries the 7 and the one without a signature go, and the
  // third stays.
  const UpdateRecord partly = parse_update_record(
      R"({"format":"kelvo-hub update record 1","installing":{"version":2},)"
      R"("refused":[7,{"version":"0.2.12"},{"version":"0.2.12","signature":"aa"}],)"
      R"("unreported":[{"version":"0.2.12","reason":"r"},{"reason":"no version"}]})");
  EXPECT_EQ(partly.installing, std::nullopt);
  // A replacement with missing or mistyped parts is dropped whole instead of being filled with
  // defaults.
  EXPECT_EQ(parse_update_record(R"({"format":"kelvo-hub update record 1","replacing":)"
                                R"({"program":"/p","new_program":"/q","process":"7"}})")
                .replacing,
            std::nullopt);
  EXPECT_THAT(partly.refused, ElementsAre(ReleaseId{"0.2.12", "aa"}));
  EXPECT_THAT(partly.unreported, ElementsAre(UpdateFailure{"0.2.12", "r"}));
}

TEST(UpdateRecord, KeepsTheNewestRefusedReleasesOnce) {
  UpdateRecord record;
  // Twenty releases go in, 1.0.0 to 1.0.19, and the oldest four fall out, which leaves 1.0.4 to
  // 1.0.19, oldest first.
  for (int i = 0; i < 20; ++i) record.refuse({"1.0." + std::to_string(i), "d"});
  // Refusing a release already listed adds nothing. A second entry would push out 1.0.4 and make
  // 1.0.5 the front.
  record.refuse({"1.0.19", "d"});
  ASSERT_EQ(record.refused.size(), kRefusedReleasesKept);
  EXPECT_EQ(record.refused.front().version, "1.0.4");
  EXPECT_EQ(record.refused.back().version, "1.0.19");
  EXPECT_TRUE(record.refuses({"1.0.4", "d"}));
  EXPECT_FALSE(record.refuses({"1.0.3", "d"}));
  // Version and signature must both match, so the same version signed differently is not refused.
  EXPECT_FALSE(record.refuses({"1.0.4", "e"}));
  EXPECT_EQ(parse_update_record(format_update_record(record)), record);
}

TEST(UpdateRecord, AReleaseIsNamedByItsVersionAndItsSignature) {
  Release release;
  release.version = "0.2.12";
  release.signature = "dW50cnVzdGVkIGNvbW1lbnQ=";
  const ReleaseId id = release_id(release);
  EXPECT_EQ(id.version, "0.2.12");
  // The digest has a fixed length of 64 lower-case hexadecimal digits, however long the signature
  // is.
  EXPECT_EQ(id.signature_digest.size(), 64u);
  EXPECT_EQ(id.signature_digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The id must come out the same every time, because a stored one is compared with that of a
  // release found in a later run.
  EXPECT_EQ(release_id(release), id);
  Release resigned = release;
  resigned.signature += "x";
  EXPECT_NE(release_id(resigned), id);
}

// Works on records in memory, without a file: the record as found and the running program's
// version go in, the settled record and the failures to report come out.
TEST(PreviousUpdate, TheFirstRunSettlesTheRecord) {
  struct Case {
    const char* name;
    UpdateRecord before;
    UpdateRecord after;
    std::vector<UpdateFailure> failures;
  };
  const ReleaseId next{"0.2.12", "aa"};
  const UpdateFailure rolled_back{"0.2.12",
                                  "the new program ended with status 1 before its "
                                  "start-up was complete"};
  // Records are written in the order installing, replacing, refused, unreported. If the announced
  // version runs, its entry is just cleared. If 0.2.11 runs although 0.2.12 was announced, that
  // release becomes refused and a failure is reported. A failure already recorded by a trial is
  // handed out and removed, while its refusal stays.
  const Case cases[] = {
      {"nothing happened", {}, {}, {}},
      {"the announced version runs", {next, {}, {}, {}}, {}, {}},
      {"another version runs",
       {next, {}, {}, {}},
       {std::nullopt, {}, {next}, {}},
       {{"0.2.12", "the installed program reports version 0.2.11"}}},
      {"a trial failed",
       {std::nullopt, {}, {next}, {rolled_back}},
       {std::nullopt, {}, {next}, {}},
       {rolled_back}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is compared as a string, since comparing two character pointers would compare
    // addresses.
    const std::string own =
        c.name == std::string("the announced version runs") ? "0.2.12" : "0.2.11";
    const SettledStart settled = settle_start(c.before, own);
    EXPECT_EQ(settled.record, c.after);
    EXPECT_EQ(settled.failures, c.failures);
  }
}

// On the file: what is settled is written back, so the next start finds nothing to report, and
// only a start that follows a hand-over says so.
TEST(PreviousUpdate, SettlesTheRecordOnItsFile) {
  ScratchFolder scratch;
  PreviousUpdate previous = settle_previous_update(scratch.path(), "0.2.11");
  EXPECT_FALSE(previous.handed_over);
  EXPECT_THAT(previous.failures, IsEmpty());
  // With nothing to settle, no file is made.
  EXPECT_FALSE(fs::exists(scratch.path() / kUpdateRecordFileName));

  // Leaves the folder as a run that announced 0.2.12 would, so the next call plays the start after
  // it.
  UpdateRecord installing;
  installing.installing = ReleaseId{"0.2.12", "aa"};
  ASSERT_TRUE(write_update_record(scratch.path(), installing).ok());
  previous = settle_previous_update(scratch.path(), "0.2.11");
  EXPECT_TRUE(previous.handed_over);
  EXPECT_THAT(previous.failures,
              ElementsAre(UpdateFailure{"0.2.12", "the installed program reports version 0.2.11"}));
  // Read from the file again, to show that the refusal was stored and not only returned.
  EXPECT_TRUE(read_update_record(scratch.path()).refuses({"0.2.12", "aa"}));

  // The refusal is still on file, but it alone counts neither as a hand-over nor as something to
  // report.
  previous = settle_previous_update(scratch.path(), "0.2.11");
  EXPECT_FALSE(previous.handed_over);
  EXPECT_THAT(previous.failures, IsEmpty());
}

}  // namespace
}  // namespace kelvo
