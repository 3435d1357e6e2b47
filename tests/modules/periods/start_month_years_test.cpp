// A year that holds nothing (no booking, no closed period, no filed VAT
// return) follows the company's start month: a company made under the
// installation's start month gets its own once it sets one, and an audit
// file lays the year it brings as it states it. A year holding anything
// stands. Through the real server.
#include <signal.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "books/booking_dates.hpp"
#include "books/return_days.hpp"
#include "core/dates.hpp"
#include "support/api_harness.hpp"
#include "support/multipart_form.hpp"
#include "support/process.hpp"
#include "support/sanitizer.hpp"
#include "support/server_calls.hpp"
#include "support/test_server.hpp"

#ifndef MORVINTA_PERIODS_FIXTURES
#error "MORVINTA_PERIODS_FIXTURES must name the folder of the periods fixtures"
#endif

namespace morvinta::periods_test {
namespace {

using Json = nlohmann::json;
using core::Date;
using harness::HttpResult;

struct YearsWorld {
  harness::ApiHarness api;
  std::string admin;

  YearsWorld() {
    api.add_companies_with_groups({});
    admin = api.add_user("admin", {{"default", "Admin"}});
  }
  HttpResult send(const std::string& method, const std::string& path, const Json& body = nullptr) {
    return api.client().request(method, path, body.is_null() ? "" : body.dump(),
                                api.session_headers(admin, !body.is_null()));
  }
  // A company made by the route, with the general chart.
  void company(const std::string& id) {
    const auto r = send("POST", "/api/v1/companies", {{"id", id}, {"name", "Bedrijf " + id}});
    ASSERT_EQ(r.status, 200) << r.body;
    const auto chart = send("POST", "/api/v1/coa-templates/apply?company_id=" + id,
                            {{"company_id", id}, {"template_id", "algemeen"}});
    ASSERT_EQ(chart.status, 200) << chart.body;
  }
  HttpResult start_month(const std::string& company, int month) {
    return send("POST", "/api/v1/settings?company_id=" + company,
                {{"company_id", company}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
  }
  void make_year(const std::string& company, int year) {
    const auto r = send("POST", fmt::format("/api/v1/periods?company_id={}&year={}", company, year));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // A booking named into `year`/`period`, its lines (account, side,
  // amount) as given.
  HttpResult book_lines(const std::string& company, int year, int period, const std::string& date,
                        const std::vector<std::array<std::string, 3>>& given) {
    Json lines = Json::array();
    for (const auto& [account, side, amount] : given) {
      lines.push_back({{"line_nr", lines.size() + 1}, {"account_id", account}, {"effective_date", date},
                       {"description", "regel"}, {"amount", amount}, {"debit_credit", side}});
    }
    return send("POST", "/api/v1/journals/book?force=true&company_id=" + company,
                {{"company_id", company}, {"id", 0}, {"journal_id", "MEMO"}, {"description", "Boeking " + date},
                 {"period_number", period}, {"fiscal_year", year}, {"date", date}, {"lines", lines}});
  }
  HttpResult book(const std::string& company, int year, int period, const std::string& date,
                  const std::string& amount = "10.00") {
    return book_lines(company, year, period, date, {{"11000", "Debit", amount}, {"80000", "Credit", amount}});
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<none>";
  }
  // "count first..last" of a fiscal year's periods.
  std::string year_days(const std::string& company, int year) {
    return text(fmt::format("SELECT COUNT(*) || ' ' || MIN(start_date) || '..' || MAX(end_date) FROM fiscal_periods "
                            "WHERE company_id = '{}' AND fiscal_year = {}",
                            company, year));
  }
  // The year POST /companies made: the current one.
  int made_year(const std::string& company) {
    return std::stoi(text("SELECT MIN(fiscal_year) FROM fiscal_periods WHERE company_id = '" + company + "'"));
  }
  // No day of the company lies in two periods, and each period lies in one month.
  void expect_years_share_no_day(const std::string& company) {
    EXPECT_EQ(text("SELECT COUNT(*) FROM fiscal_periods a JOIN fiscal_periods b ON a.company_id = b.company_id AND "
                   "(a.fiscal_year, a.period_number) < (b.fiscal_year, b.period_number) AND a.start_date <= "
                   "b.end_date AND b.start_date <= a.end_date WHERE a.company_id = '" + company + "'"),
              "0");
  }
};

// Twelve months from `start` in fiscal year `year`: "12 first..last".
std::string twelve_from(int year, int start) {
  const Date first = *Date::from_ymd(year, static_cast<unsigned>(start), 1);
  return fmt::format("12 {}..{}", first.to_string(), first.add_months(12).add_days(-1).to_string());
}

// For each start month: the company made under the installation's
// January start, then set to its own. Empty, its year is laid anew and the
// years made beside it follow the same start month, in either order; one
// holding a booking, or a closed period, or a filed return keeps its
// calendar year and the years beside are laid around it.
TEST(StartMonthYears, ACompanysYearsThatHoldNothingFollowItsStartMonth) {
  for (int start = 1; start <= 12; ++start) {
    SCOPED_TRACE(start);
    YearsWorld w;
    for (const char* id : {"leeg", "geboekt", "gesloten", "aangegeven"}) w.company(id);
    const int y = w.made_year("leeg");
    ASSERT_EQ(w.year_days("leeg", y), twelve_from(y, 1));
    ASSERT_EQ(w.book("geboekt", y, 6, fmt::format("{}-06-10", y)).status, 200);
    ASSERT_EQ(w.send("POST", fmt::format("/api/v1/periods/close?company_id=gesloten&year={}&period=1", y)).status, 200);
    const auto filed = w.send("POST", "/api/v1/vat/return-status?company_id=aangegeven",
                              {{"company_id", "aangegeven"}, {"fiscal_year", y}, {"period_type", "quarter"},
                               {"period_number", 2}, {"reference", "aangifte"}});
    ASSERT_EQ(filed.status, 200) << filed.body;
    for (const char* id : {"leeg", "geboekt", "gesloten", "aangegeven"}) {
      const auto r = w.start_month(id, start);
      ASSERT_EQ(r.status, 200) << id << ": " << r.body;
    }
    // As the April company: the year after, the year before, then the year itself.
    for (const char* id : {"leeg", "geboekt", "gesloten", "aangegeven"}) {
      w.make_year(id, y + 1);
      w.make_year(id, y - 1);
      w.make_year(id, y);
      w.expect_years_share_no_day(id);
    }
    for (const int year : {y - 1, y, y + 1}) EXPECT_EQ(w.year_days("leeg", year), twelve_from(year, start)) << year;
    for (const char* id : {"geboekt", "gesloten", "aangegeven"}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(w.year_days(id, y), twelve_from(y, 1));
      if (start == 1) continue;
      // The years beside run up to it and on from it.
      EXPECT_EQ(w.year_days(id, y - 1), fmt::format("{} {}-{:02}-01..{}-12-31", 13 - start, y - 1, start, y - 1));
      EXPECT_EQ(w.text(fmt::format("SELECT MIN(start_date) FROM fiscal_periods WHERE company_id = '{}' AND "
                                   "fiscal_year = {}",
                                   id, y + 1)),
                fmt::format("{}-01-01", y + 1));
    }
    // A booking made after the change: its year stands at the next change.
    ASSERT_EQ(w.book("leeg", y, 2, twelve_from(y, start).substr(3, 10)).status, 200);
    ASSERT_EQ(w.start_month("leeg", start == 1 ? 7 : 1).status, 200);
    EXPECT_EQ(w.year_days("leeg", y), twelve_from(y, start));
    w.expect_years_share_no_day("leeg");
  }
}

// The refusal of the installation's start month names the company of the
// booking it names: two companies hold a booking 1, and only the second's
// would lose its period.
TEST(StartMonthYears, TheInstallationsStartMonthRefusalNamesTheBookingsCompany) {
  YearsWorld w;
  for (const char* id : {"een", "twee"}) w.company(id);
  const int y = w.made_year("een");
  ASSERT_EQ(w.book("een", y, 3, fmt::format("{}-03-10", y)).status, 200);
  // A late invoice named December of the year before, which years from
  // April would leave with nine periods.
  ASSERT_EQ(w.book("twee", y - 1, 12, fmt::format("{}-12-10", y - 1)).status, 200);
  ASSERT_EQ(w.book("twee", y, 3, fmt::format("{}-03-10", y)).status, 200);
  ASSERT_EQ(w.text("SELECT COUNT(*) FROM transactions WHERE id = 1"), "2");
  const std::string before = w.api.database();
  const auto r = w.start_month("default", 4);
  ASSERT_EQ(r.status, 400) << r.body;
  const auto j = Json::parse(r.body);
  EXPECT_EQ(j["error_params"]["company"], "twee");
  EXPECT_EQ(j["error_params"]["booking"], "1");
  EXPECT_EQ(j["error_params"]["reason"], "no_period");
  EXPECT_NE(j["error"].get<std::string>().find("booking 1 of company twee"), std::string::npos) << r.body;
  EXPECT_EQ(w.api.database(), before);
  // A company's own start month names no company.
  const auto own = w.start_month("twee", 4);
  ASSERT_EQ(own.status, 400) << own.body;
  EXPECT_FALSE(Json::parse(own.body)["error_params"].contains("company")) << own.body;
}

// A filed return refuses a change of the start month only where the change
// would change what it holds: a book-batch row dated 16 November, placed
// in 11 of a calendar year not made, its fourth quarter filed; years from
// April put it in period 8, the same month, at once.
TEST(StartMonthYears, AStartMonthThatKeepsWhatAFiledReturnHoldsIsTaken) {
  YearsWorld w;
  w.company("acme");
  const int y = w.made_year("acme") - 2;
  ASSERT_EQ(w.book("acme", y + 2, 3, fmt::format("{}-03-10", y + 2)).status, 200);  // the year made stands
  const auto batch = w.send("POST", "/api/v1/journals/book-batch?company_id=acme",
                            {{"company_id", "acme"},
                             {"items", Json::array({{{"date", fmt::format("{}-11-16", y)},
                                                     {"journal_id", "MEMO"},
                                                     {"description", "Rij"},
                                                     {"expense_account_id", "45100"},
                                                     {"counter_account_id", "11000"},
                                                     {"amount", "10.00"}}})}});
  ASSERT_EQ(batch.status, 200) << batch.body;
  const std::string row = fmt::format("SELECT fiscal_year || '/' || period_number || ' ' || date FROM transactions "
                                      "WHERE company_id = 'acme' AND date = '{}-11-16'",
                                      y);
  ASSERT_EQ(w.text(row), fmt::format("{}/11 {}-11-16", y, y));
  const auto filed = w.send("POST", "/api/v1/vat/return-status?company_id=acme",
                            {{"company_id", "acme"}, {"fiscal_year", y}, {"period_type", "quarter"},
                             {"period_number", 4}, {"reference", "aangifte"}});
  ASSERT_EQ(filed.status, 200) << filed.body;
  const auto changed = w.start_month("acme", 4);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(w.text(row), fmt::format("{}/8 {}-11-16", y, y));
  w.make_year("acme", y);
  EXPECT_EQ(w.text(row), fmt::format("{}/8 {}-11-16", y, y));
  EXPECT_EQ(w.text(fmt::format("SELECT start_date FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = {} "
                               "AND period_number = 8",
                               y)),
            fmt::format("{}-11-01", y));
}

using Lines = std::vector<std::array<std::string, 3>>;

// A booking named into 11 of a calendar year not made and dated 16
// November, in the year's fourth quarter, marked filed; a placed sale to a
// customer in another member state, dated 5 October, counts in the same
// quarter's boxes and listing.
struct FiledQuarter {
  YearsWorld w;
  int y = 0;
  std::int64_t id = 0;

  FiledQuarter() {
    w.company("acme");
    y = w.made_year("acme") - 2;
    w.api.exec("INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) VALUES ('acme', "
               "'K1', 'Muster GmbH', 'DE', 'DE123456789')");
    const auto sale = w.send("POST", "/api/v1/transactions/quick-book?company_id=acme",
                             {{"company_id", "acme"},
                              {"kind", "income"},
                              {"amount_inc_vat", "100.00"},
                              {"vat_rate", 0},
                              {"date", fmt::format("{}-10-05", y)},
                              {"category_account_id", "80003"},
                              {"payment_account_id", "13000"},
                              {"relation_id", "K1"}});
    EXPECT_EQ(sale.status, 200) << sale.body;
  }
  void book_and_file(const Lines& lines) {
    const auto booked = w.book_lines("acme", y, 11, fmt::format("{}-11-16", y), lines);
    ASSERT_EQ(booked.status, 200) << booked.body;
    id = booked.json()["id"];
    const auto filed = w.send("POST", "/api/v1/vat/return-status?company_id=acme",
                              {{"company_id", "acme"}, {"fiscal_year", y}, {"period_type", "quarter"},
                               {"period_number", 4}, {"reference", "aangifte"}});
    ASSERT_EQ(filed.status, 200) << filed.body;
  }
  std::string booking() {
    return w.text("SELECT fiscal_year || '/' || period_number || ' ' || date FROM transactions WHERE company_id = "
                  "'acme' AND id = " + std::to_string(id));
  }
  // The quarter's boxes over the periods `from`..`to` of the year that hold
  // its days, and its listing.
  std::string quarter(int from, int to) {
    const auto sheet = w.send("GET", fmt::format("/api/v1/vat/ob-worksheet?company_id=acme&fiscal_year={}&"
                                                 "from_period={}&to_period={}", y, from, to));
    const auto icp = w.send("GET", fmt::format("/api/v1/vat/icp?company_id=acme&year={}&quarter=4", y));
    return std::to_string(sheet.status) + " " + sheet.body + " " + std::to_string(icp.status) + " " + icp.body;
  }
  void expect_refused(const HttpResult& r, const char* key) {
    ASSERT_EQ(r.status, 400) << r.body;
    const auto j = Json::parse(r.body);
    EXPECT_EQ(j["error_key"], key);
    EXPECT_EQ(j["error_params"]["booking"], std::to_string(id));
    EXPECT_EQ(j["error_params"]["date"], fmt::format("{}-11-16", y));
    EXPECT_EQ(j["error_params"]["fiscal_year"], std::to_string(y));
    EXPECT_EQ(j["error_params"]["period_number"], "11");
    EXPECT_EQ(j["error_params"]["reason"], "vat_filed");
  }
};

const Lines kNoVatLine = {{"45100", "Debit", "10.00"}, {"11000", "Credit", "10.00"}};

// A booking moves out of a filed return, or into one, only where it holds
// no line a VAT return reads: not on an account of the worksheet's mapping
// (built in or the company's own, the settlement accounts too), nor on one
// of the listing's. Where that cannot be told (a mapping that does not
// read) it counts as holding one. Years from April put the named booking's
// period in February of the year after; the placed sale goes with its date
// to period 7. Judged for the company's own start month and for the
// installation's, which the company follows.
TEST(StartMonthYears, AFiledReturnRefusesAStartMonthOnlyForABookingHoldingALineItReads) {
  struct Case {
    const char* what;
    Lines lines;
    const char* setting;     // the company's icp_services_accounts; none: nullptr
    const char* rubriek;     // the company's own rubriek holding 45100; none: nullptr
    bool damaged_mapping;    // 80000 stored in two rubrieken
    bool taken;
  };
  const Case cases[] = {
      {"no line a return reads", kNoVatLine, nullptr, nullptr, false, true},
      {"a sale with VAT", {{"13000", "Debit", "12.10"}, {"80000", "Credit", "10.00"}, {"15010", "Credit", "2.10"}},
       nullptr, nullptr, false, false},
      {"VAT alone", {{"11000", "Debit", "2.10"}, {"15010", "Credit", "2.10"}}, nullptr, nullptr, false, false},
      {"VAT paid over", {{"15690", "Debit", "2.10"}, {"11000", "Credit", "2.10"}}, nullptr, nullptr, false, false},
      {"a line on the listing's goods account", {{"13000", "Debit", "5.00"}, {"80003", "Credit", "5.00"}}, nullptr,
       nullptr, false, false},
      {"turnover on an account no return reads", {{"13000", "Debit", "5.00"}, {"84000", "Credit", "5.00"}}, nullptr,
       nullptr, false, true},
      {"that account the listing's services account", {{"13000", "Debit", "5.00"}, {"84000", "Credit", "5.00"}},
       "84000", nullptr, false, false},
      {"45100 in the company's own rubriek", kNoVatLine, nullptr, "r1e_revenue", false, false},
      {"45100 in a rubriek the worksheet does not report", kNoVatLine, nullptr, "eigen_rubriek", false, false},
      {"a mapping that does not read", kNoVatLine, nullptr, nullptr, true, false},
  };
  for (const auto& c : cases) {
    for (const std::string setter : {"acme", "default"}) {
      SCOPED_TRACE(std::string(c.what) + ", start month of " + setter);
      FiledQuarter q;
      if (c.setting) {
        ASSERT_EQ(q.w.send("POST", "/api/v1/settings?company_id=acme",
                           {{"company_id", "acme"}, {"key", "icp_services_accounts"}, {"value", c.setting}})
                      .status,
                  200);
      }
      if (c.rubriek) {
        const auto saved = q.w.send("POST", "/api/v1/vat/ob-mapping?company_id=acme",
                                    {{"company_id", "acme"}, {"rubriek", c.rubriek}, {"account_ids", {"45100"}}});
        ASSERT_EQ(saved.status, 200) << saved.body;
      }
      if (c.damaged_mapping) {
        q.w.api.exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, description) VALUES "
                     "('acme', 'r1a_revenue', '80000', ''), ('acme', 'r1b_revenue', '80000', '')");
      }
      q.book_and_file(c.lines);
      ASSERT_EQ(q.booking(), fmt::format("{}/11 {}-11-16", q.y, q.y));
      const std::string filed = q.quarter(10, 12);
      const std::string before = q.w.api.database();
      const auto r = q.w.start_month(setter, 4);
      if (!c.taken) {
        q.expect_refused(r, "error.settings.start_month_refused");
        const auto j = Json::parse(r.body);
        EXPECT_EQ(j["error_params"]["vat_return"], fmt::format("{} quarter 4", q.y));
        EXPECT_EQ(j["error_params"].value("company", std::string()), setter == "default" ? "acme" : "") << r.body;
        EXPECT_EQ(q.w.api.database(), before);
        continue;
      }
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(q.booking(), fmt::format("{}/11 {}-11-16", q.y, q.y));
      // The quarter's days now lie in periods 7 to 9, the placed sale with them.
      EXPECT_EQ(q.w.text(fmt::format("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id "
                                     "= 'acme' AND date = '{}-10-05'",
                                     q.y)),
                fmt::format("{}/7", q.y));
      EXPECT_EQ(q.quarter(7, 9), filed);
      EXPECT_NE(filed.find("\"r3b_rev\":100.0"), std::string::npos) << filed;
      EXPECT_NE(filed.find("\"vat_number\":\"DE123456789\""), std::string::npos) << filed;
    }
  }
}

// A making that gives a named booking's period days it lacked puts it in
// the return of those days: a calendar year stored without its November,
// a booking named into 11, the fourth quarter filed. Making the year lays
// November as period 11; taken where the booking holds no line a return
// reads, refused naming it where it holds one.
TEST(StartMonthYears, AFiledReturnRefusesAMakingOnlyForABookingHoldingALineItReads) {
  const std::pair<Lines, bool> cases[] = {
      {kNoVatLine, true},
      {{{"13000", "Debit", "12.10"}, {"80000", "Credit", "10.00"}, {"15010", "Credit", "2.10"}}, false},
  };
  for (const auto& [lines, taken] : cases) {
    SCOPED_TRACE(lines.front()[0]);
    FiledQuarter q;
    q.w.make_year("acme", q.y);
    q.w.api.exec(fmt::format("DELETE FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = {} AND "
                             "period_number = 11",
                             q.y));
    q.book_and_file(lines);
    const std::string november = fmt::format("SELECT start_date || '..' || end_date FROM fiscal_periods WHERE "
                                             "company_id = 'acme' AND fiscal_year = {} AND period_number = 11",
                                             q.y);
    ASSERT_EQ(q.w.text(november), "<none>");
    const std::string filed = q.quarter(10, 12);
    const std::string before = q.w.api.database();
    const auto r = q.w.send("POST", fmt::format("/api/v1/periods?company_id=acme&year={}", q.y));
    if (!taken) {
      q.expect_refused(r, "error.periods.booking_not_placed");
      EXPECT_EQ(q.w.api.database(), before);
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(q.w.text(november), fmt::format("{}-11-01..{}-11-30", q.y, q.y));
    EXPECT_EQ(q.booking(), fmt::format("{}/11 {}-11-16", q.y, q.y));
    EXPECT_EQ(q.quarter(10, 12), filed);
  }
}

// Over random books of a year not made (named sales and costs in random
// periods, random quarters marked filed) and a random new start month: a
// filed quarter's boxes and listing never change. The change is taken, or
// refused with the books as they were; a refusal for a filed return names
// a booking that holds a line the return reads and crosses it, and a taken
// change moves no such booking across a filed quarter. Seeded.
TEST(StartMonthYears, AFiledQuartersFiguresStandWhateverStartMonthIsSet) {
  struct Named {
    std::int64_t id;
    int period;
    bool sale;
  };
  int costs_across = 0, refused_for_a_sale = 0, taken = 0;
  for (const std::uint32_t seed : {3u, 17u, 41u}) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(fmt::format("seed {} round {}", seed, round));
      YearsWorld w;
      w.company("acme");
      const int y = w.made_year("acme") - 2;
      std::vector<Named> named;
      for (int n = 2 + static_cast<int>(rng() % 4); n > 0; --n) {
        const int p = 1 + static_cast<int>(rng() % 12);
        const bool sale = rng() % 2 == 0;
        const std::string date = Date::from_ymd(y, static_cast<unsigned>(p), 1 + rng() % 28)->to_string();
        const Lines lines = sale ? Lines{{"13000", "Debit", "12.10"}, {"80000", "Credit", "10.00"},
                                         {"15010", "Credit", "2.10"}}
                                 : Lines{{"45100", "Debit", "10.00"}, {"11000", "Credit", "10.00"}};
        const auto r = w.book_lines("acme", y, p, date, lines);
        ASSERT_EQ(r.status, 200) << r.body;
        named.push_back({r.json()["id"].get<std::int64_t>(), p, sale});
      }
      std::set<unsigned> filed;
      for (unsigned q = 1; q <= 4; ++q) {
        if (rng() % 2 == 0) filed.insert(q);
      }
      if (filed.empty()) filed.insert(1 + rng() % 4);
      for (const unsigned q : filed) {
        const auto r = w.send("POST", "/api/v1/vat/return-status?company_id=acme",
                              {{"company_id", "acme"}, {"fiscal_year", y}, {"period_type", "quarter"},
                               {"period_number", q}, {"reference", "aangifte"}});
        ASSERT_EQ(r.status, 200) << r.body;
      }
      // A quarter's boxes over the periods that lie in its days, and its listing.
      const auto figures = [&](unsigned q) {
        std::map<std::int32_t, std::pair<std::int64_t, std::int64_t>> years;
        {
          auto lease = w.api.pool().acquire();
          for (const auto& slot : books::stored_periods_of_return(lease, "acme", {y, books::ReturnKind::Quarter, q})) {
            auto [at, added] = years.try_emplace(slot.fiscal_year, slot.period_number, slot.period_number);
            at->second.first = std::min(at->second.first, slot.period_number);
            at->second.second = std::max(at->second.second, slot.period_number);
          }
        }
        // Each box summed over the fiscal years whose periods lie in the quarter.
        std::map<std::string, long long> boxes;
        for (const auto& [year, span] : years) {
          const auto sheet = w.send("GET", fmt::format("/api/v1/vat/ob-worksheet?company_id=acme&fiscal_year={}&"
                                                       "from_period={}&to_period={}",
                                                       year, span.first, span.second));
          const Json parsed = Json::parse(sheet.body);
          for (const auto& [box, value] : parsed.items()) {
            if (value.is_number()) boxes[box] += std::llround(value.get<double>() * 100);
          }
        }
        std::string out;
        for (const auto& [box, cents] : boxes) out += fmt::format("{} {}; ", box, cents);
        return out + w.send("GET", fmt::format("/api/v1/vat/icp?company_id=acme&year={}&quarter={}", y, q)).body;
      };
      // The quarter each named booking counts in now.
      const auto quarters = [&] {
        std::map<std::int64_t, unsigned> out;
        auto lease = w.api.pool().acquire();
        books::PeriodPlacement placement(lease, "acme");
        const auto periods = placement.of_year(y);
        for (const auto& b : named) {
          for (const auto& period : periods) {
            if (period.slot.period_number == b.period) {
              out[b.id] = books::return_holding(period.first, books::ReturnKind::Quarter).year == y
                              ? books::return_holding(period.first, books::ReturnKind::Quarter).number
                              : 0;
            }
          }
        }
        return out;
      };
      std::map<unsigned, std::string> before;
      for (const unsigned q : filed) before[q] = figures(q);
      const auto was = quarters();
      const std::string books_before = w.api.database();
      const int start = 2 + static_cast<int>(rng() % 11);
      const auto r = w.start_month("acme", start);
      SCOPED_TRACE(fmt::format("start month {}: {}", start, r.body));
      if (r.status == 200) {
        ++taken;
        const auto now = quarters();
        for (const auto& b : named) {
          const unsigned from = was.at(b.id), to = now.count(b.id) ? now.at(b.id) : 0;
          if (from == to || (!filed.count(from) && !filed.count(to))) continue;
          EXPECT_FALSE(b.sale) << "sale " << b.id << " moved from quarter " << from << " to " << to;
          ++costs_across;
        }
        for (const unsigned q : filed) EXPECT_EQ(figures(q), before[q]) << "quarter " << q;
        continue;
      }
      ASSERT_EQ(r.status, 400);
      EXPECT_EQ(w.api.database(), books_before);
      const auto params = r.json()["error_params"];
      if (params["reason"] != "vat_filed") continue;
      const std::int64_t id = std::stoll(params["booking"].get<std::string>());
      const auto b = std::find_if(named.begin(), named.end(), [&](const Named& n) { return n.id == id; });
      ASSERT_NE(b, named.end());
      EXPECT_TRUE(b->sale) << "a cost refused: " << r.body;
      ++refused_for_a_sale;
    }
  }
  std::cout << "taken " << taken << ", costs moved across a filed quarter " << costs_across
            << ", refused for a sale " << refused_for_a_sale << "\n";
  EXPECT_GT(costs_across, 0);
  EXPECT_GT(refused_for_a_sale, 0);
}

std::string fixture(const std::string& name) {
  return harness::read_file(std::string(MORVINTA_PERIODS_FIXTURES) + "/" + name);
}

// An audit file of a July-June company (FY2025 from 2025-07-01 to
// 2026-06-30, written by the build before) imported into a new company,
// whose calendar year the route made holds nothing: the file's year lies
// as the file states it, its sale named 2025/8 and dated 2026-02-10 stays
// there, and the year's trial balance is the file's.
TEST(StartMonthYears, AnAuditFileLaysTheYearItBringsAsItStatesIt) {
  YearsWorld w;
  w.company("nieuw");
  const int y = w.made_year("nieuw");
  auto headers = w.api.session_headers(w.admin);
  headers.emplace("Content-Type", harness::multipart_content_type());
  const auto imported = w.api.client().request(
      "POST", "/api/v1/xaf/import?company_id=nieuw",
      harness::multipart_body({{"file", fixture("july_june_2025.xaf"), std::string("zomer.xaf"), std::nullopt}}),
      headers);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(w.year_days("nieuw", 2025), "12 2025-07-01..2026-06-30");
  for (int p = 1; p <= 12; ++p) {
    const Date first = Date::parse("2025-07-01").add_months(p - 1);
    EXPECT_EQ(w.text(fmt::format("SELECT start_date || '..' || end_date FROM fiscal_periods WHERE company_id = "
                                 "'nieuw' AND fiscal_year = 2025 AND period_number = {}",
                                 p)),
              first.to_string() + ".." + first.end_of_month().to_string());
  }
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = 'nieuw' AND date = "
                   "'2026-02-10'"),
            "2025/8");
  const auto trial = w.send("GET", "/api/v1/reports/trial-balance?company_id=nieuw&fiscal_year=2025");
  ASSERT_EQ(trial.status, 200) << trial.body;
  std::map<std::string, std::string> balances;
  const auto trial_lines = Json::parse(trial.body)["lines"];
  for (const auto& l : trial_lines) balances[l["account_id"].get<std::string>()] = l["balance"].get<std::string>();
  EXPECT_EQ(balances, (std::map<std::string, std::string>{{"11000", "100.00"}, {"13000", "605.00"}, {"80000", "-705.00"}}))
      << trial.body;
  // The year the route made lies beside it where they met, as a making lays it.
  if (y == 2026) {
    EXPECT_EQ(w.year_days("nieuw", 2026), "6 2026-07-01..2026-12-31");
  }
  w.expect_years_share_no_day("nieuw");
}

