/*
 * Builds the shell's configuration once and compares it with fixed literals and with the EXPECTED_
 * macros for values that vary from build to build. The tests share that one object and only read
 * it. The updater's public key is unpacked layer by layer, from base64 text to a two-line file to
 * the raw key bytes. The window icon is checked by sampling single pixels.
 */
#include "config/shell_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "url/url.h"

namespace kelvo {
namespace {

const ShellConfig& config() {
  // A function-local static is built on the first call, so a build error is reported in whichever
  // test asks first.
  static const ShellConfig built = [] {
    auto result = build_shell_config();
    if (!result) ADD_FAILURE() << result.error().text();
    return std::move(result).value();
  }();
  return built;
}

TEST(ShellConfig, Identity) {
  const auto& c = config();
  EXPECT_EQ(c.product_name, "Kelvo Hub");
  EXPECT_EQ(c.version_text, EXPECTED_VERSION);
  EXPECT_EQ(c.identifier, EXPECTED_APP_ID);
  EXPECT_EQ(c.version.to_string(), EXPECTED_VERSION);
}

TEST(ShellConfig, DefaultVersionParsesToItsParts) {
  // The parts below are literals for one version, so a build with another version skips them.
  if (std::string(EXPECTED_VERSION) != "0.2.11") GTEST_SKIP() << "built with another version";
  const auto& v = config().version;
  EXPECT_EQ(v.major, 0u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.patch, 11u);
  EXPECT_TRUE(v.pre_release.empty());
  EXPECT_TRUE(v.build.empty());
}

TEST(ShellConfig, TheOneWindowEntry) {
  ASSERT_EQ(config().windows.size(), 1u);
  const WindowConfig& w = config().windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.label, kMainWindowLabel);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Kelvo Hub");
  EXPECT_EQ(w.geometry.width, 1500.0);
  EXPECT_EQ(w.geometry.height, 950.0);
  EXPECT_EQ(w.geometry.min_width, 900.0);
  EXPECT_EQ(w.geometry.min_height, 560.0);
  // One value set among these four fails the line: the window has no maximum size and no fixed
  // position, and is centred instead.
  EXPECT_FALSE(w.geometry.max_width || w.geometry.max_height || w.geometry.x || w.geometry.y);
  EXPECT_TRUE(w.geometry.center);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focus && w.focusable);
  EXPECT_FALSE(w.fullscreen || w.maximized);
  EXPECT_EQ(w.background_color.r, 0x3B);
  EXPECT_EQ(w.background_color.g, 0x4A);
  EXPECT_EQ(w.background_color.b, 0x2E);
  EXPECT_EQ(w.background_color.a, 0xFF);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
}

TEST(ShellConfig, ContentSecurityPolicyIsTheFixed103Bytes) {
  const std::string& csp = config().content_security_policy;
  EXPECT_EQ(csp,
            "default-src 'self' ipc: http://ipc.localhost; style-src 'self'; script-src 'self'; "
            "img-src 'self' data:");
  EXPECT_EQ(csp.size(), 103u);
}

TEST(ShellConfig, UpdaterObjectMembersInOrder) {
  ASSERT_EQ(config().plugins.size(), 1u);
  auto it = config().plugins.find("updater");
  ASSERT_NE(it, config().plugins.end());
  const nlohmann::json& updater = it->second;
  // The key is taken from the object itself and put into the expected text, so this test fixes
  // only the layout around it. The key's content is checked in the pubkey test.
  const std::string pubkey = updater.at("pubkey").get<std::string>();
  EXPECT_EQ(updater.dump(), std::string(R"({"endpoints":[")") + EXPECTED_HUB_URL +
                                R"(/programm/latest.json"],"pubkey":")" + pubkey +
                                R"(","windows":{"installMode":"passive"}})");
  // nlohmann::json sorts object members by name by default, so this order does not depend on the
  // order of insertion.
  std::vector<std::string> keys;
  for (const auto& item : updater.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
}

// The key id as minisign's comment writes it: the 8 bytes read as a little-endian number.
std::string key_id_hex(const std::vector<std::uint8_t>& key_line) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  // Bytes 0 and 1 hold the algorithm, bytes 2 to 9 the key id. Walking down from 9 puts the most
  // significant byte first: the bytes 01 02 03 04 05 06 07 08 give "0807060504030201". The caller
  // must pass at least 10 bytes.
  for (int i = 9; i >= 2; --i) {
    hex += digits[key_line[i] >> 4];
    hex += digits[key_line[i] & 0xF];
  }
  return hex;
}

