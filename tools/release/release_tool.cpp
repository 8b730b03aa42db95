/*
 * Runs one release command: the first argument picks it, the rest are parsed into options, and the
 * command's function returns the exit code. Wrong usage prints the usage text and gives 2; a file,
 * key or signature that fails gives 1. Inputs are read whole into memory, and results are written
 * through a temporary file and a rename. A password is read only when a key is made with one or an
 * encrypted key is opened, so other runs leave the input stream alone.
 */
#include "release_tool.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "base/base64.h"
#include "release_manifest.h"
#include "secret_key_file.h"
#include "updater/minisign.h"
#include "updater/minisign_sign.h"
#include "updater/verify_release.h"

namespace kelvo {
namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  kelvo-release keygen -p <pubkey file> -s <secret key file> [-W] [-f]\n"
    "                [--kdf sensitive|interactive]\n"
    "  kelvo-release sign -s <secret key file> -m <file> [-x <signature file>] [-l]\n"
    "                [-t <trusted comment>] [--version <version>]\n"
    "  kelvo-release verify -p <pubkey file> -m <file> [-x <signature file>] [--version <v>]\n"
    "  kelvo-release manifest --version <v> --notes <text> --out <latest.json>\n"
    "                --platform <key>=<url>,<signature file> ...\n"
    "The password of a secret key comes from KELVO_RELEASE_PASSWORD or the first line of the\n"
    "standard input; -W makes a key without password. -l signs the file itself instead of its\n"
    "BLAKE2b-512 hash (minisign's legacy mode). A signature file defaults to <file>.minisig.\n";

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// Parsed options: flags map to "", repeatable options keep every value.
struct Options {
  // A name and its first value are added together, so a list that exists is never empty; get()
  // relies on this when it calls back().
  std::map<std::string, std::vector<std::string>> values;

  bool has(const std::string& name) const { return values.count(name) != 0; }
  // The last value wins: `-m a -m b` gives b.
  std::optional<std::string> get(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second.back();
  }
  // Returns a reference, so an absent option needs a list that outlives the call; the static empty
  // one serves for that.
  const std::vector<std::string>& all(const std::string& name) const {
    static const std::vector<std::string> kNone;
    const auto it = values.find(name);
    return it == values.end() ? kNone : it->second;
  }
};

// Splits the arguments by two lists, names that take a value and plain flags, and refuses any
// other name. args[0] is the command, so reading starts at 1.
Result<Options> parse_options(const std::vector<std::string>& args,
                              const std::vector<std::string>& with_value,
                              const std::vector<std::string>& flags) {
  Options options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      options.values[name].emplace_back();
    } else if (std::find(with_value.begin(), with_value.end(), name) != with_value.end()) {
      if (i + 1 == args.size()) return Error(name + " needs a value");
      // The next argument is taken as the value whatever it looks like: in `-t -l` the comment is
      // "-l" and the flag is not set.
      options.values[name].push_back(args[++i]);
    } else {
      return Error("unknown option " + name);
    }
  }
  return options;
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("could not open " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Error("could not read " + path);
  return content.str();
}

// Written to a new file next to the target and renamed over it, so a reader never sees half.
Result<void> write_file(const std::string& path, std::string_view content, mode_t mode) {
  const std::string temporary = path + ".tmp-kelvo-release";
  // O_EXCL makes sure the file is new, so `mode` applies from the start and a secret key is never
  // readable more widely for a moment. A temporary file left by an interrupted run makes this fail
  // until it is removed.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Error("could not create " + temporary + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < content.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `written`; a call
    // interrupted by a signal is simply repeated.
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Flushed to disk before the rename, so that after a crash the target name does not stand for
  // content that was never stored.
  const bool complete = written == content.size() && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released on success and failure
  // alike; the rename runs only if everything before it worked.
  if (::close(fd) != 0 || !complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // The reason is copied before unlink can change errno.
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    return Error("could not write " + path + ": " + reason);
  }
  return success();
}

// The environment variable wins, and the stream is then left unread. Otherwise one line is taken,
// which lets a script pipe the password in.
Result<std::string> read_password(std::istream& in) {
  if (const char* from_env = std::getenv("KELVO_RELEASE_PASSWORD")) return std::string(from_env);
  std::string password;
  if (!std::getline(in, password)) return Error("no password on the standard input");
  // A line ending of "\r\n" leaves the '\r' behind; kept, it would become part of the password and
  // derive a different key.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return Error("the password is empty; use -W for a key without one");
  return password;
}

// A view, not a copy: `text` must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// For failures after the options were understood; it leaves out the usage text, which would bury
// the reason.
int fail(std::ostream& err, const Error& error) {
  err << "kelvo-release: " << error.text() << "\n";
  return kFailed;
}

