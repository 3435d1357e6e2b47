// A batch books and refuses each of its rows exactly as that row booked
// alone would, in the same order. Over random books made through the routes
// (no year stored, one, or two or three with a gap at times; a closed
// period; a year holding a booking; the start month changed after the years
// were made, so that the plan of the year after the last stored one is laid
// out around it as it holds bookings or not), twin servers with the same
// books are given the same random rows: the one in one batch, the other one
// row per batch, in order. Every row's answer and stored booking, every
// account's totals and every year's trial balance must agree. The same rows
// on books whose start month moved on are the control that must make the
// comparison fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "support/api_harness.hpp"

namespace morvinta::batch_alone_test {
namespace {

using Json = nlohmann::json;
using harness::HttpResult;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::uint32_t kSeeds[] = {3, 5, 7, 11, 13, 19, 23, 42, 57, 77, 101, 202, 333, 404, 999, 1234};

std::string seed_company(const char* prefix, std::uint32_t seed) { return prefix + std::to_string(seed); }

std::vector<std::string> all_companies() {
  std::vector<std::string> out;
  for (const auto seed : kSeeds) {
    out.push_back(seed_company("s", seed));
    out.push_back(seed_company("c", seed));
  }
  return out;
}

// One server over a database of its own, holding every seed's companies on
// the general chart: "s<seed>" for the rows compared, "c<seed>" for the
// control.
class Twin {
 public:
  Twin() {
    api.add_companies_with_groups(all_companies());
    const auto admin = api.add_user("admin", {{"default", "Admin"}});
    plain_ = api.session_headers(admin);
    json_ = api.session_headers(admin, true);
    for (const auto& company : all_companies()) api.apply_chart(company, admin);
  }
  HttpResult send(const std::string& path, const Json& body = nullptr) {
    return body.is_null() ? api.client().request("POST", path, "", plain_)
                          : api.client().request("POST", path, body.dump(), json_);
  }
  HttpResult get(const std::string& path) { return api.client().get(path, plain_); }
  // Every row of the query, each column as text ("NULL" for none).
  Rows rows(const std::string& sql, const std::vector<std::string>& params) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    for (std::size_t i = 0; i < params.size(); ++i) q.bind(static_cast<int>(i + 1), params[i]);
    Rows out;
    while (q.executeStep()) {
      auto& row = out.emplace_back();
      for (int c = 0; c < q.getColumnCount(); ++c) {
        row.push_back(q.getColumn(c).isNull() ? "NULL" : q.getColumn(c).getString());
      }
    }
    return out;
  }

  harness::ApiHarness api;

 private:
  harness::HeaderList plain_, json_;
};

struct Period {
  int year = 0;
  core::Date first, last;
  bool closed = false;
};

std::vector<Period> stored_periods(Twin& t, const std::string& company) {
  std::vector<Period> out;
  for (const auto& r : t.rows("SELECT fiscal_year, start_date, end_date, status FROM fiscal_periods WHERE "
                              "company_id = ?1 AND period_number >= 1 ORDER BY start_date, fiscal_year",
                              {company})) {
    out.push_back({std::stoi(r[0]), core::Date::parse(r[1]), core::Date::parse(r[2]), r[3] == "Closed"});
  }
  return out;
}

core::Date day_between(std::mt19937& rng, const core::Date& first, const core::Date& last) {
  const auto days = last.days_since_epoch() - first.days_since_epoch() + 1;
  return first.add_days(static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(days)));
}

std::string amount_of(std::mt19937& rng) {
  const auto cents = 1 + rng() % 99999;
  const auto rest = cents % 100;
  return std::to_string(cents / 100) + (rest < 10 ? ".0" : ".") + std::to_string(rest);
}

