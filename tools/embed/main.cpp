// kelvo-embed <pages folder> <output.cpp>: compresses every file of the folder with brotli and
// writes the page table with the CSP hashes of its scripts as C++ source.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "csp_hash.h"
#include "inline_scripts.h"
#include "page_table_source.h"

namespace fs = std::filesystem;

namespace {

// Gives nullopt on failure. A file that shrinks after its size was taken makes the read come up
// short and counts as failed; an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> brotli_compress(const std::string& bytes) {
  // The bound is 0 when it would not fit in size_t, which the next line treats as failure.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  if (out.empty()) return std::nullopt;
  // Carries the buffer's capacity into the encoder and the number of bytes written out of it.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, out.data()))
    return std::nullopt;
  out.resize(size);
  return out;
}

// The program relies on each page being one complete stream; check it here, at build time.
bool decompresses_to(const std::vector<std::uint8_t>& compressed, const std::string& original) {
  // The spare byte lets output that is one byte too long show up in the size comparison; anything
  // longer does not fit and fails in the decoder. It also keeps the buffer non-empty for an empty
  // page.
  std::vector<std::uint8_t> out(original.size() + 1);
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &size, out.data()) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return false;
  return size == original.size() &&
         std::equal(original.begin(), original.end(), out.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Makes "A.HTML" and "a.html" count as the same type. The lambda takes unsigned char because
// std::tolower is undefined for negative values.
std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Dot files are editor and system leftovers, never pages.
bool is_hidden(const fs::path& relative) {
  // Checks folders as well as the file name, so "a/.cache/x.js" is hidden. The path must be
  // relative to the pages folder, or a dot folder above it would hide everything.
  for (const auto& part : relative)
    if (part.string().starts_with('.')) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kelvo-embed <pages folder> <output.cpp>\n";
    return 2;
  }
  // Must come before the first hash is made with libsodium.
  if (sodium_init() < 0) {
    std::cerr << "kelvo-embed: libsodium cannot be initialised\n";
    return 1;
  }
  const fs::path folder = argv[1];
  const fs::path output = argv[2];

  std::error_code error;
  std::vector<fs::path> files;
  // The error_code overloads report through `error` instead of throwing. A failure ends the loop
  // and is caught after it, so a partial listing never becomes a table.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const fs::path relative = it->path().lexically_relative(folder);
    if (!is_hidden(relative)) files.push_back(relative);
  }
  if (error) {
    std::cerr << "kelvo-embed: cannot list " << folder << ": " << error.message() << "\n";
    return 1;
  }
  // Directory order is unspecified; sorting makes the same folder give the same source each time.
  std::sort(files.begin(), files.end());

  kelvo::PageTable table;
  for (const auto& relative : files) {
    const auto bytes = read_file(folder / relative);
    if (!bytes) {
      std::cerr << "kelvo-embed: cannot read " << (folder / relative) << "\n";
      return 1;
    }
    // generic_string uses '/' on any platform, so css/site.css gets the key "/css/site.css".
    const std::string key = "/" + relative.generic_string();
    auto compressed = brotli_compress(*bytes);
    if (!compressed || !decompresses_to(*compressed, *bytes)) {
      std::cerr << "kelvo-embed: brotli failed for " << key << "\n";
      return 1;
    }
    const std::string ext = lower_extension(relative);
    // Hashes are taken from the uncompressed bytes, because a browser checks a script after
    // decoding it.
    if (ext == ".js" || ext == ".mjs")
      table.script_hashes.push_back(kelvo::csp_sha256_source(*bytes));
    if (ext == ".html" || ext == ".htm") {
      // A page without inline scripts still gets an entry, with an empty list. The bodies are
      // views into `bytes`, which lives until this pass of the loop ends.
      kelvo::PageInlineHashes page{key, {}};
      for (const auto body : kelvo::inline_script_bodies(*bytes))
        page.hashes.push_back(kelvo::csp_sha256_source(body));
      table.inline_hashes.push_back(std::move(page));
    }
    table.pages.push_back({key, std::move(*compressed)});
  }

  const std::string source = kelvo::page_table_source(table);
  // The source goes to a side file that is renamed at the end, so a failed write leaves an earlier
  // output as it was. The inner block closes the stream before the rename.
  const fs::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << source;
    // Buffered data may reach the disk only here, so this is where a full disk shows.
    if (!out.flush()) {
      std::cerr << "kelvo-embed: cannot write " << partial << "\n";
      return 1;
    }
  }
  fs::rename(partial, output, error);
  if (error) {
    std::cerr << "kelvo-embed: cannot write " << output << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
