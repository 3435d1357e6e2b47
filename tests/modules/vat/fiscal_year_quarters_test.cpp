// A VAT month or quarter is its calendar days, whatever month the fiscal
// year starts in: the same bookings give the same quarterly figures in a
// calendar company and in one whose years run July to June, or whose
// start month changed after calendar years (a transitional year of one
// period per month). Each reader through the real server: the OB
// worksheet over the periods that hold the quarter, the ICP listing and
// its file, the margin report, the small-business scheme's yearly
// turnover, and the start page's unfiled return.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "modules/checks/insights.hpp"
#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

using core::Date;

struct Years {
  const char* name;
  std::vector<int> calendar_years;  // made with start month 1 first
  int start_month;
  std::vector<int> years;  // made with the start month after them
};

struct Booking {
  const char* date;
  std::vector<Line> lines;
  const char* relation;
};

// Domestic sales at 21 %, sales of goods to a German customer, input VAT;
// none in the second quarter, the quarters' first and last days used.
const std::vector<Booking> kBookings{
    {"2027-01-05", {{"13000", "121.00", D}, {"80002", "100.00", C}, {"15020", "21.00", C}}, ""},
    {"2027-02-10", {{"13000", "500.00", D}, {"80003", "500.00", C}}, "K1"},
    {"2027-03-31", {{"13000", "242.00", D}, {"80002", "200.00", C}, {"15020", "42.00", C}}, ""},
    {"2027-07-01", {{"13000", "605.00", D}, {"80002", "500.00", C}, {"15020", "105.00", C}}, ""},
    {"2027-08-14", {{"15220", "21.00", D}, {"16000", "21.00", C}}, ""},
    {"2027-09-30", {{"13000", "80.00", D}, {"80003", "80.00", C}}, "K1"},
    {"2027-10-01", {{"13000", "1210.00", D}, {"80002", "1000.00", C}, {"15020", "210.00", C}}, ""},
    {"2027-11-20", {{"13000", "700.00", D}, {"80003", "700.00", C}}, "K1"},
    {"2027-12-31", {{"13000", "90.00", D}, {"80003", "90.00", C}}, "K1"},
};

struct Period {
  int fiscal_year;
  int number;
  Date first, last;
};

struct Quarters {
  VatWorld w;

  // As the installation administrator, who keeps both companies.
  HttpResult get(const std::string& path) { return w.get(path, w.admin); }
  HttpResult post(const std::string& path, const Json& body) { return w.post(path, body, w.admin); }

