/*
 * Fills the process environment from a config.env file and reads settings back out of it.
 * load_config_env picks one file, parse_config_env splits its text into pairs, and env_var looks
 * values up later. The load has to come before the lookups it should affect, and before other
 * threads use the environment, because setenv may not run beside getenv.
 */
#include "server/config_env.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/text.hpp"

namespace morvinta::server {

namespace fs = std::filesystem;

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !core::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The default applies when the variable is unset or not UTF-8; a variable set to an empty text is
// returned as it is.
std::string configured_database_url() { return env_var("DATABASE_URL").value_or("sqlite:./data/morvinta.db"); }

std::vector<std::pair<std::string, std::string>> parse_config_env(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!core::is_valid_utf8(text)) return out;
  std::size_t pos = 0;
  // The bound is inclusive and the last line moves pos to size + 1, so a last line without a
  // newline is still read and the loop then ends.
  while (pos <= text.size()) {
    const auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, (nl == std::string_view::npos ? text.size() : nl) - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string trimmed = core::trim_unicode(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // Only the first '=' separates: "URL=a=b" gives URL and "a=b". Quotes and a later '#' stay
    // part of the value.
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos) continue;
    std::string key = core::trim_unicode(std::string_view(trimmed).substr(0, eq));
    // The system refuses an empty name; such a line is skipped.
    if (key.empty() || key.find('\0') != std::string::npos) continue;
    out.emplace_back(std::move(key), core::trim_unicode(std::string_view(trimmed).substr(eq + 1)));
  }
  return out;
}

void load_config_env() {
  std::vector<fs::path> candidates;
  if (auto dir = executable_dir()) candidates.push_back(*dir / "config.env");
  std::error_code ec;
  if (auto cwd = fs::current_path(ec); !ec) candidates.push_back(cwd / "config.env");

  for (const auto& path : candidates) {
    // The first candidate that exists at all is the only one read.
    if (!fs::exists(fs::symlink_status(path, ec)) && !fs::exists(path, ec)) continue;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return;
    // Pairs are set in file order with overwriting on, so the last of two equal keys wins.
    for (const auto& [key, value] : parse_config_env(buffer.str())) ::setenv(key.c_str(), value.c_str(), 1);
    return;
  }
}

}  // namespace morvinta::server
