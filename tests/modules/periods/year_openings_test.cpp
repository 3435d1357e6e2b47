// A year has one opening, its period-0 bookings, however it was written: by
// hand in the opening journal or in another, under any text, or read from an
// audit file in a journal of its own. Every reader counts it once (the
// liquidity trend and forecast never add it to the year before's movements,
// whose balances it repeats), the close reuses one that matches the year's
// closing and never books a second, and the reopen removes only what the
// close booked itself.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/dates.hpp"
#include "modules/xaf/writer.hpp"
#include "sides.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"
#include "support/books_balance.hpp"
#include "support/multipart_form.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

using morvinta::periods_test::C;
using morvinta::periods_test::D;

struct YearOpeningsWorld {
  ApiHarness api;
  std::string admin, clerk;
  YearOpeningsWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
    api.apply_chart("acme", clerk);
    api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'BEGIN', "
             "'Opening balance', 'Opening')");
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }
  HttpResult post(const std::string& path, const std::string& who) {
    return api.client().request("POST", path, "", as(who));
  }
  Json close() {
    const auto r = post("/api/v1/yearend/2025/close?company_id=acme", clerk);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  Json reopen() {
    const auto r = post("/api/v1/yearend/2025/reopen?company_id=acme", admin);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  Json report(const std::string& path) {
    const auto r = api.client().get("/api/v1/reports" + path, as(admin));
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  void book(int year, std::uint8_t period, const core::Date& date, const std::string& description,
            const std::string& journal, const std::string& amount, const std::string& debit,
            const std::string& credit) {
    core::Transaction t;
    t.company_id = "acme";
    t.journal_id = journal;
    t.description = description;
    t.period_number = period;
    t.fiscal_year = year;
    t.date = date;
    for (const auto& [nr, account, side] : {std::tuple{1, debit, D}, std::tuple{2, credit, C}}) {
      core::TransactionLine l;
      l.line_nr = nr;
      l.account_id = account;
      l.effective_date = date;
      l.description = description;
      l.amount = core::Decimal::parse(amount);
      l.debit_credit = side;
      t.lines.push_back(l);
    }
    storage::insert_transaction(api.pool(), t);
  }
  std::int64_t openings_2026() {
    return api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2026 AND "
                     "period_number = 0");
  }
  std::string last_close_action() {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), "SELECT action FROM audit_log WHERE company_id = 'acme' AND entity_type = "
                                    "'fiscal_year' ORDER BY id DESC LIMIT 1");
    return q.executeStep() ? q.getColumn(0).getString() : "";
  }
};

// 2026 as another package writes its audit file: its opening in a memorial
// journal "BB" of its own, and a bank receipt of 250.00 in March.
std::string audit_file_2026(const std::string& opening_text) {
  using core::Date;
  xaf::XafExportFile f;
  f.fiscal_year = 2026;
  f.start_date = *Date::from_ymd(2026, 1, 1);
  f.end_date = *Date::from_ymd(2026, 12, 31);
  f.cur_code = "EUR";
  f.date_created = *Date::from_ymd(2026, 4, 1);
  f.software_desc = "Ander Pakket";
  f.software_version = "7.1";
  f.company_ident = "acme";
  f.company_name = "Acme";
  f.tax_registration_country = "NL";
  f.company_address.country = "NL";
  f.ledger_accounts = {{"11000", "Bank", core::AccountType::Balance},
                       {"99997", "Resultaat vorige boekjaren", core::AccountType::Balance},
                       {"80000", "Omzet", core::AccountType::ProfitLoss}};
  for (unsigned m = 1; m <= 12; ++m) {
    f.periods.push_back({static_cast<std::uint8_t>(m), "Periode " + std::to_string(m), *Date::from_ymd(2026, m, 1),
                         *Date::from_ymd(2026, m, core::days_in_month(2026, m))});
  }
  const auto booking = [](std::int64_t id, const std::string& text, std::uint8_t period, Date date,
                          const std::string& amount, const std::string& debit, const std::string& credit) {
    xaf::XafExportTransaction t;
    t.id = id;
    t.description = text;
    t.period_number = period;
    t.date = date;
    t.lines.push_back({1, debit, std::nullopt, date, text, core::Decimal::parse(amount), D, std::nullopt, std::nullopt});
    t.lines.push_back({2, credit, std::nullopt, date, text, core::Decimal::parse(amount), C, std::nullopt, std::nullopt});
    return t;
  };
  f.journals.push_back({"BB", "Beginbalans", core::JournalType::Memorial,
                        {booking(1, opening_text, 0, *Date::from_ymd(2026, 1, 1), "1000.00", "11000", "99997")}});
  f.journals.push_back({"BNK", "Bank", core::JournalType::Bank,
                        {booking(2, "Ontvangst", 3, *Date::from_ymd(2026, 3, 15), "250.00", "11000", "80000")}});
  xaf::StringSink sink;
  xaf::write_xaf32_auditfile(sink, f);
  return sink.bytes;
}