int usage(std::ostream& err, std::string_view problem) {
  err << "kelvo-release: " << problem << "\n" << kUsage;
  return kUsageError;
}

// Options, an existing file and the password are dealt with before a key is generated, so a
// refused run writes nothing.
int keygen(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto public_path = options.get("-p");
  const auto secret_path = options.get("-s");
  if (!public_path || !secret_path) return usage(err, "keygen needs -p and -s");
  // The chosen limits are stored in the key file, so sign needs no matching option. The
  // interactive ones cost less time and memory to derive, for the owner and for someone guessing
  // passwords.
  ScryptLimits limits = kMinisignScryptLimits;
  if (const auto kdf = options.get("--kdf")) {
    if (*kdf == "interactive") {
      limits = {crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_INTERACTIVE,
                crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_INTERACTIVE};
    } else if (*kdf != "sensitive") {
      return usage(err, "--kdf is sensitive or interactive");
    }
  }
  // Replacing a secret key loses it for good, hence the explicit -f. The check covers the secret
  // key file alone and comes before the password is asked for.
  if (!options.has("-f") && std::filesystem::exists(*secret_path)) {
    return fail(err, Error(*secret_path + " exists already; -f replaces it"));
  }
  // Left empty by -W, which secret_key_file takes as a request for an unencrypted key.
  std::optional<std::string> password;
  if (!options.has("-W")) {
    auto read = read_password(in);
    if (!read.ok()) return fail(err, read.error());
    password = std::move(read).value();
  }
  const MinisignKeyPair keys = generate_minisign_key_pair();
  auto secret = secret_key_file(keys, password, limits);
  if (!secret.ok()) return fail(err, secret.error());
  // 0600 lets only the owner read the secret key; the public key below is meant to be handed out
  // and gets 0644.
  if (auto written = write_file(*secret_path, *secret, 0600); !written.ok()) {
    return fail(err, written.error());
  }
  // The secret key file is already in place if this fails, so another run with the same paths
  // needs -f.
  if (auto written = write_file(*public_path, public_key_file(keys.public_key), 0644);
      !written.ok()) {
    return fail(err, written.error());
  }
  out << "key id " << key_id_hex(keys.public_key.key_id) << "\n";
  return kOk;
}

// Reads the key and the file, settles the trusted comment, then signs and writes the signature.
// Nothing is written until all of that has worked.
int sign(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto secret_path = options.get("-s");
  const auto file_path = options.get("-m");
  if (!secret_path || !file_path) return usage(err, "sign needs -s and -m");
  const std::string signature_path = options.get("-x").value_or(*file_path + ".minisig");

  auto secret_text = read_file(*secret_path);
  if (!secret_text.ok()) return fail(err, secret_text.error());
  // The password is passed as a callback, so a key without one can be used with no input at all.
  auto keys = parse_secret_key_file(*secret_text, [&in] { return read_password(in); });
  if (!keys.ok()) return fail(err, keys.error());
  auto data = read_file(*file_path);
  if (!data.ok()) return fail(err, data.error());

  std::string trusted_comment;
  if (const auto given = options.get("-t")) {
    trusted_comment = *given;
  } else {
    // The default comment for dist/app.tar at second 1700000000 is "timestamp:1700000000", a tab,
    // then "file:app.tar"; the folder is dropped.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    trusted_comment = "timestamp:" + std::to_string(now.count()) +
                      "\tfile:" + std::filesystem::path(*file_path).filename().string();
  }
  // Added to a comment given with -t as well, so --version always ends up in the signed text.
  if (const auto version = options.get("--version")) trusted_comment += "\tversion:" + *version;
  // A signature file is made of lines, so a line break would split the comment. The test comes
  // after the file name and version are in, and covers them too.
  if (trusted_comment.find('\n') != std::string::npos) {
    return fail(err, Error("the trusted comment must be one line"));
  }

  const auto algorithm =
      options.has("-l") ? SignatureAlgorithm::Plain : SignatureAlgorithm::Prehashed;
  const auto signature = sign_minisign(*keys, bytes_of(*data), algorithm, trusted_comment,
                                       "signature from kelvo-release secret key");
  if (auto written = write_file(signature_path, signature_file(signature), 0644); !written.ok()) {
    return fail(err, written.error());
  }
  out << "signed " << *file_path << " into " << signature_path << "\n";
  return kOk;
}

