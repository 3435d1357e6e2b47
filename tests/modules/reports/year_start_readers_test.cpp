// Where a year begins, read by every reader of balances through a real
// server: the trial balance (the measure of the others, balancing in every
// book, a chart without the capital account too), the balance sheet, the
// ledger's balance, the year comparison, the liquidity trend and forecast,
// the report builder over ranges across the turn of a year and with a
// journal filter (the carried result on the capital account, movement
// measures counting a column's own lines), and the scenario comparison; the
// revaluation and the forecast's open items where a year's opening restates
// open items; debtors, creditors and ageing by relation across the turn;
// figures over several years; the audit file's opening; and the fiscal
// years a changed start month leaves. Each set of books is built through the
// booking route.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "reports_world.hpp"
#include "support/books_balance.hpp"
#include "support/multipart_form.hpp"

namespace morvinta::reports_test {
namespace {

using core::Date;

Date parsed_day(const std::string& text) { return *Date::try_parse_strict(text); }


struct Books : ReportsWorld {
  Books() {
    api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'BEGIN', "
             "'Beginbalans', 'Opening')");
    for (const char* relation : {"K1", "K2", "K3"}) {
      api.exec(std::string("INSERT INTO relations (company_id, id, name) VALUES ('acme', '") + relation + "', 'Klant')");
    }
  }

  // A posted booking through the route; period 0 is a year's opening.
  void post(int year, int period, const std::string& date, const std::string& journal, const std::string& text,
            const std::vector<Line>& lines, const std::string& currency = "") {
    Json body_lines = Json::array();
    std::int64_t nr = 0;
    for (const auto& l : lines) {
      Json line{{"line_nr", ++nr},
                {"account_id", l.account},
                {"doc_ref", nullptr},
                {"effective_date", date},
                {"description", text},
                {"amount", l.amount},
                {"debit_credit", l.side == D ? "Debit" : "Credit"},
                {"relation_id", l.relation.empty() ? Json(nullptr) : Json(l.relation)},
                {"invoice_ref", l.invoice.empty() ? Json(nullptr) : Json(l.invoice)}};
      if (!l.base.empty()) line["base_amount"] = l.base;
      body_lines.push_back(std::move(line));
    }
    Json body{{"company_id", "acme"}, {"id", 0},         {"journal_id", journal}, {"description", text},
              {"period_number", period}, {"fiscal_year", year}, {"date", date},     {"lines", std::move(body_lines)}};
    if (!currency.empty()) body["currency"] = currency;
    const auto r = api.client().post_json("/api/v1/journals/book?force=true&company_id=acme", body, as(clerk));
    ASSERT_EQ(r.status, 200) << text << ": " << r.body;
  }

  // A bank movement of the year's period, against revenue.
  void bank(int year, int period, const std::string& date, const std::string& amount,
            const std::string& journal = "BANK") {
    post(year, period, date, journal, "Ontvangst", {{"11000", amount, D}, {"80000", amount, C}});
  }
  // A bank movement named in the year's last period and dated after the
  // year's end, as an earlier build took it through the booking route (it
  // now refuses such a date): books of that time, which every reader
  // still reads.
  void stored_late(int year, int period, const std::string& date, const std::string& amount) {
    const std::string id = std::to_string(9000 + late_++);
    api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
             "VALUES ('acme', " + id + ", 'BANK', 'Ontvangst', " + std::to_string(period) + ", " +
             std::to_string(year) + ", '" + date + "')");
    api.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
             "description, amount, debit_credit) VALUES ('acme', " + id + ", 1, '11000', '" + date +
             "', 'Ontvangst', '" + amount + "', 'Debit'), ('acme', " + id + ", 2, '80000', '" + date +
             "', 'Ontvangst', '" + amount + "', 'Credit')");
  }
  int late_ = 0;
  // An opening of the bank against equity.
  void opening(int year, const std::string& journal, const std::string& text, const std::string& amount) {
    post(year, 0, std::to_string(year) + "-01-01", journal, text, {{"11000", amount, D}, {"20000", amount, C}});
  }

  std::string account_in(const Json& lines, const std::string& account, const char* field) {
    for (const auto& line : lines) {
      if (line["account_id"] == account) return line[field].get<std::string>();
    }
    return "0.00";
  }
  // The trial balance's balance of an account, as of a day or of the year.
  std::string trial(int year, const std::string& account = "11000", std::optional<std::string> date = {}) {
    const Json tb = report("/trial-balance?company_id=acme&fiscal_year=" + std::to_string(year) +
                           (date ? "&date=" + *date : ""));
    return canonical(account_in(tb["lines"], account, "balance"));
  }
  std::string sheet(int year, const std::string& date) {
    const Json bs = report("/balance-sheet?company_id=acme&fiscal_year=" + std::to_string(year) + "&date=" + date);
    return canonical(account_in(bs["assets"], "11000", "amount"));
  }
  std::string ledger_balance(int year) {
    const auto r = api.client().get(
        "/api/v1/ledger/balance?company_id=acme&id=11000&fiscal_year=" + std::to_string(year), as(clerk));
    EXPECT_EQ(r.status, 200) << r.body;
    return canonical(Json::parse(r.body)["balance"].get<std::string>());
  }
  // The bank's one cell in a report builder total over the range.
  std::string builder(const std::string& from, const std::string& to, const Json& journals = nullptr,
                      const std::string& account = "11000") {
    Json config{{"rows", {{"type", "account"}}},
                {"columns", {{"type", "total"}}},
                {"measure", "debit_minus_credit"},
                {"filter", {{"account_ids", {account}}, {"date_range", {{"from", from}, {"to", to}}}}}};
    if (!journals.is_null()) config["filter"]["journal_ids"] = journals;
    const auto r =
        api.client().post_json("/api/v1/custom-reports/preview?company_id=acme", {{"config", config}}, as(clerk));
    EXPECT_EQ(r.status, 200) << r.body;
    const Json result = Json::parse(r.body, nullptr, false);
    for (const auto& row : result.value("rows", Json::array())) {
      if (row["code"] == account) return canonical(row["cells"][0].get<std::string>());
    }
    return "0.00";
  }
  void close(const std::string& year) {
    // A year is made before it is closed.
    api.client().request("POST", "/api/v1/periods?company_id=acme&year=" + year, "", as(clerk));
    const auto r = api.client().request("POST", "/api/v1/yearend/" + year + "/close?company_id=acme", "", as(clerk));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // The report builder's answer to a definition.
  Json preview(const Json& config, const std::string& company = "acme") {
    const auto r = api.client().post_json("/api/v1/custom-reports/preview?company_id=" + company,
                                          {{"config", config}}, as(admin));
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  // Rows by account, one column per `columns`, over the range.
  Json by_account(const std::string& from, const std::string& to, const std::string& measure = "debit_minus_credit",
                  const Json& columns = {{"type", "total"}}, const std::string& company = "acme") {
    return preview({{"rows", {{"type", "account"}}},
                    {"columns", columns},
                    {"measure", measure},
                    {"filter", {{"date_range", {{"from", from}, {"to", to}}}}}},
                   company);
  }
  // code -> its cells, as canonical amounts.
  static std::map<std::string, std::vector<std::string>> cells_of(const Json& result) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& row : result.value("rows", Json::array())) {
      for (const auto& c : row["cells"]) out[row["code"].get<std::string>()].push_back(canonical(c.get<std::string>()));
    }
    return out;
  }
  static std::string canonical(const std::string& amount) { return core::Decimal::parse(amount).with_scale(2).to_string(); }
};

