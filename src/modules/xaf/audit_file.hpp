#pragma once
// An uploaded audit file as read: XAF 3.2 or 3.1, or the older CLAIR-generation
// "auditfile" form, both into one record. Reading touches no database.
//
//   auto file = parse_audit_file(range);                     // ApiError::Import
//   auto head = parse_audit_file(range, [&](const ParsedJournal& j, ParsedTransaction&& t) {...});
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/file_range.hpp"

namespace morvinta::xaf {

struct XafHeader {
  std::int32_t fiscal_year = 0;
  std::string start_date, end_date, cur_code, date_created, software_desc, software_version;
};

struct ParsedRelation {
  std::string id, name;
  std::optional<std::string> contact, telephone, fax, email, website, commerce_nr;
  std::optional<std::string> tax_registration_country, tax_ident;
  core::Address street_address;
  std::optional<core::Address> postal_address;
  std::vector<core::BankAccount> bank_accounts;
};

struct ParsedAccount {
  std::string id, description;
  core::AccountType account_type = core::AccountType::Balance;
  std::optional<std::string> category, rgs_code;
};

struct ParsedVatCode {
  std::string id, description;
  std::optional<std::string> to_pay_account_id, to_claim_account_id;
};

struct ParsedPeriod {
  std::string description;
  core::Date start_date, end_date;
  std::int32_t number = 0;
};

struct ParsedJournal {
  std::string id, description;
  core::JournalType journal_type = core::JournalType::Memorial;
};

struct ParsedLine {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  core::Date effective_date;
  std::string description;
  core::Decimal amount;  // signed as the file gives it
  core::DebitCredit side = core::DebitCredit::Debit;
  std::optional<std::string> relation_id, invoice_ref;
  // The line's first VAT element: the code it books and its rate.
  std::optional<std::string> vat_id;
  std::optional<core::Decimal> vat_percent;
  // The line's own currency and its amount in it, where the file gives
  // them beside the amount in the file's currency.
  std::optional<std::string> cur_code;
  std::optional<core::Decimal> cur_amount;
};

struct ParsedTransaction {
  std::string journal_id, description;
  std::vector<ParsedLine> lines;
  std::int64_t number = 0;
  // The number as the file writes it ("16100001", "1-1"), trimmed.
  std::string file_nr;
  core::Date date;
  // As the file gives it: packages number periods past 12 (days, weeks).
  std::int32_t period_number = 0;
};

// The balances a year opens with, as an XAF file states them apart from its
// journals; imported as the year's opening booking.
// An item open at the year's start, as the opening-balance section's
// subledgers give it: part of the opening line it names (by that line's
// nr as the file writes it), on a relation and invoice.
struct ParsedOpeningItem {
  std::string nr, opening_line;
  core::Decimal amount;
  core::DebitCredit side = core::DebitCredit::Debit;
  std::optional<std::string> relation_id, invoice_ref;
  // The invoice's date (the item ages from it) and due date, where given.
  std::optional<core::Date> invoice_date, due_date;
};

struct ParsedOpeningBalance {
  core::Date date;
  // True when the file dates it (opBalDate), false when the header's start stands in.
  bool dated = false;
  std::string description;
  std::vector<ParsedLine> lines;  // effective date `date`, description empty
  std::vector<std::string> line_nrs;  // each line's nr as the file writes it, trimmed
  std::vector<ParsedOpeningItem> items;
};

// What a file states of its booking lines beside the lines themselves;
// absent where it states nothing.
struct DeclaredTotals {
  std::optional<core::Decimal> total_debit, total_credit;
  std::optional<std::int64_t> lines_count;
};

struct ParsedAuditFile {
  // "3.2" or "3.1" for XAF files, "CLAIR" for the older form.
  std::string format_version;
  XafHeader header;
  std::string company_ident, company_name, tax_registration_country, tax_reg_ident;
  std::vector<ParsedRelation> relations;
  std::vector<ParsedAccount> accounts;
  std::vector<ParsedVatCode> vat_codes;
  std::vector<ParsedPeriod> periods;
  std::vector<ParsedJournal> journals;
  // Filled only when no transaction sink is given.
  std::vector<ParsedTransaction> transactions;
  std::int64_t transaction_count = 0;
  // Summed over the booking lines as read (signed amounts per side); the
  // declared figures must agree with them or the file is refused.
  core::Decimal total_debit, total_credit;
  std::int64_t lines_count = 0;
  DeclaredTotals declared;
  std::optional<ParsedOpeningBalance> opening_balance;
  DeclaredTotals declared_opening;
  // What was read otherwise than the file says (an unknown journal type).
  std::vector<std::string> warnings;
};

// Receives each booking as soon as it is read, with the journal it is
// listed under, so that a large file is never held as a list of bookings.
using TransactionSink = std::function<void(const ParsedJournal&, ParsedTransaction&&)>;

// Detects the form and reads the file through a mapped window whose pages
// are given back as the reader passes them: memory stays flat in the file's
// size. Every failure is ApiError::Import with the file's reason, also a
// declared total or line count that differs from the lines read, and a NUL
// character in any text. With a sink, `transactions` stays empty.
ParsedAuditFile parse_audit_file(const core::FileRange& file, const TransactionSink& sink = {});
// The same over bytes in memory (spooled to a temporary file first).
ParsedAuditFile parse_audit_file(std::string_view bytes, const TransactionSink& sink = {});
ParsedAuditFile parse_xaf3_auditfile(core::MappedRange& text, const TransactionSink& sink = {});
ParsedAuditFile parse_clair_auditfile(core::MappedRange& text, const TransactionSink& sink = {});

// True when the first 2048 bytes carry the CLAIR marker.
bool is_clair_auditfile(std::string_view head);

// Trimmed text read as "%Y-%m-%d"; Import "Invalid date '{}': {}".
core::Date parse_audit_date(std::string_view text);

// The biggest text the reader takes in one element, and the deepest nesting.
inline constexpr std::size_t kMaxAuditText = 1024 * 1024;
inline constexpr std::size_t kMaxAuditDepth = 256;

}  // namespace morvinta::xaf
