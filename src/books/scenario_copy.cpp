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

// The column names of a table in the order of its definition; none when the
// table does not exist. `schema` empty: the table as the name finds it.
std::vector<std::string> column_names(SQLite::Database& db, std::string_view schema, std::string_view table) {
  const std::string pragma = schema.empty() ? "PRAGMA " : "PRAGMA " + sql_identifier(schema) + ".";
  SQLite::Statement info(db, pragma + "table_info(" + sql_identifier(table) + ")");
  std::vector<std::string> out;
  while (info.executeStep()) out.push_back(info.getColumn("name").getString());
  return out;
}

bool has_company_id(const std::vector<std::string>& columns) {
  return std::find(columns.begin(), columns.end(), "company_id") != columns.end();
}

// INSERT INTO `into` (columns) SELECT columns, company_id as ?1 FROM `from`
// WHERE company_id = ?2.
std::uint64_t copy_company_rows(SQLite::Database& db, const std::string& into, const std::string& from,
                                const std::vector<std::string>& columns, std::string_view scenario,
                                std::string_view source) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& c : columns) names.push_back(sql_identifier(c));
  const std::string sql = "INSERT INTO " + into + " (" + joined(names) + ") SELECT " +
                          joined(scenario_copy_select_columns(columns)) + " FROM " + from + " WHERE company_id = ?";
  SQLite::Statement copy(db, sql);
  copy.bind(1, std::string(scenario));
  copy.bind(2, std::string(source));
  return static_cast<std::uint64_t>(copy.exec());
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

std::string unused_company_id(SQLite::Database& db, const std::string& stem) {
  SQLite::Statement taken(db, "SELECT 1 FROM companies WHERE id = ?1");
  std::string id = stem;
  for (int n = 2;; ++n) {
    taken.bind(1, id);
    if (!taken.executeStep()) return id;
    taken.reset();
    id = stem + "_" + std::to_string(n);
  }
}

std::uint64_t copy_tenant_table(SQLite::Database& db, std::string_view table, std::string_view scenario,
                                std::string_view parent) {
  if (!listed(table)) throw ApiError::storage(fmt::format("copy_tenant_table: '{}' niet in scenario-whitelist", table));
  std::vector<std::string> columns;
  try {
    columns = column_names(db, "", table);
  } catch (const SQLite::Exception& e) {
    throw ApiError::storage(e.what());
  }
  if (columns.empty()) throw ApiError::storage(fmt::format("table_info leeg voor '{}'", table));
  if (!has_company_id(columns)) {
    throw ApiError::storage(fmt::format("'{}' heeft geen company_id-kolom", table));
  }
  try {
    return copy_company_rows(db, sql_identifier(table), sql_identifier(table), columns, scenario, parent);
  } catch (const SQLite::Exception& e) {
    throw ApiError::validation(
        fmt::format("error.scenario.copy_failed|table={}&detail={}", table, error_param_text(e.what())));
  }
}

std::uint64_t copy_attached_tenant_table(SQLite::Database& db, std::string_view schema, std::string_view table,
                                         std::string_view scenario, std::string_view source) {
  if (std::find(kScenarioTables.begin(), kScenarioTables.end(), table) == kScenarioTables.end()) {
    throw ApiError::storage(fmt::format("copy_attached_tenant_table: '{}' niet in scenario-whitelist", table));
  }
  const auto live = column_names(db, "main", table);
  const auto attached = column_names(db, schema, table);
  std::vector<std::string> common;
  for (const auto& c : live) {
    if (std::find(attached.begin(), attached.end(), c) != attached.end()) common.push_back(c);
  }
  if (!has_company_id(common)) return 0;
  return copy_company_rows(db, "main." + sql_identifier(table), sql_identifier(schema) + "." + sql_identifier(table),
                           common, scenario, source);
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
