#pragma once
// One company of a backup placed beside the live books as a scenario
// company of the live company with the same id. No HTTP types.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::settings {

struct ScenarioRestore {
  std::string scenario_id;
  std::string label;
  std::vector<std::pair<std::string_view, std::uint64_t>> rows_copied;  // per scenario table, in copy order
};

// Copies `source_company`'s rows of the scenario tables out of the plain
// SQLite image in `image_file` (a backup named `filename`; a private copy
// the caller owns and removes, brought up to this build's schema by every
// migration script it lacks and switched to rollback-journal mode) into
// a new scenario company "<source>__bak_<UTC stamp>", whose access follows
// its parent's. The parent row (when the live
// database lacks it), the scenario, its rows and the audit row by `admin_id`
// are written in one transaction: a refusal or failure leaves the live
// database as it was. Throws Validation
// "error.backup.source_company_not_in_backup|company=..." or Storage with
// the failed step ("attach backup: ...", "copy '<table>': ...", ...).
ScenarioRestore restore_image_as_scenario(storage::Pool& pool, const std::filesystem::path& image_file,
                                          std::string_view filename,
                                          const std::string& source_company, const std::string& admin_id);

}  // namespace morvinta::settings
