#pragma once
// The rows a migration set aside (table rows_set_aside): rows that met
// another on one key when a script moved them, kept whole as JSON beside
// the row that kept the key, for an administrator to read and settle.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

struct RowSetAside {
  std::int64_t id = 0;
  std::string set_aside_by;  // the script's file name
  std::string table_name;
  std::string company_id;
  std::string reason;
  std::string row_json;
  std::optional<std::string> kept_json;
  std::string set_aside_at;
};

// Ascending by id; only `company_id`'s when one is given. None where the
// table is missing.
std::vector<RowSetAside> list_rows_set_aside(Lease& conn, const std::optional<std::string>& company_id);

// How many rows each script set aside, by file name.
std::vector<std::pair<std::string, std::int64_t>> rows_set_aside_by_script(Lease& conn);

// The start-up report: for each script that set rows aside, a warning
// naming it, how many and where they are listed. A failing read is logged
// and passed over.
void log_rows_set_aside(Pool& pool);

}  // namespace morvinta::storage
