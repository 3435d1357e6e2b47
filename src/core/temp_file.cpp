/*
 * Names temporary files after the process and run that make them, and reads such names back.
 * work_file_stem writes the tag, TempFile lets mkstemp add the random characters, and
 * work_file_owner parses a tag into the pid and run that run_ended judges. Writer and parser must
 * agree on the shape of the tag, so change them together.
 */
#include "core/temp_file.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/crypto.hpp"

namespace morvinta::core {

namespace {

constexpr std::size_t kRunDigits = 8;

const std::string& this_run() {
  // Drawn on first use and then fixed for the life of the process; four random bytes give the
  // eight digits.
  static const std::string run = [] {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : random_bytes(kRunDigits / 2)) {
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
    return out;
  }();
  return run;
}

}  // namespace

std::string work_file_tag() { return std::to_string(::getpid()) + "." + this_run(); }

bool is_this_run(const WorkFileOwner& owner) { return owner.pid == ::getpid() && owner.run == this_run(); }

bool run_ended(const WorkFileOwner& owner) {
  if (is_this_run(owner)) return false;
  // Signal 0 sends nothing and only tests that the process exists. Any failure but ESRCH, such as
  // EPERM, counts as still running.
  return owner.pid == ::getpid() || owner.pid <= 0 || (::kill(owner.pid, 0) != 0 && errno == ESRCH);
}

std::optional<WorkFileOwner> work_file_owner(std::string_view text) {
  WorkFileOwner owner;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), owner.pid);
  if (ec != std::errc() || end == text.data() || owner.pid <= 0) return std::nullopt;
  std::string_view rest = text.substr(static_cast<std::size_t>(end - text.data()));
  // The shortest rest is ".", eight digits and "-", ten characters, so this test also keeps both
  // index reads in range.
  if (rest.size() < kRunDigits + 2 || rest[0] != '.' || rest[kRunDigits + 1] != '-') return std::nullopt;
  for (const char c : rest.substr(1, kRunDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  owner.run = std::string(rest.substr(1, kRunDigits));
  return owner;
}

std::string work_file_stem(std::string_view kind) {
  return std::string(kWorkFilePrefix) + work_file_tag() + "-" + std::string(kind) + "-";
}

TempFile::TempFile(std::string_view kind) {
  std::string pattern = (std::filesystem::temp_directory_path() / (work_file_stem(kind) + "XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());  // mode 0600
  if (fd < 0) throw std::runtime_error(std::string("temp-file: ") + std::strerror(errno));
  ::close(fd);
  // mkstemp has replaced the X's in place, so pattern now holds the real name.
  path_ = pattern;
}

TempFile::~TempFile() {
  // The error_code overloads report a failure here instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  // What SQLite may leave beside a database file.
  std::filesystem::remove(path_.string() + "-wal", ignored);
  std::filesystem::remove(path_.string() + "-shm", ignored);
  std::filesystem::remove(path_.string() + "-journal", ignored);
}

}  // namespace morvinta::core
