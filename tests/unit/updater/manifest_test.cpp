/*
 * Feeds parsed JSON to the manifest reader and checks what comes out. Three shapes are accepted:
 * an object with a map of platforms, an object with one address and signature, and an array of six
 * elements in fixed order. The texts are valid JSON throughout, so each error comes from the
 * reader and not from the JSON parser. Most error texts are compared word for word, so a change of
 * wording fails here.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using nlohmann::json;

TEST(ReleaseManifest, ReadsTheMapForm) {
  // The unknown `extra` field is passed over, and the `v` before the version is dropped. The date
  // is checked but kept as text, and both platforms stay in the map, whichever one the test runs
  // on.
  const json value = json::parse(R"({
    "version": "v0.2.12", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z", "extra": 1,
    "platforms": {
      "linux-x86_64": {"url": "https://hub.example/r/kelvo.bin", "signature": "c2ln"},
      "windows-x86_64-nsis": {"url": "https://hub.example/r/setup.exe", "signature": "d2lu"}
    }})");
  const auto manifest = read_release_manifest(value);
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();
  EXPECT_EQ(manifest->version.to_string(), "0.2.12");
  EXPECT_EQ(manifest->notes, "Fixes");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  // Stops the test here if the map is absent, since the lines below reach into it.
  ASSERT_TRUE(manifest->platforms);
  EXPECT_EQ(manifest->platforms->size(), 2u);
  EXPECT_EQ(manifest->platforms->at("linux-x86_64").url, "https://hub.example/r/kelvo.bin");
  EXPECT_EQ(manifest->platforms->at("linux-x86_64").signature, "c2ln");
}

TEST(ReleaseManifest, ReadsTheSingleEntryAndArrayForms) {
  // `name` is accepted in place of `version`.
  const json single = json::parse(
      R"({"name": "1.0.0-rc.1+b7", "url": "https://hub.example/a.bin", "signature": "c2ln"})");
  // By position: the version first, the address fifth, the signature last; the three between may
  // be null.
  const json array =
      json::parse(R"(["1.0.0-rc.1+b7", null, null, null, "https://hub.example/a.bin", "c2ln"])");
  for (const json& value : {single, array}) {
    const auto manifest = read_release_manifest(value);
    ASSERT_TRUE(manifest.ok()) << manifest.error().text();
    EXPECT_EQ(manifest->version.to_string(), "1.0.0-rc.1+b7");
    EXPECT_FALSE(manifest->platforms);
    EXPECT_EQ(manifest->url, "https://hub.example/a.bin");
    EXPECT_EQ(manifest->signature, "c2ln");
  }
}

TEST(ReleaseManifest, InvalidManifestsGiveTheReadersMessages) {
  struct Case {
    const char* manifest;
    const char* error;
  };
  // `name` and `version` fill the same field, so giving both is a duplicate even when they agree.
  // An address and a signature are asked for at the top level only when there is no platform map,
  // and their absence there is worded differently from a gap inside a platform entry.
  const Case cases[] = {
      {R"({"url": "https://h.example/a", "signature": "s"})", "missing field `version`"},
      {R"({"version": "1.0.0", "name": "1.0.0", "platforms": {}})", "duplicate field `version`"},
      {R"({"version": "1.0.0", "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "https://h.example/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h.example/a"}}})",
       "missing field `signature`"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "missing field `url`"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": "https://h.example/a"}})",
       "invalid type: string \"https://h.example/a\", expected a platform entry"},
      {R"({"version": 1, "platforms": {}})", "invalid type: integer `1`, expected a string"},
      {R"({"version": "1.0.0", "notes": 5, "platforms": {}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"version": "1.0.0", "pub_date": "yesterday", "platforms": {}})",
       "invalid `pub_date` \"yesterday\": not an RFC 3339 date-time"},
      {R"(["1.0.0", null, null, null, "https://h.example/a"])",
       "invalid length 5, expected a release manifest of 6 elements"},
      {R"("1.0.0")", "invalid type: string \"1.0.0\", expected a release manifest"},
  };
  for (const Case& c : cases) {
    const auto manifest = read_release_manifest(json::parse(c.manifest));
    ASSERT_FALSE(manifest.ok()) << c.manifest;
    EXPECT_EQ(manifest.error().text(), c.error) << c.manifest;
  }
}

TEST(ReleaseManifest, VersionAndUrlErrorsComeFromTheirParsers) {
  // `0.2` lacks its third number, and the second address has no scheme or host to resolve it
  // against.
  for (const char* text : {R"({"version": "0.2", "url": "https://h.example/a", "signature": "s"})",
                           R"({"version": "0.2.12", "url": "/relative/only", "signature": "s"})"}) {
    const auto manifest = read_release_manifest(json::parse(text));
    ASSERT_FALSE(manifest.ok()) << text;
    // Only that there is a text is checked, as its wording belongs to the parsers.
    EXPECT_FALSE(manifest.error().text().empty());
  }
}

TEST(ReleaseManifest, Rfc3339DateTimes) {
  // Small letters, a blank between date and time, and second 60 for a leap second are all
  // accepted; 2024 has a 29 February.
  for (const char* good : {"2026-12-01T10:00:00Z", "2026-12-01t10:00:00.123+01:00",
                           "2024-02-29 23:59:60-12:30", "2026-01-31T00:00:00z"})
    EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
  // 2025 has no 29 February. A point needs digits after it, an offset needs its colon, and nothing
  // may follow the zone.
  for (const char* bad : {"", "2026-12-01", "2026-12-01T10:00:00", "2025-02-29T10:00:00Z",
                          "2026-13-01T10:00:00Z", "2026-12-01T24:00:00Z", "2026-12-01T10:00:00.Z",
                          "2026-12-01T10:00:00+0100", "2026-12-01T10:00:00Zjunk"})
    EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
}

}  // namespace
}  // namespace kelvo
