/*
 * Converts between the table of window records and its JSON text, and reads and writes that text
 * as a file. Parsing runs on SAX events: StateFileReader tracks its depth, fills one record at a
 * time and copies it into the table when the record closes. A callback that returns false stops
 * the parse, and then no part of the table is returned. Reading a file turns that error into an
 * empty table; writing replaces the file as a whole.
 */
#include "persist/window_state_file.h"

#include <array>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "base/replace_file.h"

namespace kelvo {
namespace {

// The values index kMemberNames and serve as bit positions in seen_, so both lists must keep the
// same order. kMemberCount must stay last.
enum Member : std::size_t {
  kWidth,
  kHeight,
  kX,
  kY,
  kPrevX,
  kPrevY,
  kMaximized,
  kVisible,
  kDecorated,
  kFullscreen,
  kMemberCount
};

constexpr std::array<std::string_view, kMemberCount> kMemberNames = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

std::optional<Member> member_named(std::string_view name) {
  for (std::size_t i = 0; i < kMemberCount; ++i)
    if (kMemberNames[i] == name) return static_cast<Member>(i);
  return std::nullopt;
}

bool is_unsigned_member(Member m) {
  return m == kWidth || m == kHeight;
}
bool is_signed_member(Member m) {
  return m == kX || m == kY || m == kPrevX || m == kPrevY;
}

// Reads the file event by event: the DOM parser would keep the last of two equal keys silently,
// and unknown members are skipped without being built.
class StateFileReader final : public nlohmann::json::json_sax_t {
 public:
  WindowStateTable table;

  bool null() override { return scalar(); }
  bool boolean(bool value) override {
    // Without a known member waiting, the value is acceptable only as part of something skipped;
    // scalar() decides.
    if (!expecting_member()) return scalar();
    switch (*member_) {
      case kMaximized:
        record_.maximized = value;
        break;
      case kVisible:
        record_.visible = value;
        break;
      case kDecorated:
        record_.decorated = value;
        break;
      case kFullscreen:
        record_.fullscreen = value;
        break;
      // A boolean for a number member, such as "width": true.
      default:
        return false;
    }
    return take_member();
  }
  bool number_integer(number_integer_t value) override { return integer(value < 0, value); }
  bool number_unsigned(number_unsigned_t value) override { return integer(false, value); }
  // Also refuses 800.0 for a known member: only integer tokens count.
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override {
    // An unknown member's value is skipped by counting its nesting: for "extra": {"a": [1]}
    // skipping_ goes 1, 2, 1, 0.
    if (skipping_ > 0 || (depth_ == 2 && member_ == std::nullopt && have_key_)) {
      ++skipping_;
      have_key_ = false;
      return true;
    }
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && have_key_) {
      depth_ = 2;
      have_key_ = false;
      // Starts afresh, so a record cannot inherit values or seen bits from the one before it.
      record_ = {};
      seen_ = 0;
      return true;
    }
    return false;  // a record member that should be a number or a boolean
  }
  bool end_object() override {
    if (skipping_ > 0) return end_skipped();
    if (depth_ == 2) {
      // Ten members give 1023, one bit each; a missing one leaves a gap and fails the text.
      if (seen_ != (1u << kMemberCount) - 1) return false;
      // A repeated label keeps its later record.
      table[label_] = record_;
      depth_ = 1;
      return true;
    }
    depth_ = 0;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipping_ > 0 || (depth_ == 2 && member_ == std::nullopt && have_key_)) {
      ++skipping_;
      have_key_ = false;
      return true;
    }
    return false;
  }
  bool end_array() override { return skipping_ > 0 && end_skipped(); }

