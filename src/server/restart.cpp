#include "server/restart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/log.hpp"

namespace morvinta::server {

namespace {

constexpr std::string_view kTarget = "morvinta_api::routes::settings";

// Descriptors opened without close-on-exec (the log file, sockets of
// libraries) must not live on in the new program: it would find its own
// port or files held by them.
void close_on_exec_from(int first) {
  if (::close_range(static_cast<unsigned>(first), UINT_MAX, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = std::stoi(name);
    if (fd >= first) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

}  // namespace

int exec_self() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    core::log::errorf(kTarget, "restart_app: executable path unknown: {}", ec.message());
    return 1;
  }
  const std::string path = exe.string();
  core::log::info(kTarget, "restart_app: exiting now");
  close_on_exec_from(3);
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  const int err = errno;
  core::log::errorf(kTarget, "restart_app: starting {} failed: {}", path, std::strerror(err));
  return 1;
}

}  // namespace morvinta::server
