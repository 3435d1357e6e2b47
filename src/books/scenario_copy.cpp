#include "books/scenario_copy.hpp"

#include <algorithm>
#include <optional>


#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "core/api_error.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/purge.hpp"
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

namespace {

// Rows copied, or deleted when a copy is taken back, per step of a short
// transaction.
constexpr std::size_t kRowsPerStep = 200;

// The copy of one table: the parent's rows read from the snapshot a piece
// at a time (by rowid, all read at the start, so that no statement stays
// open across transactions), each inserted into the new company.
struct TableCopy {
  std::string_view table;
  std::vector<std::string> columns;
  std::vector<std::int64_t> rowids;  // the parent's rows
  std::size_t next = 0;              // the first not copied
  std::string select_sql;
  std::string insert_sql;
};

TableCopy open_table_copy(SQLite::Database& snapshot, std::string_view table, std::string_view parent) {
  TableCopy copy;
  copy.table = table;
  copy.columns = column_names(snapshot, "", table);
  if (copy.columns.empty()) throw ApiError::storage(fmt::format("table_info leeg voor '{}'", table));
  if (!has_company_id(copy.columns)) throw ApiError::storage(fmt::format("'{}' heeft geen company_id-kolom", table));
  std::vector<std::string> names;
  std::vector<std::string> places;
  for (const auto& c : copy.columns) {
    names.push_back(sql_identifier(c));
    places.push_back("?");
  }
  SQLite::Statement rows(snapshot, "SELECT rowid FROM " + sql_identifier(table) + " WHERE company_id = ?1 ORDER BY rowid");
  rows.bind(1, std::string(parent));
  while (rows.executeStep()) copy.rowids.push_back(rows.getColumn(0).getInt64());
  copy.select_sql = "SELECT " + joined(names) + " FROM " + sql_identifier(table) +
                    " WHERE rowid IN (SELECT value FROM json_each(?1)) ORDER BY rowid";
  copy.insert_sql =
      "INSERT INTO " + sql_identifier(table) + " (" + joined(names) + ") VALUES (" + joined(places) + ")";
  return copy;
}

// Copies the next kRowsPerStep rows, read from the snapshot, under
// `company`; whether any are left.
bool copy_rows(SQLite::Database& snapshot, storage::Lease& conn, TableCopy& copy, const std::string& company) {
  const std::size_t end = std::min(copy.rowids.size(), copy.next + kRowsPerStep);
  std::string ids = "[";
  for (std::size_t i = copy.next; i < end; ++i) ids += (i == copy.next ? "" : ",") + std::to_string(copy.rowids[i]);
  ids += "]";
  SQLite::Statement rows(snapshot, copy.select_sql);
  rows.bind(1, ids);
  try {
    storage::CachedQuery insert(conn, copy.insert_sql);
    while (rows.executeStep()) {
      for (std::size_t c = 0; c < copy.columns.size(); ++c) {
        const int at = static_cast<int>(c);
        const SQLite::Column value = rows.getColumn(at);
        if (copy.columns[c] == "company_id") {
          insert->bind(at + 1, company);
          continue;
        }
        // Each value as stored, of its own type.
        switch (value.getType()) {
          case SQLITE_INTEGER:
            insert->bind(at + 1, value.getInt64());
            break;
          case SQLITE_FLOAT:
            insert->bind(at + 1, value.getDouble());
            break;
          case SQLITE_TEXT:
            insert->bind(at + 1, value.getString());
            break;
          case SQLITE_BLOB:
            insert->bind(at + 1, value.getBlob(), value.getBytes());
            break;
          default:
            insert->bind(at + 1);
        }
      }
      insert->exec();
      insert->reset();
    }
  } catch (const SQLite::Exception& e) {
    throw ApiError::validation(
        fmt::format("error.scenario.copy_failed|table={}&detail={}", copy.table, error_param_text(e.what())));
  }
  copy.next = end;
  return copy.next < copy.rowids.size();
}

}  // namespace

CompanyCopy copy_company_in_short_transactions(storage::Pool& pool, std::string_view parent,
                                               const CreateCompany& create) {
  std::vector<std::string_view> tables(kScenarioTables.begin(), kScenarioTables.end());
  tables.insert(tables.end(), kScenarioAccessTables.begin(), kScenarioAccessTables.end());
  CompanyCopy out;

  auto snapshot = pool.acquire();
  SQLite::Transaction reading(snapshot.db(), SQLite::TransactionBehavior::DEFERRED);
  snapshot->execAndGet("SELECT COUNT(*) FROM sqlite_schema");  // the snapshot begins with its first read

  bool made = false;  // the company row is written
  std::size_t next_table = 0;
  std::optional<TableCopy> current;
  storage::LongWrite work;
  work.write_next = [&](storage::Lease& conn) {
    if (!made) {
      out.id = create(conn);
      made = true;
      return true;
    }
    if (!current) current = open_table_copy(snapshot.db(), tables[next_table], parent);
    if (copy_rows(snapshot.db(), conn, *current, out.id)) return true;
    if (next_table < kScenarioTables.size()) out.copied.emplace_back(current->table, current->rowids.size());
    current.reset();
    return ++next_table < tables.size();
  };
  storage::RecordedWrite recorded;
  recorded.kind = std::string(kScenarioCopyWrite);
  recorded.company_id = std::string(parent);
  // The new company, once: the undo takes back all it holds.
  bool noted = false;
  recorded.stored = [&]() -> std::string {
    if (noted) return {};
    noted = true;
    return out.id;
  };
  recorded.undo = take_back_scenario_copy;
  work.recorded = std::move(recorded);
  storage::write_in_short_transactions(pool, work);
  return out;
}

bool take_back_scenario_copy(storage::Lease& conn, const storage::UnfinishedWrite& write, std::size_t& taken_back) {
  const auto pieces = storage::stored_pieces(conn, write.id);
  if (pieces.empty()) return false;
  const std::string& company = pieces.front().stored;
  // The tables that refer to others first, then the company itself.
  std::size_t budget = kRowsPerStep;
  const auto take_from = [&](std::string_view name) {
    const std::string table = sql_identifier(name);
    SQLite::Statement remove(conn.db(), "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table +
                                            " WHERE company_id = ?1 LIMIT " + std::to_string(budget) + ")");
    remove.bind(1, company);
    const auto removed = static_cast<std::size_t>(remove.exec());
    taken_back += removed;
    budget -= removed;
  };
  for (auto table = kScenarioAccessTables.rbegin(); table != kScenarioAccessTables.rend() && budget > 0; ++table) {
    take_from(*table);
  }
  for (auto table = kScenarioTables.rbegin(); table != kScenarioTables.rend() && budget > 0; ++table) {
    take_from(*table);
  }
  if (budget == 0) return true;
  storage::purge_company_rows(conn.db(), company);
  storage::forget_piece(conn, pieces.front().id);
  return false;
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
