/*
 * Checks how a content type is chosen from a file name and from the leading bytes of a body.
 * content_type_for combines both: text extensions come first, then the recognised content, then
 * binary extensions, and finally "text/html". sniff_content_type looks at the bytes alone and
 * gives nullopt when nothing matches, which is what lets the later steps take over.
 */
#include "pages/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/content_sniff.h"

namespace kelvo {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Puts a marker behind zero bytes, for formats whose signature is not at the start, and adds 16
// bytes so that the body does not end right after it.
std::string with_bytes_at(std::size_t offset, std::string_view marker) {
  std::string body(offset, '\0');
  return body + std::string(marker) + std::string(16, '\0');
}

struct TypeCase {
  std::string name;
  std::string body;
  std::string type;
};

TEST(ContentType, ExtensionTableThenContentThenFallback) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; built from a plain literal, the string would end at the
  // first one.
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
  // Some rows share a name or a body to show the order of the steps. The PNG bytes give
  // "image/png" under "bild" but "text/javascript" under "bild.js", and "x.bin" is "text/html"
  // with an HTML body but "application/octet-stream" with unknown bytes.
  const TypeCase cases[] = {
      // text extensions decide whatever the body holds
      {"laden.css", "body{}", "text/css"},
      {"a.LESS", "", "text/css"},
      {"a.sass", "", "text/css"},
      {"a.styl", "", "text/css"},
      {"a.csv", "a,b", "text/csv"},
      {"index.html", "<!doctype html>", "text/html"},
      {"laden.js", "'use strict';", "text/javascript"},
      {"m.mjs", "", "text/javascript"},
      {"d.json", "{}", "application/json"},
      {"d.jsonld", "{}", "application/ld+json"},
      {"i.svg", "<svg/>", "image/svg+xml"},
      {"r.txt", "hallo", "text/plain"},
      {"bild.js", png, "text/javascript"},
      // otherwise the body is recognised
      {"bild", png, "image/png"},
      {"start", "<!doctype html><html lang=\"de\">", "text/html"},
      {"x.bin", "<html>", "text/html"},
      {"x.ico", "%PDF-1.7", "application/pdf"},
      // then the binary extensions, then "text/html"
      {"x.bin", "\x01\x02\x03", "application/octet-stream"},
      {"x.ICO", "??", "image/vnd.microsoft.icon"},
      {"x.mp4", "", "video/mp4"},
      {"x.rtf", "plain words", "application/rtf"},
      {"x.unknown", "plain words", "text/html"},
      {"", "", "text/html"},
      // the extension is what follows the last dot of the whole name
      {"a.css/b", "", "text/html"},
      {"a.b.CSS", "", "text/css"},
      {"css", "", "text/css"},  // a name without a dot is its own extension
  };
  for (const auto& c : cases)
    EXPECT_EQ(content_type_for(c.name, bytes(c.body)), c.type) << "name: " << c.name;
}

TEST(ContentSniff, RecognisesCommonSignatures) {
  using namespace std::string_literals;
  // Some rows guard the order of the checks. An MP4 whose first box is 256 bytes long starts with
  // 0 0 1 0, just like an icon, so "ftyp" has to be looked at first; "#!AMR" also starts like a
  // script. Literals such as "\x18" "ftypisom" are split because the hex escape would swallow the
  // f.
  const TypeCase cases[] = {
      {"png", "\x89PNG\r\n\x1a\n"s, "image/png"},
      {"jpeg", "\xff\xd8\xff\xe0"s, "image/jpeg"},
      {"gif", "GIF89a", "image/gif"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"wav", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wav"},
      {"avi", "RIFF\x10\0\0\0AVI LIST"s, "video/x-msvideo"},
      {"bmp", "BM\x36\0\0\0\0\0\0\0"s, "image/bmp"},
      {"ico", "\0\0\1\0\1\0"s, "image/vnd.microsoft.icon"},
      {"tiff", "II*\0"s, "image/tiff"},
      {"woff2", "wOF2\0\1"s, "font/woff2"},
      {"ttf", "\0\1\0\0\0\x10"s, "font/ttf"},
      {"otf", "OTTO", "font/otf"},
      {"mp3", "ID3\x04"s, "audio/mpeg"},
      {"ogg", "OggS\0"s, "audio/ogg"},
      {"flac", "fLaC", "audio/flac"},
      {"mp4",
       "\0\0\0\x18"
       "ftypisom"s,
       "video/mp4"},
      {"mp4 of 256 bytes",
       "\0\0\1\0"
       "ftypisom"s,
       "video/mp4"},
      {"webm", "\x1a\x45\xdf\xa3"s, "video/webm"},
      {"zip", "PK\3\4"s, "application/zip"},
      {"gzip", "\x1f\x8b\x08\0"s, "application/gzip"},
      {"bz2", "BZh91AY", "application/x-bzip2"},
      {"xz",
       "\xfd"
       "7zXZ\0"s,
       "application/x-xz"},
      {"7z", "7z\xbc\xaf\x27\x1c"s, "application/x-7z-compressed"},
      {"rar", "Rar!\x1a\x07\0"s, "application/vnd.rar"},
      {"tar", with_bytes_at(257, "ustar"), "application/x-tar"},
      {"elf",
       "\x7f"
       "ELF\2\1"s,
       "application/x-executable"},
      {"pe", "MZ\x90\0"s, "application/vnd.microsoft.portable-executable"},
      {"mach-o", "\xcf\xfa\xed\xfe"s, "application/x-mach-binary"},
      {"pdf", "%PDF-1.4", "application/pdf"},
      {"amr before shebang", "#!AMR\n", "audio/amr"},
      {"shell", "#!/bin/sh\necho", "text/x-shellscript"},
      {"xml", "<?xml version=\"1.0\"?>", "text/xml"},
      {"html doctype", "<!DOCTYPE html>", "text/html"},
      {"html after BOM and blanks", "\xef\xbb\xbf \r\n\t<HTML lang=de>", "text/html"},
      {"html comment", "<!-- x -->", "text/html"},
      {"html anchor", "<a href=x>", "text/html"},
      {"html paragraph", "<p>", "text/html"},
  };
  for (const auto& c : cases) {
    const auto type = sniff_content_type(bytes(c.body));
    // Stops the test at the first unrecognised body, since the optional is dereferenced next.
    ASSERT_TRUE(type.has_value()) << c.name;
    EXPECT_EQ(*type, c.type) << c.name;
  }
}

TEST(ContentSniff, LeavesUnknownAndLookalikeBytesUnrecognised) {
  using namespace std::string_literals;
  // Near misses: each body but the first two resembles a known format and fails on one detail,
  // such as a RIFF container of an unknown kind or "ustar" at offset 100, where the tar row above
  // has it at 257.
  const std::string unknown[] = {
      "",
      "plain words",
      "<abbr>",    // "<a" only counts as a whole tag name
      "<p",        // the tag must end
      "BMW 320d",  // "BM" without the header's zero field
      "RIFF\x10\0\0\0XYZW"s,
      with_bytes_at(100, "ustar"),
      "\x89PN",  // shorter than the signature
  };
  for (const auto& body : unknown) EXPECT_FALSE(sniff_content_type(bytes(body))) << body;
}

}  // namespace
}  // namespace kelvo