// A row that books, on accounts, a journal and a relation the company has.
Json sound_row(std::mt19937& rng, const std::string& date, std::size_t index) {
  static const char* journals[] = {"MEMO", "INKOOP", "VERKOOP", "BANK"};
  static const char* costs[] = {"40000", "43000", "45000", "80000", "84000"};
  static const char* counters[] = {"11000", "10000", "16000", "13000"};
  static const char* kinds[] = {"purchase", "sales", "verkoop", "sale"};
  Json row = {{"date", date},
              {"journal_id", journals[rng() % 4]},
              {"description", "Rij " + std::to_string(index)},
              {"expense_account_id", costs[rng() % 5]},
              {"counter_account_id", counters[rng() % 4]},
              {"amount", amount_of(rng)}};
  if (rng() % 2 == 0) row["kind"] = kinds[rng() % 4];
  if (rng() % 3 == 0) {
    row["vat_rate"] = rng() % 2 == 0 ? 21 : 9;
    row["vat_account_id"] = rng() % 2 == 0 ? "15200" : "15010";
  }
  if (rng() % 4 == 0) row["relation_id"] = "R1";
  if (rng() % 3 == 0) row["invoice_ref"] = "F-" + std::to_string(rng() % 50);
  return row;
}

// The row made unbookable in one way: its amount, an account, the journal
// or the relation the company does not have, or its VAT.
void spoil(std::mt19937& rng, Json& row) {
  static const char* amounts[] = {"abc", "0", "-4.00", "10.005"};
  switch (rng() % 7) {
    case 0: row["amount"] = amounts[rng() % 4]; break;
    case 1: row["expense_account_id"] = "70000"; break;
    case 2: row["counter_account_id"] = "19999"; break;
    case 3: row["journal_id"] = "NOPE"; break;
    case 4: row["relation_id"] = "R404"; break;
    case 5: row["vat_rate"] = 21; row.erase("vat_account_id"); break;
    default: row["vat_rate"] = 9; row["vat_account_id"] = "15999"; break;
  }
}

// The relation "R1" of the company's rows.
void add_relation(Twin& t, const std::string& company) {
  const auto r = t.send("/api/v1/relations?company_id=" + company,
                        {{"company_id", company},
                         {"id", "R1"},
                         {"name", "Vrienden van de Boeken"},
                         {"contact", ""},
                         {"email", ""},
                         {"commerce_nr", ""},
                         {"tax_ident", ""},
                         {"tax_registration_country", "NL"},
                         {"street_address",
                          {{"street", "Lasondersingel 129"},
                           {"city", "Enschede"},
                           {"postal_code", "7514BP"},
                           {"country", "NL"}}},
                         {"postal_address", nullptr},
                         {"bank_accounts", Json::array()}});
  EXPECT_EQ(r.status, 200) << r.body;
}

