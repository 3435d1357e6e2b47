#pragma once
// Every statement file the bank tests read, in one table: each bank's
// layout and each trait of a reader in a small file of its own. Tests take
// a file by its name; the reader invariants run over all of them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvinta::bank_test {

struct StatementFile {
  std::string name;  // unique: "<reader>: <trait>"; "refused: .." for a file the upload refuses
  std::string query;  // of the upload ("?format=..")
  std::string filename;
  std::string content;
};

const std::vector<StatementFile>& statement_files();
// REQUIRES: a file of that name is in the table.
const StatementFile& statement_file(std::string_view name);

// The line ends the table's files come with ("LF", "CR LF", "CR") and the
// text of each; a file "line ends: <profile> <end>" is that profile's
// export (every CSV profile, and "mt940") of two payments: 12.50 paid to
// "Koffiebar Noord" and 1,250.00 received from R1.
const std::vector<std::pair<std::string, std::string>>& line_ends();
std::vector<std::string> line_end_profiles();

// Payments "Betaling nummer 0" and on, every seventh from relation R1, as
// the default CSV layout writes them.
std::string payments_csv(int rows);

}  // namespace morvinta::bank_test
