#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_descriptor.h"
#include "base/own_arguments.h"

namespace kelvo {

std::vector<std::string> split_argument_block(const std::string& block) {
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < block.size();) {
    std::size_t end = block.find('\0', start);
    if (end == std::string::npos) end = block.size();
    arguments.push_back(block.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

Result<std::vector<std::string>> own_arguments() {
  FileDescriptor file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return Error(std::string("could not open /proc/self/cmdline: ") + std::strerror(errno));
  }
  std::string block;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return Error(std::string("could not read /proc/self/cmdline: ") + std::strerror(errno));
    }
    if (n == 0) break;
    block.append(buffer, static_cast<std::size_t>(n));
  }
  return split_argument_block(block);
}

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error(error.message());
  return executable;
}

}  // namespace kelvo