  bool key(string_t& name) override {
    // Keys inside a skipped value must not touch label_ or member_.
    if (skipping_ > 0) return true;
    have_key_ = true;
    if (depth_ == 1) {
      label_ = name;
      return true;
    }
    // An unknown name leaves member_ empty while have_key_ is true; the value callbacks take this
    // pair as the sign to skip what follows.
    member_ = member_named(name);
    if (member_ && (seen_ & (1u << *member_))) return false;  // named twice
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool expecting_member() const { return skipping_ == 0 && depth_ == 2 && member_.has_value(); }

  // A value that is not a record member's: fine inside a skipped member, else wrong.
  bool scalar() {
    if (skipping_ > 0) return true;
    if (depth_ == 2 && have_key_ && !member_) {
      have_key_ = false;
      return true;
    }
    return false;
  }

  template <typename Int>
  bool integer(bool negative, Int value) {
    if (!expecting_member()) return scalar();
    if (is_unsigned_member(*member_)) {
      // 4294967295 is the largest size taken; 4294967296 or -1 fails the text rather than
      // wrapping.
      if (negative || static_cast<std::uint64_t>(value) > std::numeric_limits<std::uint32_t>::max())
        return false;
      auto v = static_cast<std::uint32_t>(value);
      (*member_ == kWidth ? record_.width : record_.height) = v;
      return take_member();
    }
    if (!is_signed_member(*member_)) return false;
    // Split by sign, because a huge unsigned value cast to a signed 64-bit type could turn
    // negative and slip under the upper bound. The range kept is -2147483648 to 2147483647.
    if (negative) {
      if (static_cast<std::int64_t>(value) < std::numeric_limits<std::int32_t>::min()) return false;
    } else if (static_cast<std::uint64_t>(value) >
               static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return false;
    }
    auto v = static_cast<std::int32_t>(value);
    switch (*member_) {
      case kX:
        record_.x = v;
        break;
      case kY:
        record_.y = v;
        break;
      case kPrevX:
        record_.prev_x = v;
        break;
      default:
        record_.prev_y = v;
        break;
    }
    return take_member();
  }

  // Marks the waiting member as filled; key() uses the bit to find repeats, end_object() to find
  // gaps.
  bool take_member() {
    seen_ |= 1u << *member_;
    member_.reset();
    have_key_ = false;
    return true;
  }

  bool end_skipped() {
    --skipping_;
    return true;
  }

  int depth_ = 0;     // 1: inside the table, 2: inside a record
  int skipping_ = 0;  // nesting inside an unknown member's value
  bool have_key_ = false;
  std::string label_;
  std::optional<Member> member_;
  WindowStateEntry record_;
  std::uint32_t seen_ = 0;
};

}  // namespace

Result<WindowStateTable> parse_window_state(std::string_view text) {
  StateFileReader reader;
  bool ok = false;
  // A false result and a library exception end in the same error.
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok) return Error("the window state is not an object of window records");
  return std::move(reader.table);
}

std::string format_window_state(const WindowStateTable& table) {
  // ordered_json keeps the order of insertion, where plain json would sort the names.
  nlohmann::ordered_json file = nlohmann::ordered_json::object();
  for (const auto& [label, e] : table) {
    nlohmann::ordered_json record;
    record["width"] = e.width;
    record["height"] = e.height;
    record["x"] = e.x;
    record["y"] = e.y;
    record["prev_x"] = e.prev_x;
    record["prev_y"] = e.prev_y;
    record["maximized"] = e.maximized;
    record["visible"] = e.visible;
    record["decorated"] = e.decorated;
    record["fullscreen"] = e.fullscreen;
    file[label] = std::move(record);
  }
  // Invalid UTF-8 in a label becomes U+FFFD; the default handler would throw.
  return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

WindowStateTable read_window_state_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto table = parse_window_state(text.str());
  return table.ok() ? std::move(table).value() : WindowStateTable{};
}

Result<void> write_window_state_file(const std::filesystem::path& file,
                                     const WindowStateTable& table) {
  return replace_file_creating_folder(file, format_window_state(table), kReadableByAll);
}

}  // namespace kelvo
