#include "storage-sqlite/migrations.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "core/log.hpp"
#include "core/text.hpp"
#include "storage-sqlite/integrity.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/rows_set_aside.hpp"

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

bool runs_once_as_a_whole(std::string_view script) {
  std::size_t pos = 0;
  while (pos < script.size()) {
    const auto nl = script.find('\n', pos);
    const std::string_view line = script.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? script.size() : nl + 1;
    if (core::ascii_lower(core::trim_unicode(line)) == "-- run once as a whole") return true;
  }
  return false;
}

namespace {

// A statement that changes rows rather than the schema: it acts once per
// database, at the start that runs its script first.
bool is_data_statement(std::string_view statement) {
  const auto end = statement.find_first_of(" \t\r\n(");
  const std::string first = core::ascii_lower(statement.substr(0, end));
  return first == "insert" || first == "update" || first == "delete" || first == "replace" || first == "with";
}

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

// The record of the scripts that have run on this database, kept by the
// runner itself so that it exists before the first script.
constexpr const char* kCreateRecord =
    "CREATE TABLE IF NOT EXISTS schema_migrations (number INTEGER PRIMARY KEY, file_name TEXT NOT NULL, "
    "applied_at TEXT NOT NULL)";

// What a statement brings into the schema: a table, index, trigger or view
// by name, or a column as "table.column"; nothing for any other statement.
struct SchemaObject {
  std::string kind;  // "table", "index", "trigger", "view" or "column"
  std::string name;
  auto operator<=>(const SchemaObject&) const = default;
};

std::optional<SchemaObject> object_created_by(std::string_view statement) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : statement) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ';') {
      if (!word.empty()) words.push_back(core::ascii_lower(word));
      word.clear();
      if (words.size() >= 8) break;
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(core::ascii_lower(word));
  std::size_t i = 0;
  const auto next = [&](std::string_view expected) {
    if (i < words.size() && words[i] == expected) {
      ++i;
      return true;
    }
    return false;
  };
  if (next("create")) {
    next("unique");
    if (i >= words.size()) return std::nullopt;
    const std::string kind = words[i++];
    if (kind != "table" && kind != "index" && kind != "trigger" && kind != "view") return std::nullopt;
    if (next("if")) {
      next("not");
      next("exists");
    }
    if (i >= words.size()) return std::nullopt;
    return SchemaObject{kind, words[i]};
  }
  if (next("alter") && next("table") && i < words.size()) {
    const std::string table = words[i++];
    if (!next("add")) return std::nullopt;
    next("column");
    if (i >= words.size()) return std::nullopt;
    return SchemaObject{"column", table + "." + words[i]};
  }
  return std::nullopt;
}

