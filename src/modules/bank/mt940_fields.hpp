#pragma once
// The parts of an MT940 statement line that name the counterparty: the
// accounts as the free forms write them, the owner's reference of a :61:
// line, and the :86: information field in its structured, numbered,
// labelled and free forms. Used by the MT940 reader only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/bank/account_numbers.hpp"
#include "modules/bank/statement.hpp"

namespace morvinta::bank::mt940 {

// Whether the token has the form of an IBAN: a country, two check digits
// and letters or digits, and either the Dutch form (four letters, ten
// digits), which anonymised examples keep without a valid check, or a
// valid check (so that a payment reference of the same letters is none).
bool is_iban(std::string_view token);
// Whether an IBAN's check digits hold (mod 97).
// REQUIRES: capitals and digits only.
bool iban_check_holds(std::string_view token);

// Whether the token has the form of a BIC: 8 or 11 letters and digits, the
// first six letters.
bool is_bic(std::string_view token);

// An account as the older free forms write it first: an IBAN,
// "12.34.56.789", a 9- or 10-digit number, "P1234567" or "GIRO 1234567".
// Gives the account (digits without points and leading zeros) and the
// length it takes.
std::optional<std::pair<std::string, std::size_t>> leading_account(std::string_view line);

// The owner's reference of a :61: line without a bank reference (the text
// after the transaction type): older statements (Rabobank before SEPA) put
// the counterparty's account and name there, or "NONREF" and the name.
// `own` is the statement's account, which is never the counterparty.
void read_counterparty_reference(BankEntry& e, std::string_view reference, const OwnAccount& own);

// Whether a text where a name may stand is a label ("KN:") or the kind of
// payment ("Europese Incasso doorlopend") rather than a name: only in ING's
// layout (`own` is the statement's account); elsewhere it is the name.
bool is_label(std::string_view text, const OwnAccount& own);

// The :86: field of a statement line, its lines as written.
struct InformationText {
  // The lines joined: a full SWIFT line goes on without a break, a shorter
  // one with a space.
  std::string text;
  // The lines joined where numbered subfields carry the structure: a line
  // that begins with a subfield, or follows a full one, goes on without a
  // break.
  std::string unbroken;
  // Each line, trimmed.
  std::vector<std::string> lines;
  // Where in `text` a line that ended on purpose (a shorter one) was joined
  // to the next: the positions of those spaces, ascending.
  std::vector<std::size_t> breaks;
};

// Fills the counterparty and the description of `e` from its :86: field.
// `own` is the statement's account (":25:"), which is never the
// counterparty.
void read_information(BankEntry& e, const InformationText& field, const OwnAccount& own);

}  // namespace morvinta::bank::mt940
