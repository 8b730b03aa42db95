// Decoding of minisign public keys and signatures, as text files and as their base64 forms, and
// the whole verification with a fuzzed signature. The first byte picks what the rest is fed to.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "updater/minisign.h"
#include "updater/verify_release.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      // A decoded key writes back to a file that decodes to the same key.
      auto key = kelvo::parse_public_key_file(text);
      if (key.ok()) {
        auto again = kelvo::parse_public_key_file(kelvo::public_key_file(*key));
        check(again.ok() && again->key == key->key && again->key_id == key->key_id);
      }
      break;
    }
    case 1: {
      auto signature = kelvo::parse_signature_file(text);
      if (signature.ok()) {
        auto again = kelvo::parse_signature_file(kelvo::signature_file(*signature));
        check(again.ok() && again->signature == signature->signature &&
              again->global_signature == signature->global_signature &&
              again->trusted_comment == signature->trusted_comment &&
              again->algorithm == signature->algorithm && again->key_id == signature->key_id);
      }
      break;
    }
    case 2: {
      // Strict base64: whatever decodes is the one canonical encoding of its bytes.
      auto bytes = kelvo::base64_decode(text);
      if (bytes.ok()) check(kelvo::base64_encode(*bytes) == text);
      static_cast<void>(kelvo::decode_public_key(text));
      static_cast<void>(kelvo::decode_signature(text));
      break;
    }
    default: {
      // A fuzzed signature file against a fixed key and file: never accepted, never a crash.
      static const std::string kKey = kelvo::base64_encode(
          "untrusted comment: minisign public key 98D668A5AE501494\n"
          "RWSUFFCupWjWmLvsL16hInBDm77S9iwYB/FQgXV5ERnylg9PU4pPumqT\n");
      static const std::uint8_t kFile[] = {'h', 'e', 'l', 'l', 'o', '\n'};
      auto verified =
          kelvo::verify_release(std::span(kFile), kelvo::base64_encode(text), kKey, "0.2.12", true);
      // The only valid signatures of this key over this file are the seeds'; none of them
      // names version 0.2.12 with this requirement, so nothing may pass.
      check(!verified.ok());
      break;
    }
  }
  return 0;
}
