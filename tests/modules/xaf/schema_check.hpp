#pragma once
// An exported audit file checked as its receivers check it: against the tax
// authority's XAF 3.2 schema with xmllint, and for the references the
// schema declares but xmllint does not follow (every account, relation and
// period a booking line, opening line, open item or VAT code names is in
// the file, each journal once).
#include <optional>
#include <string>

namespace morvinta::xaf_test {

// Why the schema check cannot run here (no schema beside the project, no
// xmllint), or none when it can.
std::optional<std::string> schema_check_unavailable();

// Adds a test failure for every fault; without the schema or xmllint only
// the references are checked. `what` names the file in the messages.
void expect_valid_audit_file(const std::string& xml, const std::string& what);

}  // namespace morvinta::xaf_test