struct Case {
  const char* name;
  std::function<void(Books&)> build;
  std::vector<int> years;        // the years read, in order
  std::map<int, const char*> bank;  // the trial balance's bank at each year's end
  // The bank at the start of the last year where an opening differs from
  // the year before's end (the close's to set right): none, the end.
  const char* differing_start = nullptr;
  std::set<int> opened{};  // the years with a posted opening of their own
};

// Every reader of the bank at every month's end of the years, and at their
// ends, against the trial balance of that day.
void read_everywhere(Books& w, const Case& c) {
  for (const int year : c.years) {
    SCOPED_TRACE(year);
    const std::string y = std::to_string(year);
    EXPECT_EQ(w.trial(year), Books::canonical(c.bank.at(year)));
    EXPECT_EQ(w.ledger_balance(year), w.trial(year));
    const Json trend = w.report("/liquidity-trend?company_id=acme&fiscal_year=" + y);
    // The trend ends the year where the trial balance does, and begins it
    // where the year before ended.
    EXPECT_EQ(Books::canonical(trend["series"][0]["values"][11]), w.trial(year));
    EXPECT_EQ(Books::canonical(trend["opening_balance"]),
              c.differing_start && year == c.years.back() ? Books::canonical(c.differing_start) : w.trial(year - 1));
    const Json cmp = w.report("/comparison?company_id=acme&year1=" + std::to_string(year - 1) + "&year2=" + y);
    EXPECT_EQ(Books::canonical(w.account_in(cmp["lines"], "11000", "year1_balance")), w.trial(year - 1));
    EXPECT_EQ(Books::canonical(w.account_in(cmp["lines"], "11000", "year2_balance")), w.trial(year));
    for (unsigned month = 1; month <= 12; ++month) {
      const std::string end = Date::from_ymd(year, month, core::days_in_month(year, month))->to_string();
      SCOPED_TRACE(end);
      const std::string tb = w.trial(year, "11000", end);
      EXPECT_EQ(w.sheet(year, end), tb);
      EXPECT_EQ(w.builder(y + "-01-01", end), tb);
      EXPECT_EQ(w.builder(std::to_string(year - 1) + "-12-20", end), tb);
      EXPECT_EQ(w.builder(std::to_string(year - 2) + "-01-01", end), tb);
    }
  }
  // Today's bank, as the forecast starts from it.
  const Date today = core::local_date(core::now());
  const Json forecast = w.report("/liquidity-forecast?company_id=acme");
  EXPECT_EQ(Books::canonical(forecast["starting_balance"]), w.trial(today.year(), "11000", today.to_string()));
}

