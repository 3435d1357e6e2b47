/*
 * Checks that the books in a database balance and returns one line of text per fault, so an empty
 * list means that nothing was found. One check adds up the booking lines directly by SQL; the
 * others fetch reports over HTTP and hold them against themselves, against the year before or
 * against the stored openings. The database and the client must therefore belong to the same
 * server, and the headers must let the caller read the reports. books_balance_faults runs the
 * checks in turn and joins their lists.
 */
#include "support/books_balance.hpp"

#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/decimal.hpp"

namespace morvinta::harness {

using core::Decimal;

namespace {

// A missing amount counts as the value the sums start from, so it adds nothing.
Decimal decimal_of(const SQLite::Column& column) {
  return column.isNull() ? Decimal() : Decimal::parse(column.getString());
}

}  // namespace

// Gathers the lines of each booking into a debit and a credit sum in the base currency and
// compares the two at the end. A booking with debit lines of 60.00 and 40.00 and a credit line of
// 99.99 is a fault, 100.00 against 99.99. The join leaves out bookings without lines.
std::vector<std::string> base_balance_faults(SQLite::Database& db, const std::string& base) {
  struct Sides {
    Decimal debit, credit;
    std::string description;
  };
  // The company is part of the key, as it is in the join, so equal booking ids of two companies
  // stay apart. The map also keeps the faults in a fixed order.
  std::map<std::pair<std::string, std::int64_t>, Sides> bookings;
  std::vector<std::string> out;
  SQLite::Statement q(db,
                      "SELECT t.company_id, t.id, t.description, COALESCE(t.currency, ''), tl.line_nr, "
                      "tl.debit_credit, tl.amount, tl.base_amount FROM transactions t JOIN transaction_lines tl "
                      "ON tl.company_id = t.company_id AND tl.transaction_id = t.id ORDER BY t.company_id, t.id");
  while (q.executeStep()) {
    const std::pair key{q.getColumn(0).getString(), q.getColumn(1).getInt64()};
    auto& sides = bookings[key];
    sides.description = q.getColumn(2).getString();
    const std::string currency = q.getColumn(3).getString();
    const bool has_base = !q.getColumn(7).isNull();
    // A booking without a currency is taken to be in the base currency. A foreign line without a
    // base amount is reported and still added below at its own amount, so one booking can give
    // this fault and an unequal sum as well.
    if (!currency.empty() && currency != base && !has_base) {
      out.push_back(fmt::format("company {} booking {} ({}) in {}: line {} has no base amount", key.first, key.second,
                                sides.description, currency, q.getColumn(4).getInt64()));
    }
    const Decimal amount = has_base ? decimal_of(q.getColumn(7)) : decimal_of(q.getColumn(6));
    (q.getColumn(5).getString() == "Credit" ? sides.credit : sides.debit) += amount;
  }
  // Every reader sums by the accounts of the chart: a line on an account
  // the company lacks falls out of every report.
  SQLite::Statement orphans(db,
                            "SELECT tl.company_id, tl.transaction_id, tl.line_nr, tl.account_id FROM transaction_lines tl "
                            "WHERE NOT EXISTS (SELECT 1 FROM ledger_accounts la WHERE la.company_id = tl.company_id "
                            "AND la.id = tl.account_id) ORDER BY 1, 2, 3");
  while (orphans.executeStep()) {
    out.push_back(fmt::format("company {} booking {} line {}: account {} is not in the company's chart",
                              orphans.getColumn(0).getString(), orphans.getColumn(1).getInt64(),
                              orphans.getColumn(2).getInt64(), orphans.getColumn(3).getString()));
  }
  for (const auto& [key, sides] : bookings) {
    if (sides.debit != sides.credit) {
      out.push_back(fmt::format("company {} booking {} ({}): base debit {} against base credit {}", key.first,
                                key.second, sides.description, sides.debit.to_string(), sides.credit.to_string()));
    }
  }
  return out;
}

// Asks for the trial balance of each company and year that has a booking. The two totals must
// agree, and each must equal the sum of its lines: totals of 500.00 on both sides with debit lines
// of only 450.00 are a fault, which comparing the totals alone would miss.
std::vector<std::string> trial_balance_faults(SQLite::Database& db, const HttpClient& client,
                                              const HeaderList& headers) {
  std::vector<std::string> out;
  std::vector<std::pair<std::string, std::int64_t>> years;
  SQLite::Statement q(db, "SELECT DISTINCT company_id, fiscal_year FROM transactions ORDER BY 1, 2");
  while (q.executeStep()) years.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getInt64());
  for (const auto& [company, year] : years) {
    const auto r =
        client.get(fmt::format("/api/v1/reports/trial-balance?company_id={}&fiscal_year={}", company, year), headers);
    // A refused report is a fault in itself, and the remaining years are still checked.
    if (r.status != 200) {
      out.push_back(fmt::format("company {} year {}: the trial balance answers {} {}", company, year, r.status, r.body));
      continue;
    }
    const auto tb = nlohmann::json::parse(r.body);
    // The report gives amounts as JSON strings, which are parsed as decimals so that the
    // comparison is exact. A JSON number in their place would throw.
    const auto total = [&](const char* key) { return Decimal::parse(tb.at(key).get<std::string>()); };
    Decimal debit, credit;
    for (const auto& line : tb.at("lines")) {
      debit += Decimal::parse(line.at("debit").get<std::string>());
      credit += Decimal::parse(line.at("credit").get<std::string>());
    }
    if (total("total_debit") != total("total_credit") || debit != total("total_debit") ||
        credit != total("total_credit")) {
      out.push_back(fmt::format("company {} year {}: trial balance totals {} against {}, its lines {} against {}",
                                company, year, total("total_debit").to_string(), total("total_credit").to_string(),
                                debit.to_string(), credit.to_string()));
    }
  }
  return out;
}