// The books of a seed, made through the routes: the same calls on every
// twin. Answers the calls and their answers, to show the twins alike.
std::string make_books(Twin& t, const std::string& company, std::uint32_t seed, bool* moved = nullptr) {
  std::mt19937 rng(seed);
  std::string log;
  const std::string q = "?company_id=" + company;
  const auto call = [&](const std::string& path, const Json& body) {
    const auto r = t.send(path, body);
    log += path.substr(0, path.find('?')) + " " + std::to_string(r.status) + " " + r.body + "\n";
  };
  const auto start_month = [&](unsigned month) {
    call("/api/v1/settings" + q,
         {{"company_id", company}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
  };
  add_relation(t, company);
  const int years = static_cast<int>(rng() % 4);
  // Moved back after the years were made: the last stored year reaches
  // into the plan of the one after it.
  const bool moved_back = years > 0 && rng() % 3 != 0;
  if (moved != nullptr) *moved = moved_back;
  unsigned start = moved_back ? 2 + rng() % 11 : 1 + rng() % 12;
  if (start != 1) start_month(start);
  int year = 2024 + static_cast<int>(rng() % 2);
  for (int k = 0; k < years; ++k) {
    if (k > 0) year += rng() % 4 == 0 ? 2 : 1;
    if (k > 0 && !moved_back && rng() % 4 == 0) start_month(start = 1 + rng() % 12);
    call("/api/v1/periods" + q + "&year=" + std::to_string(year), nullptr);
  }
  const auto periods = stored_periods(t, company);
  if (!periods.empty() && rng() % 3 == 0) {
    const auto& p = periods[rng() % periods.size()];
    const auto number = t.rows("SELECT period_number FROM fiscal_periods WHERE company_id = ?1 AND start_date = ?2",
                               {company, p.first.to_string()});
    call("/api/v1/periods/close" + q + "&year=" + std::to_string(p.year) + "&period=" + number.at(0).at(0), nullptr);
  }
  if (!periods.empty() && rng() % 3 == 0) {  // the last stored year holds a booking
    const auto& p = periods[periods.size() - 1 - rng() % std::min<std::size_t>(periods.size(), 12)];
    const auto day = day_between(rng, p.first, p.last).to_string();
    call("/api/v1/journals/book-batch" + q,
         {{"company_id", company}, {"items", Json::array({sound_row(rng, day, 0)})}});
  }
  log += "books: " + std::to_string(years) + " years made" + (moved_back ? ", start month moved back after" : "") +
         "\n";
  if (moved_back) {
    start_month(1 + rng() % (start - 1));
  } else if (years > 0 && rng() % 3 == 0) {
    start_month(1 + rng() % 12);
  }
  return log;
}

// A date for a row: in a stored period, a closed one, the days before the
// first stored year, between stored years, after the last (where the plan
// of the next year depends on the last), in the last stored year, or at
// times one at the ends of the calendar or no day at all.
std::string row_date(std::mt19937& rng, const std::vector<Period>& periods) {
  if (rng() % 30 == 0) {
    static const char* odd[] = {"0001-03-04", "9999-12-30", "2025-02-30"};
    return odd[rng() % 3];
  }
  if (periods.empty()) {
    return day_between(rng, core::Date::parse("2022-07-01"), core::Date::parse("2027-06-30")).to_string();
  }
  const core::Date first = periods.front().first, last = periods.back().last;
  switch (rng() % 6) {
    case 0: {
      const auto& p = periods[rng() % periods.size()];
      return day_between(rng, p.first, p.last).to_string();
    }
    case 1:
      for (const auto& p : periods) {
        if (p.closed) return day_between(rng, p.first, p.last).to_string();
      }
      [[fallthrough]];
    case 2: return first.add_days(-1 - static_cast<std::int64_t>(rng() % 450)).to_string();
    case 3:
      for (std::size_t i = 1; i < periods.size(); ++i) {
        if (periods[i - 1].last.add_days(1) < periods[i].first) {
          return day_between(rng, periods[i - 1].last.add_days(1), periods[i].first.add_days(-1)).to_string();
        }
      }
      [[fallthrough]];
    case 4: return last.add_days(1 + static_cast<std::int64_t>(rng() % 450)).to_string();
    default: {
      const auto& p = periods[periods.size() - 1 - rng() % std::min<std::size_t>(periods.size(), 12)];
      return day_between(rng, p.first, p.last).to_string();
    }
  }
}

// 20 to 60 rows, a quarter of them unbookable. Where years are stored,
// five of them in order, at times the first three the batch's first, before
// any row of the batch is booked in the last stored year: a day after
// the last stored year; a day of that year (or the one before) in a row
// refused for an account the company does not have; a day after it again;
// a day of that year in a sound row; and a day after it once more.
Json batch_rows(std::mt19937& rng, const std::vector<Period>& periods, unsigned start_month) {
  const std::size_t count = 20 + rng() % 41;
  Json rows = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    auto row = sound_row(rng, row_date(rng, periods), i);
    if (rng() % 4 == 0) spoil(rng, row);
    rows.push_back(std::move(row));
  }
  if (periods.empty()) return rows;
  std::vector<std::size_t> at(count);
  for (std::size_t i = 0; i < count; ++i) at[i] = i;
  std::shuffle(at.begin(), at.end(), rng);
  at.resize(5);
  std::sort(at.begin(), at.end());
  // Sorted and apart, at[k] >= k: the first three may be the batch's first.
  if (rng() % 2 == 0) {
    at[0] = 0, at[1] = 1, at[2] = 2;
  } else if (rng() % 2 == 0) {
    at[0] = 0;
  }
  const auto& last = periods.back();
  // The days of the year after the last stored one, as the start month
  // lays it out: where the stored year reaches into them, they lie in a
  // plan laid out around it or not as it holds bookings.
  const auto next_year_end = core::Date::from_ymd(last.year + 2, start_month, 1)->add_days(-1);
  const auto after = [&] {
    const auto from = last.last.add_days(1);
    return (next_year_end < from ? from.add_days(static_cast<std::int64_t>(rng() % 300))
                                 : day_between(rng, from, next_year_end))
        .to_string();
  };
  const auto within = [&] { return day_between(rng, last.first.add_days(-200), last.last).to_string(); };
  rows[at[0]] = sound_row(rng, after(), at[0]);
  rows[at[1]] = sound_row(rng, within(), at[1]);
  rows[at[1]]["expense_account_id"] = "70000";
  rows[at[2]] = sound_row(rng, after(), at[2]);
  rows[at[3]] = sound_row(rng, within(), at[3]);
  rows[at[4]] = sound_row(rng, after(), at[4]);
  return rows;
}

// What became of a row: its answer and the booking it stored, without its
// number.
struct Outcome {
  std::string status, error, date, booking;
  std::int64_t id = 0;
  int fiscal_year = 0;
  bool placed = false;
};

std::string stored_booking(Twin& t, const std::string& company, Outcome& o) {
  const auto head = t.rows("SELECT fiscal_year, period_number, date, period_placed, journal_id, description FROM "
                           "transactions WHERE company_id = ?1 AND id = ?2",
                           {company, std::to_string(o.id)});
  if (head.empty()) return "<no booking>";
  o.fiscal_year = std::stoi(head[0][0]);
  o.placed = head[0][3] == "1";
  std::string out = head[0][0] + "/" + head[0][1] + " " + head[0][2] + " placed=" + head[0][3] + " " + head[0][4] +
                    " '" + head[0][5] + "'";
  for (const auto& l : t.rows("SELECT line_nr, account_id, debit_credit, amount, relation_id, invoice_ref, "
                              "description, doc_ref, effective_date FROM transaction_lines WHERE company_id = ?1 "
                              "AND transaction_id = ?2 ORDER BY line_nr",
                              {company, std::to_string(o.id)})) {
    out += " |";
    for (const auto& column : l) out += " " + column;
  }
  return out;
}

std::vector<Outcome> outcomes_of(Twin& t, const std::string& company, const Json& items) {
  std::vector<Outcome> out;
  for (const auto& item : items) {
    Outcome o;
    o.status = item.value("status", std::string());
    o.error = item.value("error", std::string());
    o.date = item.value("date", std::string());
    o.id = item.value("id", std::int64_t{0});
    if (o.status == "ok") o.booking = stored_booking(t, company, o);
    out.push_back(std::move(o));
  }
  return out;
}

Json book_batch(Twin& t, const std::string& company, const Json& rows) {
  const auto r =
      t.send("/api/v1/journals/book-batch?company_id=" + company, {{"company_id", company}, {"items", rows}});
  EXPECT_EQ(r.status, 200) << r.body;
  const auto body = Json::parse(r.body, nullptr, false);
  EXPECT_TRUE(body.is_object() && body["items"].size() == rows.size()) << r.body;
  return body.is_object() ? body["items"] : Json::array();
}

// What the rows hit, as told by the twin that booked them one by one.
struct Tally {
  bool moved_back = false;  // the start month moved back after the years were made
  int stored = 0, plan_alone = 0, plan_beside = 0, plan_after_empty = 0, plan_after_held = 0, closed = 0,
      unknown = 0, outside = 0, other_refusal = 0;
  std::string text() const {
    return "stored period " + std::to_string(stored) + ", plan without a stored year beside " +
           std::to_string(plan_alone) + ", plan beside a stored year " + std::to_string(plan_beside) +
           ", plan after a stored year empty and open " + std::to_string(plan_after_empty) +
           ", plan after a stored year holding bookings or closed " + std::to_string(plan_after_held) +
           ", closed period " + std::to_string(closed) + ", unknown reference " + std::to_string(unknown) +
           ", outside every year " + std::to_string(outside) + ", other refusals " + std::to_string(other_refusal);
  }
};

void count(Twin& t, const std::string& company, const Outcome& o, Tally& tally) {
  if (o.status != "ok") {
    if (o.error.find("closed") != std::string::npos) {
      ++tally.closed;
    } else if (o.error.rfind("Not found:", 0) == 0) {
      ++tally.unknown;
    } else if (o.error.find("date_outside_fiscal_year") != std::string::npos) {
      ++tally.outside;
    } else {
      ++tally.other_refusal;
    }
    return;
  }
  if (!o.placed) {
    ++tally.stored;
    return;
  }
  // The year before, when stored, reaches into the plan where the start
  // month moved back: the plan is laid out after it as it holds bookings
  // (or a closed period) or not.
  const auto beside = [&](int year) {
    const auto r = t.rows("SELECT (SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2), "
                          "(SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                          "status = 'Closed') + (SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND "
                          "fiscal_year = ?2)",
                          {company, std::to_string(year)});
    return std::make_pair(r[0][0] != "0", r[0][1] != "0");
  };
  const auto [before, held] = beside(o.fiscal_year - 1);
  if (before && tally.moved_back) {
    ++(held ? tally.plan_after_held : tally.plan_after_empty);
  } else if (before || beside(o.fiscal_year + 1).first) {
    ++tally.plan_beside;
  } else {
    ++tally.plan_alone;
  }
}

// Every account's debit and credit totals, summed exactly.
std::string account_totals(Twin& t, const std::string& company) {
  std::map<std::string, std::pair<core::Decimal, core::Decimal>> totals;
  for (const auto& l : t.rows("SELECT account_id, debit_credit, amount FROM transaction_lines WHERE company_id = ?1",
                              {company})) {
    auto& [debit, credit] = totals[l[0]];
    (l[1] == "Debit" ? debit : credit) += core::Decimal::parse(l[2]);
  }
  std::string out;
  for (const auto& [account, sums] : totals) {
    out += account + " " + sums.first.to_string() + " " + sums.second.to_string() + "\n";
  }
  return out;
}

std::string trial_balances(Twin& t, const std::string& company) {
  std::string out;
  for (const auto& y : t.rows("SELECT DISTINCT fiscal_year FROM transactions WHERE company_id = ?1 ORDER BY 1",
                              {company})) {
    const auto r = t.get("/api/v1/reports/trial-balance?company_id=" + company + "&fiscal_year=" + y[0]);
    out += y[0] + ": " + std::to_string(r.status) + " " + r.body + "\n";
  }
  return out;
}

bool alike(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.error == b.error && a.date == b.date && a.booking == b.booking;
}

class BatchRowsAlone : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    batched_ = new Twin();
    alone_ = new Twin();
  }
  static void TearDownTestSuite() {
    delete batched_;
    delete alone_;
  }
  static Twin* batched_;  // twin A: the rows in one batch; the control's books as well
  static Twin* alone_;    // twin B: one row per batch
};

