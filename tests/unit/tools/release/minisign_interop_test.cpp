// Our files against the minisign program, both ways: its signatures verify with the program's
// own check, ours verify with `minisign -V`, and secret keys are read in both directions.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "updater/verify_release.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// An absolute path, so the check in SetUp and the shell commands use the same binary whatever PATH
// holds.
constexpr const char* kMinisign = "/usr/bin/minisign";

// The exit code is -1 when the shell did not exit normally, which no real exit status (0 to 255)
// can equal. The output holds standard output and standard error together.
struct Finished {
  int exit_code;
  std::string output;
};

// Each test works in its own temporary folder, where both programs exchange keys, signatures and
// the payload rel.bin as files named relative to it.
class MinisignInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kMinisign, X_OK) != 0) {
      GTEST_SKIP() << "the minisign program is not installed (" << kMinisign
                   << "); interoperability is not checked";
    }
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string rather than a literal.
    std::string pattern = (fs::temp_directory_path() / "kelvo-h6-interop-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    // 3 * 1048576 + 17 = 3145745 bytes, so the length is no round block size. The bytes run 0,
    // 131, 11 and so on, repeating only after 251 positions.
    std::string payload(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 % 251);
    write("rel.bin", payload);
  }
  // googletest calls TearDown even after a skip in SetUp; folder is then still empty and there is
  // nothing to remove.
  void TearDown() override {
    if (!folder.empty()) fs::remove_all(folder);
  }

  // Runs a shell command in the folder with the given standard input.
  Finished shell(const std::string& command, const std::string& input = "") {
    // Input comes from a file, so a program that asks for more than the test supplies meets end of
    // file instead of waiting at a terminal.
    write(".stdin", input);
    // The parentheses make the redirections cover the whole command, and since cd runs first,
    // .stdin and .output lie in the test folder.
    const std::string full =
        "cd '" + folder.string() + "' && (" + command + ") < .stdin > .output 2>&1";
    const int status = std::system(full.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(".output")};
  }
  std::string read(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(folder / name, std::ios::binary) << content;
  }
  // A release carries the signature and key files as base64 of their whole text, so both are
  // encoded here first. The span only points into data, which must live until the call returns.
  Result<void> verify_in_process(const std::string& pub, const std::string& sig,
                                 std::string_view version) {
    const std::string data = read("rel.bin");
    return verify_release(
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
        base64_encode(read(sig)), base64_encode(read(pub)), version, false);
  }

  fs::path folder;
  const std::string tool = KELVO_RELEASE_PROGRAM;
  const std::string minisign = kMinisign;
};

TEST_F(MinisignInterop, SignaturesOfMinisignVerifyWithOurCheck) {
  // -W makes a key without a password, so the later signing commands need no input.
  ASSERT_EQ(shell(minisign + " -G -W -p m.pub -s m.key").exit_code, 0);
  // The shell's printf turns \t into a real tab, the separator between the fields of the trusted
  // comment; the double quotes keep it inside one argument.
  const std::string comment = "-t \"$(printf 'timestamp:1\\tversion:0.2.12')\"";
  ASSERT_EQ(shell(minisign + " -S -s m.key -m rel.bin -x hashed.sig " + comment).exit_code, 0);
  // -l asks for the legacy signature format, so the loop below covers both formats with the same
  // key and comment.
  ASSERT_EQ(shell(minisign + " -S -l -s m.key -m rel.bin -x legacy.sig " + comment).exit_code, 0);
  ASSERT_EQ(shell(minisign + " -S -s m.key -m rel.bin -x plain.sig").exit_code, 0);

  for (const std::string sig : {"hashed.sig", "legacy.sig"}) {
    const auto ok = verify_in_process("m.pub", sig, "0.2.12");
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(ok.ok()) << sig << ": " << ok.error().text();
    const auto other = verify_in_process("m.pub", sig, "0.2.13");
    ASSERT_FALSE(other.ok());
    EXPECT_TRUE(other.error().text().starts_with("The update was signed for version 0.2.12"));
  }
  // minisign's own default comment has no version field.
  EXPECT_TRUE(verify_in_process("m.pub", "plain.sig", "9.9.9").ok());

  const Finished by_tool = shell(tool + " verify -p m.pub -m rel.bin -x hashed.sig");
  EXPECT_EQ(by_tool.exit_code, 0) << by_tool.output;
  EXPECT_EQ(by_tool.output, "OK\n");

  // One appended byte is enough to invalidate the signature, which was made over the earlier
  // content.
  write("rel.bin", read("rel.bin") + "x");
  EXPECT_EQ(shell(tool + " verify -p m.pub -m rel.bin -x legacy.sig").output,
            "The signature verification failed\n");
}

