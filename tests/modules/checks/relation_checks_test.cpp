// The booking checks that compare with a relation's earlier bookings (a
// duplicate invoice, the VAT rate, an amount ten times off) find what each
// one's own read of those bookings finds: held against the reads as they
// were written per check (the relation's lines in the order of their rows,
// each joined to its booking, once per check and line) on random books of
// several relations, VAT and turnover lines, amounts of equal value written
// apart ("100", "100.00"), bookings numbered out of date order and dated
// around the windows' ends.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "modules/checks/booking_checks.hpp"
#include "storage-sqlite/statement.hpp"
#include "support/api_harness.hpp"

namespace morvinta::checks_test {
namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

// A new booking of company "acme" in journal "MEM" on `date`.
core::Transaction new_booking(const core::Date& date) {
  core::Transaction b;
  b.company_id = "acme";
  b.journal_id = "MEM";
  b.description = "Nieuw";
  b.date = date;
  // Year and period follow the calendar, so a booking of 2025-07-01 falls in period 7 of 2025. The
  // tests number their stored bookings the same way, by the month cut from the date. The lines
  // stay empty for the caller to add.
  b.fiscal_year = date.year();
  b.period_number = static_cast<std::uint8_t>(date.month());
  return b;
}

// The findings of the three checks as the per-check reads give them.
std::vector<checks::Warning> findings_read_per_check(storage::Pool& pool, const core::Transaction& b,
                                                     std::int64_t id) {
  // Findings are added in a fixed order: duplicates, then the VAT rate, then outliers, and within
  // a check by the booking's lines. The tests compare whole lists, so changing the order of these
  // blocks breaks the equality even where the findings are the same.
  std::vector<checks::Warning> out;
  auto conn = pool.acquire();
  const std::string company = b.company_id;
  // Gives a window's end as date text counted from the booking's own date. For 2025-07-01,
  // day(-365) is 2024-07-01, day(-180) is 2025-01-02 and day(-1) is 2025-06-30. BETWEEN takes in
  // both ends, so a window that ends at day(-1) leaves out bookings of the same day.
  const auto day = [&](int days) { return b.date.add_days(days).to_string(); };
  // The duplicate invoice.
  std::vector<std::pair<std::string, std::string>> keys;
  // Collects the distinct pairs of relation and invoice number, so two lines with the same pair
  // give one finding. A vector searched in a row keeps the pairs in the order of the lines, where
  // a set would sort them and so reorder the findings.
  for (const auto& l : b.lines) {
    if (!l.relation_id || !l.invoice_ref || l.relation_id->empty() || l.invoice_ref->empty()) continue;
    std::pair key{*l.relation_id, *l.invoice_ref};
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  for (const auto& [relation, reference] : keys) {
    // NOT INDEXED together with CROSS JOIN makes SQLite walk the lines in rowid order and look up
    // the booking for each, so the five bookings that LIMIT lets through are the first ones in
    // order of writing. Without both, the planner could choose another path and other bookings.
    SQLite::Statement q(conn.db(),
                        "SELECT DISTINCT t.id, t.date FROM transaction_lines l NOT INDEXED "
                        "CROSS JOIN transactions t ON t.company_id = l.company_id AND "
                        "t.id = l.transaction_id WHERE l.company_id = ?1 AND t.company_id = ?1 AND t.date BETWEEN ?2 "
                        "AND ?3 AND l.relation_id = ?4 AND l.invoice_ref = ?5 LIMIT 5");
    q.bind(1, company);
    q.bind(2, day(-365));
    q.bind(3, day(365));
    q.bind(4, relation);
    q.bind(5, reference);
    Json matches = Json::array();
    while (q.executeStep()) {
      // The booking's own number is dropped after LIMIT has counted it. If it is among the five
      // rows read, at most four matches remain, even when a sixth booking carries the same invoice
      // number. Moving this test into the SQL would change the list.
      if (q.getColumn(0).getInt64() != id) matches.push_back(q.getColumn(0).getInt64());
    }
    if (!matches.empty()) {
      out.push_back({"duplicate_invoice", checks::Severity::Warning, "check.duplicate_invoice.match",
                     Json{{"invoice_ref", reference}, {"relation_id", relation}, {"matches", matches}}});
    }
  }
  // The VAT rate against the relation's half year before.
  std::string relation;
  // The first line that has a relation decides for the whole booking, and later relations play no
  // part in the VAT check. If that first relation is an empty text, the loop still stops there and
  // the check is skipped below.
  for (const auto& l : b.lines) {
    if (l.relation_id) {
      relation = *l.relation_id;
      break;
    }
  }
  // The VAT accounts come straight from the VAT codes, without asking whether the chart of
  // accounts holds them. Codes that share an account fall together in the set, and codes without
  // an account are left out.
  std::set<std::string> vat_accounts, revenue_accounts;
  SQLite::Statement vat_q(conn.db(), "SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL");
  vat_q.bind(1, company);
  while (vat_q.executeStep()) vat_accounts.insert(vat_q.getColumn(0).getString());
  SQLite::Statement pl(conn.db(), "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss'");
  pl.bind(1, company);
  while (pl.executeStep()) revenue_accounts.insert(pl.getColumn(0).getString());
  Decimal vat, revenue;
  for (const auto& l : b.lines) {
    if (l.debit_credit != core::DebitCredit::Credit) continue;
    // VAT is tested before revenue, so an account that is in both sets counts as VAT alone. The
    // history's query keeps the same rule with its NOT IN, and the two have to agree or the
    // percentages would not be comparable.
    if (vat_accounts.contains(l.account_id)) {
      vat = vat + l.amount;
    } else if (revenue_accounts.contains(l.account_id)) {
      revenue = revenue + l.amount;
    }
  }
  // Without revenue there is no rate to work out, and the division below would be by zero. A
  // booking with credits on VAT accounts alone therefore gives no finding here.
  if (!relation.empty() && !revenue.is_zero()) {
    // The rate is worked out in decimals and rounded to whole percents: 21.00 of VAT on 100.00 of
    // revenue gives 21, while 21.00 on 1000.00 gives 2.1 and so 2.
    const auto current_text = vat.checked_mul(Decimal(100))->checked_div(revenue)->round_dp(0).to_string();
    const std::int64_t current = std::strtoll(current_text.c_str(), nullptr, 10);
    // Counts bookings, not lines: a sale with a debtor, a revenue and a VAT line for the relation
    // is three rows but one booking. Without DISTINCT a single sale could pass for a history of
    // three.
    SQLite::Statement count(conn.db(),
                            "SELECT COUNT(DISTINCT t.id) FROM transaction_lines l NOT INDEXED "
                            "CROSS JOIN transactions t ON t.company_id = l.company_id "
                            "AND t.id = l.transaction_id WHERE l.company_id = ?1 AND t.company_id = ?1 AND t.date "
                            "BETWEEN ?2 AND ?3 AND l.relation_id = ?4");
    count.bind(1, company);
    count.bind(2, day(-180));
    count.bind(3, day(-1));
    count.bind(4, relation);
    count.executeStep();
    const std::int64_t history = count.getColumn(0).getInt64();
    if (history >= 3) {
      // In the history a VAT account has to be in the chart as well, which the set above does not
      // ask of the new booking. VAT on an account missing from the chart thus counts in the
      // current rate but not in the past one. The amounts are stored as text, hence the cast
      // before adding.
      SQLite::Statement sums(
          conn.db(),
          "SELECT COALESCE(SUM(CASE WHEN l.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = ?1 AND id "
          "IN (SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL)) AND "
          "l.debit_credit = 'Credit' THEN CAST(l.amount AS REAL) ELSE 0 END), 0), COALESCE(SUM(CASE WHEN "
          "l.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss') AND "
          "l.account_id NOT IN (SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id "
          "IS NOT NULL) AND l.debit_credit = 'Credit' THEN CAST(l.amount AS REAL) ELSE 0 END), 0) FROM "
          "transaction_lines l NOT INDEXED CROSS JOIN transactions t ON t.company_id = "
          "l.company_id AND t.id = l.transaction_id WHERE l.company_id = ?1 AND t.company_id = ?1 AND t.date BETWEEN "
          "?2 AND ?3 AND l.relation_id = ?4");
      sums.bind(1, company);
      sums.bind(2, day(-180));
      sums.bind(3, day(-1));
      sums.bind(4, relation);
      sums.executeStep();
      const double hist_vat = sums.getColumn(0).getDouble(), hist_revenue = sums.getColumn(1).getDouble();
      // A history of three or more bookings can still hold no credits on revenue accounts, for
      // example when they touch balance accounts alone. There is then nothing to divide by and no
      // finding.
      if (hist_revenue > 0) {
        const auto history_pct = static_cast<std::int64_t>(std::round(hist_vat / hist_revenue * 100.0));
        // The limit is five whole points, reached in either direction, on percentages that are
        // already rounded. Against a history of 18 percent a rate of 21 passes, while 0 and 42 are
        // both reported.
        if (std::llabs(current - history_pct) >= 5) {
          out.push_back({"vat_rate_consistency", checks::Severity::Warning, "check.vat_rate_consistency.diff",
                         Json{{"relation_id", relation}, {"current_pct", current}, {"history_pct", history_pct},
                              {"history_txs", history}}});
        }
      }
    }
  }
  // An amount ten times off the relation's median of the year before.
  for (const auto& l : b.lines) {
    // This check runs per line and does not merge equal ones, so a debit and a credit line that
    // are both far off give two findings. A zero amount is skipped, as ten times nothing says
    // nothing about a slipped decimal point.
    if (!l.relation_id || l.relation_id->empty() || l.amount.is_zero()) continue;
    // Sorted by date, with lines of one date left in the order of the scan, which is that of their
    // rowids. The order matters further on, where amounts of equal value but different text
    // compete for the middle place. The plus sign before account_id keeps that condition from
    // steering the choice of an index.
    SQLite::Statement q(conn.db(),
                        "SELECT l.amount FROM transaction_lines l NOT INDEXED CROSS "
                        "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id WHERE "
                        "l.company_id = ?1 AND t.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND +l.account_id = ?4 "
                        "AND l.relation_id = ?5 AND l.debit_credit = ?6 ORDER BY t.date ASC");
    q.bind(1, company);
    q.bind(2, day(-365));
    q.bind(3, day(-1));
    q.bind(4, l.account_id);
    q.bind(5, *l.relation_id);
    q.bind(6, l.debit_credit == core::DebitCredit::Debit ? "Debit" : "Credit");
    std::vector<Decimal> samples;
    std::size_t rows = 0;
    while (q.executeStep()) {
      ++rows;
      const auto value = Decimal::try_parse(q.getColumn(0).getString());
      // Zero amounts and text that does not parse take no part in the median, though they are
      // counted as rows. With seven rows of which three are 0.00, four samples remain and the line
      // gives no finding.
      if (value && !value->is_zero()) samples.push_back(*value);
    }
    if (rows < 5 || samples.size() < 5) continue;
    // Decimals compare by value, so 100 and 100.00 are equal to the sort. Which of the two ends up
    // in the middle, and so which text the finding shows, follows from the order in which the
    // samples were read.
    std::sort(samples.begin(), samples.end());
    // Takes the upper of the two middle values for an even count, without averaging: of six
    // samples the fourth, of eight the fifth. The median is therefore an amount that was really
    // booked, with its own number of decimals.
    const Decimal median = samples[samples.size() / 2];
    if (median.is_zero()) continue;
    // Both limits include the exact factor of ten. With a median of 100, an amount of 1000 is too
    // high, one of 10 is too low, and 999.99 or 10.01 passes.
    const bool too_high = l.amount >= *median.checked_mul(Decimal(10));
    const bool too_low = !too_high && *l.amount.checked_mul(Decimal(10)) <= median;
    if (!too_high && !too_low) continue;
    const auto suggested = too_high ? *l.amount.checked_div(Decimal(10)) : *l.amount.checked_mul(Decimal(10));
    out.push_back({"outlier_amount", checks::Severity::Warning,
                   too_high ? "check.outlier_amount.too_high" : "check.outlier_amount.too_low",
                   Json{{"account_id", l.account_id},
                        {"relation_id", *l.relation_id},
                        {"amount", l.amount.to_string()},
                        {"median", median.to_string()},
                        {"samples", samples.size()},
                        {"suggested_amount", suggested.round_dp(2).to_string()}}});
  }
  return out;
}

// Builds six random books of 150 bookings and asks about 25 new bookings against each. The test
// names no expected findings of its own beforehand: the function above works them out from the
// same database, and the checks have to return the same list.
TEST(RelationChecks, FindWhatEachChecksOwnReadFindsOnRandomBooks) {
  harness::ApiHarness api;
  api.add_company("acme");
  api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '8000', 'Omzet', "
           "'ProfitLoss'), ('acme', '8100', 'Omzet laag', 'ProfitLoss'), ('acme', '1300', 'Debiteuren', 'Balance'), "
           "('acme', '1500', 'Te betalen btw', 'Balance'), ('acme', '1100', 'Bank', 'Balance')");
  api.exec("INSERT INTO vat_codes (company_id, id, description, to_pay_account_id) VALUES ('acme', 'H', 'Hoog', '1500')");
  api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Bakker'), ('acme', 'R2', 'Slager')");
  api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
           "'Memoriaal', 'Memorial')");
  // The reads above know nothing of this check. If it were on, a finding of its own would make the
  // lists differ.
  api.set_setting("acme", "checks_private_account_enabled", "off");
  std::mt19937 random(20261229);
  // The fixed seed and the plain remainder give the same books on each run and with each standard
  // library. A library distribution such as uniform_int_distribution may map the same numbers
  // differently from one implementation to the next.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The order of this list matters, as the draws below take a leading part of it: the first five
  // serve as VAT, and the first seven as amounts of a new booking, which keeps 9.99 and 0.00 out
  // of those. The stored sales draw from the whole list.
  const std::vector<std::string> amounts{"100", "100.00", "100.0", "21.00", "21", "1000.00", "10.00", "9.99", "0.00"};
  const core::Date first = core::Date::parse("2025-01-01");
  int compared = 0, found = 0;
  std::set<std::string> kinds;
  for (int round = 0; round < 6; ++round) {
    // Lines go before the bookings they belong to. Each round then starts from empty books and can
    // use the numbers 1 to 150 again.
    api.exec("DELETE FROM transaction_lines WHERE company_id = 'acme'; DELETE FROM transactions WHERE company_id = 'acme'");
    // Numbered out of date order: each booking's date drawn over two years.
    for (std::int64_t id = 1; id <= 150; ++id) {
      const auto date = first.add_days(pick(730)).to_string();
      api.exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date) VALUES ('acme', {}, 'MEM', 'b', {}, {}, '{}')",
                           id, std::stoi(date.substr(5, 2)), date.substr(0, 4), date));
      const std::string relation = pick(3) == 0 ? "R2" : "R1";
      const std::string sale = amounts[static_cast<std::size_t>(pick(static_cast<int>(amounts.size())))];
      // Holds a piece of SQL, either NULL or an amount with its quotes already on. It goes into
      // the statement below without further quotes, and the comparison with "NULL" decides whether
      // VAT lines are written.
      const std::string vat = pick(3) == 0 ? "NULL" : "'" + amounts[static_cast<std::size_t>(pick(5))] + "'";
      // Forty invoice numbers spread over 150 bookings repeat often, which gives the duplicate
      // check something to find. The number stands on the debtor line and not on the revenue line.
      const std::string invoice = pick(4) == 0 ? "NULL" : fmt::format("'F{}'", pick(40));
      api.exec(fmt::format(
          "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
          "amount, debit_credit, relation_id, invoice_ref) VALUES ('acme', {0}, 1, '1300', '{1}', 'r', '{2}', 'Debit', "
          "'{3}', {4}), ('acme', {0}, 2, '{5}', '{1}', 'r', '{2}', 'Credit', '{3}', NULL)",
          id, date, sale, relation, invoice, pick(4) == 0 ? "8100" : "8000"));
      // The VAT line carries the relation and counts in its history, while the bank line that
      // balances it has none and has to stay out of each of the three reads.
      if (vat != "NULL") {
        api.exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                             "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                             "('acme', {0}, 3, '1500', '{1}', 'r', {2}, 'Credit', '{3}', NULL), ('acme', {0}, 4, "
                             "'1100', '{1}', 'r', {2}, 'Debit', NULL, NULL)",
                             id, date, vat, relation));
      }
    }
    for (int ask = 0; ask < 25; ++ask) {
      // New bookings fall from 2025-05-31 to 2027-01-20, while the books run from 2025-01-01 to
      // 2026-12-31. Their windows thus lie partly inside and partly past the stored dates, and the
      // early ones still have at least 150 days of books before them.
      auto b = new_booking(first.add_days(150 + pick(600)));
      const std::string relation = pick(3) == 0 ? "R2" : "R1";
      // Half of the new bookings are for 1000.00, ten times the 100 that is common in the books,
      // so that the upper limit is met exactly and often. The drawn 10.00 does the same for the
      // lower one.
      const auto amount = Decimal::parse(pick(2) == 0 ? "1000.00" : amounts[static_cast<std::size_t>(pick(7))]);
      const auto vat = Decimal::parse(pick(2) == 0 ? "0.00" : "21.00");
      const std::optional<std::string> invoice =
          pick(2) == 0 ? std::optional<std::string>(fmt::format("F{}", pick(40))) : std::nullopt;
      b.lines.push_back({1, "1300", std::nullopt, b.date, "r", amount + vat, core::DebitCredit::Debit, relation, invoice});
      b.lines.push_back({2, pick(4) == 0 ? "8100" : "8000", std::nullopt, b.date, "r", amount, core::DebitCredit::Credit,
                         relation, std::nullopt});
      if (!vat.is_zero()) {
        b.lines.push_back({3, "1500", std::nullopt, b.date, "r", vat, core::DebitCredit::Credit, relation, std::nullopt});
      }
      // The range is that of the stored numbers, so the step that leaves a booking out of its own
      // matches comes into play when the drawn number belongs to a booking with the same invoice.
      const std::int64_t id = 1 + pick(150);  // now and then one of the books' own numbers
      SCOPED_TRACE(fmt::format("round {} ask {} {}", round, ask, b.date.to_string()));
      const auto expected = findings_read_per_check(api.pool(), b, id);
      EXPECT_EQ(checks::run_booking_checks(api.pool(), "acme", id, b), expected);
      ++compared;
      // Counts bookings with at least one finding, not the findings themselves. Without the floor
      // checked after the loop, two empty lists could agree 150 times and prove little.
      found += expected.empty() ? 0 : 1;
      for (const auto& w : expected) kinds.insert(w.message_key);
    }
  }
  EXPECT_EQ(compared, 150);
  EXPECT_GT(found, 50);
  // Every finding was seen: each check's rule is held, not only its silence.
  EXPECT_EQ(kinds, (std::set<std::string>{"check.duplicate_invoice.match", "check.outlier_amount.too_high",
                                          "check.outlier_amount.too_low", "check.vat_rate_consistency.diff"}));
}

