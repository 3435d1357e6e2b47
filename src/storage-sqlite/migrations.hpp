#pragma once
// The schema scripts, embedded at build time, and the runner that applies
// them at every start.
#include <string>
#include <string_view>
#include <vector>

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

// Runs every embedded script, statement by statement in autocommit mode;
// errors are logged, never thrown. Ends with the tenant-trigger check.
void migrate(Pool& pool);
// Same, over a chosen list (for tests).
void run_scripts(Pool& pool, const std::vector<MigrationScript>& scripts);

}  // namespace morvinta::storage
