#pragma once
// The schema scripts, embedded at build time, and the runner that applies
// them at every start, their data statements once per database.
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace morvinta::storage {

class Pool;

struct MigrationScript {
  int number;
  const char* file_name;
  std::string_view text;
};

// Every script in order (numbered by their file names).
const std::vector<MigrationScript>& embedded_scripts();

// Cuts a script into statements, line by line: "--" lines are dropped, a
// line ending in ";" ends a statement, a trigger body runs from "BEGIN" to a
// line "END;".
std::vector<std::string> split_sql_statements(std::string_view script);

// True when a statement's error text says its work is already done.
bool is_already_applied_error(std::string_view error_text);

// True when the script has the line "-- run once as a whole": it runs at
// one start only, as one unit (a table rebuilt, say, which its schema
// statements run again would empty).
bool runs_once_as_a_whole(std::string_view script);

// Runs the embedded scripts statement by statement; errors are logged,
// never thrown. The schema statements (CREATE, ALTER, DROP) run at every
// start and put back what is missing; the data statements (INSERT, UPDATE,
// DELETE) act once per database: a script is recorded in schema_migrations
// at the start that runs it first (unless one of its data statements failed
// otherwise than as already applied: then they run again at the next
// start). A script that runs once as a whole runs at the first start that
// lacks it in the record, every statement of it and its record line under
// one savepoint: at its first failing statement it is undone whole, logged
// and tried again at the next start; once recorded it never runs again (nor
// without a record, a database opened read-only). A database made before
// the record is taken to have run every script up to the newest one whose
// objects it holds. Ends with the tenant-trigger check and the count of the
// rows each script set aside (log_rows_set_aside).
void migrate(Pool& pool);
// Same, over a chosen list (for tests), or without the checks that follow
// (a backup's private copy brought up to date before its rows are read).
void run_scripts(Pool& pool, const std::vector<MigrationScript>& scripts);

// What the roles-to-groups script leaves for after the seeds: while its
// marker is there, users from before groups join the system group named
// after their role in each company they may use (or in "default" when they
// may use none), unless they belong to a group there already; the marker
// goes once the system groups exist, so this happens once.
// REQUIRES: a write transaction on `db`, after the groups are seeded.
void finish_role_group_backfill(SQLite::Database& db);

}  // namespace morvinta::storage