// The VAT check reads its accounts in one statement: VAT codes whose
// account the chart lacks (VAT in the booking, never in the history), an
// account both VAT and turnover (VAT only), and codes sharing an account
// find what the reads per check find.
TEST(RelationChecks, VatAccountsOffTheChartOrAlsoTurnoverFindWhatTheReadsPerCheckFind) {
  harness::ApiHarness api;
  api.add_company("acme");
  api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '8000', 'Omzet', "
           "'ProfitLoss'), ('acme', '4000', 'Btw en omzet', 'ProfitLoss'), ('acme', '1300', 'Debiteuren', 'Balance'), "
           "('acme', '1500', 'Te betalen btw', 'Balance')");
  // Each code stands for one case: H and H2 share account 1500, X points to 1600, which the chart
  // does not hold, P points to 4000, which is a revenue account too, and N has no account.
  api.exec("INSERT INTO vat_codes (company_id, id, description, to_pay_account_id) VALUES ('acme', 'H', 'Hoog', "
           "'1500'), ('acme', 'H2', 'Hoog bis', '1500'), ('acme', 'X', 'Elders', '1600'), ('acme', 'P', 'Beide', "
           "'4000'), ('acme', 'N', 'Geen', NULL)");
  api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Bakker')");
  api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
           "'Memoriaal', 'Memorial')");
  api.set_setting("acme", "checks_private_account_enabled", "off");
  // Four sales of the half year before 2025-07-01, one with VAT on the
  // account that is turnover too.
  for (int id = 1; id <= 4; ++id) {
    const std::string date = fmt::format("2025-0{}-10", id + 1);
    api.exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                         "fiscal_year, date) VALUES ('acme', {0}, 'MEM', 'b', {1}, 2025, '{2}')",
                         id, id + 1, date));
    // The history comes to 400.00 of revenue, all on 8000, and 72.00 of VAT: three times 21.00 on
    // 1500 and once 9.00 on 4000. That makes 18 percent, the rate the cases below are held
    // against.
    api.exec(fmt::format(
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
        "amount, debit_credit, relation_id) VALUES ('acme', {0}, 1, '1300', '{1}', 'r', '121.00', 'Debit', 'R1'), "
        "('acme', {0}, 2, '8000', '{1}', 'r', '100.00', 'Credit', 'R1'), ('acme', {0}, 3, '{2}', '{1}', 'r', '{3}', "
        "'Credit', 'R1')",
        id, date, id == 4 ? "4000" : "1500", id == 4 ? "9.00" : "21.00"));
  }
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> credits;  // account, amount
  };
  // Against 18 percent, the cases with 21.00 of VAT on 100.00 give 21 and stay within five points,
  // whichever VAT account they use. No VAT gives 0 and twice the rate gives 42, so both are
  // reported. The case with 4000 alone has no revenue and is skipped.
  const std::vector<Case> cases{
      {"VAT on the account the chart lacks", {{"8000", "100.00"}, {"1600", "21.00"}}},
      {"no VAT", {{"8000", "100.00"}}},
      {"VAT on the chart", {{"8000", "100.00"}, {"1500", "21.00"}}},
      {"VAT on the account that is turnover too", {{"8000", "100.00"}, {"4000", "21.00"}}},
      {"only the account that is turnover too", {{"4000", "100.00"}}},
      {"VAT twice the rate", {{"8000", "100.00"}, {"1500", "21.00"}, {"1600", "21.00"}}},
  };
  int found = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = new_booking(core::Date::parse("2025-07-01"));
    Decimal total;
    for (const auto& [account, amount] : c.credits) total = total + Decimal::parse(amount);
    b.lines.push_back({1, "1300", std::nullopt, b.date, "r", total, core::DebitCredit::Debit, "R1", std::nullopt});
    std::int64_t nr = 1;
    for (const auto& [account, amount] : c.credits) {
      // The debtor line has number 1, and raising the counter before its use numbers the credits
      // from 2.
      b.lines.push_back({++nr, account, std::nullopt, b.date, "r", Decimal::parse(amount), core::DebitCredit::Credit,
                         "R1", std::nullopt});
    }
    const auto expected = findings_read_per_check(api.pool(), b, 99);
    EXPECT_EQ(checks::run_booking_checks(api.pool(), "acme", 99, b), expected);
    for (const auto& w : expected) found += w.check_name == "vat_rate_consistency" ? 1 : 0;
  }
  // Some cases differ from the history's rate, some do not.
  EXPECT_GT(found, 0);
  EXPECT_LT(found, static_cast<int>(cases.size()));
}

