#pragma once
// The counterparty of an MT940 :86: field written with labels, as Knab
// writes it: "REK: NL46ABNA0499998748/NAAM: ARBEIDSONGESCHIKTHEIDSFONDS".
// Used by the MT940 reader only.
#include <string>
#include <vector>

#include "modules/bank/statement.hpp"

namespace morvinta::bank::mt940 {

// Whether a line of the field holds "REK:" or "NAAM:" (also cut by a line
// end: "REK" and ": NL..", or glued to the word before with an IBAN after it).
bool has_counterparty_label(const std::vector<std::string>& lines);

// The account, BIC and name the labels give, and the rest of the lines as
// the description, a blank between lines. A label that ends its line takes
// its value from the next one; `values_after_end` false: as the build
// before, which read it there as text. `glued_labels`: an account label
// glued to the word before it by a cut ("NOORDREK: NL69...") is one too
// (false: as the builds before, which read it as text).
void read_labelled(BankEntry& e, const std::vector<std::string>& lines, bool values_after_end = true,
                   bool glued_labels = true);

}  // namespace morvinta::bank::mt940