namespace {

// Goes by the text of the account number: "1000" and "1150" count as bank accounts, "1200" does
// not. Both sides of the closing check use this one test, so they cover the same accounts.
bool is_bank_account(const std::string& id) { return id.starts_with("10") || id.starts_with("11"); }

}  // namespace

// Makes two comparisons between neighbouring years. The liquidity trend of a year must open where
// that of the year before ended, and the bank balance of a closed year must equal the bank lines
// of the next year's opening booking.
std::vector<std::string> opening_faults(SQLite::Database& db, const HttpClient& client, const HeaderList& headers) {
  std::vector<std::string> out;
  std::set<std::pair<std::string, std::int64_t>> posted;
  {
    SQLite::Statement q(db, "SELECT DISTINCT company_id, fiscal_year FROM transactions WHERE is_posted = 1");
    while (q.executeStep()) posted.emplace(q.getColumn(0).getString(), q.getColumn(1).getInt64());
  }
  // A refused request becomes a fault here and gives no value, so callers skip their comparison
  // without reporting it again.
  const auto get = [&](const std::string& path) -> std::optional<nlohmann::json> {
    const auto r = client.get(path, headers);
    if (r.status != 200) {
      out.push_back(fmt::format("{} answers {} {}", path, r.status, r.body));
      return std::nullopt;
    }
    return nlohmann::json::parse(r.body);
  };
  const auto trend = [&](const std::string& company, std::int64_t year) {
    return get(fmt::format("/api/v1/reports/liquidity-trend?company_id={}&fiscal_year={}", company, year));
  };
  for (const auto& [company, year] : posted) {
    // Only years that follow each other are compared: with posted bookings in 2022, 2024 and 2025,
    // the one pair is 2024 and 2025.
    if (posted.count({company, year - 1}) == 0) continue;
    const auto before = trend(company, year - 1);
    const auto now = trend(company, year);
    // Both reports are asked for before this test, so a refusal of either is on record.
    if (!before || !now) continue;
    const auto& ends = before->at("series").at(0).at("values");
    // The last value of the first series is the balance at the year's end.
    const Decimal end = Decimal::parse(ends.at(ends.size() - 1).get<std::string>());
    const Decimal opening = Decimal::parse(now->at("opening_balance").get<std::string>());
    if (end != opening) {
      out.push_back(fmt::format("company {} year {}: the liquidity trend opens at {}, the year before ends at {}",
                                company, year, opening.to_string(), end.to_string()));
    }
  }

  // The years a year-end close closed, with the bank balance of the next
  // year's opening where there is one.
  std::map<std::pair<std::string, std::int64_t>, Decimal> closed;
  {
    // The sequence row "year_end_closing:2024" holds the id of the booking that closed 2024. The
    // year is taken only if 2025 has a posted booking in period 0. It starts at zero, so an
    // opening without bank lines is still compared and not passed over.
    SQLite::Statement q(db,
                        "SELECT c.company_id, c.fiscal_year FROM sequences s JOIN transactions c ON c.company_id = "
                        "s.company_id AND c.id = s.value WHERE s.name = 'year_end_closing:' || c.fiscal_year AND "
                        "EXISTS (SELECT 1 FROM transactions o WHERE o.company_id = c.company_id AND o.fiscal_year = "
                        "c.fiscal_year + 1 AND o.period_number = 0 AND o.is_posted = 1)");
    while (q.executeStep()) closed.emplace(std::pair{q.getColumn(0).getString(), q.getColumn(1).getInt64()}, Decimal());
  }
  {
    // The year is lowered by one so that an opening line finds the year it continues: a line in
    // period 0 of 2025 looks up 2024 in closed.
    SQLite::Statement q(db,
                        "SELECT t.company_id, t.fiscal_year - 1, tl.account_id, tl.debit_credit, "
                        "COALESCE(tl.base_amount, tl.amount) FROM transactions t JOIN transaction_lines tl ON "
                        "tl.company_id = t.company_id AND tl.transaction_id = t.id JOIN ledger_accounts la ON "
                        "la.company_id = tl.company_id AND la.id = tl.account_id WHERE t.period_number = 0 AND "
                        "t.is_posted = 1");
    while (q.executeStep()) {
      const auto it = closed.find({q.getColumn(0).getString(), q.getColumn(1).getInt64()});
      // Openings that follow no year in closed are left out, as are lines on other accounts.
      if (it == closed.end() || !is_bank_account(q.getColumn(2).getString())) continue;
      const Decimal amount = decimal_of(q.getColumn(4));
      // Debit adds and credit subtracts, so bank lines of 1000.00 debit and 250.00 credit open at
      // 750.00.
      it->second += q.getColumn(3).getString() == "Debit" ? amount : -amount;
    }
  }
  for (const auto& [key, opening] : closed) {
    const auto& [company, year] = key;
    const auto tb = get(fmt::format("/api/v1/reports/trial-balance?company_id={}&fiscal_year={}", company, year));
    if (!tb) continue;
    Decimal end;
    for (const auto& line : tb->at("lines")) {
      if (is_bank_account(line.at("account_id").get<std::string>())) {
        // Adds up the balance of each bank account in the closed year's report; with no such line
        // the end stays zero.
        end += Decimal::parse(line.at("balance").get<std::string>());
      }
    }
    if (end != opening) {
      out.push_back(fmt::format("company {}: closed year {} ends with the bank at {}, the opening of {} holds {}",
                                company, year, end.to_string(), year + 1, opening.to_string()));
    }
  }
  return out;
}

// The SQL check comes first, so faults in the bookings themselves stand before the report faults
// that they may cause.
std::vector<std::string> books_balance_faults(SQLite::Database& db, const HttpClient& client,
                                              const HeaderList& headers, const std::string& base) {
  auto out = base_balance_faults(db, base);
  for (auto& fault : trial_balance_faults(db, client, headers)) out.push_back(std::move(fault));
  for (auto& fault : opening_faults(db, client, headers)) out.push_back(std::move(fault));
  return out;
}

std::vector<std::string> books_balance_faults(ApiHarness& api, const HeaderList& headers, const std::string& base) {
  // The lease is held on this thread while the server answers the report requests on threads of
  // its own, so a route that reads the database needs another connection of the same pool.
  auto lease = api.pool().acquire();
  return books_balance_faults(lease.db(), api.client(), headers, base);
}

}  // namespace morvinta::harness
