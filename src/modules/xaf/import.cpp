#include "modules/xaf/import.hpp"

#include <unordered_set>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "books/posting.hpp"
#include "core/api_error.hpp"
#include "modules/xaf/audit_file.hpp"
#include "modules/xaf/audit_values.hpp"
#include "modules/xaf/repeat_import.hpp"
#include "storage-sqlite/journal_repo.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "storage-sqlite/vat_repo.hpp"

namespace morvinta::xaf {

namespace {

using core::ApiError;

bool is_opening(const ParsedJournal& journal, const ParsedTransaction& booking) {
  return booking.period_number == 0 || journal.journal_type == core::JournalType::Opening;
}

// A relation's country: the two leading ASCII letters of its tax identifier
// when it has them (BE0123456789 is Belgian), else "NL".
std::string relation_country(const ParsedRelation& r) {
  if (r.tax_registration_country) return *r.tax_registration_country;
  if (r.tax_ident && r.tax_ident->size() >= 2) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const char a = (*r.tax_ident)[0];
    const char b = (*r.tax_ident)[1];
    if (letter(a) && letter(b)) {
      const auto upper = [](char c) { return static_cast<char>(c >= 'a' ? c - 32 : c); };
      return std::string{upper(a), upper(b)};
    }
  }
  return "NL";
}

core::Relation to_relation(const std::string& company_id, const ParsedRelation& r) {
  core::Relation out;
  out.company_id = company_id;
  out.id = r.id;
  out.name = r.name;
  out.contact = r.contact;
  out.telephone = r.telephone;
  out.fax = r.fax;
  out.email = r.email;
  out.website = r.website;
  out.commerce_nr = r.commerce_nr;
  out.tax_registration_country = relation_country(r);
  out.tax_ident = r.tax_ident;
  out.street_address = r.street_address;
  out.postal_address = r.postal_address;
  out.bank_accounts = r.bank_accounts;
  return out;
}

core::Transaction to_booking(const std::string& company_id, std::int32_t fiscal_year, ParsedTransaction&& t) {
  core::Transaction b;
  b.company_id = company_id;
  b.journal_id = std::move(t.journal_id);
  b.description = std::move(t.description);
  b.period_number = t.period_number;
  b.fiscal_year = fiscal_year;
  b.date = t.date;
  b.lines.reserve(t.lines.size());
  for (auto& l : t.lines) {
    core::TransactionLine line;
    line.line_nr = l.line_nr;
    line.account_id = std::move(l.account_id);
    line.doc_ref = std::move(l.doc_ref);
    line.effective_date = l.effective_date;
    line.description = std::move(l.description);
    line.amount = l.amount;
    line.debit_credit = l.side;
    line.relation_id = std::move(l.relation_id);
    line.invoice_ref = std::move(l.invoice_ref);
    b.lines.push_back(std::move(line));
  }
  return b;
}

// Opening bookings of the company's fiscal year: period 0, or booked in a
// journal whose stored type is Opening.
constexpr const char* kOpeningSelection =
    "FROM transactions t LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
    "WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND (t.period_number = 0 OR j.journal_type = 'Opening')";

std::vector<core::Transaction> stored_openings(storage::Lease& conn, const std::string& company_id, std::int32_t year) {
  std::vector<core::Transaction> out;
  storage::CachedQuery q(conn, std::string("SELECT t.id, t.period_number, t.date ") + kOpeningSelection);
  q->bind(1, company_id);
  q->bind(2, year);
  while (q->executeStep()) {
    core::Transaction t;
    t.company_id = company_id;
    t.id = q->getColumn(0).getInt64();
    t.fiscal_year = year;
    t.period_number = static_cast<std::uint8_t>(q->getColumn(1).getInt());
    t.date = core::Date::parse(q->getColumn(2).getString());
    out.push_back(std::move(t));
  }
  return out;
}

// The opening-balance section as the booking the opening-balance routes
// write: period 0 of the file's year, in the company's opening journal.
ParsedTransaction opening_booking(const ParsedOpeningBalance& opening, std::int32_t fiscal_year) {
  ParsedTransaction t;
  t.description = opening.description.empty() ? fmt::format("Opening balance {}", fiscal_year) : opening.description;
  t.date = opening.date;
  t.period_number = 0;
  t.lines = opening.lines;
  for (auto& line : t.lines) line.description = t.description;
  return t;
}

// The journal that opening bookings go to (setting "opening_journal"),
// made when the company lacks it; true when made.
bool ensure_opening_journal(storage::Lease& lease, const std::string& company_id, std::string& journal_id) {
  journal_id = storage::get_setting(lease, company_id, "opening_journal", "BEGIN");
  if (storage::get_journal(lease, company_id, journal_id)) return false;
  storage::insert_journal(lease, core::Journal{company_id, journal_id, "Opening balance", core::JournalType::Opening});
  return true;
}

// A second import of the same file would write every booking again.
// Refused unless the caller asked to overwrite: then the earlier import's
// bookings go, and the file's take their place.
void replace_or_refuse_repeat(storage::Lease& lease, const std::string& company_id, const std::string& digest,
                              const std::string& mode, const BeforeOpeningDelete& before_delete) {
  const auto earlier = earlier_import(lease, company_id, digest);
  if (!earlier) return;
  if (mode != "overwrite") {
    throw ApiError::import_error(fmt::format(
        "This audit file has already been imported into company '{}' (bookings {} to {}); importing it again "
        "would double every booking. Import it with opening_balance_mode=overwrite to replace those bookings.",
        company_id, earlier->first_id, earlier->last_id));
  }
  if (before_delete) before_delete();
  const auto bookings = bookings_in(lease, company_id, *earlier);
  for (const auto& t : bookings) journal::refuse_closed_booking_periods(lease, t);
  for (const auto& t : bookings) storage::delete_transaction(lease, company_id, t.id);
}

}  // namespace

