/*
 * Checks that a downloaded release is accepted only with a matching minisign signature, key and
 * signed version. The fixture signs a small block of bytes with a fresh key pair, and each test
 * then alters one part: the bytes, the comment, the key, the version or the encoding. The
 * signature and public key travel as base64 around whole minisign files, whose data lines are
 * base64 again, so the malformed cases work on two layers. Errors are compared as full texts,
 * which also shows which check came first.
 */
#include "updater/verify_release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "updater/minisign.h"
#include "updater/minisign_sign.h"

namespace kelvo {
namespace {

// Begins with the full stop because it is appended straight after the announced version in the
// mismatch message.
const std::string kMismatchTail =
    ". The endpoint response may have been tampered with to force installing a different "
    "release.";
const std::string kRequireText =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// GoogleTest builds a new fixture for each test, so a test may change data or keys without
// affecting the others.
class VerifyRelease : public ::testing::Test {
 protected:
  // Must stay declared before pubkey, whose initializer reads it; members are initialized in the
  // order of their declaration.
  MinisignKeyPair keys = generate_minisign_key_pair();
  std::vector<std::uint8_t> data = bytes_of("MZ pretend installer \x01\x02\x03 payload");
  std::string pubkey = base64_encode(public_key_file(keys.public_key));

  // Returns the plain text of the signature file, for tests that edit its lines before encoding.
  // It signs data as it is at the moment of the call, so any change to data has to come first.
  std::string signature_text(std::string_view trusted_comment,
                             SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed) {
    return signature_file(sign_minisign(keys, data, algorithm, std::string(trusted_comment),
                                        "signature from test key"));
  }
  // The default trusted comment has no version field, which is accepted as long as no signed
  // version is required.
  std::string signature(std::string_view trusted_comment = "timestamp:1700000000\tfile:app",
                        SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed) {
    return base64_encode(signature_text(trusted_comment, algorithm));
  }
  Result<void> verify(const std::string& sig, std::string_view version = "0.2.12",
                      bool require = false) {
    return verify_release(data, sig, pubkey, version, require);
  }
};

// Folds success and failure into one string, so that a failing EXPECT_EQ prints the actual
// message.
std::string error_of(const Result<void>& result) {
  return result.ok() ? "<ok>" : result.error().text();
}

TEST_F(VerifyRelease, AcceptsBothAlgorithmsOnlyForTheirOwnBytes) {
  for (auto algorithm : {SignatureAlgorithm::Plain, SignatureAlgorithm::Prehashed}) {
    const std::string sig = signature("timestamp:1", algorithm);
    EXPECT_EQ(error_of(verify(sig)), "<ok>");

    auto changed = data;
    // Flips the lowest bit of one byte: 'e' (0x65) at index 5 becomes 'd' (0x64), while the length
    // stays the same.
    changed[5] ^= 0x01;
    EXPECT_EQ(error_of(verify_release(changed, sig, pubkey, "0.2.12", false)),
              "The signature verification failed");
    changed = data;
    // Here the original bytes are intact and only a zero byte follows them, so the signature must
    // cover the length of the file as well.
    changed.push_back(0);
    EXPECT_EQ(error_of(verify_release(changed, sig, pubkey, "0.2.12", false)),
              "The signature verification failed");
  }
}

TEST_F(VerifyRelease, AnEmptyFileCanBeSignedAndVerified) {
  // Cleared before signature() runs, so the signature is made over zero bytes and checked against
  // the same.
  data.clear();
  EXPECT_EQ(error_of(verify(signature())), "<ok>");
}

TEST_F(VerifyRelease, TheTrustedCommentAndGlobalSignatureAreBound) {
  std::string text = signature_text("timestamp:1\tversion:0.2.12");
  const auto at = text.find("timestamp:1");
  std::string changed_comment = text;
  // "timestamp:" is ten characters long, so at + 10 is the digit, and the comment now reads
  // "timestamp:2". The signature over the data is still valid; the global signature, which covers
  // the trusted comment, is what fails.
  changed_comment[at + 10] = '2';
  EXPECT_EQ(error_of(verify(base64_encode(changed_comment))), "The signature verification failed");

  // The global signature is the last line; flip one of its bytes.
  auto sig = sign_minisign(keys, data, SignatureAlgorithm::Prehashed, "timestamp:1", "");
  sig.global_signature[0] ^= 0x80;
  EXPECT_EQ(error_of(verify(base64_encode(signature_file(sig)))),
            "The signature verification failed");
}

TEST_F(VerifyRelease, AnotherKeyIsNamedBeforeAnyCryptography) {
  const MinisignKeyPair other = generate_minisign_key_pair();
  // A fully valid signature over the same bytes, only from another key pair, so nothing but the
  // key can be the reason for the refusal.
  const auto by_other = sign_minisign(other, data, SignatureAlgorithm::Prehashed, "t", "");
  EXPECT_EQ(error_of(verify(base64_encode(signature_file(by_other)))),
            "The signature was created with a different key than the one provided");

  // Garbage signature bytes still give the key text: no check ran on them.
  auto garbage = by_other;
  garbage.signature.fill(0xAB);
  garbage.global_signature.fill(0xCD);
  EXPECT_EQ(error_of(verify(base64_encode(signature_file(garbage)))),
            "The signature was created with a different key than the one provided");

  // Same Ed25519 key under another key id is still another key.
  auto same_key_other_id = sign_minisign(keys, data, SignatureAlgorithm::Prehashed, "t", "");
  same_key_other_id.key_id[0] ^= 1;
  EXPECT_EQ(error_of(verify(base64_encode(signature_file(same_key_other_id)))),
            "The signature was created with a different key than the one provided");
}

TEST_F(VerifyRelease, SignedVersionRules) {
  struct Case {
    std::string trusted_comment;
    std::string announced;
    bool require;
    std::string expected;  // "<ok>" or the error text
  };
  // Both versions appear in the message as they were written: a leading "v" in the signed one is
  // kept, although the comparison ignores it.
  const auto mismatch = [](std::string_view signed_for, std::string_view announced) {
    return "The update was signed for version " + std::string(signed_for) +
           " but the update endpoint announced version " + std::string(announced) + kMismatchTail;
  };
  // Leading "v"s are dropped on both sides before two versions are compared. Build metadata
  // counts, so 0.2.12+1 does not match 0.2.12, although semantic versioning ranks them equal.
  // Fields are separated by tabs: in "timestamp:1 version:0.2.13" the space starts no new field,
  // so that comment has no version at all. An empty "version:" does count as a field and therefore
  // gives a mismatch, not the text about a missing version.
  const Case cases[] = {
      {"timestamp:1\tfile:a\tversion:0.2.12", "0.2.12", false, "<ok>"},
      {"version:0.2.12", "0.2.12", true, "<ok>"},
      {"timestamp:1\tversion:v0.2.12", "0.2.12", false, "<ok>"},
      {"version:vvv0.2.12", "0.2.12", false, "<ok>"},
      {"version:0.2.12", "v0.2.12", false, "<ok>"},
      {"version:0.2.12", "0.2.13", false, mismatch("0.2.12", "0.2.13")},
      {"version:v0.2.12", "0.2.13", false, mismatch("v0.2.12", "0.2.13")},
      {"version:0.2.12+1", "0.2.12", false, mismatch("0.2.12+1", "0.2.12")},
      {"version:0.2.12+1", "0.2.12+1", false, "<ok>"},
      {"version:0.2.12-beta.1", "0.2.12-beta.1", false, "<ok>"},
      {"version:0.2.12-beta.1", "0.2.12", false, mismatch("0.2.12-beta.1", "0.2.12")},
      // The first version field decides; a field must begin with the prefix.
      {"version:0.2.12\tversion:0.2.13", "0.2.12", false, "<ok>"},
      {"xversion:0.2.13\tversion:0.2.12", "0.2.12", false, "<ok>"},
      {"timestamp:1 version:0.2.13", "0.2.12", false, "<ok>"},
      // Texts that are not versions are compared byte for byte, "v" included.
      {"version:nightly", "nightly", false, "<ok>"},
      {"version:vnightly", "nightly", false, mismatch("vnightly", "nightly")},
      {"version:", "0.2.12", false, mismatch("", "0.2.12")},
      // No version field: only a problem when the setting requires one.
      {"timestamp:1\tfile:app", "0.2.12", false, "<ok>"},
      {"", "0.2.12", false, "<ok>"},
      {"timestamp:1\tfile:app", "0.2.12", true, kRequireText},
  };
  for (const auto& c : cases) {
    // Each row is signed anew with its own comment, so the signature itself is valid throughout
    // and only the version rules decide.
    EXPECT_EQ(error_of(verify(signature(c.trusted_comment), c.announced, c.require)), c.expected)
        << "comment: " << c.trusted_comment << ", announced: " << c.announced;
  }
}

TEST_F(VerifyRelease, MalformedMinisignData) {
  const std::string good = signature_text("timestamp:1");
  // Splits the file into lines without their line feeds, so the cases can put them together again
  // with one part missing or changed.
  const auto lines = [&] {
    std::vector<std::string> out;
    std::string_view rest = good;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      out.emplace_back(rest.substr(0, end));
      // Relies on every line ending in a line feed, the last one included. Without one, find would
      // return npos, npos + 1 would wrap to 0, and the loop would not advance.
      rest.remove_prefix(end + 1);
    }
    return out;
  }();
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. The cases index all of them, so the test must stop here if the count differs.
  ASSERT_EQ(lines.size(), 4u);
  // Rebuilds the signature line with other algorithm bytes or another length. A valid line decodes
  // to 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
  const auto sig_line_with = [&](std::uint8_t first, std::uint8_t second, std::size_t size) {
    auto bytes = base64_decode(lines[1]).value();
    bytes[0] = first;
    bytes[1] = second;
    bytes.resize(size);
    return base64_encode(bytes);
  };
  const std::string invalid = "Invalid encoding in minisign data";
  // Cutting four base64 characters from the last line removes three bytes, leaving 61 of the 64 in
  // a global signature. A wrong first algorithm byte is an encoding error, but a wrong second one
  // is an unsupported algorithm. The last three rows end without a line feed, which is allowed, as
  // the check after the loop shows, and so is not what makes them fail.
  const std::pair<std::string, std::string> cases[] = {
      {lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", invalid},  // no global signature
      {lines[0] + "\n" + lines[1] + "\n", invalid},
      {lines[0] + "\n", invalid},
      {"", invalid},
      {lines[0] + "\n" + lines[1] + "\ntrusted-comment: x\n" + lines[3] + "\n", invalid},
      {lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].substr(4) + "\n", invalid},
      {lines[0] + "\n" + lines[1] + " \n" + lines[2] + "\n" + lines[3] + "\n", invalid},
      {lines[0] + "\n" + sig_line_with('E', 'D', 73) + "\n" + lines[2] + "\n" + lines[3], invalid},
      {lines[0] + "\n" + sig_line_with('e', 'D', 74) + "\n" + lines[2] + "\n" + lines[3], invalid},
      {lines[0] + "\n" + sig_line_with('E', 'x', 74) + "\n" + lines[2] + "\n" + lines[3],
       "This signature algorithm is not supported by this implementation"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(error_of(verify(base64_encode(text))), expected) << text;
  }
  // The last line may lack its line feed.
  EXPECT_EQ(error_of(verify(base64_encode(good.substr(0, good.size() - 1)))), "<ok>");
}

TEST_F(VerifyRelease, MalformedPublicKey) {
  const std::string sig = signature();
  const std::string file = public_key_file(keys.public_key);
  const std::string comment = file.substr(0, file.find('\n') + 1);
  // 56 base64 characters are exactly the 42 bytes of a key: 2 for the algorithm, 8 for the key id
  // and 32 for the Ed25519 key.
  auto key_bytes = base64_decode(file.substr(comment.size(), 56)).value();
  // Encodes twice, first the key bytes as the file's second line and then the whole file. A size
  // above 42 pads the key with zero bytes.
  const auto with_bytes = [&](std::uint8_t first, std::uint8_t second, std::size_t size) {
    auto bytes = key_bytes;
    bytes[0] = first;
    bytes[1] = second;
    bytes.resize(size);
    return base64_encode(comment + base64_encode(bytes) + "\n");
  };
  const std::string invalid = "Invalid encoding in minisign data";
  // Unlike in a signature, a wrong second algorithm byte in a key is reported as an encoding
  // error. In "not base64!" the space, code 32, stands at offset 3. The extra "=" makes the length
  // one more than a multiple of four, so it is refused for its length.
  const std::pair<std::string, std::string> cases[] = {
      {base64_encode(comment), invalid},
      {with_bytes('E', 'd', 41), invalid},
      {with_bytes('E', 'd', 43), invalid},
      {with_bytes('E', 'x', 42), invalid},
      {with_bytes('X', 'd', 42), invalid},
      {"not base64!", "Invalid symbol 32, offset 3."},
      {base64_encode(file) + "=", "Invalid input length"},
  };
  for (const auto& [key_text, expected] : cases) {
    EXPECT_EQ(error_of(verify_release(data, sig, key_text, "0.2.12", false)), expected) << key_text;
  }
  // "ED" as a key's algorithm id is accepted too.
  EXPECT_EQ(error_of(verify_release(data, sig, with_bytes('E', 'D', 42), "0.2.12", false)), "<ok>");
}

TEST_F(VerifyRelease, SignatureTextThatIsNotBase64OrNotUtf8) {
  // The twelve characters are valid base64 for "untrusted"; only the line feed, code 10 at offset
  // 12, is wrong. Trailing whitespace is not trimmed.
  EXPECT_EQ(error_of(verify("dW50cnVzdGVk\n")), "Invalid symbol 10, offset 12.");
  // With one padding character the last symbol has two unused bits, which must be zero. '9' stands
  // for 61, binary 111101, so they are not, and the symbol is refused by its code 57.
  EXPECT_EQ(error_of(verify("Zm9=")), "Invalid symbol 57, offset 2.");
  // The bytes 0xFF and 0xFE never occur in UTF-8. The base64 layer is valid here, so the failure
  // comes from reading the decoded bytes as text, and the message quotes the signature still
  // encoded.
  const std::string not_utf8 = base64_encode(std::string("untrusted \xff\xfe comment\n"));
  EXPECT_EQ(error_of(verify(not_utf8)),
            "The signature " + not_utf8 +
                " could not be decoded, please check if it is a valid base64 string. The "
                "signature must be the contents of the `.sig` file generated by the Shell "
                "bundler, as a string.");
}

}  // namespace
}  // namespace kelvo
