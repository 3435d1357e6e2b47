#pragma once
// Writing one explanatory text, shared by the texts route, the template and
// the configuration import.
#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

// Adds the text or replaces its value (and its time of change).
void upsert_text(storage::Lease& conn, const std::string& company, const std::string& key, const std::string& value);

}  // namespace morvinta::annual_report