struct OpeningCase {
  const char* name;
  const char* journal;      // "" for an audit file's opening in its journal "BB"
  const char* description;
};

// 2025 has a bank receipt of 1,000.00; 2026 opens with the same 1,000.00 on
// the bank and the result in equity, as the close carries them, and
// receives 250.00 in March.
TEST(YearOpenings, EveryOpeningIsCountedOnceByEveryReaderAndTheClose) {
  const OpeningCase cases[] = {
      {"typed in the opening journal", "BEGIN", "Beginbalans 2026"},
      {"typed in the opening journal, Dutch", "BEGIN", "Openingsbalans 2026"},
      {"typed in the opening journal under the close's text", "BEGIN", "Opening balance 2026"},
      {"typed in the memorial journal", "MEMO", "Beginbalans 2026"},
      {"typed in the memorial journal under the close's text", "MEMO", "Opening balance 2026"},
      {"an audit file's opening in its own journal", "", "Beginbalans 2026"},
      {"an audit file's opening in its own journal under the close's text", "", "Opening balance 2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YearOpeningsWorld w;
    // The bank of 2026 as its trial balance shows it: the opening counted
    // once.
    const auto checked = [&](const char* step) {
      SCOPED_TRACE(step);
      // The trend opens 2026 at the bank's end of 2025, and the forecast
      // (today is after March 2026) starts from the bank as it stands.
      EXPECT_EQ(w.report("/liquidity-trend?company_id=acme&fiscal_year=2025")["series"][0]["values"][11], "1000.00");
      EXPECT_EQ(w.report("/liquidity-trend?company_id=acme&fiscal_year=2026")["opening_balance"], "1000.00");
      EXPECT_EQ(w.report("/liquidity-trend?company_id=acme&fiscal_year=2026")["series"][0]["values"][11], "1250.00");
      if (core::local_date(core::now()) >= *core::Date::from_ymd(2026, 3, 15)) {
        EXPECT_EQ(w.report("/liquidity-forecast?company_id=acme")["starting_balance"], "1250.00");
      }
      std::string bank;
      const Json trial = w.report("/trial-balance?company_id=acme&fiscal_year=2026");
      for (const auto& line : trial["lines"]) {
        if (line["account_id"] == "11000") bank = line["balance"].get<std::string>();
      }
      EXPECT_EQ(bank, "1250.00");
      const auto faults = books_balance_faults(w.api, w.as(w.admin));
      EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    };

    ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025", w.clerk).status, 200);
    w.book(2025, 3, *core::Date::from_ymd(2025, 3, 10), "Ontvangst", "MEMO", "1000.00", "11000", "80000");
    if (*c.journal) {
      w.book(2026, 0, *core::Date::from_ymd(2026, 1, 1), c.description, c.journal, "1000.00", "11000", "99997");
      w.book(2026, 3, *core::Date::from_ymd(2026, 3, 15), "Ontvangst", "MEMO", "250.00", "11000", "80000");
    } else {
      auto headers = w.as(w.admin);
      headers.emplace("Content-Type", multipart_content_type());
      const auto r = w.api.client().request(
          "POST", "/api/v1/xaf/import?company_id=acme",
          multipart_body({{"file", audit_file_2026(c.description), std::string("2026.xaf"), std::nullopt}}), headers);
      ASSERT_EQ(r.status, 200) << r.body;
    }
    ASSERT_EQ(w.openings_2026(), 1);
    checked("before the close");

    // The first close reuses the opening as it finds it, and says so as a close.
    const Json closed = w.close();
    EXPECT_EQ(closed["status"], "closed") << closed.dump();
    EXPECT_EQ(closed["reused_memo"], false);
    EXPECT_EQ(closed["reused_opening"], true);
    EXPECT_EQ(closed["opening_balance_generated"], false);
    EXPECT_EQ(closed["opening_corrections"], Json::array());
    EXPECT_EQ(w.last_close_action(), "year_close");
    EXPECT_EQ(w.openings_2026(), 1);
    checked("after the close");

    const Json rerun = w.close();
    EXPECT_EQ(rerun["status"], "already_closed") << rerun.dump();
    EXPECT_EQ(rerun["reused_memo"], true);
    EXPECT_EQ(rerun["reused_opening"], true);
    EXPECT_EQ(rerun["opening_balance_generated"], false);
    EXPECT_EQ(w.last_close_action(), "year_close_rerun");
    EXPECT_EQ(w.openings_2026(), 1);
    checked("after a rerun");

    // The reopen keeps the opening: the close did not book it.
    const Json reopened = w.reopen();
    EXPECT_EQ(reopened["status"], "reopened") << reopened.dump();
    EXPECT_EQ(reopened["bookings_removed"], 1);
    EXPECT_EQ(w.openings_2026(), 1);
    checked("after the reopen");

    // Closed again: the kept opening is reused.
    const Json again = w.close();
    EXPECT_EQ(again["status"], "closed") << again.dump();
    EXPECT_EQ(again["reused_opening"], true);
    EXPECT_EQ(again["opening_balance_generated"], false);
    EXPECT_EQ(w.openings_2026(), 1);
    checked("closed again");
  }
}

// An opening the close made and someone added to since: the reopen removes
// the close's booking and keeps the addition, and the next close books what
// the addition lacks of the year's closing, so the opening is that again.
TEST(YearOpenings, TheReopenRemovesTheClosesOpeningAndKeepsWhatWasAddedToIt) {
  YearOpeningsWorld w;
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025", w.clerk).status, 200);
  w.book(2025, 3, *core::Date::from_ymd(2025, 3, 10), "Ontvangst", "MEMO", "1000.00", "11000", "80000");
  ASSERT_EQ(w.close()["opening_balance_generated"], true);
  w.book(2026, 0, *core::Date::from_ymd(2026, 1, 1), "Correctie beginbalans", "MEMO", "50.00", "20000", "99997");

  const Json reopened = w.reopen();
  EXPECT_EQ(reopened["bookings_removed"], 2) << reopened.dump();
  EXPECT_EQ(w.openings_2026(), 1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'year_end_%'"), 0);
  const Json again = w.close();
  EXPECT_EQ(again["status"], "closed") << again.dump();
  EXPECT_EQ(again["reused_opening"], true);
  EXPECT_EQ(again["opening_balance_generated"], false);
  EXPECT_EQ(again["opening_corrections"],
            (Json{{{"account_id", "11000"}, {"debit_credit", "Debit"}, {"amount", "1000.00"}},
                  {{"account_id", "20000"}, {"debit_credit", "Credit"}, {"amount", "50.00"}},
                  {{"account_id", "99997"}, {"debit_credit", "Credit"}, {"amount", "950.00"}}}));
  EXPECT_EQ(w.openings_2026(), 2);
  const auto faults = books_balance_faults(w.api, w.as(w.admin));
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The books check finds an opening counted twice: in the liquidity trend,
// and beside the one a close made. Both openings are posted period-0
// bookings, so both count, and both checks name it.
TEST(YearOpenings, TheBooksCheckFindsASecondOpening) {
  YearOpeningsWorld w;
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025", w.clerk).status, 200);
  w.book(2025, 3, *core::Date::from_ymd(2025, 3, 10), "Ontvangst", "MEMO", "1000.00", "11000", "80000");
  const Json closed = w.close();
  EXPECT_EQ(closed["opening_balance_generated"], true) << closed.dump();
  EXPECT_TRUE(books_balance_faults(w.api, w.as(w.admin)).empty());

  // A second opening written past the close, as the close once booked it.
  w.book(2026, 0, *core::Date::from_ymd(2026, 1, 1), "Beginbalans 2026", "MEMO", "1000.00", "11000", "20000");
  auto lease = w.api.pool().acquire();
  const auto faults = opening_faults(lease.db(), w.api.client(), w.as(w.admin));
  ASSERT_EQ(faults.size(), 2u) << ::testing::PrintToString(faults);
  EXPECT_EQ(faults[0], "company acme year 2026: the liquidity trend opens at 2000.00, the year before ends at 1000.00");
  EXPECT_EQ(faults[1], "company acme: closed year 2025 ends with the bank at 1000.00, the opening of 2026 holds 2000.00");
}

// Every reader that sums the lines of a range of days, or of all years,
// counts the bank of 2026 once: 2025's receipt of 1,000.00 or the opening of
// 2026 that repeats it, never both. A balance-sheet account in a report
// builder column is its balance at the column's last day, as the trial
// balance gives it.
TEST(YearOpenings, ReadersAcrossTheTurnOfTheYearCountTheBankOnce) {
  YearOpeningsWorld w;
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025", w.clerk).status, 200);
  w.book(2025, 3, *core::Date::from_ymd(2025, 3, 10), "Ontvangst", "MEMO", "1000.00", "11000", "80000");
  w.book(2026, 0, *core::Date::from_ymd(2026, 1, 1), "Beginbalans 2026", "MEMO", "1000.00", "11000", "20000");
  w.book(2026, 3, *core::Date::from_ymd(2026, 3, 15), "Ontvangst", "MEMO", "250.00", "11000", "80000");

  // The bank's cells in a report builder preview of the given columns and range.
  const auto bank_cells = [&](const Json& columns, const char* from, const char* to) {
    Json config{{"rows", {{"type", "account"}}},
                {"columns", columns},
                {"measure", "debit_minus_credit"},
                {"filter", {{"account_ids", {"11000"}}}}};
    if (*from) config["filter"]["date_range"] = {{"from", from}, {"to", to}};
    const auto r = w.api.client().post_json("/api/v1/custom-reports/preview?company_id=acme", {{"config", config}},
                                            w.as(w.admin));
    EXPECT_EQ(r.status, 200) << r.body;
    const Json result = Json::parse(r.body, nullptr, false);
    Json cells = Json::array();
    for (const auto& row : result.value("rows", Json::array())) {
      if (row["code"] == "11000") cells = row["cells"];
    }
    return cells;
  };
  const Json total{{"type", "total"}};
  const Json months{{"type", "period"}, {"granularity", "month"}};
  struct Case {
    const char* reader;
    Json columns;
    const char* from;
    const char* to;
    Json cells;
  };
  const Case cases[] = {
      {"a total over both years", total, "2025-01-01", "2026-12-31", {"1250.00"}},
      {"a total from the year before's last day", total, "2025-03-10", "2026-03-31", {"1250.00"}},
      {"a total within 2026 keeps its opening", total, "2026-01-01", "2026-12-31", {"1250.00"}},
      {"a total reaching back to no booking of 2025 keeps the opening", total, "2025-06-01", "2026-12-31",
       {"1250.00"}},
      {"months across the turn", months, "2025-03-01", "2026-03-31",
       {"1000.00", "1000.00", "1000.00", "1000.00", "1000.00", "1000.00", "1000.00", "1000.00", "1000.00", "1000.00",
        "1000.00", "1000.00", "1250.00"}},
      {"a comparison of the two years", Json{{"type", "comparison"}, {"current_year", 2026}, {"previous_year", 2025}},
       "", "", {"1250.00", "1000.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    EXPECT_EQ(bank_cells(c.columns, c.from, c.to), c.cells);
  }

  // Per fiscal year the opening is the year's start and counts.
  const auto balance = w.api.client().get("/api/v1/ledger/balance?company_id=acme&id=11000&fiscal_year=2026",
                                          w.as(w.admin));
  ASSERT_EQ(balance.status, 200) << balance.body;
  EXPECT_EQ(Json::parse(balance.body)["balance"], "1250.00");

  // A scenario's comparison gives the last year as its trial balance does:
  // its own result, and the balance-sheet accounts with the opening's
  // equity, which holds the year before's result.
  const auto created = w.api.client().post_json("/api/v1/scenarios/?company_id=acme",
                                                {{"company_id", "acme"}, {"label", "Plan"}}, w.as(w.admin));
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string scenario = Json::parse(created.body)["scenario_id"];
  const auto compare = w.api.client().get("/api/v1/scenarios/" + scenario + "/compare", w.as(w.admin));
  ASSERT_EQ(compare.status, 200) << compare.body;
  for (const char* side : {"parent", "scenario"}) {
    SCOPED_TRACE(side);
    const Json totals = Json::parse(compare.body)[side];
    EXPECT_EQ(totals["total_assets"], "1250.00") << totals.dump();
    EXPECT_EQ(totals["total_liabilities"], "1000.00") << totals.dump();
    EXPECT_EQ(totals["net_result"], "250.00") << totals.dump();
  }
}

}  // namespace
