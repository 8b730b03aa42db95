/*
 * Turns a JSON release manifest into a ReleaseManifest with checked fields. The object form and
 * the array form are first reduced to one set of pointers to their members, so the checks that
 * follow are written once. The fields are then converted in turn, and the first failure ends the
 * read and becomes its error. The pointers refer into the caller's JSON, which must stay alive and
 * unchanged during the read.
 */
#include "updater/manifest.h"

#include "updater/updater_json.h"
#include "url/url.h"

namespace kelvo {
namespace {

namespace uj = updater_json;

// The members as found, whichever form the manifest has.
struct ManifestMembers {
  // Set by both readers before they succeed, so it is dereferenced without a test. The other
  // pointers stay null when an object lacks the member; in the array form they are set even for a
  // JSON null, so both cases need handling.
  const nlohmann::json* version = nullptr;
  const nlohmann::json* notes = nullptr;
  const nlohmann::json* pub_date = nullptr;
  const nlohmann::json* platforms = nullptr;
  const nlohmann::json* url = nullptr;
  const nlohmann::json* signature = nullptr;
};

Result<ManifestMembers> members_of_object(const nlohmann::json& object) {
  ManifestMembers members;
  auto version = uj::required_member(object, "version", "name");
  if (!version) return std::move(version).error();
  members.version = *version;
  // Pairs each name with the address of the field it fills, so that one loop can treat the
  // optional members alike.
  const std::pair<std::string_view, const nlohmann::json**> optional_members[] = {
      {"notes", &members.notes},         {"pub_date", &members.pub_date},
      {"platforms", &members.platforms}, {"url", &members.url},
      {"signature", &members.signature},
  };
  for (const auto& [name, target] : optional_members) {
    auto found = uj::member(object, name);
    if (!found) return std::move(found).error();
    *target = *found;
  }
  return members;
}

Result<ManifestMembers> members_of_array(const nlohmann::json& array) {
  // The length is checked before any indexing, because a const JSON array does not check its
  // bounds. An element cannot be left out; platforms and url can be given as JSON null instead.
  if (array.size() != 6)
    return Error("invalid length " + std::to_string(array.size()) +
                 ", expected a release manifest of 6 elements");
  // The initializers go by position, so the order of the fields in ManifestMembers must stay the
  // order of the array.
  return ManifestMembers{&array[0], &array[1], &array[2], &array[3], &array[4], &array[5]};
}

Result<std::string> read_url(const nlohmann::json& value) {
  auto text = uj::as_string(value);
  if (!text) return std::move(text).error();
  auto url = Url::parse(*text);
  if (!url) return std::move(url).error();
  // The result is the parsed URL's own serialization, so its spelling can differ from the text in
  // the manifest.
  return url->href();
}

Result<ManifestPlatform> read_platform(const nlohmann::json& value) {
  if (!value.is_object()) return uj::invalid_type(value, "a platform entry");
  // Both members are looked up before either is converted, so a missing signature is reported
  // ahead of a malformed URL.
  auto url = uj::required_member(value, "url");
  if (!url) return std::move(url).error();
  auto signature = uj::required_member(value, "signature");
  if (!signature) return std::move(signature).error();
  auto url_text = read_url(**url);
  if (!url_text) return std::move(url_text).error();
  auto signature_text = uj::as_string(**signature);
  if (!signature_text) return std::move(signature_text).error();
  return ManifestPlatform{std::move(url_text).value(), std::move(signature_text).value()};
}

// Reads exactly `count` digits starting at `at`. The number is only meaningful after true: for
// "2x" it has already become 2 when the 'x' makes the call fail. Callers ask for two or four
// digits, which cannot overflow an int.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& number) {
  if (at + count > text.size()) return false;
  number = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
  }
  return true;
}

