#include "updater/download_and_install.h"

#include <algorithm>
#include <fstream>

#include "updater/installer_kind.h"
#include "updater/updater_temp_folder.h"
#include "updater/zip_extract.h"

namespace kelvo {
namespace {

bool is_elf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  // A file of fewer than four bytes fails the read and counts as not ELF, before the magic is
  // looked at.
  return in.read(magic, sizeof magic) &&
         detect_installer_kind(std::span(reinterpret_cast<const std::uint8_t*>(magic),
                                         sizeof magic)) == InstallerKind::Elf;
}

// The archive's program: the first regular file at the top of the folder (by name) that is ELF.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // is_regular_file follows links, so a link to a regular file would pass it. The second test
    // keeps out links, which could lead outside the unpacked folder.
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) files.push_back(entry.path());
  }
  // Directories are listed in no fixed order, so sorting makes the choice repeatable. With
  // "README", "app" and "helper", the text file is passed over and "app" is taken, even if
  // "helper" is ELF too.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    if (is_elf(file)) return file;
  }
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return Error("could not read " + file.string() + ": " + error.message());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(file, std::ios::binary);
  // Asks for the exact size found above, so a file that could not be opened, or has shrunk since,
  // gives an error and not a buffer with zeros at its end.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return Error("could not read " + file.string());
  }
  return bytes;
}

Result<void> install_from_zip(std::span<const std::uint8_t> archive, const Release& release,
                              const InstallTarget& target) {
  // Declared outside the block so that the bytes outlive the folder. It starts as an error only
  // because a Result needs some content; reaching the end of the block means it has been
  // overwritten.
  Result<std::vector<std::uint8_t>> program_bytes = Error("");
  {
    auto folder =
        UpdaterTempFolder::create(target.temp_parent, target.product_name, release.version);
    if (!folder.ok()) return folder.error();
    auto extracted = extract_zip(archive, folder->path());
    if (!extracted.ok()) return extracted;
    const auto program = find_program(folder->path());
    if (!program) return Error("binary for the current target not found in the archive");
    // A failed read is not returned here but tested after the block.
    program_bytes = read_file(*program);
    // The folder goes here: once the new program runs in this process, nobody would remove it.
  }
  if (!program_bytes.ok()) return program_bytes.error();
  return replace_and_restart(*program_bytes, release_id(release), target.self_replace);
}

}  // namespace

Result<InstallTarget> current_install_target(std::string product_name,
                                             std::filesystem::path data_folder,
                                             std::function<void()> before_exit) {
  // The running program is looked up first, and its failure ends the call before the temporary
  // folder is asked for.
  auto steps = current_process_steps(std::move(data_folder), std::move(before_exit));
  if (!steps.ok()) return steps.error();
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) return Error("could not find the temporary folder: " + error.message());
  return InstallTarget{std::move(product_name), std::move(temp), std::move(steps).value()};
}

Result<void> install_release(std::span<const std::uint8_t> release_file, const Release& release,
                             const InstallTarget& target) {
  // Decided by the file's own bytes, so neither the download's URL nor a file name has a say in
  // how it is installed.
  const auto kind = detect_installer_kind(release_file);
  if (kind == InstallerKind::Elf)
    return replace_and_restart(release_file, release_id(release), target.self_replace);
  if (kind == InstallerKind::Zip) return install_from_zip(release_file, release, target);
  // Windows installers cannot run here.
  return Error("invalid updater binary format");
}

Result<void> download_and_install(const Release& release, const InstallTarget& target,
                                  const DownloadChunkCallback& on_chunk,
                                  const DownloadFinishCallback& on_finish) {
  return download_and_hand_off(
      release, on_chunk, on_finish,
      [&](std::span<const std::uint8_t> file) { return install_release(file, release, target); });
}

}  // namespace kelvo
