#include "modules/xaf/export.hpp"

#include <algorithm>

#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::xaf {

namespace {

void load_company(storage::Lease& conn, std::string_view company_id, XafExportFile& f) {
  f.company_ident = std::string(company_id);
  f.company_name = std::string(company_id);
  f.tax_registration_country = "NL";
  f.company_address.country = "NL";
  storage::CachedQuery q(conn,
                         "SELECT name, tax_registration_country, tax_ident, street, city, postal_code, country "
                         "FROM companies WHERE id = ?1");
  q->bind(1, std::string(company_id));
  if (!q->executeStep()) return;
  const auto col = [&](int i) { return q->getColumn(i).isNull() ? std::string() : q->getColumn(i).getString(); };
  f.company_name = col(0);
  f.tax_registration_country = col(1);
  f.tax_reg_ident = col(2);
  f.company_address = core::Address{col(3), col(4), col(5), col(6)};
}

void load_relations(storage::Lease& conn, std::string_view company_id, XafExportFile& f) {
  {
    storage::CachedQuery q(conn, "SELECT * FROM relations WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) {
      auto r = storage::row_to_relation(*q);
      f.customers_suppliers.push_back({std::move(r.id), std::move(r.name), std::move(r.contact),
                                       std::move(r.telephone), std::move(r.fax), std::move(r.email),
                                       std::move(r.website), std::move(r.commerce_nr),
                                       std::move(r.tax_registration_country), std::move(r.tax_ident),
                                       std::move(r.street_address), std::move(r.postal_address), {}});
    }
  }
  // All bank accounts in one query, merged by relation id (both sorted).
  storage::CachedQuery q(conn,
                         "SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 "
                         "ORDER BY relation_id, rowid");
  q->bind(1, std::string(company_id));
  std::size_t at = 0;
  while (q->executeStep()) {
    const std::string owner = q->getColumn(0).getString();
    while (at < f.customers_suppliers.size() && f.customers_suppliers[at].id < owner) ++at;
    if (at == f.customers_suppliers.size()) break;
    if (f.customers_suppliers[at].id != owner) continue;
    core::BankAccount bank{q->getColumn(1).getString(), std::nullopt};
    if (!q->getColumn(2).isNull()) bank.bank_id = q->getColumn(2).getString();
    f.customers_suppliers[at].bank_accounts.push_back(std::move(bank));
  }
}

void load_master_data(storage::Lease& conn, std::string_view company_id, std::int32_t year, XafExportFile& f) {
  {
    storage::CachedQuery q(conn, "SELECT * FROM ledger_accounts WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) {
      auto a = storage::row_to_ledger_account(*q);
      f.ledger_accounts.push_back({std::move(a.id), std::move(a.description), a.account_type});
    }
  }
  {
    storage::CachedQuery q(conn, "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) {
      auto v = storage::row_to_vat_code(*q);
      f.vat_codes.push_back(
          {std::move(v.id), std::move(v.description), std::move(v.to_pay_account_id), std::move(v.to_claim_account_id)});
    }
  }
  storage::CachedQuery q(conn,
                         "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY period_number");
  q->bind(1, std::string(company_id));
  q->bind(2, year);
  while (q->executeStep()) {
    auto p = storage::row_to_fiscal_period(*q);
    f.periods.push_back({p.period_number, std::move(p.description), p.start_date, p.end_date});
  }
}

// The year's posted bookings with their lines in one query, journal by
// journal (ids ascending), bookings newest number first, lines in order.
void load_journals(storage::Lease& conn, std::string_view company_id, std::int32_t year, XafExportFile& f) {
  std::vector<core::Journal> journals;
  {
    storage::CachedQuery q(conn, "SELECT * FROM journals WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) journals.push_back(storage::row_to_journal(*q));
  }
  storage::CachedQuery q(
      conn,
      "SELECT t.journal_id AS t_journal_id, t.id AS t_id, t.description AS t_description, "
      "t.period_number AS t_period_number, t.date AS t_date, t.currency AS t_currency, l.* "
      "FROM transactions t JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
      "LEFT JOIN transaction_lines l ON l.company_id = t.company_id AND l.transaction_id = t.id "
      "WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 "
      "ORDER BY t.journal_id, t.id DESC, l.line_nr");
  q->bind(1, std::string(company_id));
  q->bind(2, year);
  std::size_t journal_at = 0;
  XafExportJournal* current = nullptr;
  XafExportTransaction* booking = nullptr;
  while (q->executeStep()) {
    const std::string journal_id = q->getColumn("t_journal_id").getString();
    if (!current || current->id != journal_id) {
      while (journal_at < journals.size() && journals[journal_at].id != journal_id) ++journal_at;
      if (journal_at == journals.size()) break;
      const auto& j = journals[journal_at];
      f.journals.push_back({j.id, j.description, j.journal_type, {}});
      current = &f.journals.back();
      booking = nullptr;
    }
    const std::int64_t id = q->getColumn("t_id").getInt64();
    if (!booking || booking->id != id) {
      XafExportTransaction t;
      t.id = id;
      t.description = q->getColumn("t_description").getString();
      t.period_number = static_cast<std::uint8_t>(q->getColumn("t_period_number").getInt());
      t.date = core::Date::parse(q->getColumn("t_date").getString());
      current->transactions.push_back(std::move(t));
      booking = &current->transactions.back();
    }
    if (q->getColumn("line_nr").isNull()) continue;
    auto line = storage::row_to_transaction_line(*q);
    // A booking in a foreign currency goes into the file in the file's own.
    const std::string currency = q->getColumn("t_currency").isNull() ? "EUR" : q->getColumn("t_currency").getString();
    const core::Decimal amount = currency != f.cur_code && line.base_amount ? *line.base_amount : line.amount;
    booking->lines.push_back({line.line_nr, std::move(line.account_id), std::move(line.doc_ref), line.effective_date,
                              std::move(line.description), amount, line.debit_credit, std::move(line.relation_id),
                              std::move(line.invoice_ref)});
  }
}

}  // namespace

XafExportFile gather_xaf_export(storage::Lease& conn, std::string_view company_id, std::int32_t year,
                                const core::Date& today) {
  XafExportFile f;
  f.fiscal_year = year;
  f.cur_code = storage::get_setting(conn, company_id, "default_currency", "EUR");
  f.date_created = today;
  f.software_desc = std::string(kSoftwareDesc);
  f.software_version = std::string(kSoftwareVersion);
  storage::with_storage_errors([&] {
    load_company(conn, company_id, f);
    load_relations(conn, company_id, f);
    load_master_data(conn, company_id, year, f);
    load_journals(conn, company_id, year, f);
  });
  if (!f.periods.empty()) {
    f.start_date = f.periods.front().start_date;
    f.end_date = f.periods.front().end_date;
    for (const auto& p : f.periods) {
      f.start_date = std::min(f.start_date, p.start_date);
      f.end_date = std::max(f.end_date, p.end_date);
    }
  } else {
    f.start_date = core::checked_date_from_ymd(year, 1, 1);
    f.end_date = core::checked_date_from_ymd(year, 12, 31);
  }
  return f;
}

}  // namespace morvinta::xaf
