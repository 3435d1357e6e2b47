#include "storage-sqlite/migrations.hpp"

#include <SQLiteCpp/Exception.h>

#include "core/log.hpp"
#include "core/text.hpp"
#include "storage-sqlite/integrity.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

namespace {

constexpr std::string_view kTarget = "morvinta_storage_sqlite";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> split_sql_statements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  bool in_trigger = false;
  std::size_t pos = 0;
  while (pos < script.size()) {
    auto nl = script.find('\n', pos);
    std::string_view line = script.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? script.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string trimmed = core::trim_unicode(line);
    if (trimmed.rfind("--", 0) == 0) continue;
    current.append(line);
    current += '\n';
    const std::string upper_free = core::ascii_lower(trimmed);
    if (in_trigger) {
      if (upper_free == "end;") {
        statements.push_back(std::move(current));
        current.clear();
        in_trigger = false;
      }
    } else if (upper_free == "begin" || ends_with(upper_free, " begin")) {
      in_trigger = true;
    } else if (!trimmed.empty() && trimmed.back() == ';') {
      statements.push_back(std::move(current));
      current.clear();
    }
  }
  if (!core::trim_unicode(current).empty()) statements.push_back(std::move(current));
  return statements;
}

bool is_already_applied_error(std::string_view error_text) {
  const std::string lower = core::ascii_lower(error_text);
  for (const char* phrase :
       {"duplicate column name", "already exists", "duplicate", "no such column", "no such table", "no such index"}) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  return false;
}

void run_scripts(Pool& pool, const std::vector<MigrationScript>& scripts) {
  for (const auto& script : scripts) {
    for (const auto& raw : split_sql_statements(script.text)) {
      const std::string statement = core::trim_unicode(raw);
      if (statement.empty()) continue;
      std::string error;
      try {
        auto conn = pool.acquire();
        conn->exec(statement);
        continue;
      } catch (const SQLite::Exception& e) {
        error = e.what();  // SQLite's own message
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (is_already_applied_error(error)) {
        core::log::debugf(kTarget, "Migration statement skipped (already applied): {}", error);
      } else {
        core::log::errorf(kTarget,
                          "Migration statement FAILED (not an 'already applied' error — check the schema): {}\n"
                          "  statement: {}",
                          error, core::utf8_prefix(statement, 200));
      }
    }
  }
}

void migrate(Pool& pool) {
  run_scripts(pool, embedded_scripts());
  check_tenant_triggers(pool);
}

}  // namespace morvinta::storage
