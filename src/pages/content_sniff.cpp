/*
 * Finds a body's type in two passes. The raw bytes are first compared with a table of fixed
 * signatures, where the first entry that fits decides. Only when none fits is the body read as
 * markup, after a byte order mark and leading white space have been skipped. The returned views
 * point at string literals, so they stay valid after the body is gone.
 */
#include "pages/content_sniff.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kelvo {
namespace {

using namespace std::string_view_literals;

// One run of bytes expected at a fixed distance from the start of the body. The sv literals used
// for it keep their zero bytes, which a plain C string would be cut off at.
struct BytesAt {
  std::size_t offset = 0;
  std::string_view bytes;  // empty: no condition
};

// Both parts must fit. The second separates formats that share a container: "RIFF" at 0 is WebP,
// WAV or AVI depending on the four bytes at 8, since bytes 4 to 7 hold a size that varies. Most
// entries leave it empty, which always fits.
struct Signature {
  BytesAt first;
  BytesAt second;
  std::string_view type;
};

bool has_bytes(std::span<const std::uint8_t> body, const BytesAt& part) {
  if (part.bytes.empty()) return true;
  // A body too short to hold the part does not match, and this also keeps the comparison inside
  // the body: "ustar" at 257 needs at least 262 bytes.
  if (body.size() < part.offset + part.bytes.size()) return false;
  // The cast matters where char is signed: "\x89" would then be negative and never equal the byte
  // 0x89.
  return std::equal(
      part.bytes.begin(), part.bytes.end(), body.begin() + part.offset,
      [](char want, std::uint8_t have) { return static_cast<std::uint8_t>(want) == have; });
}

// More specific signatures come before shorter ones that share their first bytes.
constexpr std::array kSignatures = {
    // images
    Signature{{0, "\x89PNG\r\n\x1a\n"sv}, {}, "image/png"},
    Signature{{0, "\xff\xd8\xff"sv}, {}, "image/jpeg"},
    Signature{{0, "GIF87a"sv}, {}, "image/gif"},
    Signature{{0, "GIF89a"sv}, {}, "image/gif"},
    Signature{{0, "RIFF"sv}, {8, "WEBP"sv}, "image/webp"},
    Signature{{0, "II*\0"sv}, {}, "image/tiff"},
    Signature{{0, "MM\0*"sv}, {}, "image/tiff"},
    Signature{{0, "8BPS"sv}, {}, "image/vnd.adobe.photoshop"},
    Signature{{0, "\xff\x0a"sv}, {}, "image/jxl"},
    Signature{{0, "\0\0\0\x0cJXL \r\n\x87\n"sv}, {}, "image/jxl"},
    Signature{{0, "\0\0\0\x0cjP  \r\n\x87\n"sv}, {}, "image/jp2"},
    Signature{{4, "ftypavif"sv}, {}, "image/avif"},
    Signature{{4, "ftypheic"sv}, {}, "image/heic"},
    Signature{{0, "BM"sv}, {6, "\0\0\0\0"sv}, "image/bmp"},
    // fonts
    Signature{{0, "wOFF"sv}, {}, "font/woff"},
    Signature{{0, "wOF2"sv}, {}, "font/woff2"},
    Signature{{0, "\0\1\0\0\0"sv}, {}, "font/ttf"},
    Signature{{0, "OTTO"sv}, {}, "font/otf"},
    // audio and video
    Signature{{0, "#!AMR"sv}, {}, "audio/amr"},
    Signature{{0, "ID3"sv}, {}, "audio/mpeg"},
    Signature{{0, "\xff\xfb"sv}, {}, "audio/mpeg"},
    Signature{{0, "\xff\xf3"sv}, {}, "audio/mpeg"},
    Signature{{0, "\xff\xf2"sv}, {}, "audio/mpeg"},
    Signature{{0, "OggS"sv}, {}, "audio/ogg"},
    Signature{{0, "fLaC"sv}, {}, "audio/flac"},
    Signature{{0, "RIFF"sv}, {8, "WAVE"sv}, "audio/wav"},
    Signature{{0, "RIFF"sv}, {8, "AVI "sv}, "video/x-msvideo"},
    Signature{{0, "FORM"sv}, {8, "AIFF"sv}, "audio/aiff"},
    Signature{{0, "MThd"sv}, {}, "audio/midi"},
    Signature{{4, "ftypM4A"sv}, {}, "audio/mp4"},
    Signature{{4, "ftypqt"sv}, {}, "video/quicktime"},
    Signature{{4, "ftyp"sv}, {}, "video/mp4"},
    Signature{{0, "\x1a\x45\xdf\xa3"sv}, {}, "video/webm"},
    Signature{{0, "FLV"sv}, {}, "video/x-flv"},
    // after the ftyp boxes, whose 32-bit size could read like an icon header
    Signature{{0, "\0\0\1\0"sv}, {}, "image/vnd.microsoft.icon"},
    Signature{{0, "\0\0\2\0"sv}, {}, "image/vnd.microsoft.icon"},
    // archives and packages
    Signature{{0, "PK\3\4"sv}, {}, "application/zip"},
    Signature{{0, "PK\5\6"sv}, {}, "application/zip"},
    Signature{{0, "PK\7\x08"sv}, {}, "application/zip"},
    Signature{{0, "\x1f\x8b\x08"sv}, {}, "application/gzip"},
    Signature{{0, "BZh"sv}, {}, "application/x-bzip2"},
    Signature{{0,
               "\xfd"
               "7zXZ\0"sv},
              {},
              "application/x-xz"},
    Signature{{0, "7z\xbc\xaf\x27\x1c"sv}, {}, "application/x-7z-compressed"},
    Signature{{0, "Rar!\x1a\x07"sv}, {}, "application/vnd.rar"},
    Signature{{0, "\x28\xb5\x2f\xfd"sv}, {}, "application/zstd"},
    Signature{{0, "LZIP"sv}, {}, "application/x-lzip"},
    Signature{{0, "\x04\x22\x4d\x18"sv}, {}, "application/x-lz4"},
    Signature{{0, "MSCF"sv}, {}, "application/vnd.ms-cab-compressed"},
    Signature{{0, "!<arch>\ndebian"sv}, {}, "application/vnd.debian.binary-package"},
    Signature{{0, "!<arch>\n"sv}, {}, "application/x-archive"},
    Signature{{0, "\xed\xab\xee\xdb"sv}, {}, "application/x-rpm"},
    Signature{{257, "ustar"sv}, {}, "application/x-tar"},
    Signature{{0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv}, {}, "application/x-ole-storage"},
    // executables
    Signature{{0,
               "\x7f"
               "ELF"sv},
              {},
              "application/x-executable"},
    Signature{{0, "MZ"sv}, {}, "application/vnd.microsoft.portable-executable"},
    Signature{{0, "\xfe\xed\xfa\xce"sv}, {}, "application/x-mach-binary"},
    Signature{{0, "\xfe\xed\xfa\xcf"sv}, {}, "application/x-mach-binary"},
    Signature{{0, "\xce\xfa\xed\xfe"sv}, {}, "application/x-mach-binary"},
    Signature{{0, "\xcf\xfa\xed\xfe"sv}, {}, "application/x-mach-binary"},
    Signature{{0, "\xca\xfe\xba\xbe"sv}, {}, "application/x-mach-binary"},
    Signature{{0, "\0asm"sv}, {}, "application/wasm"},
    Signature{{0, "dex\n"sv}, {}, "application/vnd.android.dex"},
    // documents
    Signature{{0, "%PDF-"sv}, {}, "application/pdf"},
    Signature{{0, "%!PS"sv}, {}, "application/postscript"},
    Signature{{0, "{\\rtf"sv}, {}, "application/rtf"},
    Signature{{0, "SQLite format 3\0"sv}, {}, "application/vnd.sqlite3"},
    Signature{{0, "#!"sv}, {}, "text/x-shellscript"},
};

// These must be in lower case, because only the body's bytes are lowered before comparing. Their
// order does not matter, since all give the same type and a failed entry leaves the later ones to
// be tried: "<body>" fails at "<b", because "o" follows, and is found by "<body".
constexpr std::array kHtmlOpenings = {
    "<!doctype html"sv,
    "<html"sv,
    "<head"sv,
    "<script"sv,
    "<iframe"sv,
    "<h1"sv,
    "<div"sv,
    "<font"sv,
    "<table"sv,
    "<a"sv,
    "<style"sv,
    "<title"sv,
    "<b"sv,
    "<body"sv,
    "<br"sv,
    "<p"sv,
    "<!--"sv,
};

// Lowers only A to Z and leaves other bytes as they are, independent of the locale.
char ascii_lower(std::uint8_t byte) {
  return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
}

// The size check comes first because std::equal reads as many bytes from the body as the text has,
// without knowing where the body ends.
bool starts_with_ignoring_case(std::span<const std::uint8_t> body, std::string_view lower_text) {
  if (body.size() < lower_text.size()) return false;
  return std::equal(lower_text.begin(), lower_text.end(), body.begin(),
                    [](char want, std::uint8_t have) { return want == ascii_lower(have); });
}

std::optional<std::string_view> sniff_markup(std::span<const std::uint8_t> body) {
  // Skips a UTF-8 byte order mark, which editors may put before the first tag. It is not white
  // space to the loop below, so it has to go first.
  if (body.size() >= 3 && body[0] == 0xef && body[1] == 0xbb && body[2] == 0xbf)
    body = body.subspan(3);
  // Markup may be indented or follow blank lines: "\n  <HTML>" is still recognised. A body of
  // nothing but white space ends up empty and matches no opening.
  while (!body.empty() && (body[0] == ' ' || body[0] == '\t' || body[0] == '\n' ||
                           body[0] == '\r' || body[0] == '\f'))
    body = body.subspan(1);

  // The byte after the opening must exist and be a space or ">", so a body that ends right after
  // "<p" is not taken for HTML. The size test also guards the index.
  for (const auto opening : kHtmlOpenings) {
    if (!starts_with_ignoring_case(body, opening)) continue;
    // "<a" must not take "<article" or "<abbr" along: the tag has to end here.
    if (body.size() > opening.size() &&
        (body[opening.size()] == ' ' || body[opening.size()] == '>'))
      return "text/html";
  }
  // No end condition here, so "<?xml version" and "<?xml-stylesheet" both count.
  if (starts_with_ignoring_case(body, "<?xml")) return "text/xml";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body) {
  // The order of the table settles overlaps: "#!AMR" is met before the plain "#!" of shell
  // scripts, and "ftypavif" before the bare "ftyp", which would call an AVIF image a video. A new
  // signature that begins like an existing shorter one has to go above it.
  for (const auto& signature : kSignatures)
    if (has_bytes(body, signature.first) && has_bytes(body, signature.second))
      return signature.type;
  return sniff_markup(body);
}

}  // namespace kelvo