// Separates two kinds of failure: files that cannot be read are reported on `err`, while a failed
// check is the command's answer and goes to `out`. Both exit with 1.
int verify(const Options& options, std::ostream& out, std::ostream& err) {
  const auto public_path = options.get("-p");
  const auto file_path = options.get("-m");
  if (!public_path || !file_path) return usage(err, "verify needs -p and -m");
  const std::string signature_path = options.get("-x").value_or(*file_path + ".minisig");
  auto public_key = read_file(*public_path);
  if (!public_key.ok()) return fail(err, public_key.error());
  auto signature = read_file(signature_path);
  if (!signature.ok()) return fail(err, signature.error());
  auto data = read_file(*file_path);
  if (!data.ok()) return fail(err, data.error());

  // The program's own check, fed exactly as the updater feeds it.
  const std::string signature_base64 = base64_encode(*signature);
  // The whole key file is encoded, comment line included, just like the signature file.
  const std::string key_base64 = base64_encode(*public_key);
  Result<void> verified = success();
  // With a version the release check runs and gets it as an argument; without one only the
  // signature is checked, and the comment it returns on success is dropped.
  if (const auto version = options.get("--version")) {
    verified = verify_release(bytes_of(*data), signature_base64, key_base64, *version, false);
  } else {
    auto comment = verify_minisign(bytes_of(*data), signature_base64, key_base64);
    if (!comment.ok()) verified = comment.error();
  }
  if (!verified.ok()) {
    out << verified.error().text() << "\n";
    return kFailed;
  }
  out << "OK\n";
  return kOk;
}

// Gathers the platforms first and writes the manifest last, so a bad option or an unreadable
// signature file leaves an existing manifest untouched.
int manifest(const Options& options, std::ostream& out, std::ostream& err) {
  const auto version = options.get("--version");
  const auto out_path = options.get("--out");
  if (!version || !out_path || options.all("--platform").empty()) {
    return usage(err, "manifest needs --version, --out and at least one --platform");
  }
  ReleaseManifest manifest{*version,
                           options.get("--notes").value_or(""),
                           rfc3339_utc(std::chrono::system_clock::now()),
                           {}};
  for (const auto& platform : options.all("--platform")) {
    // Split at the first '=' and the last ',', so the URL may hold both: "k=u?a=1,2,app.sig" gives
    // key "k", URL "u?a=1,2" and file "app.sig". A key therefore cannot hold '=', nor a signature
    // path ','.
    const auto equals = platform.find('=');
    const auto comma = platform.rfind(',');
    if (equals == std::string::npos || comma == std::string::npos || comma < equals) {
      return usage(err, "--platform is <key>=<url>,<signature file>: " + platform);
    }
    const std::string key = platform.substr(0, equals);
    // A key given twice would silently lose one installer, the first.
    for (const auto& earlier : manifest.platforms) {
      if (earlier.key == key) return usage(err, "--platform " + key + " is given twice");
    }
    // The signature is only encoded here, not checked against the release file.
    auto signature = read_file(platform.substr(comma + 1));
    if (!signature.ok()) return fail(err, signature.error());
    manifest.platforms.push_back(
        {key, platform.substr(equals + 1, comma - equals - 1), base64_encode(*signature)});
  }
  if (auto written = write_file(*out_path, manifest_json(manifest), 0644); !written.ok()) {
    return fail(err, written.error());
  }
  out << "wrote " << *out_path << "\n";
  return kOk;
}

}  // namespace

// Each command names the options it accepts, so one that belongs to another command, such as `sign
// -W`, is refused as unknown instead of being ignored.
int run_release_tool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                     std::ostream& err) {
  if (args.empty()) return usage(err, "no command");
  const std::string& command = args[0];
  if (command == "keygen") {
    auto options = parse_options(args, {"-p", "-s", "--kdf"}, {"-W", "-f"});
    if (!options.ok()) return usage(err, options.error().text());
    return keygen(*options, in, out, err);
  }
  if (command == "sign") {
    auto options = parse_options(args, {"-s", "-m", "-x", "-t", "--version"}, {"-l"});
    if (!options.ok()) return usage(err, options.error().text());
    return sign(*options, in, out, err);
  }
  if (command == "verify") {
    auto options = parse_options(args, {"-p", "-m", "-x", "--version"}, {});
    if (!options.ok()) return usage(err, options.error().text());
    return verify(*options, out, err);
  }
  if (command == "manifest") {
    auto options = parse_options(args, {"--version", "--notes", "--out", "--platform"}, {});
    if (!options.ok()) return usage(err, options.error().text());
    return manifest(*options, out, err);
  }
  // Help that was asked for goes to `out` with code 0, unlike the same text after a mistake.
  if (command == "-h" || command == "--help" || command == "help") {
    out << kUsage;
    return kOk;
  }
  return usage(err, "unknown command " + command);
}

}  // namespace kelvo
