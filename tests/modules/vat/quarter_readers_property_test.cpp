// Every reader that takes a VAT quarter counts the bookings of the stored
// periods that lie in the quarter's calendar days, in random books of
// every shape of fiscal year (calendar, July to June, February to January,
// a transitional year after calendar years): the OB worksheet over those
// periods, the ICP listing and its file, the margin report and the period
// totals, the small-business scheme's year, the start page's unfiled
// return and the checklist's returns filed. The books also hold sales
// abroad and margin sales dated after their last stored year, placed by
// the dated routes in the year that making it would give: the ICP listing
// and the margin totals count them by the days of that plan, a year not
// yet made being laid out as its making would lay it out. A wrong oracle
// that reads a quarter as the fiscal year's periods 3q-2 to 3q, and the
// calendar fallback for a year without stored periods (the reading the
// keeper of a return's periods replaced, kept here), must each disagree with the server in every shape but
// the calendar year's.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "books/return_days.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "modules/checks/insights.hpp"
#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

using core::Date;
using core::Decimal;

struct Shape {
  const char* name;
  std::vector<int> calendar_years;  // made with start month 1 first
  int start_month;
  std::vector<int> years;  // made with the start month after them
};

const std::vector<Shape> kShapes{
    {"calendar", {}, 1, {2026, 2027}},
    {"July to June", {}, 7, {2026, 2027}},
    {"February to January", {}, 2, {2026, 2027}},
    {"transitional, after a calendar year, from April", {2025}, 4, {2026, 2027}},
};

struct QuarterPeriod {
  int fiscal_year;
  int number;
  Date first, last;
};

struct Quarter {
  int year;
  unsigned number;
  Date first() const { return *Date::from_ymd(year, 3 * number - 2, 1); }
  Date last() const { return Date::from_ymd(year, 3 * number, 1)->end_of_month(); }
  auto operator<=>(const Quarter&) const = default;
};

struct Good {
  Date sold;
  Decimal price;
};

// The reading that the keeper of a return's periods replaced: the stored
// periods beginning in first..last, and a calendar month of a calendar
// year that keeps no stored periods as (year, month); any other day no
// stored period holds lies in none.
std::vector<books::PeriodSlot> calendar_months_of_unstored_years(storage::Lease& conn, const Date& first,
                                                                 const Date& last) {
  std::set<books::PeriodSlot> slots;
  {
    SQLite::Statement q(conn.db(),
                        "SELECT fiscal_year, period_number FROM fiscal_periods WHERE company_id = 'acme' "
                        "AND period_number >= 1 AND start_date >= ?1 AND start_date <= ?2");
    q.bind(1, first.to_string());
    q.bind(2, last.to_string());
    while (q.executeStep()) slots.insert({q.getColumn(0).getInt(), q.getColumn(1).getInt64()});
  }
  SQLite::Statement touched(conn.db(),
                            "SELECT EXISTS (SELECT 1 FROM fiscal_periods WHERE company_id = 'acme' AND "
                            "period_number >= 1 AND start_date <= ?2 AND end_date >= ?1), EXISTS (SELECT 1 FROM "
                            "fiscal_periods WHERE company_id = 'acme' AND period_number >= 1 AND fiscal_year = ?3)");
  for (Date month = first.first_of_month(); month <= last; month = month.add_months(1)) {
    touched.reset();
    touched.bind(1, std::max(month, first).to_string());
    touched.bind(2, std::min(month.end_of_month(), last).to_string());
    touched.bind(3, month.year());
    if (touched.executeStep() && touched.getColumn(0).getInt() == 0 && touched.getColumn(1).getInt() == 0) {
      slots.insert({month.year(), static_cast<std::int64_t>(month.month())});
    }
    if (month.end_of_month() >= last) break;
  }
  return std::vector<books::PeriodSlot>(slots.begin(), slots.end());
}

class QuarterReaders : public ::testing::TestWithParam<unsigned> {
 protected:
  VatWorld w;
  std::mt19937 random{GetParam()};
  const Shape& shape = kShapes[GetParam() % kShapes.size()];
  std::vector<QuarterPeriod> periods;
  std::vector<Good> goods;
  std::set<std::pair<int, std::pair<std::string, int>>> filed;  // (year, (type, number))
  Date last_booked;  // the latest date booked, after the last stored day