Twin* BatchRowsAlone::batched_ = nullptr;
Twin* BatchRowsAlone::alone_ = nullptr;

// The rows on twin B, one per batch, in order; what they hit is counted.
std::vector<Outcome> book_one_by_one(Twin& b, const std::string& company, const Json& rows, Tally& tally) {
  std::vector<Outcome> out;
  for (const auto& row : rows) {
    auto one = outcomes_of(b, company, book_batch(b, company, Json::array({row})));
    if (one.size() != 1) break;
    count(b, company, one[0], tally);
    out.push_back(std::move(one[0]));
  }
  return out;
}

void expect_alike(const Json& rows, const std::vector<Outcome>& together, const std::vector<Outcome>& alone) {
  ASSERT_EQ(together.size(), rows.size());
  ASSERT_EQ(alone.size(), rows.size());
  std::int64_t last_id = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + " " + rows[i].dump());
    EXPECT_EQ(together[i].status, alone[i].status);
    EXPECT_EQ(together[i].error, alone[i].error);
    EXPECT_EQ(together[i].date, alone[i].date);
    EXPECT_EQ(together[i].booking, alone[i].booking);
    if (together[i].status == "ok") {
      EXPECT_GT(together[i].id, last_id);  // numbered in the rows' order
      last_id = together[i].id;
    }
  }
}

