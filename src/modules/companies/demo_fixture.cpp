/*
 * Seeds a company with demo master data, posted bookings and one recurring template. Constant
 * tables hold the accounts, journals and relations, and a builder function returns the bookings,
 * which refer to those tables by id. The seeding function optionally wipes, then inserts the
 * master data before the bookings that name it, and the template last. All steps share one lease
 * and one write transaction, so the order inside it matters and nothing counts until the final
 * commit. The summary is filled along the way and handed back after that commit.
 */
#include "modules/companies/demo_fixture.hpp"

#include <array>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include "books/journal_service.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::companies {

namespace {

using core::DebitCredit;

struct DemoAccount {
  const char* id;
  const char* description;
  const char* type;
};
// The bookings and the template below name these ids as plain strings, so renaming or dropping one
// here means changing them there too.
constexpr std::array<DemoAccount, 9> kAccounts = {{{"11001", "Bank INGB", "Balance"},
                                                   {"13010", "Debiteuren", "Balance"},
                                                   {"15020", "BTW af te dragen hoog", "Balance"},
                                                   {"15220", "Voorbelasting", "Balance"},
                                                   {"16010", "Crediteuren", "Balance"},
                                                   {"40100", "Kantoorartikelen", "ProfitLoss"},
                                                   {"40200", "Software / SaaS", "ProfitLoss"},
                                                   {"80002", "Verkoop hoog 21%", "ProfitLoss"},
                                                   {"80003", "Verkoop binnen EU", "ProfitLoss"}}};

struct DemoJournal {
  const char* id;
  const char* description;
  const char* type;
};
// The bookings use VERKOOP, INKOOP and BANK; MEMO is created without any.
constexpr std::array<DemoJournal, 4> kJournals = {{{"VERKOOP", "Verkoopboek", "Sales"},
                                                   {"INKOOP", "Inkoopboek", "Purchase"},
                                                   {"BANK", "Bank INGB", "Bank"},
                                                   {"MEMO", "Memoriaal", "Memorial"}}};

// The country serves twice: as the tax registration country and as the country of the street
// address.
struct DemoRelation {
  const char* id;
  const char* name;
  const char* country;
  const char* vat;
};
constexpr std::array<DemoRelation, 4> kRelations = {{{"CUST-001", "Van Dalen Koffie BV", "NL", "NL001234567B01"},
                                                     {"CUST-EU-001", "Berlin Retail GmbH", "DE", "DE987654321"},
                                                     {"SUP-001", "Office Depot Nederland", "NL", "NL009876543B01"},
                                                     {"SUP-EU-001", "Parisian Cloud SAS", "FR", "FR12345678901"}}};

// The amount is decimal text without a sign; the side alone says which way it counts.
struct DemoLine {
  const char* account_id;
  const char* amount;
  const char* relation_id;  // nullptr: none
  DebitCredit side;
  const char* reference;  // nullptr: none; doc_ref and invoice_ref alike
};

// Carries no year, because the seeding run supplies it. The month also becomes the period number,
// and the day must exist in every year: 29 February would make the seeding fail in most years.
struct DemoBooking {
  unsigned month, day;
  const char* journal_id;
  std::string description;
  std::vector<DemoLine> lines;
};

// Returns the bookings in posting order, which is not date order. Debits equal credits in each
// one, for example 82.64 + 17.36 = 100.00, and an edit has to keep that. INV-001 and OD-2025-42
// are paid in full, while INV-002 and INV-099 stay open, leaving 2500.00 + 605.00 = 3105.00 on
// account 13010.
std::vector<DemoBooking> demo_bookings() {
  constexpr auto D = DebitCredit::Debit;
  constexpr auto C = DebitCredit::Credit;
  std::vector<DemoBooking> out{
      {2, 15, "VERKOOP", "CUST-001 factuur 2025-001",
       {{"13010", "121.00", "CUST-001", D, "INV-001"}, {"15020", "21.00", nullptr, C, nullptr},
        {"80002", "100.00", "CUST-001", C, "INV-001"}}},
      {3, 5, "BANK", "CUST-001 betaling INV-001",
       {{"11001", "121.00", nullptr, D, nullptr}, {"13010", "121.00", "CUST-001", C, "INV-001"}}},
      {5, 10, "VERKOOP", "CUST-EU-001 export invoice",
       {{"13010", "2500.00", "CUST-EU-001", D, "INV-002"}, {"80003", "2500.00", "CUST-EU-001", C, "INV-002"}}},
      {1, 20, "INKOOP", "Office Depot bestelling",
       {{"40100", "82.64", "SUP-001", D, "OD-2025-42"}, {"15220", "17.36", nullptr, D, nullptr},
        {"16010", "100.00", "SUP-001", C, "OD-2025-42"}}},
      {2, 5, "BANK", "Office Depot betaling",
       {{"16010", "100.00", "SUP-001", D, "OD-2025-42"}, {"11001", "100.00", nullptr, C, nullptr}}},
  };
  // Three alike purchases of 50.00 on the first of April, May and June. No payment follows, so
  // 150.00 stays open on 16010.
  for (const auto& [month, ref] : std::array<std::pair<unsigned, const char*>, 3>{
           {{4, "PAR-042"}, {5, "PAR-043"}, {6, "PAR-044"}}}) {
    out.push_back({month, 1, "INKOOP", std::string("Parisian Cloud ") + ref,
                   {{"40200", "50.00", "SUP-EU-001", D, ref}, {"16010", "50.00", "SUP-EU-001", C, ref}}});
  }
  // The 105.00 is 21% of 500.00, and together they make the 605.00 on the debit side.
  out.push_back({8, 20, "VERKOOP", "CUST-001 factuur 2025-099 (open)",
                 {{"13010", "605.00", "CUST-001", D, "INV-099"}, {"15020", "105.00", nullptr, C, nullptr},
                  {"80002", "500.00", "CUST-001", C, "INV-099"}}});
  return out;
}

std::optional<std::string> opt(const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; }

// Runs an insert-if-missing and tells whether it added the row.
bool insert_missing(SQLite::Database& db, const std::string& sql, const std::vector<std::string>& values) {
  SQLite::Statement q(db, sql);
  // SQL parameters count from 1, so values[0] fills ?1. Every value is bound as text.
  for (std::size_t i = 0; i < values.size(); ++i) q.bind(static_cast<int>(i + 1), values[i]);
  // A row skipped by OR IGNORE changes nothing, so exec() returns 0 and the caller does not count
  // it.
  return q.exec() > 0;
}

constexpr const char* kTemplateId = "tpl-saas-parisian";

}  // namespace

