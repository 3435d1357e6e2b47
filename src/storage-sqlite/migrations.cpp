#include "storage-sqlite/migrations.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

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

namespace {

bool is_analyze(std::string_view statement) {
  return core::ascii_lower(core::trim_unicode(statement)) == "analyze;" ||
         core::ascii_lower(core::trim_unicode(statement)) == "analyze";
}

// Planner statistics where they are missing: everything when there are
// none at all, else each index of a table with rows that has no row of its
// own. Statistics already taken are left as they are (PRAGMA optimize
// refreshes what has grown), so a second start does not read every line.
void analyze_missing_statistics(SQLite::Database& db) {
  if (!db.tableExists("sqlite_stat1")) {
    db.exec("ANALYZE");
    return;
  }
  std::vector<std::pair<std::string, std::string>> missing;  // index, table
  {
    SQLite::Statement q(db,
                        "SELECT m.name, m.tbl_name FROM sqlite_master m WHERE m.type = 'index' AND m.sql IS NOT NULL "
                        "AND NOT EXISTS (SELECT 1 FROM sqlite_stat1 s WHERE s.idx = m.name)");
    while (q.executeStep()) missing.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
  }
  for (const auto& [index, table] : missing) {
    // Names from the schema itself, quoted as identifiers.
    const auto quoted = [](const std::string& name) {
      std::string out = "\"";
      for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
      return out + "\"";
    };
    SQLite::Statement rows(db, "SELECT 1 FROM " + quoted(table) + " LIMIT 1");
    if (rows.executeStep()) {
      rows.reset();
      db.exec("ANALYZE " + quoted(index));
    }
  }
}

void log_skipped(const std::string& error, const std::string& statement) {
  if (is_already_applied_error(error)) {
    core::log::debugf(kTarget, "Migration statement skipped (already applied): {}", error);
  } else {
    core::log::errorf(kTarget,
                      "Migration statement FAILED (not an 'already applied' error — check the schema): {}\n"
                      "  statement: {}",
                      error, core::utf8_prefix(statement, 200));
  }
}

}  // namespace

void run_scripts(Pool& pool, const std::vector<MigrationScript>& scripts) {
  // Every statement in one write transaction, each under a savepoint of its
  // own: a statement that fails is undone alone and skipped as before, and a
  // second start, where nearly every statement changes nothing, costs one
  // commit instead of one per statement.
  auto conn = pool.acquire();
  SQLite::Database& db = conn.db();
  bool analyze = false;
  // Without a transaction (a database opened read-only) each savepoint is
  // a transaction of its own, as before.
  const auto begin = [&] {
    try {
      db.exec("BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
      core::log::warnf(kTarget, "Migration statements run one by one: {}", e.what());
    }
  };
  begin();
  for (const auto& script : scripts) {
    for (const auto& raw : split_sql_statements(script.text)) {
      const std::string statement = core::trim_unicode(raw);
      if (statement.empty()) continue;
      if (is_analyze(statement)) {
        analyze = true;  // taken once, after the schema is complete
        continue;
      }
      std::string error;
      try {
        db.exec("SAVEPOINT migration_statement");
        db.exec(statement);
        db.exec("RELEASE migration_statement");
        continue;
      } catch (const SQLite::Exception& e) {
        error = e.what();  // SQLite's own message
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (sqlite3_get_autocommit(db.getHandle()) != 0) {
        begin();  // the failure ended the transaction; what came before it stands
      } else {
        try {
          db.exec("ROLLBACK TO migration_statement");
          db.exec("RELEASE migration_statement");
        } catch (const std::exception& e) {
          core::log::errorf(kTarget, "Migration savepoint could not be rolled back: {}", e.what());
        }
      }
      log_skipped(error, statement);
    }
  }
  if (sqlite3_get_autocommit(db.getHandle()) == 0) db.exec("COMMIT");
  try {
    if (analyze) analyze_missing_statistics(db);
    db.exec("PRAGMA optimize");
  } catch (const std::exception& e) {
    core::log::warnf(kTarget, "Planner statistics not refreshed: {}", e.what());
  }
}

void migrate(Pool& pool) {
  run_scripts(pool, embedded_scripts());
  check_tenant_triggers(pool);
}

}  // namespace morvinta::storage