void check_parsed_balance(const ParsedTransaction& booking) {
  core::Decimal debit;
  core::Decimal credit;
  for (const auto& line : booking.lines) {
    auto& total = line.side == core::DebitCredit::Credit ? credit : debit;
    total = total + line.amount;
  }
  if (debit != credit) throw ApiError::not_balanced(debit.to_string(), credit.to_string());
}

ImportSummary import_audit_file(storage::Pool& pool, std::string_view bytes, const std::string& company_id,
                                const std::string& mode, const BeforeOpeningDelete& before_delete) {
  const auto file = spool_bytes(bytes);
  return import_audit_file(pool, core::whole_file(file->path()), company_id, mode, before_delete);
}

ImportSummary import_audit_file(storage::Pool& pool, const core::FileRange& bytes, const std::string& company_id,
                                const std::string& mode, const BeforeOpeningDelete& before_delete) {
  // First pass: read and check everything, write nothing.
  bool file_has_openings = false;
  auto file = parse_audit_file(bytes, [&](const ParsedJournal& journal, ParsedTransaction&& t) {
    check_parsed_balance(t);
    if (is_opening(journal, t)) file_has_openings = true;
  });
  std::optional<ParsedTransaction> opening;
  if (file.opening_balance && !file.opening_balance->lines.empty()) {
    opening = opening_booking(*file.opening_balance, file.header.fiscal_year);
    check_parsed_balance(*opening);
    file_has_openings = true;
  }
  const auto digest = audit_file_digest(bytes);

  ImportSummary s;
  s.company_id = company_id;
  s.company_name = file.company_name;
  s.fiscal_year = file.header.fiscal_year;
  s.total_debit = file.total_debit;
  s.total_credit = file.total_credit;
  s.warnings = file.warnings;
  if (file.opening_balance) s.opening_balance_lines = 0;

  auto lease = storage::with_storage_errors([&] { return pool.acquire(); });
  storage::with_storage_errors([&] {
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    replace_or_refuse_repeat(lease, company_id, digest, mode, before_delete);
    {
      storage::CachedQuery q(lease, "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)");
      q->bind(1, company_id);
      q->bind(2, file.company_name);
      q->exec();
    }
    const unsigned start_month =
        storage::fiscal_year_start_month(storage::get_setting(lease, company_id, "fiscal_year_start_month", "1"));
    storage::ensure_fiscal_periods(lease, company_id, s.fiscal_year, start_month);

    for (const auto& r : file.relations) {
      if (storage::relation_exists(lease, company_id, r.id)) continue;
      storage::insert_relation(lease, to_relation(company_id, r));
      ++s.relations;
    }
    for (const auto& a : file.accounts) {
      if (storage::ledger_account_exists(lease, company_id, a.id)) continue;
      storage::insert_ledger_account(lease,
                                     core::LedgerAccount{company_id, a.id, a.description, a.account_type, a.category,
                                                         a.rgs_code});
      ++s.ledger_accounts;
    }
    for (const auto& v : file.vat_codes) {
      if (storage::get_vat_code(lease, company_id, v.id)) continue;
      storage::insert_vat_code(lease, core::VatCode{company_id, v.id, v.description, core::Decimal{},
                                                    v.to_pay_account_id, v.to_claim_account_id});
      ++s.vat_codes;
    }
    for (const auto& j : file.journals) {
      if (storage::get_journal(lease, company_id, j.id)) continue;
      storage::insert_journal(lease, core::Journal{company_id, j.id, j.description, j.journal_type});
      ++s.journals;
    }

    const auto existing = stored_openings(lease, company_id, s.fiscal_year);
    if (file_has_openings && !existing.empty()) {
      s.overlap = true;
      s.mode_applied = mode;
      if (mode == "overwrite") {
        if (before_delete) before_delete();
        for (const auto& t : existing) journal::refuse_closed_booking_periods(lease, t);
        for (const auto& t : existing) storage::delete_transaction(lease, company_id, t.id);
      }
    }
    const bool skip_openings = s.overlap && s.mode_applied == "keep_existing";

    std::optional<ImportedRange> written;
    const auto write = [&](ParsedTransaction&& t) {
      auto booking = to_booking(company_id, s.fiscal_year, std::move(t));
      journal::refuse_closed_booking_periods(lease, booking);
      const auto id = storage::insert_transaction(lease, booking);
      if (!written) written = ImportedRange{id, id};
      written->last_id = id;
      return static_cast<std::int64_t>(booking.lines.size());
    };
    // The opening stands before the year's bookings, as in the file.
    if (opening && skip_openings) {
      ++s.skipped;
    } else if (opening) {
      if (ensure_opening_journal(lease, company_id, opening->journal_id)) ++s.journals;
      s.opening_balance_lines = write(std::move(*opening));
    }
    // Second pass: the bookings, one at a time.
    parse_audit_file(bytes, [&](const ParsedJournal& journal, ParsedTransaction&& t) {
      if (skip_openings && is_opening(journal, t)) {
        ++s.skipped;
        return;
      }
      s.transaction_lines += write(std::move(t));
      ++s.transactions;
    });
    if (written) remember_import(lease, company_id, digest, *written);
    tx.commit();
  });
  pool.wrote_rows(static_cast<std::size_t>(s.transactions));
  return s;
}

}  // namespace morvinta::xaf