// Of lines of one date the median is taken in the order the lines were
// written, not in that of their bookings' numbers: six equal amounts written
// apart, on bookings numbered against the order of writing, show which one
// the median is by its text. Lines of other dates come before and after.
TEST(RelationChecks, TheMedianOfOneDatesLinesFollowsTheOrderTheyWereWritten) {
  harness::ApiHarness api;
  api.add_company("acme");
  api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '8000', 'Omzet', "
           "'ProfitLoss'), ('acme', '1300', 'Debiteuren', 'Balance')");
  api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Bakker')");
  api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
           "'Memoriaal', 'Memorial')");
  // Writes the same amount on a debit and a credit line, so accounts 1300 and 8000 have the same
  // history and the same median.
  const auto book = [&](int id, const std::string& date, const std::string& amount) {
    api.exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                         "fiscal_year, date) VALUES ('acme', {0}, 'MEM', 'b', {1}, {2}, '{3}')",
                         id, std::stoi(date.substr(5, 2)), date.substr(0, 4), date));
    api.exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit, relation_id) VALUES ('acme', {0}, 1, "
                         "'1300', '{1}', 'r', '{2}', 'Debit', 'R1'), ('acme', {0}, 2, '8000', '{1}', 'r', '{2}', "
                         "'Credit', 'R1')",
                         id, date, amount));
  };
  // Written in this order; the bookings' numbers fall.
  book(40, "2025-03-01", "100.0000000");
  const std::vector<std::string> written{"100", "100.0", "100.00", "100.000", "100.0000", "100.00000"};
  // The numbers fall from 30 to 25 while the lines are written in the order of the list. A read
  // that took the lines by booking number would meet 100.00000 first and put another text in the
  // middle.
  for (std::size_t i = 0; i < written.size(); ++i) book(30 - static_cast<int>(i), "2025-05-05", written[i]);
  book(10, "2025-06-01", "100.000000");
  auto b = new_booking(core::Date::parse("2025-07-01"));
  // 5000 is well over ten times 100, so both lines are reported and each finding carries the
  // median's text, which is what this test is after.
  b.lines.push_back({1, "1300", std::nullopt, b.date, "r", Decimal::parse("5000"), core::DebitCredit::Debit, "R1",
                     std::nullopt});
  b.lines.push_back({2, "8000", std::nullopt, b.date, "r", Decimal::parse("5000"), core::DebitCredit::Credit, "R1",
                     std::nullopt});
  const auto found = checks::run_booking_checks(api.pool(), "acme", 99, b);
  // Agreement with the separate reads alone would not show which order both follow. The check on
  // the texts below pins that down.
  EXPECT_EQ(found, findings_read_per_check(api.pool(), b, 99));
  std::vector<std::string> medians;
  for (const auto& w : found) {
    if (w.check_name == "outlier_amount") medians.push_back(w.params.at("median").get<std::string>());
  }
  // Of eight samples the fifth in their order: the date before, then the
  // fourth of that date as written.
  const std::string median = Decimal::parse(written[3]).to_string();
  EXPECT_EQ(medians, (std::vector<std::string>{median, median}));
}

}  // namespace
}  // namespace morvinta::checks_test
