/*
 * Rewrites one line of "config.env" and finds the folder of the running executable. The file is
 * read whole, split into lines, changed in memory and written to a work file, which takes the old
 * file's place last. The tests that refuse the value or the text therefore come before the first
 * write. The two functions share no state; the result of one can serve as the folder of the other.
 */
#include "modules/settings/config_env_file.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "core/files.hpp"

namespace morvinta::settings {

namespace {

std::string_view without_leading_blanks(std::string_view line) {
  const auto at = line.find_first_not_of(" \t\v\f\r");
  return at == std::string_view::npos ? std::string_view() : line.substr(at);
}

}  // namespace

void sync_config_env_value(const std::filesystem::path& dir, std::string_view key, std::string_view value) {
  const auto file = dir / "config.env";
  std::error_code ec;
  // With `ec` passed, an error also counts as "not there", so a file that cannot be examined is
  // left alone without an exception.
  if (!std::filesystem::exists(file, ec)) return;
  // The length 3 is spelled out because a view built from the bare literal would end before the
  // NUL.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw std::runtime_error("the value holds a line break or NUL");
  }
  const std::string text = core::read_whole_file(file);
  if (!core::is_valid_utf8(text)) throw std::runtime_error("config.env is not valid UTF-8");
  const std::string prefix = std::string(key) + "=";
  const std::string line_of_key = prefix + std::string(value);

  std::vector<std::string> lines;
  // "A=1\r\nB=2\r\n" gives "A=1" and "B=2": the last line end starts no further, empty line.
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  bool replaced = false;
  for (auto& line : lines) {
    if (without_leading_blanks(line).starts_with(prefix)) {
      line = line_of_key;
      replaced = true;
    }
  }
  std::string out;
  if (replaced) {
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\r\n") + lines[i];
  } else {
    // For a text of blanks only, npos + 1 wraps to 0 and nothing is kept before the new line.
    out = text.substr(0, text.find_last_not_of(" \t\r\n\v\f") + 1);
    out += "\r\n" + line_of_key + "\r\n";
  }
  core::WorkFile work(dir, ".config.env.", ".tmp");
  core::write_whole_file(work.path(), out);
  // The old file's mode is copied before the swap; a failure to set it lands in `ec` and does not
  // stop the save.
  std::filesystem::permissions(work.path(), std::filesystem::status(file).permissions(), ec);
  work.commit_as(file);
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("executable path: " + ec.message());
  if (!exe.has_parent_path()) throw std::runtime_error("exe parent");
  return exe.parent_path();
}

}  // namespace morvinta::settings