TEST(YearStartReaders, EveryReaderBeginsAYearWhereTheTrialBalanceDoes) {
  const std::vector<Case> cases{
      {"no opening yet: 2026 begins where 2025 ended",
       [](Books& w) {
         w.bank(2025, 3, "2025-03-10", "1000.00");
         w.bank(2025, 12, "2025-12-22", "200.00");
         w.bank(2026, 1, "2026-01-10", "50.00");
       },
       {2025, 2026},
       {{2025, "1200.00"}, {2026, "1250.00"}}},
      {"Beginbalans 2026 in the opening journal",
       [](Books& w) {
         w.bank(2025, 3, "2025-03-10", "1000.00");
         w.bank(2025, 12, "2025-12-22", "200.00");
         w.opening(2026, "BEGIN", "Beginbalans 2026", "1200.00");
         w.bank(2026, 1, "2026-01-10", "50.00");
       },
       {2025, 2026},
       {{2025, "1200.00"}, {2026, "1250.00"}},
       nullptr,
       {2026}},
      {"Beginbalans 2026 in the memorial journal",
       [](Books& w) {
         w.bank(2025, 12, "2025-12-22", "1200.00");
         w.opening(2026, "MEMO", "Beginbalans 2026", "1200.00");
         w.bank(2026, 3, "2026-03-15", "30.00");
       },
       {2025, 2026},
       {{2025, "1200.00"}, {2026, "1230.00"}},
       nullptr,
       {2026}},
      {"a year without bookings between two others",
       [](Books& w) {
         w.bank(2024, 5, "2024-05-01", "1000.00");
         w.opening(2026, "BEGIN", "Openingsbalans", "1000.00");
         w.bank(2026, 2, "2026-02-10", "10.00");
       },
       {2025, 2026},
       {{2025, "1000.00"}, {2026, "1010.00"}},
       nullptr,
       {2026}},
      {"a late booking of 2025 dated in 2026, before 2026 has an opening",
       [](Books& w) {
         w.bank(2025, 6, "2025-06-01", "1200.00");
         w.stored_late(2025, 12, "2026-01-05", "8.00");
         w.bank(2026, 2, "2026-02-10", "30.00");
       },
       {2025, 2026},
       {{2025, "1208.00"}, {2026, "1238.00"}}},
      {"a late booking of 2025 dated in 2026, carried in 2026's opening",
       [](Books& w) {
         w.bank(2025, 6, "2025-06-01", "1200.00");
         w.stored_late(2025, 12, "2026-01-05", "8.00");
         w.opening(2026, "MEMO", "Overboeking saldi", "1208.00");
         w.bank(2026, 2, "2026-02-10", "30.00");
       },
       {2025, 2026},
       {{2025, "1208.00"}, {2026, "1238.00"}},
       nullptr,
       {2026}},
      {"an opening the year before does not match is 2026's record",
       [](Books& w) {
         w.bank(2025, 6, "2025-06-01", "1200.00");
         w.opening(2026, "MEMO", "Beginbalans 2026", "1000.00");
         w.bank(2026, 3, "2026-03-15", "30.00");
       },
       {2025, 2026},
       {{2025, "1200.00"}, {2026, "1030.00"}},
       "1000.00",
       {2026}},
      {"a chart without the capital account",
       [](Books& w) {
         w.api.exec("DELETE FROM ledger_accounts WHERE company_id = 'acme' AND id = '99997'");
         w.bank(2024, 9, "2024-09-01", "300.00");
         w.post(2025, 4, "2025-04-01", "BANK", "Huur", {{"40000", "112.34", D}, {"11000", "112.34", C}});
         w.bank(2026, 2, "2026-02-10", "10.00");
       },
       {2025, 2026},
       {{2025, "187.66"}, {2026, "197.66"}}},
      {"a held opening counts for nothing",
       [](Books& w) {
         w.bank(2025, 6, "2025-06-01", "1200.00");
         w.opening(2026, "MEMO", "Beginbalans 2026", "1000.00");
         w.api.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND period_number = 0");
         w.bank(2026, 3, "2026-03-15", "30.00");
       },
       {2025, 2026},
       {{2025, "1200.00"}, {2026, "1230.00"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Books w;
    c.build(w);
    read_everywhere(w, c);
    if (!c.differing_start) {
      const auto faults = harness::books_balance_faults(w.api, w.as(w.admin));
      EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    }
    // Every year's trial balance balances, whatever the books.
    for (const int year : {c.years.front() - 1, c.years.back() + 1}) {
      const Json tb = w.report("/trial-balance?company_id=acme&fiscal_year=" + std::to_string(year));
      EXPECT_EQ(Books::canonical(tb["total_debit"]), Books::canonical(tb["total_credit"])) << year;
    }
    {
      auto lease = w.api.pool().acquire();
      const auto faults = harness::trial_balance_faults(lease.db(), w.api.client(), w.as(w.admin));
      EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    }

    // The scenario comparison gives the balance sheet of the last year.
    const auto created = w.api.client().post_json("/api/v1/scenarios/?company_id=acme",
                                                  {{"company_id", "acme"}, {"label", "Plan"}}, w.as(w.admin));
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string scenario = Json::parse(created.body)["scenario_id"];
    const auto compare = w.api.client().get("/api/v1/scenarios/" + scenario + "/compare", w.as(w.admin));
    ASSERT_EQ(compare.status, 200) << compare.body;
    const Json sheet = w.report("/balance-sheet?company_id=acme&fiscal_year=" + std::to_string(c.years.back()));
    for (const char* side : {"parent", "scenario"}) {
      SCOPED_TRACE(side);
      const Json totals = Json::parse(compare.body)[side];
      EXPECT_EQ(Books::canonical(totals["total_assets"]), Books::canonical(sheet["total_assets"]));
      EXPECT_EQ(Books::canonical(totals["total_liabilities"]), Books::canonical(sheet["total_liabilities"]));
    }
  }
}

// The report builder decides nothing from a range's dates: a range across
// the turn of a year reads the bank as the trial balance of its last day,
// and a journal filter keeps the opening booked in that journal.
TEST(YearStartReaders, TheReportBuilderCountsTheOpeningOnceWhateverItsRange) {
  Books w;
  w.bank(2025, 6, "2025-06-01", "1200.00", "MEMO");
  w.bank(2025, 12, "2025-12-10", "5.00", "BANK");
  w.opening(2026, "MEMO", "Beginbalans 2026", "1205.00");
  w.bank(2026, 1, "2026-01-10", "50.00", "BANK");
  w.bank(2026, 1, "2026-01-20", "7.00", "MEMO");
  struct Range {
    const char* from;
    const char* to;
    Json journals;
    const char* bank;
  };
  for (const auto& r : std::vector<Range>{
           {"2025-12-20", "2026-01-31", nullptr, "1262.00"},
           {"2025-12-01", "2026-01-31", nullptr, "1262.00"},
           {"2026-01-01", "2026-01-31", nullptr, "1262.00"},
           {"2025-12-01", "2026-01-31", Json{"MEMO"}, "1212.00"},
           {"2026-01-01", "2026-01-31", Json{"MEMO"}, "1212.00"},
           {"2026-01-01", "2026-01-31", Json{"BANK"}, "50.00"},
           {"2025-01-01", "2025-12-31", Json{"MEMO"}, "1200.00"},
       }) {
    SCOPED_TRACE(std::string(r.from) + ".." + r.to + " " + r.journals.dump());
    EXPECT_EQ(w.builder(r.from, r.to, r.journals), r.bank);
  }
  // Results are the bookings dated in the range, as the profit and loss
  // over those days gives them: December's too, across the turn.
  EXPECT_EQ(w.builder("2025-12-01", "2026-01-31", nullptr, "80000"), "-62.00");
}

// A foreign-currency invoice revalued in 2025 and carried in a typed 2026
// opening at its revalued base value is revalued in 2026 from the opening
// alone.
TEST(YearStartReaders, TheRevaluationTakesAForeignItemFromTheOpeningThatCarriesIt) {
  Books w;
  for (const char* account : {"80090", "40090"}) {
    const auto r = w.api.client().post_json("/api/v1/ledger?company_id=acme",
                                            Json{{"company_id", "acme"}, {"id", account},
                                                 {"description", "Koersverschillen"}, {"account_type", "ProfitLoss"}},
                                            w.as(w.admin));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
             "('USD', 'EUR', '1.00', '2025-01-01'), ('USD', 'EUR', '1.10', '2025-12-01'), ('USD', 'EUR', '1.20', '2026-01-15')");
  w.post(2025, 3, "2025-03-10", "VERKOOP", "Factuur",
         {{"13000", "100.00", D, "K1", "INV1", "100.00"}, {"80000", "100.00", C, "", "", "100.00"}}, "USD");
  const auto applied = w.api.client().request("POST", "/api/v1/currency/revalue/apply?company_id=acme&year=2025&period=12",
                                              "", w.as(w.clerk));
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(w.trial(2025, "13000"), "110.00");
  w.post(2026, 0, "2026-01-01", "MEMO", "Beginbalans 2026",
         {{"13000", "100.00", D, "K1", "INV1", "110.00"}, {"20000", "100.00", C, "", "", "110.00"}}, "USD");
  EXPECT_EQ(w.trial(2026, "13000"), "110.00");

  const auto preview = w.api.client().get("/api/v1/currency/revalue/preview?company_id=acme&year=2026&period=1",
                                          w.as(w.clerk));
  ASSERT_EQ(preview.status, 200) << preview.body;
  const Json items = Json::parse(preview.body)["items"];
  ASSERT_EQ(items.size(), 1u) << preview.body;
  EXPECT_EQ(items[0]["original_amount"], "100.00");
  EXPECT_EQ(items[0]["historical_base"], "110.00");
  EXPECT_EQ(items[0]["delta"], "10.00");
  const auto again = w.api.client().request("POST", "/api/v1/currency/revalue/apply?company_id=acme&year=2026&period=1",
                                            "", w.as(w.clerk));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(w.trial(2026, "13000"), "120.00");
  EXPECT_EQ(w.builder("2025-12-01", "2026-01-31", nullptr, "13000"), "120.00");
}

// The forecast's open items are the receivables as the books hold them: the
// open invoices of a company's first opening, and an invoice of 2025 that
// 2026's opening restates counted once.
TEST(YearStartReaders, TheForecastCountsTheOpeningsOpenInvoicesWithTheirPayments) {
  Books w;
  w.post(2025, 11, "2025-11-10", "VERKOOP", "Factuur", {{"13000", "500.00", D, "K3", "OPEN3"}, {"80000", "500.00", C}});
  w.post(2026, 0, "2026-01-01", "BEGIN", "Beginbalans 2026",
         {{"13000", "1000.00", D, "K1", "OPEN1"},
          {"13000", "700.00", D, "K2", "OPEN2"},
          {"13000", "500.00", D, "K3", "OPEN3"},
          {"20000", "2200.00", C}});
  w.post(2026, 3, "2026-03-01", "BANK", "Betaling", {{"11000", "1000.00", D}, {"13000", "1000.00", C, "K1", "OPEN1"}});
  EXPECT_EQ(w.trial(2026, "13000"), "1200.00");
  const Json forecast = w.report("/liquidity-forecast?company_id=acme&weeks=4");
  Json inflow = Json::array();
  for (const auto& week : forecast["items"]) inflow.push_back(Books::canonical(week["inflow"]));
  EXPECT_EQ(inflow, (Json{"1200.00", "0.00", "0.00", "0.00"})) << forecast.dump();
}

// The report builder starts a year where the trial balance does: the result
// of the years a year carries stands on the capital account, so the balance
// rows of a month sum to zero, whether the year before is closed or not.
TEST(YearStartReaders, TheReportBuilderCarriesTheResultOfEarlierYearsOnTheCapitalAccount) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "2025 closed" : "2025 open");
    Books w;
    w.bank(2024, 6, "2024-06-10", "40.00");
    w.bank(2025, 3, "2025-03-10", "100.00");
    if (closed) {
      for (const char* y : {"2024", "2025"}) {
        w.close(y);
      }
    }
    EXPECT_EQ(w.trial(2026, "99997"), "-140.00");
    const auto january = Books::cells_of(w.by_account("2026-01-01", "2026-01-31"));
    EXPECT_EQ(january, (std::map<std::string, std::vector<std::string>>{{"11000", {"140.00"}}, {"99997", {"-140.00"}}}));
    // 2025 itself starts with 2024's result; its March moves the bank and the
    // revenue.
    const auto months = Books::cells_of(
        w.by_account("2025-01-01", "2025-03-31", "debit_minus_credit", {{"type", "period"}, {"granularity", "month"}}));
    EXPECT_EQ(months.at("11000"), (std::vector<std::string>{"40.00", "40.00", "140.00"}));
    EXPECT_EQ(months.at("99997"), (std::vector<std::string>{"-40.00", "-40.00", "-40.00"}));
    EXPECT_EQ(months.at("80000"), (std::vector<std::string>{"0.00", "0.00", "-100.00"}));
    // Grouped by the accounts' first digit the result lands on "9".
    const Json groups = w.preview({{"rows", {{"type", "account_group"}, {"level", 1}}},
                                   {"columns", {{"type", "total"}}},
                                   {"measure", "credit_minus_debit"},
                                   {"filter", {{"date_range", {{"from", "2026-01-01"}, {"to", "2026-01-31"}}}}}});
    EXPECT_EQ(Books::cells_of(groups),
              (std::map<std::string, std::vector<std::string>>{{"1", {"-140.00"}}, {"9", {"140.00"}}}));
    EXPECT_EQ(Books::canonical(groups["totals"][0]), "0.00");
    // Filtered to other accounts, the capital account takes nothing.
    EXPECT_EQ(w.builder("2026-01-01", "2026-01-31", nullptr, "99997"), "-140.00");
    EXPECT_EQ(Books::cells_of(w.preview({{"rows", {{"type", "account"}}},
                                         {"columns", {{"type", "total"}}},
                                         {"measure", "debit_minus_credit"},
                                         {"filter",
                                          {{"account_ids", {"11000"}},
                                           {"date_range", {{"from", "2026-01-01"}, {"to", "2026-01-31"}}}}}})),
              (std::map<std::string, std::vector<std::string>>{{"11000", {"140.00"}}}));
  }
}

