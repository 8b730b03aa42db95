/*
 * Checks the resources linked into the running test executable itself: its window icon, version
 * block and manifest. Raw resources are looked up with a null module and the version block through
 * the executable's own path, so no other file is opened. The icon check decodes the embedded icon
 * file by hand and compares it, byte for byte, with what the program's loader returns. The other
 * tests query Windows or search the manifest text directly and share no state.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/win32/wide_text.h"
#include "platform/win32/win32_window_icon.h"

namespace kelvo {
namespace {

// The view points straight into the loaded module, so nothing is freed and it stays valid while
// the executable runs. A resource that is not found gives an empty view.
std::string_view resource_bytes(const wchar_t* type, const wchar_t* name) {
  HRSRC found = FindResourceW(nullptr, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// The 32 x 32 image of icons/icon.ico (embedded for this test) as top-down RGBA.
std::vector<std::uint8_t> icon_file_rgba_32() {
  const auto file = resource_bytes(RT_RCDATA, MAKEINTRESOURCEW(1000));
  // Little-endian reads; each char goes through uint8_t first, as a byte of 0x80 or more could
  // otherwise be sign-extended and spoil the upper bits.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(file[at]) |
                                 static_cast<std::uint8_t>(file[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  for (unsigned entry = 0; entry < u16(4); ++entry) {
    // Directory entries of 16 bytes follow a 6-byte header, so entry 1 starts at byte 22.
    const std::size_t at = 6 + 16 * entry;
    if (static_cast<std::uint8_t>(file[at]) != 32 || u16(at + 6) != 32) continue;
    const std::size_t bits = u32(at + 12) + 40;  // after the BITMAPINFOHEADER, bottom row first
    std::vector<std::uint8_t> rgba(32 * 32 * 4);
    for (std::size_t row = 0; row < 32; ++row)
      for (std::size_t column = 0; column < 32; ++column) {
        // Output row 0 reads stored row 31, which begins 31 * 32 * 4 = 3968 bytes into the pixels.
        const char* bgra = file.data() + bits + ((31 - row) * 32 + column) * 4;
        std::uint8_t* out = rgba.data() + (row * 32 + column) * 4;
        out[0] = static_cast<std::uint8_t>(bgra[2]);
        out[1] = static_cast<std::uint8_t>(bgra[1]);
        out[2] = static_cast<std::uint8_t>(bgra[0]);
        out[3] = static_cast<std::uint8_t>(bgra[3]);
      }
    return rgba;
  }
  // No matching entry: the caller's size check fails before the pixels are compared.
  return {};
}

TEST(WindowIcon, LoadedFromGroup32512AtTheSystemIconSizeAsRgba) {
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);  // the size whose image the file holds
  auto icon = load_window_icon(GetModuleHandleW(nullptr));
  ASSERT_TRUE(icon) << icon.error().text();
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  const auto expected = icon_file_rgba_32();
  ASSERT_EQ(expected.size(), 32u * 32 * 4);
  EXPECT_TRUE(icon->rgba == expected);
}

TEST(WindowIcon, AMonochromeIconIsRefused) {
  // A monochrome icon is one mask bitmap of twice the height: AND mask over XOR image.
  std::vector<std::uint8_t> bits(32 * 64 / 8, 0x0F);
  HBITMAP mask = CreateBitmap(32, 64, 1, 1, bits.data());
  ICONINFO parts{};
  parts.fIcon = TRUE;
  // hbmColor stays null, which is what makes the icon monochrome.
  parts.hbmMask = mask;
  HICON icon = CreateIconIndirect(&parts);
  ASSERT_NE(icon, nullptr);
  auto image = icon_to_rgba(icon);
  DestroyIcon(icon);
  // CreateIconIndirect copies the bitmap, so the mask still belongs to the test. Both are released
  // before the assertions, which may return early.
  DeleteObject(mask);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().text(), "monochrome icons are not supported");
}

TEST(VersionResource, NumbersAndStrings) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each value packs two 16-bit parts, high word first: 0x000B0000 is 11 and 0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000002u);  // 0.2
  EXPECT_EQ(fixed->dwFileVersionLS, 0x000B0000u);  // 11.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000002u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x000B0000u);

  // German, in Unicode, and nothing else.
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // One language and code page pair takes 4 bytes; a second pair would make it 8.
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0407);
  EXPECT_EQ(translation[1], 1200);

  const std::pair<const wchar_t*, std::string> strings[] = {
      {L"FileDescription", "Kelvo Hub"},
      {L"ProductName", "Kelvo Hub"},
      {L"FileVersion", "0.2.11"},
      {L"ProductVersion", "0.2.11"},
      {L"CompanyName", KELVO_PUBLISHER},
      {L"LegalCopyright", KELVO_COPYRIGHT},
      {L"OriginalFilename", "kelvo-hub.exe"},
      {L"InternalName", "kelvo-hub"},
  };
  for (const auto& [key, value] : strings) {
    wchar_t* text = nullptr;
    // The key is that pair in hex: 0407, then 04B0 for 1200.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040704B0\\") + key;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << to_utf8(key);
    EXPECT_EQ(to_utf8(text), value) << to_utf8(key);
  }
}

TEST(ManifestResource, OnlyTheCommonControlsDependency) {
  const auto manifest = resource_bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string_view::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string_view::npos);
  // First and last occurrence coincide, so a second dependency would fail here.
  EXPECT_EQ(manifest.find("<dependency>"), manifest.rfind("<dependency>"));
  EXPECT_EQ(manifest.find("trustInfo"), std::string_view::npos);
}

}  // namespace
}  // namespace kelvo