TEST_F(MinisignInterop, OurSignaturesVerifyWithMinisign) {
  ASSERT_EQ(shell(tool + " keygen -W -p k.pub -s k.key").exit_code, 0);
  // Without -x the signature goes to rel.bin.minisig, which is also where minisign -V looks when
  // it gets no -x below.
  ASSERT_EQ(shell(tool + " sign -s k.key -m rel.bin --version 0.2.12").exit_code, 0);
  ASSERT_EQ(shell(tool + " sign -l -s k.key -m rel.bin -x legacy.sig -t release").exit_code, 0);

  const Finished hashed = shell(minisign + " -V -p k.pub -m rel.bin");
  EXPECT_EQ(hashed.exit_code, 0) << hashed.output;
  EXPECT_NE(hashed.output.find("Signature and comment signature verified"), std::string::npos);
  // The timestamp in front of these fields changes with each run, so only the fixed tail is
  // compared.
  EXPECT_NE(hashed.output.find("\tfile:rel.bin\tversion:0.2.12"), std::string::npos);
  const Finished legacy = shell(minisign + " -V -p k.pub -m rel.bin -x legacy.sig");
  EXPECT_EQ(legacy.exit_code, 0) << legacy.output;
  EXPECT_NE(legacy.output.find("Trusted comment: release"), std::string::npos);

  // minisign refuses what we would refuse.
  write("rel.bin", read("rel.bin") + "x");
  EXPECT_NE(shell(minisign + " -V -p k.pub -m rel.bin").exit_code, 0);
}

TEST_F(MinisignInterop, EncryptedSecretKeysAreReadBothWays) {
  // Ours, with a password, used by minisign (which reads the scrypt limits from the file).
  ASSERT_EQ(shell(tool + " keygen --kdf interactive -p k.pub -s k.key", "ours pw\n").exit_code, 0);
  // The same password that encrypted the key is fed to minisign, which can sign only if it derives
  // the same key from the stored settings.
  const Finished minisign_signs = shell(minisign + " -S -s k.key -m rel.bin", "ours pw\n");
  ASSERT_EQ(minisign_signs.exit_code, 0) << minisign_signs.output;
  EXPECT_EQ(shell(tool + " verify -p k.pub -m rel.bin").output, "OK\n");

  // minisign's own, with its default (sensitive) limits, used by us.
  const Finished generated = shell(minisign + " -G -p m.pub -s m.key", "their pw\ntheir pw\n");
  ASSERT_EQ(generated.exit_code, 0) << generated.output;
  ASSERT_EQ(shell(tool + " sign -s m.key -m rel.bin -x ours.sig", "their pw\n").exit_code, 0);
  const Finished verified = shell(minisign + " -V -p m.pub -m rel.bin -x ours.sig");
  EXPECT_EQ(verified.exit_code, 0) << verified.output;
  // A wrong password ends with 1, the status of a failed operation.
  EXPECT_EQ(shell(tool + " sign -s m.key -m rel.bin -x no.sig", "wrong\n").exit_code, 1);
}

}  // namespace
}  // namespace kelvo