// Only a balance measure of a balance-sheet account is a balance at the
// column's end: a count of lines or a side's total counts the lines dated in
// the range and the column.
TEST(YearStartReaders, TheReportBuildersMovementMeasuresCountTheColumnsOwnLines) {
  Books w;
  w.bank(2026, 1, "2026-01-10", "1000.00");
  w.bank(2026, 2, "2026-02-10", "200.00");
  w.post(2026, 2, "2026-02-20", "BANK", "Betaling", {{"11000", "50.00", C}, {"40000", "50.00", D}});
  struct Measure {
    const char* measure;
    const char* february;                // the bank over 02-01..02-28
    std::vector<std::string> by_month;  // the bank per month, January to March
  };
  for (const auto& m : std::vector<Measure>{
           {"line_count", "2.00", {"1.00", "2.00", "0.00"}},
           {"debit_total", "200.00", {"1000.00", "200.00", "0.00"}},
           {"credit_total", "50.00", {"0.00", "50.00", "0.00"}},
           {"debit_minus_credit", "1150.00", {"1000.00", "1150.00", "1150.00"}},
           {"credit_minus_debit", "-1150.00", {"-1000.00", "-1150.00", "-1150.00"}},
       }) {
    SCOPED_TRACE(m.measure);
    EXPECT_EQ(Books::cells_of(w.by_account("2026-02-01", "2026-02-28", m.measure)).at("11000"),
              std::vector<std::string>{m.february});
    EXPECT_EQ(Books::cells_of(w.by_account("2026-01-01", "2026-03-31", m.measure,
                                           {{"type", "period"}, {"granularity", "month"}}))
                  .at("11000"),
              m.by_month);
  }
}