// The control: the same rows in one batch on a company with the same
// books whose start month has moved on a month since (set as a row, past
// the route's checks), so that what a plan places lands elsewhere; the rows
// it books otherwise. (A year's plan no longer depends on the order of the
// bookings beside it, so the rows in another order are booked alike.)
std::size_t booked_otherwise_moved(Twin& t, const std::string& company, const Json& rows,
                                   const std::vector<Outcome>& together, int start_month) {
  t.api.set_setting(company, "fiscal_year_start_month", std::to_string(start_month % 12 + 1));
  const auto moved = outcomes_of(t, company, book_batch(t, company, rows));
  if (moved.size() != rows.size() || together.size() != rows.size()) return rows.size();
  std::size_t otherwise = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) otherwise += alike(together[i], moved[i]) ? 0 : 1;
  return otherwise;
}

TEST_F(BatchRowsAlone, EachRowIsBookedOrRefusedAsItWouldBeAloneInTheSameOrder) {
  Twin& a = *batched_;
  Twin& b = *alone_;
  int seeds_the_control_fails = 0;
  for (const auto seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto company = seed_company("s", seed);
    const auto control = seed_company("c", seed);
    Tally tally;
    const auto made = make_books(a, company, seed, &tally.moved_back);
    ASSERT_EQ(make_books(b, company, seed), made);
    ASSERT_EQ(make_books(a, control, seed), made);
    std::mt19937 rng(seed * 7919u + 1);
    const auto start = a.rows("SELECT value FROM settings WHERE company_id = ?1 AND key = 'fiscal_year_start_month'",
                              {company});
    const int start_month = start.empty() ? 1 : std::stoi(start[0][0]);
    const auto rows = batch_rows(rng, stored_periods(a, company), start_month);

    const auto together = outcomes_of(a, company, book_batch(a, company, rows));
    const auto alone = book_one_by_one(b, company, rows, tally);
    expect_alike(rows, together, alone);
    EXPECT_EQ(account_totals(a, company), account_totals(b, company));
    EXPECT_EQ(trial_balances(a, company), trial_balances(b, company));

    const auto otherwise = booked_otherwise_moved(a, control, rows, together, start_month);
    if (otherwise > 0) ++seeds_the_control_fails;
    const auto books = made.find("books: ") + 7;
    std::cout << "seed " << seed << ", " << made.substr(books, made.find('\n', books) - books) << ": " << rows.size()
              << " rows; " << tally.text() << "; booked otherwise a month on " << otherwise << "\n";
  }
  std::cout << "the rows a month on are booked otherwise for " << seeds_the_control_fails << " of "
            << std::size(kSeeds) << " seeds\n";
  EXPECT_GT(seeds_the_control_fails, 0) << "the comparison never fails: it shows nothing";
}

}  // namespace
}  // namespace morvinta::batch_alone_test