TEST(ShellConfig, PubkeyIsATwoLineMinisignPublicKeyFile) {
  const std::string pubkey = config().plugins.at("updater").at("pubkey").get<std::string>();
  // 152 base64 characters hold 152 / 4 * 3 = 114 bytes without padding, which is two lines of 56
  // characters with a newline each.
  EXPECT_EQ(pubkey.size(), 152u);
  auto decoded = base64_decode(pubkey);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  const std::string file(decoded->begin(), decoded->end());
  EXPECT_EQ(file.size(), 114u);

  const auto first_end = file.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  const std::string comment = file.substr(0, first_end);
  const std::string rest = file.substr(first_end + 1);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), '\n');
  // Only the final newline is cut off, so another one left in the text means a third line.
  const std::string key_line = rest.substr(0, rest.size() - 1);
  EXPECT_EQ(key_line.find('\n'), std::string::npos) << "more than two lines";
  EXPECT_EQ(comment.size(), 56u);
  EXPECT_EQ(key_line.size(), 56u);
  EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;

  auto key = base64_decode(key_line);
  ASSERT_TRUE(key.ok()) << key.error().text();
  // 56 characters decode to 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the Ed25519
  // key. The assertion also guards the indexing below and in key_id_hex.
  ASSERT_EQ(key->size(), 42u);
  EXPECT_EQ((*key)[0], 'E');
  EXPECT_EQ((*key)[1], 'd');
  const std::string id = key_id_hex(*key);
  // Without this guard a shorter comment would wrap the unsigned subtraction below, and substr
  // would throw.
  ASSERT_GE(comment.size(), 16u);
  EXPECT_EQ(comment.substr(comment.size() - 16), id) << "comment names the key id in upper case";
}

TEST(ShellConfig, EmbeddedPagesAreLinked) {
  ASSERT_NE(config().pages, nullptr);
  EXPECT_EQ(config().pages->assets.size(), 3u);
  for (const char* key : {"/index.html", "/laden.css", "/laden.js"})
    EXPECT_NE(config().pages->find(key), nullptr) << key;
}

TEST(ShellConfig, WindowIconIsTheMarkIn128Pixels) {
  const RgbaImage& icon = config().window_icon;
  ASSERT_EQ(icon.width, 128u);
  ASSERT_EQ(icon.height, 128u);
  ASSERT_EQ(icon.rgba.size(), 128u * 128u * 4u);
  auto pixel = [&](unsigned x, unsigned y) {
    // Pixels lie row by row with four bytes each: (64, 10) starts at byte (10 * 128 + 64) * 4 =
    // 5376.
    const auto* p = &icon.rgba[(y * 128 + x) * 4];
    return Rgba{p[0], p[1], p[2], p[3]};
  };
  auto near = [](Rgba p, Rgba want) {
    // Each channel may be off by 3, so a wanted 0xB6 (182) accepts 179 to 185.
    auto close = [](int a, int b) { return std::abs(a - b) <= 3; };
    return close(p.r, want.r) && close(p.g, want.g) && close(p.b, want.b) && close(p.a, want.a);
  };
  EXPECT_EQ(pixel(0, 0).a, 0) << "rounded corner is transparent";
  EXPECT_EQ(pixel(127, 127).a, 0);
  EXPECT_TRUE(near(pixel(64, 10), Rgba{0xB6, 0xD8, 0x9C, 0xFF})) << "the square";
  EXPECT_TRUE(near(pixel(2, 64), Rgba{0xB6, 0xD8, 0x9C, 0xFF})) << "the square's edge";
  EXPECT_TRUE(near(pixel(49, 64), Rgba{0x2A, 0x35, 0x20, 0xFF})) << "the stem of the K";
}

TEST(ShellConfig, BuildValues) {
  const auto& c = config();
  EXPECT_EQ(c.hub_url, EXPECTED_HUB_URL);
  EXPECT_EQ(c.bundle_type, EXPECTED_BUNDLE_TYPE);
  EXPECT_EQ(c.devtools_allowed, !EXPECTED_RELEASE);
}

// What the program builds on the hub's address (the navigation policy, the permission pattern
// HUB_URL + "/*", the probe and manifest addresses): it is exactly an https origin.
TEST(ShellConfig, HubUrlIsAnHttpsOriginAsWritten) {
  const auto& c = config();
  auto hub = Url::parse(c.hub_url);
  ASSERT_TRUE(hub.ok()) << c.hub_url;
  EXPECT_EQ(hub->scheme(), "https");
  // Serializing an origin drops the path and a default port, so an address written with a closing
  // slash or with :443 would no longer equal its own origin.
  EXPECT_EQ(hub->origin().serialize(), c.hub_url);
  EXPECT_EQ(hub->pathname(), "/");
}

}  // namespace
}  // namespace kelvo
