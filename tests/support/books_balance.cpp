#include "support/books_balance.hpp"

#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/decimal.hpp"

namespace morvinta::harness {

using core::Decimal;

namespace {

Decimal decimal_of(const SQLite::Column& column) {
  return column.isNull() ? Decimal() : Decimal::parse(column.getString());
}

}  // namespace

std::vector<std::string> base_balance_faults(SQLite::Database& db, const std::string& base) {
  struct Sides {
    Decimal debit, credit;
    std::string description;
  };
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

std::vector<std::string> trial_balance_faults(SQLite::Database& db, const HttpClient& client,
                                              const HeaderList& headers) {
  std::vector<std::string> out;
  std::vector<std::pair<std::string, std::int64_t>> years;
  SQLite::Statement q(db, "SELECT DISTINCT company_id, fiscal_year FROM transactions ORDER BY 1, 2");
  while (q.executeStep()) years.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getInt64());
  for (const auto& [company, year] : years) {
    const auto r =
        client.get(fmt::format("/api/v1/reports/trial-balance?company_id={}&fiscal_year={}", company, year), headers);
    if (r.status != 200) {
      out.push_back(fmt::format("company {} year {}: the trial balance answers {} {}", company, year, r.status, r.body));
      continue;
    }
    const auto tb = nlohmann::json::parse(r.body);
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

std::vector<std::string> books_balance_faults(SQLite::Database& db, const HttpClient& client,
                                              const HeaderList& headers, const std::string& base) {
  auto out = base_balance_faults(db, base);
  for (auto& fault : trial_balance_faults(db, client, headers)) out.push_back(std::move(fault));
  return out;
}

std::vector<std::string> books_balance_faults(ApiHarness& api, const HeaderList& headers, const std::string& base) {
  auto lease = api.pool().acquire();
  return books_balance_faults(lease.db(), api.client(), headers, base);
}

}  // namespace morvinta::harness