DemoSeedSummary seed_demo_fixture(storage::Pool& pool, const std::string& company, bool wipe_existing) {
  DemoSeedSummary summary;
  // Read once, so that all bookings and the template's next run start from the same UTC day, even
  // when the run crosses midnight.
  const auto today = core::utc_date(core::now());
  const int year = today.year();
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    auto& db = lease.db();
    storage::WriteTransaction tx(lease);
    if (wipe_existing) {
      // Rows that refer to others go before the rows they refer to: lines before their
      // transactions, and journals and accounts at the end. The company row itself is not deleted.
      for (const char* table :
           {"transaction_lines", "transactions", "booking_templates", "relations", "journals", "ledger_accounts"}) {
        // A table name cannot be a bound parameter; it comes from the fixed list above.
        SQLite::Statement q(db, std::string("DELETE FROM ") + table + " WHERE company_id = ?1");
        q.bind(1, company);
        q.exec();
      }
    }
    // A company that exists keeps its own name, and the result is not counted. This comes first
    // because the rows below carry the company's id.
    insert_missing(db, "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)", {company, "Demo Administratie VOF"});
    for (const auto& a : kAccounts) {
      if (insert_missing(db,
                         "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                         "VALUES (?1, ?2, ?3, ?4)",
                         {company, a.id, a.description, a.type})) {
        ++summary.accounts;
      }
    }
    for (const auto& j : kJournals) {
      if (insert_missing(db,
                         "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                         "VALUES (?1, ?2, ?3, ?4)",
                         {company, j.id, j.description, j.type})) {
        ++summary.journals;
      }
    }
    for (const auto& r : kRelations) {
      // Five values fill six places, since ?4 is used for both country columns.
      if (insert_missing(db,
                         "INSERT OR IGNORE INTO relations (company_id, id, name, tax_registration_country, tax_ident, "
                         "street_address_street, street_address_city, street_address_postal_code, "
                         "street_address_country) VALUES (?1, ?2, ?3, ?4, ?5, '', '', '', ?4)",
                         {company, r.id, r.name, r.country, r.vat})) {
        ++summary.relations;
      }
    }
    // Unlike the master data, bookings are not looked up first: each run passes all nine to the
    // journal service.
    for (const auto& b : demo_bookings()) {
      const auto date = core::Date::from_ymd(year, b.month, b.day);
      if (!date) {
        throw core::ApiError::validation("invalid demo date " + std::to_string(year) + "-" + std::to_string(b.month) +
                                         "-" + std::to_string(b.day));
      }
      core::Transaction t;
      t.company_id = company;
      t.journal_id = b.journal_id;
      t.description = b.description;
      t.fiscal_year = year;
      t.period_number = static_cast<std::uint8_t>(b.month);
      t.date = *date;
      // Line numbers start again at 1 for each booking.
      std::int64_t nr = 0;
      for (const auto& l : b.lines) {
        core::TransactionLine line;
        line.line_nr = ++nr;
        line.account_id = l.account_id;
        line.amount = core::Decimal::parse(l.amount);
        line.debit_credit = l.side;
        line.relation_id = opt(l.relation_id);
        line.doc_ref = opt(l.reference);
        line.invoice_ref = opt(l.reference);
        line.effective_date = *date;
        line.description = b.description;
        t.lines.push_back(std::move(line));
      }
      // Receives the lease that holds the open transaction, so the postings are committed or
      // dropped together with the rows above.
      books::create_transaction_in(lease, t);
      ++summary.transactions;
    }
    bool template_taken;
    {
      // The lookup goes by id alone, without the company, so the id counts as taken whichever
      // company holds it.
      SQLite::Statement q(db, "SELECT id FROM booking_templates WHERE id = ?1");
      q.bind(1, kTemplateId);
      template_taken = q.executeStep();
    }
    if (!template_taken) {
      nlohmann::ordered_json lines = nlohmann::ordered_json::array();
      // Two lines of 50.00, debit on 40200 and credit on 16010, so a booking made from them
      // balances.
      for (const char* side : {"Debit", "Credit"}) {
        nlohmann::ordered_json l;
        l["account_id"] = std::string(side) == "Debit" ? "40200" : "16010";
        l["description"] = "Parisian Cloud SaaS";
        l["amount"] = "50.00";
        l["debit_credit"] = side;
        l["relation_id"] = "SUP-EU-001";
        lines.push_back(std::move(l));
      }
      core::Date next = today;
      try {
        // Fifteen days on from today, so a run on 20 August gives 4 September. If the date cannot
        // be made, the template keeps today.
        next = core::Date::from_days(today.days_since_epoch() + 15);
      } catch (const std::exception&) {
      }
      // A plain INSERT, unlike the others: the check above found the id free, and a conflict would
      // raise an error instead of being ignored. That is why the count below needs no test.
      insert_missing(db,
                     "INSERT INTO booking_templates (id, company_id, name, description, journal_id, lines, "
                     "relation_id, is_recurring, recurrence_interval, recurring_day, next_run_date) VALUES (?1, ?2, "
                     "?3, ?4, ?5, ?6, ?7, 1, 'monthly', 1, ?8)",
                     {kTemplateId, company, "Parisian Cloud SaaS (maandelijks)", "Demo terugkerende boeking",
                      "INKOOP", lines.dump(), "SUP-EU-001", next.to_string()});
      ++summary.templates;
    }
    tx.commit();
  });
  return summary;
}

}  // namespace morvinta::companies
