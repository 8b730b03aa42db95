/*
 * Runs the release tool's commands inside the test process, with string streams in place of
 * standard input, output and error, and checks exit codes, messages and written files. Every test
 * starts with a fresh folder holding a small payload. Within a test the commands are chained
 * through files there: keygen writes a key pair, sign needs the secret key and leaves a signature,
 * verify needs the public key and that signature, and manifest embeds signature files. Exit code 0
 * means success, 1 a failed operation and 2 wrong usage.
 */
#include "release_tool.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "base/base64.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// The streams are kept apart because verify prints its verdict on out, while a failed sign reports
// on err.
struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

class ReleaseTool : public ::testing::Test {
 protected:
  ReleaseTool() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-h6-release-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    // The explicit length keeps the zero byte in the middle, where a plain C string would end. 32
    // counts 31 characters plus the literal's own terminating zero, so it must not grow unless the
    // text does. The literal is split after \x7f because the hex escape would otherwise swallow
    // the E.
    write("rel.bin", std::string("\x7f"
                                 "ELF release payload\n\0with zero",
                                 32));
  }
  ~ReleaseTool() override { fs::remove_all(folder); }

  // An argument that begins with @ names a file in the test folder: "@k.pub" becomes folder/k.pub.
  // An @ further inside an argument is left alone. args is taken by value because it is rewritten
  // here.
  ToolRun run(std::vector<std::string> args, const std::string& input = "") {
    for (auto& arg : args) {
      if (arg.starts_with("@")) arg = (folder / arg.substr(1)).string();
    }
    std::istringstream in(input);
    std::ostringstream out, err;
    const int code = run_release_tool(args, in, out, err);
    return {code, out.str(), err.str()};
  }
  // A file that cannot be opened reads as an empty string, so a missing output shows up as a
  // failed comparison.
  std::string read(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(folder / name, std::ios::binary) << content;
  }

  fs::path folder;
};

TEST_F(ReleaseTool, SignsAndVerifiesInBothModesWithAnUnencryptedKey) {
  ASSERT_EQ(run({"keygen", "-p", "@k.pub", "-s", "@k.key", "-W"}).exit_code, 0);
  const std::string pub = read("k.pub");
  // 16 hex digits give the 8-byte key id. The 56 base64 characters are 42 bytes without padding: 2
  // for the algorithm, 8 for the id and 32 for the key.
  EXPECT_TRUE(std::regex_match(pub, std::regex("untrusted comment: minisign public key "
                                               "[0-9A-F]{16}\n[A-Za-z0-9+/]{56}\n")))
      << pub;

  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"-l"}}) {
    std::vector<std::string> sign_args{"sign", "-s", "@k.key", "-m", "@rel.bin"};
    sign_args.insert(sign_args.end(), mode.begin(), mode.end());
    // No -x is given, so both rounds write rel.bin.minisig and the second replaces the first. The
    // verify call needs no mode option for either.
    ASSERT_EQ(run(sign_args).exit_code, 0);
    const ToolRun verified = run({"verify", "-p", "@k.pub", "-m", "@rel.bin"});
    EXPECT_EQ(verified.exit_code, 0);
    EXPECT_EQ(verified.out, "OK\n");
    const std::string sig = read("rel.bin.minisig");
    // The first line is the untrusted comment; the signature is the base64 text between the first
    // and the second newline.
    const auto start = sig.find('\n') + 1;
    const auto bytes = base64_decode(sig.substr(start, sig.find('\n', start) - start)).value();
    // The first two bytes name the algorithm: ED for a prehashed signature, Ed for the legacy one
    // made with -l.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), mode.empty() ? "ED" : "Ed");
  }

  write("rel.bin", read("rel.bin") + "!");
  const ToolRun tampered = run({"verify", "-p", "@k.pub", "-m", "@rel.bin"});
  EXPECT_EQ(tampered.exit_code, 1);
  EXPECT_EQ(tampered.out, "The signature verification failed\n");
}