// A chart without the capital account: the result of earlier years is
// carried on its id all the same, so every year's trial balance balances,
// and the answer says why a line names no account of the chart.
TEST(YearStartReaders, ATrialBalanceBalancesWithoutTheCapitalAccountOnTheChart) {
  Books w;
  w.api.add_companies_with_groups({"gamma"});
  w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('gamma', 'MEMO', 'Memoriaal', "
             "'Memorial')");
  for (const auto& [id, type] : std::vector<std::pair<const char*, const char*>>{
           {"0500", "Balance"}, {"1100", "Balance"}, {"4000", "ProfitLoss"}, {"8000", "ProfitLoss"}}) {
    const auto r = w.api.client().post_json(
        "/api/v1/ledger?company_id=gamma",
        Json{{"company_id", "gamma"}, {"id", id}, {"description", std::string("Rekening ") + id}, {"account_type", type}},
        w.as(w.admin));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  w.book("gamma", 2025, 4, {{"4000", "112.34", D}, {"1100", "112.34", C}});
  w.book("gamma", 2026, 2, {{"1100", "20.00", D}, {"8000", "20.00", C}});
  for (const int year : {2025, 2026, 2027}) {
    SCOPED_TRACE(year);
    const auto r = w.api.client().get("/api/v1/reports/trial-balance?company_id=gamma&fiscal_year=" +
                                          std::to_string(year), w.as(w.admin));
    ASSERT_EQ(r.status, 200) << r.body;
    const Json tb = Json::parse(r.body);
    EXPECT_EQ(Books::canonical(tb["total_debit"]), Books::canonical(tb["total_credit"])) << r.body;
    if (year == 2025) {
      EXPECT_FALSE(tb.contains("warnings")) << r.body;
      continue;
    }
    EXPECT_EQ(Books::canonical(w.account_in(tb["lines"], "99997", "balance")), year == 2026 ? "112.34" : "92.34");
    ASSERT_TRUE(tb.contains("warnings")) << r.body;
    EXPECT_EQ(tb["warnings"][0]["key"], "warning.report.capital_account_not_in_chart");
    EXPECT_EQ(tb["warnings"][0]["account_id"], "99997");
  }
  // The report builder's balance rows of 2026 sum to zero as well.
  const Json builder = w.by_account("2026-01-01", "2026-02-28", "debit_minus_credit", {{"type", "total"}}, "gamma");
  EXPECT_EQ(Books::cells_of(builder), (std::map<std::string, std::vector<std::string>>{
                                          {"1100", {"-92.34"}}, {"8000", {"-20.00"}}, {"99997", {"112.34"}}}));
  EXPECT_EQ(Books::canonical(builder["totals"][0]), "0.00");
  auto lease = w.api.pool().acquire();
  const auto faults = harness::trial_balance_faults(lease.db(), w.api.client(), w.as(w.admin));
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// Invoices open across the turn of 2025 into 2026: a sales invoice of
// 121.00 (K1, F1), one of 1,210.00 (K2, F2) part-paid 210.00 in February
// 2026, and an unpaid purchase of 605.00 (K3, P3).
void invoices_across_the_turn(Books& w) {
  w.post(2025, 12, "2025-12-15", "VERKOOP", "Factuur F1",
         {{"13000", "121.00", D, "K1", "F1"}, {"80001", "100.00", C}, {"15010", "21.00", C}});
  w.post(2025, 11, "2025-11-20", "VERKOOP", "Factuur F2",
         {{"13000", "1210.00", D, "K2", "F2"}, {"80001", "1000.00", C}, {"15010", "210.00", C}});
  w.post(2025, 12, "2025-12-05", "INKOOP", "Factuur P3",
         {{"16000", "605.00", C, "K3", "P3"}, {"40000", "500.00", D}, {"15020", "105.00", D}});
  w.post(2026, 2, "2026-02-10", "BANK", "Betaling F2", {{"11000", "210.00", D}, {"13000", "210.00", C, "K2", "F2"}});
}

// Figures set side by side start each year as the trial balance does,
// whether the year before is closed or not.
TEST(YearStartReaders, MultiYearFiguresFollowTheTrialBalanceAcrossTheTurn) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "2025 closed" : "2025 open");
    Books w;
    invoices_across_the_turn(w);
    if (closed) w.close("2025");
    const auto created = w.api.client().post_json(
        "/api/v1/annual-report/sections",
        Json{{"company_id", "acme"}, {"parent", "balance_assets"}, {"label", "Debiteuren"}}, w.as(w.admin));
    ASSERT_EQ(created.status, 200) << created.body;
    const auto mapped = w.api.client().post_json(
        "/api/v1/annual-report/sections/accounts",
        Json{{"company_id", "acme"}, {"section_id", Json::parse(created.body)["id"]}, {"account_id", "13000"}},
        w.as(w.admin));
    ASSERT_EQ(mapped.status, 200) << mapped.body;
    EXPECT_EQ(w.trial(2025, "13000"), "1331.00");
    EXPECT_EQ(w.trial(2026, "13000"), "1121.00");

    const auto multi = w.api.client().get("/api/v1/annual-report/multi-year?company_id=acme&fiscal_year=2026&years=2",
                                          w.as(w.admin));
    ASSERT_EQ(multi.status, 200) << multi.body;
    const Json assets = Json::parse(multi.body)["parents"][0];
    ASSERT_EQ(assets["parent"], "balance_assets");
    EXPECT_EQ(Books::canonical(assets["sections"][0]["values"][0]), w.trial(2025, "13000"));
    EXPECT_EQ(Books::canonical(assets["sections"][0]["values"][1]), w.trial(2026, "13000"));

    const auto report = w.api.client().get("/api/v1/annual-report/generate?company_id=acme&fiscal_year=2026",
                                           w.as(w.admin));
    ASSERT_EQ(report.status, 200) << report.body;
    const Json section = Json::parse(report.body)["balance"]["assets"]["sections"][0];
    EXPECT_EQ(Books::canonical(section["accounts"][0]["current"]), w.trial(2026, "13000"));
    EXPECT_EQ(Books::canonical(section["accounts"][0]["previous"]), w.trial(2025, "13000"));
  }
}