  HttpResult get(const std::string& path) { return w.get(path, w.admin); }
  HttpResult post(const std::string& path, const Json& body) { return w.post(path, body, w.admin); }

  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
  std::string amount() { return fmt::format("{}.{:02}", uniform(1, 999), uniform(0, 99)); }

  void make_years() {
    const auto make = [&](int year) {
      const auto r = post("/api/v1/periods?company_id=acme&year=" + std::to_string(year), Json::object());
      ASSERT_EQ(r.status, 200) << r.body;
    };
    for (const int year : shape.calendar_years) make(year);
    const auto r = post(
        "/api/v1/settings?company_id=acme",
        {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(shape.start_month)}});
    ASSERT_EQ(r.status, 200) << r.body;
    for (const int year : shape.years) make(year);
    for (int year = 2023; year <= 2029; ++year) {
      const auto list = get("/api/v1/periods?company_id=acme&year=" + std::to_string(year));
      ASSERT_EQ(list.status, 200) << list.body;
      for (const auto& p : list.json()) {
        periods.push_back({p["fiscal_year"].get<int>(), p["period_number"].get<int>(),
                           Date::parse(p["start_date"].get<std::string>()),
                           Date::parse(p["end_date"].get<std::string>())});
      }
    }
  }
  Date first_day() const { return periods.front().first; }
  Date last_day() const { return periods.back().last; }
  const QuarterPeriod& holding(const Date& day) const {
    for (const auto& p : periods) {
      if (p.first <= day && day <= p.last) return p;
    }
    throw std::runtime_error("no period holds " + day.to_string());
  }
  Date random_day() {
    return first_day().add_days(
        uniform(0, static_cast<int>(last_day().days_since_epoch() - first_day().days_since_epoch())));
  }

  void book_on(const Date& day, int kind) {
    const auto& p = holding(day);
    const std::string a = amount();
    const Decimal net = Decimal::parse(a);
    const std::string vat = (net * Decimal::parse("0.21")).round_dp(2, core::RoundingMode::HalfEven).to_string();
    const std::string gross = (net + Decimal::parse(vat)).to_string();
    if (kind == 0) {
      w.book("acme", p.fiscal_year, p.number, {{"13000", gross, D}, {"80002", a, C}, {"15020", vat, C}}, "",
             day.to_string());
    } else if (kind == 1) {
      w.book("acme", p.fiscal_year, p.number, {{"13000", a, D}, {"80003", a, C}}, "K1", day.to_string());
    } else {
      w.book("acme", p.fiscal_year, p.number, {{"15220", vat, D}, {"16000", vat, C}}, "", day.to_string());
    }
  }

  void write_books() {
    for (const char* account : {"80002", "15030", "30000", "30100"}) w.add_account("acme", account);
    w.api.exec(
        "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
        "'VERKAE', 'Verkoop', 'Sales')");
    w.api.exec(
        "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) VALUES ('acme', "
        "'K1', 'Muster GmbH', 'DE', 'DE123456789')");
    // A supply abroad in the first month of every stored year, then
    // bookings of every kind on random days.
    for (const auto& p : periods) {
      if (p.number == 1) book_on(p.first.add_days(uniform(0, 20)), 1);
    }
    for (int i = 0; i < 24; ++i) book_on(random_day(), uniform(0, 2));
    for (int i = 0; i < 4; ++i) {
      Date sold = random_day();
      Date bought = sold.add_days(-uniform(0, 40));
      if (bought < first_day()) bought = first_day();
      const auto r = post("/api/v1/margin/goods?company_id=acme", {{"company_id", "acme"},
                                                                   {"description", "Kast"},
                                                                   {"purchase_date", bought.to_string()},
                                                                   {"purchase_price", "100.00"},
                                                                   {"auto_book", false}});
      ASSERT_EQ(r.status, 200) << r.body;
      const std::string price = amount();
      const auto s = post("/api/v1/margin/goods/sell?company_id=acme", {{"company_id", "acme"},
                                                                        {"good_id", r.json()["id"]},
                                                                        {"sale_date", sold.to_string()},
                                                                        {"sale_price", price},
                                                                        {"sale_relation_id", "K1"}});
      ASSERT_EQ(s.status, 200) << s.body;
      goods.push_back({sold, Decimal::parse(price)});
    }
  }

  // Sales abroad (quick-book, which dates its booking itself) and margin
  // sales on days after the last stored year, up to fifteen months on.
  void write_books_after_the_last_year() {
    w.api.exec(
        "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
        "'VERKOOP', 'Verkoop', 'Sales')");
    last_booked = last_day();
    for (int i = 0; i < 8; ++i) {
      const Date day = last_day().add_days(uniform(1, 450));
      const auto r = post("/api/v1/transactions/quick-book?company_id=acme", {{"company_id", "acme"},
                                                                             {"kind", "income"},
                                                                             {"amount_inc_vat", amount()},
                                                                             {"vat_rate", 0},
                                                                             {"date", day.to_string()},
                                                                             {"category_account_id", "80003"},
                                                                             {"payment_account_id", "13000"},
                                                                             {"relation_id", "K1"}});
      ASSERT_EQ(r.status, 200) << r.body;
      last_booked = std::max(last_booked, day);
    }
    for (int i = 0; i < 3; ++i) {
      const Date sold = last_day().add_days(uniform(1, 450));
      const auto r = post("/api/v1/margin/goods?company_id=acme", {{"company_id", "acme"},
                                                                   {"description", "Stoel"},
                                                                   {"purchase_date", last_day().to_string()},
                                                                   {"purchase_price", "10.00"},
                                                                   {"auto_book", false}});
      ASSERT_EQ(r.status, 200) << r.body;
      const std::string price = amount();
      const auto s = post("/api/v1/margin/goods/sell?company_id=acme", {{"company_id", "acme"},
                                                                        {"good_id", r.json()["id"]},
                                                                        {"sale_date", sold.to_string()},
                                                                        {"sale_price", price},
                                                                        {"sale_relation_id", "K1"}});
      ASSERT_EQ(s.status, 200) << s.body;
      goods.push_back({sold, Decimal::parse(price)});
      last_booked = std::max(last_booked, sold);
    }
  }

  void file(int year, const std::string& type, int number) {
    const auto r =
        post("/api/v1/vat/return-status?company_id=acme",
             {{"company_id", "acme"}, {"fiscal_year", year}, {"period_type", type}, {"period_number", number}});
    ASSERT_EQ(r.status, 200) << r.body;
    filed.insert({year, {type, number}});
  }

  // Credit less debit of the posted lines on `accounts` (of relation K1
  // only when `abroad`) dated in first..last on a day a stored period holds.
  Decimal by_days(const std::vector<std::string>& accounts, const Date& first, const Date& last, bool abroad = false) {
    auto lease = w.api.pool().acquire();
    std::string list;
    for (const auto& a : accounts) list += (list.empty() ? "'" : ", '") + a + "'";
    SQLite::Statement q(lease.db(),
                        "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
                        "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
                        "WHERE tl.company_id = 'acme' AND t.is_posted = 1 AND t.period_number >= 1 AND t.date >= ?1 "
                        "AND t.date <= ?2 AND tl.account_id IN (" +
                            list +
                            ") AND (?3 = 0 OR tl.relation_id = 'K1') "
                            "AND EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = t.company_id AND "
                            "p.period_number >= 1 AND t.date BETWEEN p.start_date AND p.end_date)");
    q.bind(1, first.to_string());
    q.bind(2, last.to_string());
    q.bind(3, abroad ? 1 : 0);
    Decimal sum;
    while (q.executeStep()) {
      const Decimal a = Decimal::parse(q.getColumn(1).getString());
      sum += q.getColumn(0).getString() == "Credit" ? a : -a;
    }
    return sum;
  }
  // Credit less debit of the posted lines on account 80003 of relation K1
  // dated in first..last, on any day.
  Decimal abroad_by_dates(const Date& first, const Date& last) {
    auto lease = w.api.pool().acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT tl.debit_credit, tl.amount FROM transaction_lines tl JOIN transactions t ON "
                        "t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'acme' AND "
                        "t.is_posted = 1 AND t.period_number >= 1 AND t.date >= ?1 AND t.date <= ?2 AND "
                        "tl.account_id = '80003' AND tl.relation_id = 'K1'");
    q.bind(1, first.to_string());
    q.bind(2, last.to_string());
    Decimal sum;
    while (q.executeStep()) {
      const Decimal a = Decimal::parse(q.getColumn(1).getString());
      sum += q.getColumn(0).getString() == "Credit" ? a : -a;
    }
    return sum;
  }
  // The quarter's sales abroad as the calendar fallback reads its periods.
  Decimal by_calendar_fallback(const Quarter& quarter) {
    auto lease = w.api.pool().acquire();
    const auto slots = calendar_months_of_unstored_years(lease, quarter.first(), quarter.last());
    SQLite::Statement q(lease.db(),
                        "SELECT tl.debit_credit, tl.amount FROM transaction_lines tl JOIN transactions t ON "
                        "t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'acme' AND "
                        "t.is_posted = 1 AND tl.account_id = '80003' AND tl.relation_id = 'K1' AND " +
                            books::in_period_slots_sql("t", "?1"));
    q.bind(1, books::period_slots_json(slots));
    Decimal sum;
    while (q.executeStep()) {
      const Decimal a = Decimal::parse(q.getColumn(1).getString());
      sum += q.getColumn(0).getString() == "Credit" ? a : -a;
    }
    return sum;
  }

  // The wrong reading: the quarter as periods 3q-2..3q of fiscal year `year`.
  Decimal by_fiscal_numbers(const Quarter& quarter) {
    auto lease = w.api.pool().acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT tl.debit_credit, tl.amount FROM transaction_lines tl JOIN transactions t ON "
                        "t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'acme' AND "
                        "t.fiscal_year = ?1 AND t.period_number BETWEEN ?2 AND ?3 AND tl.account_id = '80003' AND "
                        "tl.relation_id = 'K1'");
    q.bind(1, quarter.year);
    q.bind(2, static_cast<int>(3 * quarter.number - 2));
    q.bind(3, static_cast<int>(3 * quarter.number));
    Decimal sum;
    while (q.executeStep()) {
      const Decimal a = Decimal::parse(q.getColumn(1).getString());
      sum += q.getColumn(0).getString() == "Credit" ? a : -a;
    }
    return sum;
  }

  std::vector<Quarter> quarters() const {
    std::vector<Quarter> out;
    for (int year = first_day().year() - 1; year <= last_booked.year() + 1; ++year) {
      for (unsigned q = 1; q <= 4; ++q) out.push_back({year, q});
    }
    return out;
  }

  // The boxes of the OB worksheet the books fill, with the accounts of the
  // built-in mapping that feed them.
  static const std::map<std::string, std::vector<std::string>>& boxes() {
    static const std::map<std::string, std::vector<std::string>> kBoxes{
        {"r1a_rev", {"80000", "80020", "80050", "80200", "85000"}},
        {"r1a_vat", {"15010", "15030"}},
        {"r1b_vat", {"15020"}},
        {"r3b_rev", {"80003"}},
        {"r5b_vat", {"15200", "15220"}}};
    return kBoxes;
  }

  // The OB worksheet over the stored periods that lie in the quarter, one
  // call per fiscal year they belong to, the boxes added; beside it the
  // same boxes from the lines dated in those periods' days.
  std::pair<std::map<std::string, double>, std::map<std::string, double>> ob(const Quarter& quarter) {
    std::map<int, std::pair<const QuarterPeriod*, const QuarterPeriod*>> ranges;
    for (const auto& p : periods) {
      if (p.first < quarter.first() || p.first > quarter.last()) continue;
      auto [it, fresh] = ranges.try_emplace(p.fiscal_year, &p, &p);
      if (p.number < it->second.first->number) it->second.first = &p;
      if (p.number > it->second.second->number) it->second.second = &p;
    }
    std::map<std::string, double> server, oracle;
    for (const auto& [year, range] : ranges) {
      EXPECT_LE(range.second->number - range.first->number, 2);
      const auto r =
          get(fmt::format("/api/v1/vat/ob-worksheet?company_id=acme&fiscal_year={}&from_period={}"
                          "&to_period={}",
                          year, range.first->number, range.second->number));
      EXPECT_EQ(r.status, 200) << r.body;
      const Json sheet = r.json();
      for (const auto& [box, accounts] : boxes()) {
        server[box] += sheet[box].get<double>();
        oracle[box] += by_days(accounts, range.first->first, range.second->last).abs().to_double();
      }
    }
    return {server, oracle};
  }
};