TEST_F(ReleaseTool, TheDefaultTrustedCommentNamesTimeFileAndVersion) {
  ASSERT_EQ(run({"keygen", "-p", "@k.pub", "-s", "@k.key", "-W"}).exit_code, 0);
  ASSERT_EQ(run({"sign", "-s", "@k.key", "-m", "@rel.bin", "-x", "@r.sig", "--version", "0.2.12"})
                .exit_code,
            0);
  const std::string sig = read("r.sig");
  // The comment holds the bare file name although sign was given the full path, so the folder of
  // the signing machine does not end up in the signature.
  EXPECT_TRUE(std::regex_search(
      sig, std::regex("\ntrusted comment: timestamp:[0-9]+\tfile:rel.bin\tversion:0.2.12\n")))
      << sig;
  EXPECT_EQ(run({"verify", "-p", "@k.pub", "-m", "@rel.bin", "-x", "@r.sig", "--version", "0.2.12"})
                .exit_code,
            0);
  // File and signature are unchanged and still match; only the version asked for differs from the
  // signed one, and that alone makes verify fail.
  const ToolRun other =
      run({"verify", "-p", "@k.pub", "-m", "@rel.bin", "-x", "@r.sig", "--version", "0.2.13"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_TRUE(
      other.out.starts_with("The update was signed for version 0.2.12 but the update "
                            "endpoint announced version 0.2.13."));

  ASSERT_EQ(run({"sign", "-s", "@k.key", "-m", "@rel.bin", "-t", "my comment"}).exit_code, 0);
  EXPECT_NE(read("rel.bin.minisig").find("\ntrusted comment: my comment\n"), std::string::npos);
}

TEST_F(ReleaseTool, APasswordEncryptsTheSecretKey) {
  ASSERT_EQ(run({"keygen", "-p", "@k.pub", "-s", "@k.key", "--kdf", "interactive"}, "secret pw\n")
                .exit_code,
            0);
  // The word struct is needed because stat is also the name of the function called below.
  struct stat status {};
  ASSERT_EQ(::stat((folder / "k.key").c_str(), &status), 0);
  // The mask drops the file type bits. 0600 lets only the owner read and write the secret key.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string key = read("k.key");
  // Takes the second line without its newline. With 10 characters and the first newline at 3,
  // substr(4, 5) covers 4 to 8 and leaves out the newline at 9.
  const auto line = key.substr(key.find('\n') + 1, key.size() - key.find('\n') - 2);
  const auto bytes = base64_decode(line).value();
  // 158 bytes are three 2-byte algorithm names, a 32-byte salt, two 8-byte limits and 104
  // encrypted bytes (8 key id, 64 secret key, 32 checksum).
  ASSERT_EQ(bytes.size(), 158u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "EdScB2");

  const ToolRun wrong = run({"sign", "-s", "@k.key", "-m", "@rel.bin"}, "other pw\n");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err, "kelvo-release: Wrong password for that key\n");
  EXPECT_EQ(run({"sign", "-s", "@k.key", "-m", "@rel.bin"}, "secret pw\n").exit_code, 0);
  EXPECT_EQ(run({"verify", "-p", "@k.pub", "-m", "@rel.bin"}).exit_code, 0);
}

TEST_F(ReleaseTool, KeygenKeepsAnExistingKeyUnlessForced) {
  ASSERT_EQ(run({"keygen", "-p", "@k.pub", "-s", "@k.key", "-W"}).exit_code, 0);
  const std::string first = read("k.key");
  // The second run must fail without touching the file, since an overwritten secret key cannot be
  // recovered. With -f the key is replaced, and the new one differs.
  EXPECT_EQ(run({"keygen", "-p", "@k.pub", "-s", "@k.key", "-W"}).exit_code, 1);
  EXPECT_EQ(read("k.key"), first);
  EXPECT_EQ(run({"keygen", "-p", "@k.pub", "-s", "@k.key", "-W", "-f"}).exit_code, 0);
  EXPECT_NE(read("k.key"), first);
}

TEST_F(ReleaseTool, WritesTheManifestWithWholeSignatureFiles) {
  ASSERT_EQ(run({"keygen", "-p", "@k.pub", "-s", "@k.key", "-W"}).exit_code, 0);
  ASSERT_EQ(run({"sign", "-s", "@k.key", "-m", "@rel.bin", "--version", "0.2.12"}).exit_code, 0);
  write("other.sig", "untrusted comment: x\n");
  // A platform entry reads name=url,signature-file. The signature paths are written out because
  // run() expands @ only at the start of an argument. The comma in a,b.exe shows that the URL does
  // not end at the first comma.
  ASSERT_EQ(run({"manifest", "--version", "0.2.12", "--notes", "Neu: schneller", "--out",
                 "@latest.json", "--platform",
                 "linux-x86_64=https://localhost:47443/programm/kelvo-hub," +
                     (folder / "rel.bin.minisig").string(),
                 "--platform",
                 "windows-x86_64-nsis=https://h/a,b.exe," + (folder / "other.sig").string()})
                .exit_code,
            0);
  const auto json = nlohmann::json::parse(read("latest.json"));
  EXPECT_EQ(json["version"], "0.2.12");
  EXPECT_EQ(json["notes"], "Neu: schneller");
  EXPECT_TRUE(
      std::regex_match(json["pub_date"].get<std::string>(),
                       std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")));
  EXPECT_EQ(json["platforms"]["linux-x86_64"]["url"], "https://localhost:47443/programm/kelvo-hub");
  // The manifest carries base64 of the whole signature file, comment lines included, not just the
  // signature line.
  EXPECT_EQ(json["platforms"]["linux-x86_64"]["signature"], base64_encode(read("rel.bin.minisig")));
  EXPECT_EQ(json["platforms"]["windows-x86_64-nsis"]["url"], "https://h/a,b.exe");
  EXPECT_EQ(json["platforms"].size(), 2u);
}

TEST_F(ReleaseTool, WrongUsageExitsWithTwo) {
  // In order: no command, an unknown command, a missing option, an option without its value, an
  // unknown option, no platform, a platform without a URL, and the same platform twice. The last
  // case names an existing file, so the repetition is its only fault.
  const std::vector<std::string> cases[] = {
      {},
      {"frobnicate"},
      {"keygen", "-p", "@k.pub"},
      {"sign", "-s"},
      {"verify", "-p", "@k.pub", "-m", "@rel.bin", "--bogus"},
      {"manifest", "--version", "1.0.0", "--out", "@m.json"},
      {"manifest", "--version", "1.0.0", "--out", "@m.json", "--platform", "no-url"},
      {"manifest", "--version", "1.0.0", "--out", "@m.json", "--platform",
       "windows-x86_64-nsis=https://h/a.exe," + (folder / "rel.bin").string(), "--platform",
       "windows-x86_64-nsis=https://h/a.msi," + (folder / "rel.bin").string()},
  };
  for (const auto& args : cases) {
    const ToolRun result = run(args);
    // The first case has no arguments, so args[0] may be read only after the check for empty.
    EXPECT_EQ(result.exit_code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(result.err.find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvo
