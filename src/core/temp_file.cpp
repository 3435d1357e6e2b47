#include "core/temp_file.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace morvinta::core {

std::string process_temp_stem() {
  return std::string(kProcessTempPrefix) + "-" + std::to_string(::getpid()) + "-";
}

TempFile::TempFile(std::string_view stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());  // mode 0600
  if (fd < 0) throw std::runtime_error(std::string("temp-file: ") + std::strerror(errno));
  ::close(fd);
  path_ = pattern;
}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  // What SQLite may leave beside a database file.
  std::filesystem::remove(path_.string() + "-wal", ignored);
  std::filesystem::remove(path_.string() + "-shm", ignored);
  std::filesystem::remove(path_.string() + "-journal", ignored);
}

}  // namespace morvinta::core
