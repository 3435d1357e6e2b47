// Where an imported audit file's bookings land, and what it refuses: a
// booking keeps the file's period where the company's period of that
// number covers the same days; a file of another shape of year lands every
// booking in a stored period of its fiscal year that holds its date and
// keeps its closing balances at its end, or is refused naming the years;
// a line on a relation the file lacks is a fault of the file (400 naming
// the booking and the relation).
#include <gtest/gtest.h>

#include <functional>

#include "round_trip_world.hpp"

namespace morvinta::xaf_test {
namespace {

using core::Date;

Date day(const char* text) { return Date::parse(text); }

struct Booked {
  const char* date;
  int period;
  const char* amount;
  const char* relation = "K1";
};

// A file of one fiscal year: its periods one per month from `first` (as
// many as `months`), an opening of 13000 100.00 on K1 (invoice OB-1), and
// sales on 13000 / 80000.
std::string year_file(int fiscal_year, const char* first, int months, const std::vector<Booked>& bookings,
                      bool with_opening = true, const char* opening_relation = "K1") {
  xaf::XafExportFile f;
  f.fiscal_year = fiscal_year;
  f.start_date = day(first);
  f.end_date = day(first).add_months(months).add_days(-1);
  f.cur_code = "EUR";
  f.date_created = day("2028-06-01");
  f.software_desc = "Ander pakket";
  f.software_version = "1";
  f.company_ident = "other";
  f.company_name = "Other";
  f.tax_registration_country = "NL";
  f.company_address.country = "NL";
  for (const char* id : {"K1", "K2"}) {
    xaf::XafExportCustomerSupplier c;
    c.id = id;
    c.name = std::string("Klant ") + id;
    c.tax_registration_country = "NL";
    f.customers_suppliers.push_back(c);
  }
  f.ledger_accounts = {{"13000", "Debiteuren", core::AccountType::Balance},
                       {"20000", "Eigen vermogen", core::AccountType::Balance},
                       {"80000", "Omzet", core::AccountType::ProfitLoss}};
  for (int p = 1; p <= months; ++p) {
    const Date start = day(first).add_months(p - 1);
    f.periods.push_back({static_cast<std::uint8_t>(p), fmt::format("Periode {}", p), start, start.end_of_month()});
  }
  if (with_opening) {
    xaf::XafExportOpening o;
    o.date = f.start_date;
    o.description = "Beginbalans";
    o.lines = {{1, "13000", core::Decimal::parse("100.00"), core::DebitCredit::Debit},
               {2, "20000", core::Decimal::parse("100.00"), core::DebitCredit::Credit}};
    o.subledgers.push_back({"CU", "Debiteuren",
                            {{1, 1, "Beginbalans", core::Decimal::parse("100.00"), core::DebitCredit::Debit,
                              opening_relation, std::string("OB-1")}}});
    f.opening_balance = o;
  }
  xaf::XafExportJournal j{"VK", "Verkoop", core::JournalType::Sales, {}};
  std::int64_t id = 0;
  for (const auto& b : bookings) {
    xaf::XafExportTransaction t;
    t.id = ++id;
    t.description = std::string("Factuur ") + b.date;
    t.period_number = static_cast<std::uint8_t>(b.period);
    t.date = day(b.date);
    const auto amount = core::Decimal::parse(b.amount);
    t.lines.push_back({1, "13000", std::nullopt, t.date, t.description, amount, core::DebitCredit::Debit,
                       std::string(b.relation), std::string("F") + std::to_string(id)});
    t.lines.push_back({2, "80000", std::nullopt, t.date, t.description, amount, core::DebitCredit::Credit,
                       std::nullopt, std::nullopt});
    j.transactions.push_back(std::move(t));
  }
  f.journals.push_back(std::move(j));
  xaf::StringSink sink;
  xaf::write_xaf32_auditfile(sink, f);
  return sink.bytes;
}

// Each imported booking's date with the fiscal year and period it landed in.
std::string landed(XafWorld& w, const std::string& company) {
  return query_text(w, "SELECT date || ' ' || fiscal_year || '/' || period_number FROM transactions WHERE "
                       "company_id = '" + company + "' ORDER BY date, period_number");
}

// Bookings (openings aside) whose stored period of their fiscal year does
// not hold their date.
std::int64_t misplaced(RoundTripWorld& w, const std::string& company) {
  return w.api.count("SELECT COUNT(*) FROM transactions t WHERE t.company_id = '" + company +
                     "' AND t.period_number <> 0 AND NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE "
                     "p.company_id = t.company_id AND p.fiscal_year = t.fiscal_year AND p.period_number = "
                     "t.period_number AND p.start_date <= t.date AND p.end_date >= t.date)");
}

std::string balance_at(RoundTripWorld& w, const std::string& company, const std::string& date,
                       const std::string& account) {
  const auto [year, period] = w.slot(company, date);
  const Json trial = w.report(fmt::format("/trial-balance?company_id={}&fiscal_year={}&date={}", company, year, date));
  if (!trial.contains("lines")) return "no trial balance";
  for (const auto& l : trial["lines"]) {
    if (l["account_id"] == account) return canonical(l["balance"]);
  }
  return "0";
}

struct Case {
  std::string name;
  std::function<void(RoundTripWorld&)> company;  // makes "acme" as the case needs it
  std::string file;
  int status;
  std::string landed_or_refusal;  // the bookings' places, or a part of the refusal
  std::string file_end, balance_13000;  // at the file's end, when it imports
  std::int64_t outside_their_period = 0;  // bookings kept in a period that does not hold their date
};

TEST(XafPlacement, ImportedBookingsLandWhereTheirDaysAreOrTheFileIsRefusedNamingWhy) {
  const auto calendar = [](RoundTripWorld& w) { w.make_company("acme", 1); };
  const auto july = [](RoundTripWorld& w) { w.make_company("acme", 7); };
  const auto april = [](RoundTripWorld& w) { w.make_company("acme", 4); };
  // FY2026 made as a calendar year, the start month changed to July after.
  const auto calendar_then_july = [](RoundTripWorld& w) {
    w.make_company("acme", 1);
    w.make_periods("acme", 2026);
    w.make_company("acme", 7);
  };
  const std::vector<Case> cases{
      {"a late booking keeps the file's period where the company's covers the same days", calendar,
       year_file(2024, "2024-01-01", 12, {{"2024-01-20", 1, "10.00"}, {"2024-02-03", 1, "20.00"}}), 200,
       "2024-01-01 2024/0;2024-01-20 2024/1;2024-02-03 2024/1", "2024-12-31", "130", 1},
      // A year the company holds nothing in lies as the file states it.
      {"a calendar file into a July company without years: the file's year", july,
       year_file(2024, "2024-01-01", 12, {{"2024-01-20", 1, "10.00"}, {"2024-02-03", 1, "20.00"}}, false), 200,
       "2024-01-20 2024/1;2024-02-03 2024/2", "2024-12-31", "30"},
      {"a July-June file into a company whose empty calendar 2026 followed its start month to July",
       calendar_then_july,
       year_file(2026, "2026-07-01", 12, {{"2026-08-10", 2, "10.00"}, {"2027-03-10", 9, "20.00"}, {"2027-06-30", 12, "5.00"}}),
       200, "2026-07-01 2026/0;2026-08-10 2026/2;2027-03-10 2026/9;2027-06-30 2026/12", "2027-06-30", "135"},
      {"a transitional year of fifteen months into an April-March company without years: the file's year", april,
       year_file(2027, "2027-01-01", 15, {{"2027-02-10", 2, "10.00"}, {"2027-06-10", 6, "20.00"}, {"2028-03-10", 15, "5.00"}}),
       200, "2027-01-01 2027/0;2027-02-10 2027/2;2027-06-10 2027/6;2028-03-10 2027/15", "2028-03-31", "135"},
      // A year holding a booking stands: the file's bookings go where the
      // company's periods hold their days.
      {"a July-June file into a company whose calendar 2026 holds a booking",
       [](RoundTripWorld& w) {
         w.make_company("acme", 1);
         w.make_chart("acme");
         w.make_periods("acme", 2026);
         w.book("acme", "2026-12-20", "MEMO", "Eerder", {{"13000", "1.00", "Debit", "K1"}, {"80000", "1.00", "Credit"}});
         w.make_company("acme", 7);
       },
       year_file(2026, "2026-07-01", 12, {{"2026-08-10", 2, "10.00"}, {"2027-03-10", 9, "20.00"}, {"2027-06-30", 12, "5.00"}}),
       200, "2026-07-01 2026/0;2026-08-10 2026/8;2026-12-20 2026/12;2027-03-10 2027/3;2027-06-30 2027/6", "2027-06-30",
       "136"},
      {"an opening inside a company year that holds earlier bookings",
       [](RoundTripWorld& w) {
         w.make_company("acme", 1);
         w.make_chart("acme");
         w.make_periods("acme", 2026);
         w.book("acme", "2026-03-10", "MEMO", "Eerder", {{"13000", "1.00", "Debit", "K1"}, {"80000", "1.00", "Credit"}});
       },
       year_file(2026, "2026-07-01", 12, {{"2026-08-10", 2, "10.00"}}), 400,
       "The file's fiscal year 2026 begins 2026-07-01, within the company's fiscal year 2026 "
       "(2026-01-01..2026-12-31), which holds bookings dated before that day"},
      {"a line on a relation the file lacks", calendar,
       year_file(2024, "2024-01-01", 12, {{"2024-01-20", 1, "10.00", "K9"}}), 400,
       "The file's booking VK 1 names relation K9, which neither its relations (customersSuppliers) nor "
       "the company has"},
      {"an open item at the start on a relation the file lacks", calendar,
       year_file(2024, "2024-01-01", 12, {{"2024-01-20", 1, "10.00"}}, true, "K8"), 400,
       "The file's opening balance names relation K8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoundTripWorld w;
    c.company(w);
    const auto before = w.books_state("acme");
    const auto r = w.import_file("acme", c.file);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      EXPECT_NE(r.body.find(c.landed_or_refusal), std::string::npos) << r.body;
      EXPECT_EQ(w.books_state("acme"), before);
      continue;
    }
    EXPECT_EQ(landed(w, "acme"), c.landed_or_refusal) << query_text(w, "SELECT fiscal_year || '/' || period_number || ' ' || start_date FROM fiscal_periods WHERE company_id = 'acme' ORDER BY start_date");
    EXPECT_EQ(misplaced(w, "acme"), c.outside_their_period);
    EXPECT_EQ(balance_at(w, "acme", c.file_end, "13000"), c.balance_13000);
  }
}

}  // namespace
}  // namespace morvinta::xaf_test