TEST_P(QuarterReaders, EveryQuarterTakingReaderCountsTheDaysOfTheQuarter) {
  SCOPED_TRACE(shape.name);
  make_years();
  write_books();
  write_books_after_the_last_year();
  // Returns filed at random, calendar-keyed, and one keyed by the fiscal
  // year's first quarter.
  for (const auto& quarter : quarters()) {
    if (uniform(0, 2) == 0) file(quarter.year, "quarter", static_cast<int>(quarter.number));
  }
  for (int i = 0; i < 6; ++i) {
    const Date day = random_day();
    file(day.year(), "month", static_cast<int>(day.month()));
  }
  file(periods.front().fiscal_year, "quarter", 1);

  int wrong_reading_differs = 0, calendar_fallback_differs = 0;
  for (const auto& quarter : quarters()) {
    SCOPED_TRACE(fmt::format("Q{} {}", quarter.number, quarter.year));
    const Date first = quarter.first(), last = quarter.last();
    const auto [server, oracle] = ob(quarter);
    for (const auto& [box, accounts] : boxes()) {
      const double expected = oracle.count(box) ? oracle.at(box) : 0.0;
      EXPECT_NEAR(server.count(box) ? server.at(box) : 0.0, expected, 1e-6) << box;
      // Every line dated in the quarter is in one of its periods.
      EXPECT_NEAR(expected, by_days(accounts, first, last).abs().to_double(), 1e-6) << box;
    }

    const auto icp =
        get(fmt::format("/api/v1/vat/icp?company_id=acme&year={}&quarter={}", quarter.year, quarter.number));
    ASSERT_EQ(icp.status, 200) << icp.body;
    const Decimal abroad = abroad_by_dates(first, last);
    // The only lines on days no stored period holds are those after the last.
    const Date stored_last = std::min(last, last_day());
    EXPECT_EQ(by_days({"80003"}, first, last, true),
              stored_last < first ? Decimal() : abroad_by_dates(first, stored_last));
    if (abroad != by_calendar_fallback(quarter)) ++calendar_fallback_differs;
    EXPECT_EQ(icp.json()["grand_total"], abroad.with_scale(2).to_string());
    EXPECT_EQ(icp.json()["period_from"], first.to_string());
    EXPECT_EQ(icp.json()["period_to"], last.to_string());
    if (abroad != by_fiscal_numbers(quarter)) ++wrong_reading_differs;
    const auto csv =
        get(fmt::format("/api/v1/vat/icp/csv?company_id=acme&year={}&quarter={}", quarter.year, quarter.number));
    ASSERT_EQ(csv.status, 200);
    std::string total = abroad.with_scale(2).to_string();
    std::replace(total.begin(), total.end(), '.', ',');
    EXPECT_NE(csv.body.find("\nTOTAAL;;;" + total + ";0,00;" + total + "\n"), std::string::npos) << csv.body;

    const auto margin = get(
        fmt::format("/api/v1/margin/report?company_id=acme&fiscal_year={}&quarter={}", quarter.year, quarter.number));
    ASSERT_EQ(margin.status, 200) << margin.body;
    Decimal sales;
    for (const auto& g : goods) {
      if (first <= g.sold && g.sold <= last) sales += g.price;
    }
    EXPECT_EQ(Decimal::parse(margin.json()["total_sales"].get<std::string>()), sales);
  }
  if (shape.start_month != 1 || !shape.calendar_years.empty()) {
    EXPECT_GT(wrong_reading_differs, 0) << "the wrong reading went unnoticed";
  } else {
    EXPECT_EQ(wrong_reading_differs, 0);
  }
  // The calendar fallback counts the sales after the last stored year in
  // the wrong quarter wherever the year does not start in January.
  if (shape.start_month != 1) {
    EXPECT_GT(calendar_fallback_differs, 0) << "the calendar fallback went unnoticed";
  } else {
    EXPECT_EQ(calendar_fallback_differs, 0);
  }

  // The start page's unfiled return: the first examined quarter that holds
  // bookings and has no return, on random days.
  for (int i = 0; i < 6; ++i) {
    const Date today = first_day().add_days(uniform(0, 900));
    SCOPED_TRACE(today.to_string());
    std::vector<Quarter> examined;
    if (today.month() <= 4) examined.push_back({today.year() - 1, 4});
    for (unsigned q = 1; q <= 4; ++q) {
      if (3 * q < today.month()) examined.push_back({today.year(), q});
    }
    Json expected = nullptr;
    for (const auto& quarter : examined) {
      bool booked = false;
      for (const auto& p : periods) {
        if (p.first < quarter.first() || p.first > quarter.last()) continue;
        booked = booked || w.count(fmt::format("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND "
                                               "fiscal_year = {} AND period_number = {}",
                                               p.fiscal_year, p.number)) > 0;
      }
      // Bookings after the last stored year count in the quarter of their days.
      if (quarter.last() > last_day()) {
        booked = booked || w.count(fmt::format("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND "
                                               "date >= '{}' AND date <= '{}'",
                                               std::max(quarter.first(), last_day().add_days(1)).to_string(),
                                               quarter.last().to_string())) > 0;
      }
      if (booked && !filed.contains({quarter.year, {"quarter", static_cast<int>(quarter.number)}})) {
        expected = Json{{"year", quarter.year}, {"quarter", quarter.number}};
        break;
      }
    }
    Json found = nullptr;
    const Json items = Json::parse(checks::list_action_items(w.api.pool(), "acme", today)["items"].dump());
    for (const auto& item : items) {
      if (item["type"] == "vat_not_filed") found = Json::parse(item["title_params"].dump());
    }
    EXPECT_EQ(found, expected);
  }

  // Per fiscal year: the scheme's turnover, the margin period totals and
  // the checklist's returns are those of the year's stored days.
  std::set<int> years;
  for (const auto& p : periods) years.insert(p.fiscal_year);
  for (const int year : years) {
    SCOPED_TRACE(year);
    std::vector<QuarterPeriod> own;
    for (const auto& p : periods) {
      if (p.fiscal_year == year) own.push_back(p);
    }
    const auto kor = get(fmt::format("/api/v1/kor/status?company_id=acme&year={}", year));
    ASSERT_EQ(kor.status, 200) << kor.body;
    Decimal turnover;
    for (const auto& p : own) {
      turnover += by_days({"80000", "80002", "80003"}, p.first, p.last);
    }
    EXPECT_EQ(Decimal::parse(kor.json()["ytd_revenue"].get<std::string>()), turnover);

    const auto totals = get(fmt::format("/api/v1/margin/period-totals?company_id=acme&fiscal_year={}", year));
    ASSERT_EQ(totals.status, 200) << totals.body;
    ASSERT_EQ(totals.json().size(), own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
      Decimal sales;
      for (const auto& g : goods) {
        if (own[i].first <= g.sold && g.sold <= own[i].last) sales += g.price;
      }
      EXPECT_EQ(totals.json()[i]["period_number"], own[i].number);
      EXPECT_EQ(Decimal::parse(totals.json()[i]["total_sales"].get<std::string>()), sales);
    }

    std::set<Quarter> its_quarters;
    std::set<std::pair<int, unsigned>> its_months;
    for (const auto& p : own) {
      its_quarters.insert({p.first.year(), (p.first.month() + 2) / 3});
      its_months.insert({p.first.year(), p.first.month()});
    }
    int quarters_filed = 0, months_filed = 0;
    for (const auto& q : its_quarters) quarters_filed += filed.contains({q.year, {"quarter", int(q.number)}});
    for (const auto& [y, m] : its_months) months_filed += filed.contains({y, {"month", int(m)}});
    const auto list = w.get(fmt::format("/api/v1/yearend/{}/checklist?company_id=acme", year), w.admin);
    ASSERT_EQ(list.status, 200) << list.body;
    const Json checklist = list.json();
    for (const auto& step : checklist["steps"]) {
      if (step["key"] != "vat_returns_filed") continue;
      EXPECT_EQ(step["auto_detail"], (Json{{"quarters_filed", quarters_filed}, {"months_filed", months_filed}}));
      EXPECT_EQ(step["auto_status"], quarters_filed == static_cast<int>(its_quarters.size()) ||
                                         months_filed == static_cast<int>(its_months.size()));
    }
  }

  // The year after the last stored one, not yet made: its margin totals
  // list the twelve months that making it would give, on from the last
  // stored day, each with the sales of its days.
  {
    const int next = periods.back().fiscal_year + 1;
    SCOPED_TRACE(next);
    const auto totals = get(fmt::format("/api/v1/margin/period-totals?company_id=acme&fiscal_year={}", next));
    ASSERT_EQ(totals.status, 200) << totals.body;
    ASSERT_EQ(totals.json().size(), 12u) << totals.body;
    for (int i = 0; i < 12; ++i) {
      const Date first = last_day().add_days(1).add_months(i);
      Decimal sales;
      for (const auto& g : goods) {
        if (first <= g.sold && g.sold <= first.end_of_month()) sales += g.price;
      }
      EXPECT_EQ(totals.json()[i]["period_number"], i + 1);
      EXPECT_EQ(Decimal::parse(totals.json()[i]["total_sales"].get<std::string>()), sales) << first.to_string();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, QuarterReaders, ::testing::Values(4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

}  // namespace