  void start_month(const std::string& company, int month) {
    const auto r = post("/api/v1/settings?company_id=" + company,
                          {{"company_id", company}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  void make_year(const std::string& company, int year) {
    const auto r = post("/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year), Json::object());
    ASSERT_EQ(r.status, 200) << r.body;
  }
  void make(const std::string& company, const Years& y) {
    for (const int year : y.calendar_years) make_year(company, year);
    start_month(company, y.start_month);
    for (const int year : y.years) make_year(company, year);
  }
  std::vector<Period> periods(const std::string& company) {
    std::vector<Period> out;
    for (int year = 2024; year <= 2029; ++year) {
      const auto r = get("/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year));
      EXPECT_EQ(r.status, 200) << r.body;
      for (const auto& p : r.json()) {
        out.push_back({p["fiscal_year"].get<int>(), p["period_number"].get<int>(),
                       Date::parse(p["start_date"].get<std::string>()), Date::parse(p["end_date"].get<std::string>())});
      }
    }
    return out;
  }
  // Through the booking route, in the period that holds the date.
  void book(const std::string& company, const Booking& b) {
    std::optional<Period> held;
    for (const auto& p : periods(company)) {
      if (p.first <= Date::parse(b.date) && Date::parse(b.date) <= p.last) held = p;
    }
    ASSERT_TRUE(held) << company << " " << b.date;
    Json lines = Json::array();
    int nr = 0;
    for (const auto& [account, amount, side] : b.lines) {
      lines.push_back({{"line_nr", ++nr},
                       {"account_id", account},
                       {"effective_date", b.date},
                       {"description", "regel"},
                       {"amount", amount},
                       {"debit_credit", side == D ? "Debit" : "Credit"},
                       {"relation_id", *b.relation ? Json(b.relation) : Json(nullptr)}});
    }
    const auto r = post("/api/v1/journals/book?force=true&company_id=" + company,
                          {{"company_id", company},
                           {"id", 0},
                           {"journal_id", "MEMO"},
                           {"description", std::string("Boeking ") + b.date},
                           {"period_number", held->number},
                           {"fiscal_year", held->fiscal_year},
                           {"date", b.date},
                           {"lines", lines}});
    ASSERT_EQ(r.status, 200) << company << " " << b.date << ": " << r.body;
    EXPECT_EQ(r.json()["warnings"].dump().find("date_in_other_period"), std::string::npos) << r.body;
  }
  void books(const std::string& company) {
    for (const char* account : {"80002", "15030", "30000", "30100"}) w.add_account(company, account);
    // The margin sales book into their own journal.
    w.api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('" + company +
               "', 'VERKAE', 'Verkoop', 'Sales')");
    w.api.exec("INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) VALUES ('" +
               company + "', 'K1', 'Muster GmbH', 'DE', 'DE123456789')");
    for (const auto& b : kBookings) book(company, b);
    for (const auto& [bought, sold, price] :
         {std::tuple{"2027-02-01", "2027-03-31", "150.00"}, {"2027-06-30", "2027-07-01", "300.00"},
          {"2027-09-01", "2027-12-31", "90.00"}}) {
      const auto r = post("/api/v1/margin/goods?company_id=" + company, {{"company_id", company},
                                                                           {"description", "Kast"},
                                                                           {"purchase_date", bought},
                                                                           {"purchase_price", "100.00"},
                                                                           {"auto_book", false}});
      ASSERT_EQ(r.status, 200) << r.body;
      const auto s = post("/api/v1/margin/goods/sell?company_id=" + company, {{"company_id", company},
                                                                                {"good_id", r.json()["id"]},
                                                                                {"sale_date", sold},
                                                                                {"sale_price", price},
                                                                                {"sale_relation_id", "K1"}});
      ASSERT_EQ(s.status, 200) << s.body;
    }
  }

  // The periods that hold the quarter's days: whole periods of one year,
  // one after the other, from its first day to its last.
  std::tuple<int, int, int> quarter_periods(const std::string& company, int quarter) {
    const Date first = *Date::from_ymd(2027, 3 * quarter - 2, 1);
    const Date last = Date::from_ymd(2027, 3 * quarter, 1)->end_of_month();
    std::vector<Period> in;
    for (const auto& p : periods(company)) {
      if (p.first <= last && first <= p.last) in.push_back(p);
    }
    EXPECT_FALSE(in.empty());
    if (in.empty()) return {0, 0, 0};
    EXPECT_EQ(in.front().first, first);
    EXPECT_EQ(in.back().last, last);
    for (std::size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(in[i].fiscal_year, in.front().fiscal_year);
      EXPECT_EQ(in[i].number, in.front().number + static_cast<int>(i));
      if (i > 0) EXPECT_EQ(in[i].first, in[i - 1].last.add_days(1));
    }
    return {in.front().fiscal_year, in.front().number, in.back().number};
  }
  Json ob(const std::string& company, int quarter) {
    const auto [year, from, to] = quarter_periods(company, quarter);
    const auto r = get("/api/v1/vat/ob-worksheet?company_id=" + company + "&fiscal_year=" + std::to_string(year) +
                         "&from_period=" + std::to_string(from) + "&to_period=" + std::to_string(to));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  Json icp(const std::string& company, int quarter, const std::string& suffix = "") {
    const auto r = get("/api/v1/vat/icp" + suffix + "?company_id=" + company + "&year=2027&quarter=" +
                         std::to_string(quarter));
    EXPECT_EQ(r.status, 200) << r.body;
    return suffix.empty() ? r.json() : Json(r.body);
  }
  Json margin(const std::string& company, int quarter) {
    const auto r = get("/api/v1/margin/report?company_id=" + company + "&fiscal_year=2027&quarter=" +
                         std::to_string(quarter));
    EXPECT_EQ(r.status, 200) << r.body;
    Json out = r.json();
    for (auto& item : out["items"]) {
      for (const char* key : {"id", "company_id", "created_at", "sale_transaction_id", "purchase_transaction_id"}) {
        item.erase(key);
      }
    }
    return out;
  }
  Json unfiled(const std::string& company, const char* today) {
    const auto list = checks::list_action_items(w.api.pool(), company, Date::parse(today));
    for (const auto& item : list["items"]) {
      if (item["type"] == "vat_not_filed") return Json::parse(item.dump());
    }
    return nullptr;
  }
};

const std::vector<Years> kYears{
    {"calendar", {}, 1, {2026, 2027, 2028}},
    {"July to June", {}, 7, {2026, 2027}},
    {"after calendar years, from April", {2025, 2026}, 4, {2027}},
    {"after calendar years, from July", {2025, 2026}, 7, {2027}},
};

TEST(FiscalYearQuarters, EveryVatReaderGivesTheCalendarCompanysQuarterlyFigures) {
  for (const auto& years : kYears) {
    SCOPED_TRACE(years.name);
    Quarters q;
    // beta keeps calendar years; acme the years of the case.
    q.make("beta", kYears.front());
    q.make("acme", years);
    q.books("beta");
    q.books("acme");

    for (int quarter = 1; quarter <= 4; ++quarter) {
      SCOPED_TRACE(quarter);
      EXPECT_EQ(q.ob("acme", quarter).dump(), q.ob("beta", quarter).dump());
      EXPECT_EQ(q.icp("acme", quarter).dump(), q.icp("beta", quarter).dump());
      EXPECT_EQ(q.icp("acme", quarter, "/csv"), q.icp("beta", quarter, "/csv"));
      EXPECT_EQ(q.margin("acme", quarter).dump(), q.margin("beta", quarter).dump());
    }
    // The hand-worked figures of the calendar company.
    EXPECT_EQ(q.ob("beta", 1)["r1b_vat"], 63);
    EXPECT_EQ(q.ob("beta", 1)["r3b_rev"], 500);
    EXPECT_EQ(q.ob("beta", 2)["r5g"], 0);
    EXPECT_EQ(q.ob("beta", 4)["r1b_vat"], 210);
    EXPECT_EQ(q.icp("beta", 1)["grand_total"], "500.00");
    EXPECT_EQ(q.icp("beta", 4)["grand_total"], "790.00");
    EXPECT_EQ(q.margin("beta", 1)["total_sales"], "150.00");

    // The small-business scheme counts a fiscal year's turnover: each of
    // the bookings in exactly one year, whichever years hold its days.
    const auto kor = [&](const std::string& company, int year) {
      const auto r = q.get("/api/v1/kor/status?company_id=" + company + "&year=" + std::to_string(year));
      EXPECT_EQ(r.status, 200) << r.body;
      return core::Decimal::parse(r.json()["ytd_revenue"].get<std::string>());
    };
    core::Decimal turnover;
    for (int year = 2025; year <= 2028; ++year) turnover += kor("acme", year);
    EXPECT_EQ(turnover, kor("beta", 2027));
    // 3170.00 of the bookings above, 496.61 of the margin sales' turnover.
    EXPECT_EQ(kor("beta", 2027), core::Decimal::parse("3666.61"));

    // The start page's unfiled return: a quarter without bookings is never
    // reported, one with bookings is, in every kind of year.
    for (const char* company : {"acme", "beta"}) {
      q.w.api.exec(std::string("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number, "
                               "filed_at) VALUES ('") + company + "', 2027, 'quarter', 1, '2027-04-20')");
    }
    for (const char* today : {"2027-07-10", "2027-10-10", "2028-01-10"}) {
      SCOPED_TRACE(today);
      EXPECT_EQ(q.unfiled("acme", today).dump(), q.unfiled("beta", today).dump());
    }
    EXPECT_EQ(q.unfiled("beta", "2027-07-10"), nullptr);
    EXPECT_EQ(q.unfiled("beta", "2027-10-10")["title_params"], (Json{{"year", 2027}, {"quarter", 3}}));
    EXPECT_EQ(q.unfiled("beta", "2028-01-10")["title_params"], (Json{{"year", 2027}, {"quarter", 4}}));
  }
}

}  // namespace