// Debtors, creditors and their ageing list the items carried across the
// turn by relation, whether 2025 is left open, closed (its opening names no
// relation), closed again after a late receipt (the close then corrects its
// own opening, which names no relation either) or followed by a typed
// opening that restates the items; the items of the receivables add up to
// their trial balance, and the forecast counts the same items.
TEST(YearStartReaders, OpenItemsByRelationCrossTheTurnOfTheYear) {
  for (const char* how : {"open", "closed", "closed twice", "restated"}) {
    SCOPED_TRACE(how);
    Books w;
    invoices_across_the_turn(w);
    if (std::string(how) == "closed") w.close("2025");
    if (std::string(how) == "closed twice") {
      w.close("2025");
      // Its last period reopened by hand for a late payment.
      w.api.exec("UPDATE fiscal_periods SET status = 'Open' WHERE company_id = 'acme' AND fiscal_year = 2025 AND "
                 "period_number = 12");
      w.bank(2025, 12, "2025-12-30", "50.00");
      w.close("2025");
      ASSERT_EQ(w.api.count("SELECT COUNT(*) FROM sequences WHERE company_id = 'acme' AND name LIKE "
                            "'year_end_correction:2025:%'"),
                1);
    }
    if (std::string(how) == "restated") {
      w.post(2026, 0, "2026-01-01", "BEGIN", "Beginbalans 2026",
             {{"13000", "121.00", D, "K1", "F1"},
              {"13000", "1210.00", D, "K2", "F2"},
              {"16000", "605.00", C, "K3", "P3"},
              {"20000", "726.00", C}});
    }
    EXPECT_EQ(w.trial(2026, "13000"), "1121.00");
    const auto balances = [&](const Json& report, const char* field) {
      std::map<std::string, std::string> out;
      for (const auto& item : report["items"]) out[item["relation_id"]] = Books::canonical(item[field]);
      return out;
    };
    const Json debtors = w.report("/debtors?company_id=acme&fiscal_year=2026");
    EXPECT_EQ(balances(debtors, "balance"), (std::map<std::string, std::string>{{"K1", "121.00"}, {"K2", "1000.00"}}));
    EXPECT_EQ(Books::canonical(debtors["total_open"]), w.trial(2026, "13000"));
    const Json january = w.report("/debtors?company_id=acme&fiscal_year=2026&date=2026-01-31");
    EXPECT_EQ(Books::canonical(january["total_open"]), w.trial(2026, "13000", "2026-01-31"));
    EXPECT_EQ(Books::canonical(january["total_open"]), "1331.00");
    const Json creditors = w.report("/creditors?company_id=acme&fiscal_year=2026");
    EXPECT_EQ(balances(creditors, "balance"), (std::map<std::string, std::string>{{"K3", "605.00"}}));
    EXPECT_EQ(Books::canonical(creditors["total_open"]), "605.00");
    // 2025's own reports are unchanged by what follows.
    EXPECT_EQ(Books::canonical(w.report("/debtors?company_id=acme&fiscal_year=2025")["total_open"]), "1331.00");

    const Json aging = w.report("/aging?company_id=acme&fiscal_year=2026");
    EXPECT_EQ(balances(aging, "total"), (std::map<std::string, std::string>{{"K1", "121.00"}, {"K2", "1000.00"}}));
    EXPECT_EQ(Books::canonical(aging["totals"]["total"]), "1121.00");
    const Json payables = w.report("/aging?company_id=acme&fiscal_year=2026&type=creditors");
    EXPECT_EQ(Books::canonical(payables["totals"]["total"]), "605.00");
    if (std::string(how) != "restated") {
      // Aged by the invoices' own days, the December invoice is older than
      // 90 days by the end of March.
      EXPECT_EQ(Books::canonical(aging["items"][0]["bucket_90_plus"]), "121.00");
    }

    const Json forecast = w.report("/liquidity-forecast?company_id=acme&weeks=4");
    core::Decimal inflow, outflow;
    for (const auto& week : forecast["items"]) {
      inflow += core::Decimal::parse(week["inflow"].get<std::string>());
      outflow += core::Decimal::parse(week["outflow"].get<std::string>());
    }
    EXPECT_EQ(inflow.with_scale(2).to_string(), "1121.00");
    EXPECT_EQ(outflow.with_scale(2).to_string(), "605.00");
  }
}