// A booking of the company named into the file's year, not yet made, is
// something the company holds in that year: the year is laid by the
// company's plan, as before the file, and the booking's period keeps its
// days (a late invoice named November stays in November's return).
TEST(StartMonthYears, AnAuditFileLeavesAYearTheCompanysBookingsNameToItsPlan) {
  YearsWorld w;
  w.company("acme");
  ASSERT_EQ(w.book("acme", 2025, 11, "2025-11-16").status, 200);
  ASSERT_EQ(w.year_days("acme", 2025), "<none>");
  auto headers = w.api.session_headers(w.admin);
  headers.emplace("Content-Type", harness::multipart_content_type());
  const auto imported = w.api.client().request(
      "POST", "/api/v1/xaf/import?company_id=acme",
      harness::multipart_body({{"file", fixture("july_june_2025.xaf"), std::string("zomer.xaf"), std::nullopt}}),
      headers);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(w.year_days("acme", 2025), twelve_from(2025, 1));
  EXPECT_EQ(w.text("SELECT p.start_date FROM transactions t JOIN fiscal_periods p ON p.company_id = t.company_id AND "
                   "p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number WHERE t.company_id = 'acme' "
                   "AND t.date = '2025-11-16'"),
            "2025-11-01");
  w.expect_years_share_no_day("acme");
}