bool object_exists(SQLite::Database& db, const SchemaObject& object) {
  if (object.kind == "column") {
    const auto dot = object.name.find('.');
    SQLite::Statement q(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE");
    q.bind(1, object.name.substr(0, dot));
    q.bind(2, object.name.substr(dot + 1));
    return q.executeStep();
  }
  SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2 COLLATE NOCASE");
  q.bind(1, object.kind);
  q.bind(2, object.name);
  return q.executeStep();
}

// A database made before the record ran every script of its release at
// each of its starts, and a release's scripts are the first of the list:
// the scripts that ran are those up to the newest one that makes objects
// of its own (none that an earlier script made) such that every object of
// it and of the scripts before it is there. 0 when none is found: then
// every script runs. A script that runs once as a whole is no evidence:
// it has only ever run on a database that keeps the record.
int newest_script_found(SQLite::Database& db, const std::vector<MigrationScript>& scripts) {
  std::set<SchemaObject> earlier;
  int newest = 0;
  for (const auto& script : scripts) {
    if (runs_once_as_a_whole(script.text)) continue;
    bool own = false;
    for (const auto& statement : split_sql_statements(script.text)) {
      const auto object = object_created_by(core::trim_unicode(statement));
      if (!object || !earlier.insert(*object).second) continue;
      if (!object_exists(db, *object)) return newest;
      own = true;
    }
    if (own) newest = script.number;
  }
  return newest;
}

void record_script(SQLite::Database& db, const MigrationScript& script) {
  SQLite::Statement q(db,
                      "INSERT OR IGNORE INTO schema_migrations (number, file_name, applied_at) "
                      "VALUES (?1, ?2, strftime('%Y-%m-%d %H:%M:%S', 'now'))");
  q.bind(1, script.number);
  q.bind(2, script.file_name);
  q.exec();
}

// The numbers of the scripts that have run, starting the record where it
// is missing; nullopt when there is no record to be had (a database opened
// read-only), and every script runs as it always did.
std::optional<std::set<int>> scripts_run(SQLite::Database& db, const std::vector<MigrationScript>& scripts) {
  try {
    const bool recorded = db.tableExists("schema_migrations");
    if (!recorded) {
      const bool made_before = SQLite::Statement(db,
                                                 "SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                                 "AND name NOT LIKE 'sqlite_%'")
                                   .executeStep();
      db.exec(kCreateRecord);
      if (made_before) {
        const int newest = newest_script_found(db, scripts);
        for (const auto& script : scripts) {
          if (script.number <= newest) record_script(db, script);
        }
        if (newest > 0) {
          core::log::infof(kTarget, "Migration record started on an existing database: scripts up to {} had run",
                           newest);
        }
      }
    }
    std::set<int> numbers;
    SQLite::Statement q(db, "SELECT number FROM schema_migrations");
    while (q.executeStep()) numbers.insert(q.getColumn(0).getInt());
    return numbers;
  } catch (const std::exception& e) {
    core::log::warnf(kTarget, "Migration record not available, every script runs: {}", e.what());
    return std::nullopt;
  }
}

// Runs a script that runs once as a whole, every statement of it under one
// savepoint together with its line in the record: it either ran whole and
// is recorded, or, at its first failing statement, is undone whole (the
// record with it) and runs again at the next start.
// REQUIRES: the runner's write transaction on `db`, when there is one.
void run_whole_script(SQLite::Database& db, const MigrationScript& script, const std::function<void()>& begin) {
  std::string error;
  std::string failed;
  try {
    db.exec("SAVEPOINT migration_script");
  } catch (const std::exception& e) {
    core::log::errorf(kTarget, "Migration {} not run: {}", script.file_name, e.what());
    return;
  }
  try {
    for (const auto& raw : split_sql_statements(script.text)) {
      const std::string statement = core::trim_unicode(raw);
      if (statement.empty() || is_analyze(statement)) continue;
      failed = statement;
      db.exec(statement);
    }
    failed = "(its line in schema_migrations)";
    record_script(db, script);
    db.exec("RELEASE migration_script");
    return;
  } catch (const SQLite::Exception& e) {
    error = e.what();  // SQLite's own message
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (sqlite3_get_autocommit(db.getHandle()) != 0) {
    begin();  // the failure ended the transaction, and the script's work with it
  } else {
    try {
      db.exec("ROLLBACK TO migration_script");
      db.exec("RELEASE migration_script");
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "Migration savepoint could not be rolled back: {}", e.what());
    }
  }
  core::log::errorf(kTarget,
                    "Migration {} FAILED and was undone whole; it runs again at the next start: {}\n"
                    "  statement: {}",
                    script.file_name, error, core::utf8_prefix(failed, 200));
}

}  // namespace

void run_scripts(Pool& pool, const std::vector<MigrationScript>& scripts) {
  // Every statement in one write transaction, each under a savepoint of its
  // own: a statement that fails is undone alone and skipped as before, and
  // a start commits once instead of once per statement.
  auto conn = pool.acquire();
  SQLite::Database& db = conn.db();
  // Without a transaction (a database opened read-only) each savepoint is
  // a transaction of its own, as before.
  const std::function<void()> begin = [&] {
    try {
      db.exec("BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
      core::log::warnf(kTarget, "Migration statements run one by one: {}", e.what());
    }
  };
  begin();
  const auto done = scripts_run(db, scripts);
  for (const auto& script : scripts) {
    // The schema statements run at every start, as they are written to,
    // and put back what is missing; the data statements of a script act
    // once per database.
    const bool ran = done && done->contains(script.number);
    if (runs_once_as_a_whole(script.text)) {
      // Without a record it cannot be known to have run: it waits for a
      // start that keeps one.
      if (!done) {
        core::log::warnf(kTarget, "Migration {} not run: it runs once, and the record is not available",
                         script.file_name);
      } else if (!ran) {
        run_whole_script(db, script, begin);
      }
      continue;
    }
    bool failed = false;
    for (const auto& raw : split_sql_statements(script.text)) {
      const std::string statement = core::trim_unicode(raw);
      if (statement.empty()) continue;
      if (is_analyze(statement)) continue;  // taken once, after the schema is complete
      const bool data = is_data_statement(statement);
      if (ran && data) continue;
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
      failed = failed || (data && !is_already_applied_error(error));
    }
    // A script whose data statement failed otherwise runs them again at
    // the next start, as every start did before the record, so that they
    // can still complete once the cause is mended.
    if (done && !ran && !failed) {
      try {
        record_script(db, script);
      } catch (const std::exception& e) {
        core::log::errorf(kTarget, "Migration {} not recorded: {}", script.file_name, e.what());
      }
    }
  }
  if (sqlite3_get_autocommit(db.getHandle()) == 0) db.exec("COMMIT");
  try {
    analyze_missing_statistics(db);
    db.exec("PRAGMA optimize");
  } catch (const std::exception& e) {
    core::log::warnf(kTarget, "Planner statistics not refreshed: {}", e.what());
  }
}

void finish_role_group_backfill(SQLite::Database& db) {
  SQLite::Statement marked(db, "SELECT 1 FROM settings WHERE company_id = 'default' AND key = 'role_group_backfill'");
  if (!marked.executeStep()) return;
  marked.reset();
  db.exec(
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
      "SELECT uc.company_id, u.id, g.id FROM users u "
      "JOIN user_companies uc ON uc.user_id = u.id "
      "JOIN groups g ON g.company_id = uc.company_id AND g.is_system = 1 AND g.name = u.role "
      "WHERE u.active = 1 "
      "AND NOT EXISTS (SELECT 1 FROM user_groups ug WHERE ug.company_id = uc.company_id AND ug.user_id = u.id)");
  db.exec(
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
      "SELECT 'default', u.id, g.id FROM users u "
      "JOIN groups g ON g.company_id = 'default' AND g.is_system = 1 AND g.name = u.role "
      "WHERE u.active = 1 "
      "AND NOT EXISTS (SELECT 1 FROM user_companies uc WHERE uc.user_id = u.id) "
      "AND NOT EXISTS (SELECT 1 FROM user_groups ug WHERE ug.user_id = u.id)");
  db.exec(
      "DELETE FROM settings WHERE company_id = 'default' AND key = 'role_group_backfill' "
      "AND EXISTS (SELECT 1 FROM groups WHERE is_system = 1)");
}

void migrate(Pool& pool) {
  run_scripts(pool, embedded_scripts());
  check_tenant_triggers(pool);
  log_rows_set_aside(pool);
}

}  // namespace morvinta::storage