// The net of an account's lines in an audit file (opening and bookings).
std::string file_balance(const std::string& file, const std::string& account) {
  core::Decimal net;
  const auto field = [](const std::string& line, const std::string& tag) {
    const auto at = line.find("<" + tag + ">") + tag.size() + 2;
    return line.substr(at, line.find('<', at) - at);
  };
  for (const std::string element : {"trLine", "obLine"}) {
    const std::string open = "<" + element + ">";
    for (auto at = file.find(open); at != std::string::npos; at = file.find(open, at + 1)) {
      const std::string line = file.substr(at, file.find("</" + element + ">", at) - at);
      if (field(line, "accID") != account) continue;
      const auto value = core::Decimal::parse(field(line, "amnt"));
      net += field(line, "amntTp") == "C" ? -value : value;
    }
  }
  return net.with_scale(2).to_string();
}

// The audit file of a year without an opening of its own starts the year
// where the trial balance does, and carries that start into the company it
// is imported into; a year with an opening keeps it as it stands.
TEST(YearStartReaders, TheAuditFileOpensTheYearWhereTheTrialBalanceDoes) {
  Books w;
  const auto set = w.api.client().post_json("/api/v1/settings?company_id=acme",
                                            {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", "7"}},
                                            w.as(w.admin));
  ASSERT_EQ(set.status, 200) << set.body;
  for (const char* y : {"2025", "2026"}) {
    const auto r = w.api.client().request("POST", std::string("/api/v1/periods?company_id=acme&year=") + y, "",
                                          w.as(w.admin));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  w.post(2025, 3, "2025-09-10", "BANK", "Ontvangst", {{"11000", "631.00", D}, {"80000", "631.00", C}});
  w.post(2025, 10, "2026-04-10", "VERKOOP", "Factuur", {{"13000", "50.00", D, "K1", "F9"}, {"80000", "50.00", C}});
  w.post(2026, 2, "2026-08-10", "BANK", "Huur", {{"40000", "32.00", D}, {"11000", "32.00", C}});
  ASSERT_EQ(w.trial(2026), "599.00");

  const auto exported = w.api.client().get("/api/v1/xaf/export?company_id=acme&year=2026", w.as(w.admin));
  ASSERT_EQ(exported.status, 200) << exported.body;
  for (const char* account : {"11000", "13000", "99997", "40000"}) {
    EXPECT_EQ(file_balance(exported.body, account), w.trial(2026, account)) << account;
  }
  EXPECT_NE(exported.body.find("<opBalDesc>Opening balance 2026</opBalDesc>"), std::string::npos);
  EXPECT_NE(exported.body.find("<opBalDate>2026-07-01</opBalDate>"), std::string::npos);
  // 2025 is the first year of the books: nothing to carry.
  const auto first = w.api.client().get("/api/v1/xaf/export?company_id=acme&year=2025", w.as(w.admin));
  EXPECT_EQ(first.body.find("Opening balance"), std::string::npos);

  const auto imported = [&] {
    auto headers = w.as(w.admin);
    headers.emplace("Content-Type", harness::multipart_content_type());
    return w.api.client().request(
        "POST", "/api/v1/xaf/import?company_id=copy",
        harness::multipart_body({{"file", exported.body, std::string("acme_2026.xaf"), std::nullopt}}), headers);
  }();
  ASSERT_EQ(imported.status, 200) << imported.body;
  const auto copy = w.api.client().get("/api/v1/reports/trial-balance?company_id=copy&fiscal_year=2026", w.as(w.admin));
  ASSERT_EQ(copy.status, 200) << copy.body;
  const Json copied = Json::parse(copy.body);
  EXPECT_EQ(Books::canonical(w.account_in(copied["lines"], "11000", "balance")), "599.00") << copy.body;
  EXPECT_EQ(Books::canonical(w.account_in(copied["lines"], "13000", "balance")), "50.00") << copy.body;

  // With an opening of its own the file carries that opening, once.
  w.post(2026, 0, "2026-07-01", "BEGIN", "Beginbalans 2026",
         {{"11000", "600.00", D}, {"13000", "50.00", D}, {"20000", "650.00", C}});
  const auto opened = w.api.client().get("/api/v1/xaf/export?company_id=acme&year=2026", w.as(w.admin));
  EXPECT_EQ(opened.body.find("Opening balance 2026"), std::string::npos);
  EXPECT_EQ(file_balance(opened.body, "11000"), w.trial(2026));
  EXPECT_EQ(w.trial(2026), "568.00");
}

// A start month changed after calendar years were booked: the next year
// made, by the periods route or by the close of the year before, covers
// the days between (a longer year, one period per month), so no day between the first
// and the last year belongs to no year, and a day of them reads in its year.
TEST(YearStartReaders, NoDayBelongsToNoYearAfterTheStartMonthChanges) {
  for (const bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "made by the close" : "made by the periods route");
    Books w;
    for (const char* y : {"2025", "2026"}) {
      const auto r = w.api.client().request("POST", std::string("/api/v1/periods?company_id=acme&year=") + y, "",
                                            w.as(w.admin));
      ASSERT_EQ(r.status, 200) << r.body;
    }
    w.bank(2025, 5, "2025-05-10", "100.00");
    w.bank(2026, 5, "2026-05-10", "20.00");
    const auto set = w.api.client().post_json(
        "/api/v1/settings?company_id=acme", {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", "4"}},
        w.as(w.admin));
    ASSERT_EQ(set.status, 200) << set.body;
    if (by_close) {
      w.close("2026");
    } else {
      const auto made = w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2027", "", w.as(w.admin));
      ASSERT_EQ(made.status, 200) << made.body;
      EXPECT_EQ(Json::parse(made.body)["status"], "created");
    }
    std::vector<std::pair<Date, Date>> days;
    for (const int year : {2025, 2026, 2027}) {
      const auto listed = w.api.client().get("/api/v1/periods?company_id=acme&year=" + std::to_string(year),
                                             w.as(w.admin));
      ASSERT_EQ(listed.status, 200) << listed.body;
      const Json periods = Json::parse(listed.body);
      // 2027 runs from January 2027 to March 2028: fifteen months, fifteen periods.
      ASSERT_EQ(periods.size(), year == 2027 ? 15u : 12u) << listed.body;
      for (const auto& p : periods) days.emplace_back(parsed_day(p["start_date"]), parsed_day(p["end_date"]));
    }
    // No period covers more than one calendar month.
    for (const auto& [first, last] : days) EXPECT_EQ(first.end_of_month(), last) << first.to_string();
    // Period by period, each begins the day after the one before ends.
    for (std::size_t i = 1; i < days.size(); ++i) {
      EXPECT_EQ(days[i].first, days[i - 1].second.add_days(1)) << i;
    }
    EXPECT_EQ(days[24], std::make_pair(parsed_day("2027-01-01"), parsed_day("2027-01-31")));
    EXPECT_EQ(days.back().second, parsed_day("2028-03-31"));
    // A day of the days between reads in 2027.
    const Json sheet = w.report("/balance-sheet?company_id=acme&date=2027-02-15");
    EXPECT_EQ(Books::canonical(w.account_in(sheet["assets"], "11000", "amount")), "120.00");
    EXPECT_EQ(w.trial(2027, "11000", "2027-02-15"), "120.00");
  }
}

}  // namespace
}  // namespace morvinta::reports_test