// A year that holds nothing and that the years beside leave no day under a
// new start month lies in no day of another year: the audit file's
// July-June year, named by its last year 2011, was laid beside the
// calendar 2009 and 2010 (which it cut to January-June); years from July
// put 2009 in July 2009 to June 2010, so 2010 has no day left.
TEST(StartMonthYears, AYearTheYearsBesideLeaveNoDayTakesNoDayOfAnother) {
  YearsWorld w;
  w.company("acme");
  w.make_year("acme", 2009);
  w.make_year("acme", 2010);
  std::string file = fixture("july_june_2025.xaf");
  for (const auto& [from, to] : std::map<std::string, std::string>{
           {"<fiscalYear>2025<", "<fiscalYear>2011<"}, {"2025-", "2010-"}, {"2026-", "2011-"}}) {
    for (auto at = file.find(from); at != std::string::npos; at = file.find(from, at + to.size())) {
      file.replace(at, from.size(), to);
    }
  }
  auto headers = w.api.session_headers(w.admin);
  headers.emplace("Content-Type", harness::multipart_content_type());
  const auto imported = w.api.client().request(
      "POST", "/api/v1/xaf/import?company_id=acme",
      harness::multipart_body({{"file", file, std::string("zomer.xaf"), std::nullopt}}), headers);
  ASSERT_EQ(imported.status, 200) << imported.body;
  ASSERT_EQ(w.year_days("acme", 2011), "12 2010-07-01..2011-06-30");
  ASSERT_EQ(w.year_days("acme", 2010), "6 2010-01-01..2010-06-30");
  const auto r = w.start_month("acme", 7);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.year_days("acme", 2009), twelve_from(2009, 7));
  EXPECT_EQ(w.year_days("acme", 2010), "<none>");
  EXPECT_EQ(w.year_days("acme", 2011), "12 2010-07-01..2011-06-30");
  w.expect_years_share_no_day("acme");
}