// The month must already be known to be 1 to 12, since it indexes the table. February has 29 days
// in 2000, a multiple of 400, but 28 in 1900, a multiple of 100 only.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  // YYYY-MM-DD(T|t| )hh:mm:ss[.frac](Z|z|+hh:mm|-hh:mm)
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The shortest valid text is 19 characters of date and time plus a 'Z', hence 20. That test
  // stands before the first direct index and makes the fixed positions up to 19 valid below.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day))
    return false;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return false;
  if (!digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) ||
      text[16] != ':' || !digits(text, 17, 2, second))
    return false;
  // The month's range is tested first, so that days_in_month is not reached with a month outside
  // its table. Second 60 is let through for leap seconds, in any minute.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return false;
  std::size_t at = 19;
  if (text[at] == '.') {
    // At least one digit must follow the point: in "12:00:00.Z" the loop does not advance, so the
    // position still equals the start and the text is refused.
    const std::size_t fraction_start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == fraction_start) return false;
  }
  if (at >= text.size()) return false;
  if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) return true;
  if (text[at] != '+' && text[at] != '-') return false;
  int offset_hour = 0, offset_minute = 0;
  // The length is compared first, which keeps the later indexes in range and rules out trailing
  // text. With no fraction `at` is 19, so an offset such as "+02:00" needs a text of exactly 25
  // characters.
  return at + 6 == text.size() && digits(text, at + 1, 2, offset_hour) && text[at + 3] == ':' &&
         digits(text, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

Result<ReleaseManifest> read_release_manifest(const nlohmann::json& value) {
  Result<ManifestMembers> found =
      value.is_object()  ? members_of_object(value)
      : value.is_array() ? members_of_array(value)
                         : Result<ManifestMembers>(uj::invalid_type(value, "a release manifest"));
  if (!found) return std::move(found).error();
  const ManifestMembers& members = *found;
  ReleaseManifest manifest;

  auto version_text = uj::as_string(*members.version);
  if (!version_text) return std::move(version_text).error();
  auto version = SemVer::parse_lenient_v(*version_text);
  if (!version) return std::move(version).error();
  manifest.version = std::move(version).value();

  auto notes = uj::as_optional_string(members.notes);
  if (!notes) return std::move(notes).error();
  manifest.notes = std::move(notes).value();

  auto pub_date = uj::as_optional_string(members.pub_date);
  if (!pub_date) return std::move(pub_date).error();
  // Only the form is checked; the date is kept as the text that came in.
  if (*pub_date && !is_rfc3339_date_time(**pub_date))
    return Error("invalid `pub_date` \"" + **pub_date + "\": not an RFC 3339 date-time");
  manifest.pub_date = std::move(pub_date).value();

  // A JSON null counts as no map. An empty object does set the map, so the demand for a top-level
  // url and signature at the end does not apply to it.
  if (members.platforms && !members.platforms->is_null()) {
    if (!members.platforms->is_object())
      return uj::invalid_type(*members.platforms, "a map of platforms");
    std::map<std::string, ManifestPlatform> platforms;
    for (const auto& [key, entry] : members.platforms->items()) {
      // One bad entry fails the whole manifest, even if it is for a platform other than the one in
      // use.
      auto platform = read_platform(entry);
      if (!platform) return std::move(platform).error();
      platforms.emplace(key, std::move(platform).value());
    }
    manifest.platforms = std::move(platforms);
  }

  // Read even when a map is present, so a malformed top-level url fails a manifest whose map is
  // valid.
  if (members.url && !members.url->is_null()) {
    auto url = read_url(*members.url);
    if (!url) return std::move(url).error();
    manifest.url = std::move(url).value();
  }
  auto signature = uj::as_optional_string(members.signature);
  if (!signature) return std::move(signature).error();
  manifest.signature = std::move(signature).value();

  if (!manifest.platforms) {
    if (!manifest.url) return Error("the `url` field was not set on the updater response");
    if (!manifest.signature)
      return Error("the `signature` field was not set on the updater response");
  }
  return manifest;
}

}  // namespace kelvo
