#pragma once
// How the MT940 reader tells a :86: line that the bank cut (it goes on in
// the next line without a break) from one that it ended. The reader decides
// it for each field from the lines around it; the other rules are the wrong
// ones the reader's tests must catch, and are asked for by tests only.
#include <string_view>

#include "modules/bank/statement.hpp"

namespace morvinta::bank {

struct Mt940Widths {
  enum class Rule {
    PerField,         // the reader's rule
    PerFieldAt61Or65,  // per field, but only 61 or 65 characters make a cut
    PerFileByCount,   // one width for a whole file, from a count of its lines
  };
  Rule rule = Rule::PerField;
  // Widths counted in bytes rather than characters.
  bool count_bytes = false;
};

// parse_mt940_statement with the width rule given.
// REQUIRES: valid UTF-8.
BankStatementFile parse_mt940_statement(std::string_view text, const Mt940Widths& widths);

}  // namespace morvinta::bank