// The July-June file with its sale repeated `sales` times under numbers of
// their own, its totals to match: long enough to take several of the
// import's transactions.
std::string long_july_june_file(int sales) {
  std::string file = fixture("july_june_2025.xaf");
  const auto from = file.find("<transaction>", file.find("<jrnID>VERKOOP</jrnID>"));
  const auto to = file.find("</transaction>", from) + std::string("</transaction>").size();
  const std::string sale = file.substr(from, to - from);
  std::string sales_text;
  for (int i = 1; i <= sales; ++i) {
    std::string s = sale;
    s.replace(s.find("<nr>        1</nr>"), 18, fmt::format("<nr>{}</nr>", i));
    sales_text += s + "\n        ";
  }
  file.replace(from, to - from, sales_text);
  const auto set = [&](const std::string& tag, const std::string& value) {
    const auto at = file.find("<" + tag + ">");
    file.replace(at, file.find("</" + tag + ">", at) - at, "<" + tag + ">" + value);
  };
  set("linesCount", std::to_string(2 + 2 * sales));
  set("totalDebit", fmt::format("{}.00", 100 + 605 * sales));
  set("totalCredit", fmt::format("{}.00", 100 + 605 * sales));
  return file;
}

// Every column of every period of the company, in order.
std::vector<std::string> period_table(SQLite::Database& db, const std::string& company) {
  SQLite::Statement q(db, "SELECT * FROM fiscal_periods WHERE company_id = ? ORDER BY fiscal_year, period_number");
  q.bind(1, company);
  std::vector<std::string> out;
  while (q.executeStep()) {
    std::string row;
    for (int c = 0; c < q.getColumnCount(); ++c) row += (c ? "|" : "") + q.getColumn(c).getString();
    out.push_back(std::move(row));
  }
  return out;
}

