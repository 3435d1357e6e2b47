#include "books/scenario_copy.hpp"

#include <algorithm>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::books {

namespace {

using core::ApiError;
using core::Decimal;

bool listed(std::string_view table) {
  return std::find(kScenarioTables.begin(), kScenarioTables.end(), table) != kScenarioTables.end() ||
         std::find(kScenarioAccessTables.begin(), kScenarioAccessTables.end(), table) !=
             kScenarioAccessTables.end();
}

std::string sql_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

Decimal decimal_or_zero(const std::string& text) { return Decimal::try_parse(text).value_or(Decimal{}); }

}  // namespace

std::vector<std::string> scenario_copy_select_columns(const std::vector<std::string>& columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(c == "company_id" ? "?" : sql_identifier(c));
  return out;
}

std::string error_param_text(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '|', ';');
  std::replace(out.begin(), out.end(), '&', '+');
  return out;
}

std::uint64_t copy_tenant_table(SQLite::Database& db, std::string_view table, std::string_view scenario,
                                std::string_view parent) {
  if (!listed(table)) throw ApiError::storage(fmt::format("copy_tenant_table: '{}' niet in scenario-whitelist", table));
  std::vector<std::string> columns;
  try {
    SQLite::Statement info(db, "PRAGMA table_info(" + sql_identifier(table) + ")");
    while (info.executeStep()) columns.push_back(info.getColumn("name").getString());
  } catch (const SQLite::Exception& e) {
    throw ApiError::storage(e.what());
  }
  if (columns.empty()) throw ApiError::storage(fmt::format("table_info leeg voor '{}'", table));
  if (std::find(columns.begin(), columns.end(), "company_id") == columns.end()) {
    throw ApiError::storage(fmt::format("'{}' heeft geen company_id-kolom", table));
  }
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& c : columns) names.push_back(sql_identifier(c));
  const std::string sql = "INSERT INTO " + sql_identifier(table) + " (" + joined(names) + ") SELECT " +
                          joined(scenario_copy_select_columns(columns)) + " FROM " + sql_identifier(table) +
                          " WHERE company_id = ?";
  try {
    SQLite::Statement copy(db, sql);
    copy.bind(1, std::string(scenario));
    copy.bind(2, std::string(parent));
    return static_cast<std::uint64_t>(copy.exec());
  } catch (const SQLite::Exception& e) {
    throw ApiError::validation(
        fmt::format("error.scenario.copy_failed|table={}&detail={}", table, error_param_text(e.what())));
  }
}

CompanyTotals company_totals(storage::Lease& lease, std::string_view company) {
  CompanyTotals out;
  Decimal debit;
  Decimal credit;
  {
    // One row per account and side, summed exactly in SQL.
    storage::CachedQuery q(lease,
                           "SELECT la.account_type, "
                           "decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END), "
                           "decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) "
                           "FROM transaction_lines tl JOIN ledger_accounts la "
                           "ON tl.company_id = la.company_id AND tl.account_id = la.id "
                           "WHERE tl.company_id = ?1 GROUP BY tl.account_id, la.account_type");
    q->bind(1, std::string(company));
    while (q->executeStep()) {
      const std::string type = q->getColumn(0).getString();
      const Decimal d = decimal_or_zero(q->getColumn(1).getString());
      const Decimal c = decimal_or_zero(q->getColumn(2).getString());
      if (type == "ProfitLoss") {
        debit += d;
        credit += c;
      } else if (type == "Balance") {
        const Decimal balance = d - c;
        if (balance.is_positive()) out.total_assets += balance;
        if (balance.is_negative()) out.total_liabilities += -balance;
      }
    }
  }
  out.net_result = credit - debit;
  try {
    storage::CachedQuery q(lease, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1");
    q->bind(1, std::string(company));
    if (q->executeStep()) out.transaction_count = q->getColumn(0).getInt64();
  } catch (const SQLite::Exception&) {
    out.transaction_count = 0;  // a count that cannot be read shows as none
  }
  return out;
}

}  // namespace morvinta::books
