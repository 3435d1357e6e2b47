/*
 * Finds a folder for the log and hands the opened file, the filter and the colour choice to the
 * logger; config.env must be loaded first, as all of these come from the environment.
 */
#include "server/logging.hpp"

#include <cstdio>
#include <system_error>

#include "core/log.hpp"
#include "server/config_env.hpp"

namespace morvinta::server {

namespace fs = std::filesystem;

fs::path choose_log_dir() {
  std::error_code ec;
  // 1. Beside the database file, when DATABASE_URL is set.
  fs::path db_path = ".";
  // "sqlite:./data/a.db" gives "./data/a.db", so the log goes to "./data"; any other scheme leaves
  // ".".
  if (auto url = env_var("DATABASE_URL"); url && url->rfind("sqlite:", 0) == 0) db_path = url->substr(7);
  const fs::path parent = db_path.parent_path();
  if (!db_path.empty() && !(db_path.has_root_path() && db_path == db_path.root_path())) {
    const fs::path dir = parent.empty() ? fs::path(".") : parent;
    // create_directories returns false for a folder that already exists, hence the second look.
    if (parent.empty() || fs::is_directory(dir, ec) || fs::create_directories(dir, ec) || fs::is_directory(dir, ec)) {
      return dir;
    }
  }
  // 2. The per-user application-data folder.
  if (auto appdata = env_var("APPDATA")) return fs::path(*appdata) / "Morvinta";
  // 3. The working directory.
  if (auto cwd = fs::current_path(ec); !ec) return cwd;
  return ".";
}

void init_logging() {
  auto filter = core::log::Filter::default_filter();
  if (auto text = env_var(core::log::kFilterVariable)) {
    // A filter text that does not parse leaves the default in force.
    if (auto parsed = core::log::Filter::parse(*text)) filter = std::move(*parsed);
  }
  const fs::path dir = choose_log_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::FILE* file = std::fopen((dir / "morvinta.log").c_str(), "a");
  const auto no_color = env_var("NO_COLOR");
  core::log::install(std::move(filter), file, no_color && !no_color->empty());
}

}  // namespace morvinta::server