// An audit-file import that laid its year over the company's April-March
// years holding nothing, and was then cut short after its first commit (a
// booking the database refuses, taken back by the request; or a kill,
// taken back at the next start): every period of the company lies again
// as it lay before, the years beside included. Through a real server
// process, held between two transactions of the import.
TEST(StartMonthYears, AnAuditFileImportCutShortLeavesTheYearsItLaidAsTheyLay) {
  namespace fs = std::filesystem;
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "refused");
    harness::TempDir pauses;
    harness::TestServerOptions options;
    options.env["MORVINTA_SINGLE_USER"] = "1";
    options.test_hooks = true;
    options.env["MORVINTA_TEST_PAUSE_FOLDER"] = pauses.path().string();
    harness::TestServer server(options);
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(30000);
    auto client = server.client();
    auto session = harness::signed_in(client);
    const auto json_session = [&] {
      auto h = session;
      h.emplace("Content-Type", "application/json");
      return h;
    };
    const auto made = client.post_json("/api/v1/companies", {{"id", "leeg"}, {"name", "Leeg"}}, session);
    ASSERT_EQ(made.status, 200) << made.body;
    const auto month = client.request("POST", "/api/v1/settings?company_id=leeg",
                                      Json{{"company_id", "leeg"}, {"key", "fiscal_year_start_month"}, {"value", "4"}}
                                          .dump(),
                                      json_session());
    ASSERT_EQ(month.status, 200) << month.body;
    for (const int year : {2024, 2025, 2026, 2027}) {
      const auto r = client.request("POST", fmt::format("/api/v1/periods?company_id=leeg&year={}", year), "", session);
      ASSERT_EQ(r.status, 200) << r.body;
    }
    const auto before = period_table(db, "leeg");
    ASSERT_FALSE(before.empty());
    // Each booking costs the database some work, so that the import takes
    // more than one of its transactions on any machine.
    db.exec("CREATE TRIGGER test_slow_booking BEFORE INSERT ON transactions BEGIN SELECT length(randomblob(4000000)); "
            "END");

    const fs::path hold = pauses.path() / "long-write-committed";
    std::ofstream(hold) << "held\n";
    std::optional<harness::HttpResult> answer;
    std::jthread request([&] {
      auto headers = session;
      headers.emplace("Content-Type", harness::multipart_content_type());
      try {
        answer = client.request(
            "POST", "/api/v1/xaf/import?company_id=leeg",
            harness::multipart_body({{"file", long_july_june_file(400), std::string("zomer.xaf"), std::nullopt}}),
            headers);
      } catch (const std::exception&) {
        // the connection dies with the server
      }
    });
    ASSERT_TRUE(harness::wait_until([&] { return fs::exists(pauses.path() / "long-write-committed.reached"); },
                           std::chrono::seconds(300 * harness::kSanitizerSlowdown)))
        << "the import never committed a part";
    ASSERT_EQ(harness::query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1);
    // The file's year lies July-June, the years beside it around it.
    ASSERT_NE(period_table(db, "leeg"), before);
    ASSERT_EQ(harness::query_count(db, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'leeg' AND "
                                       "fiscal_year = 2025 AND start_date = '2025-07-01' AND period_number = 1"),
              1);

    if (killed) {
      server.terminate(SIGKILL);
      request.join();
      fs::remove(hold);
      server.restart();
      client = server.client();
      session = harness::signed_in(client);
    } else {
      db.exec("CREATE TRIGGER test_refuse_booking BEFORE INSERT ON transactions BEGIN SELECT RAISE(ABORT, 'refused "
              "by the test'); END");
      fs::remove(hold);
      request.join();
      ASSERT_TRUE(answer.has_value());
      EXPECT_GE(answer->status, 400) << answer->body;
    }
    EXPECT_EQ(period_table(db, "leeg"), before);
    EXPECT_EQ(harness::query_count(db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'leeg'"), 0);
    EXPECT_EQ(harness::query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
  }
}

}  // namespace
}  // namespace morvinta::periods_test
