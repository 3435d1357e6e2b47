#include "books/scenario_copy.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>


#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "books/account_totals.hpp"
#include "books/year_opening.hpp"
#include "core/api_error.hpp"
#include "core/temp_file.hpp"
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

std::string error_param_text(std::string_view text) { return core::refusal_param(text); }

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

// Rows deleted per step when a copy is taken back.
constexpr std::size_t kRowsPerStep = 200;
// Rows copied per statement: a short transaction runs a few of them.
constexpr std::int64_t kRowsPerSlice = 2000;
// Alone, the copy commits four times a second; beside other writers, after
// each slice as every long write does.
const storage::LongWritePace kCopyPace{std::chrono::milliseconds(50), 6, std::chrono::milliseconds(250)};

// The parent as it was at one moment, held in a work file: the short
// transactions copy from there, each slice of a table with one INSERT …
// SELECT, so that the copy is one state of the parent whatever is written
// to it meanwhile, and no row passes through the server.
class Stage {
 public:
  struct Table {
    std::string_view table;
    std::string insert_sql;  // ?1 the new company, ?2 and ?3 the staged rowids (lo, hi]
    std::int64_t rows = 0;
  };

  // Copies the parent's rows of every table into the work file, in one
  // read of the database (no write lock taken on it).
  Stage(storage::Pool& pool, const std::vector<std::string_view>& tables, std::string_view parent)
      : schema_("scenario_stage_" + std::to_string(next_stage_number())) {
    auto reader = pool.acquire();
    attach(reader);
    try {
      SQLite::Transaction reading(reader.db(), SQLite::TransactionBehavior::DEFERRED);
      for (std::size_t i = 0; i < tables.size(); ++i) stage_table(reader.db(), tables[i], i, parent);
      reading.commit();
    } catch (...) {
      detach(reader);
      throw;
    }
    detach(reader);
  }

  const std::vector<Table>& tables() const { return tables_; }

  // On the writing connection outside a transaction: the work file is
  // attached (again, when the connection was opened anew since).
  void attach_to_writer(storage::Lease& writer) {
    if (sqlite3_db_filename(writer.db().getHandle(), schema_.c_str()) == nullptr) attach(writer);
  }
  void detach_from_writer(storage::Pool& pool) noexcept {
    try {
      auto writer = pool.acquire_writer();
      if (sqlite3_db_filename(writer.db().getHandle(), schema_.c_str()) != nullptr) detach(writer);
    } catch (const std::exception&) {
      // The work file goes with this object all the same.
    }
  }

 private:
  static std::uint64_t next_stage_number() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
  }
  void attach(storage::Lease& conn) {
    SQLite::Statement attach(conn.db(), "ATTACH DATABASE ?1 AS " + sql_identifier(schema_));
    attach.bind(1, file_.path().string());
    attach.exec();
    // A work file: nothing to keep across a crash.
    conn->exec("PRAGMA " + sql_identifier(schema_) + ".journal_mode = OFF");
    conn->exec("PRAGMA " + sql_identifier(schema_) + ".synchronous = OFF");
  }
  void detach(storage::Lease& conn) noexcept {
    try {
      conn->exec("DETACH DATABASE " + sql_identifier(schema_));
    } catch (const std::exception&) {
      // Statements still open on it end with the lease's use.
    }
  }

  void stage_table(SQLite::Database& db, std::string_view table, std::size_t index, std::string_view parent) {
    const auto columns = column_names(db, "main", table);
    if (columns.empty()) throw ApiError::storage(fmt::format("table_info leeg voor '{}'", table));
    if (!has_company_id(columns)) throw ApiError::storage(fmt::format("'{}' heeft geen company_id-kolom", table));
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const auto& c : columns) {
      names.push_back(sql_identifier(c));
      values.push_back(c == "company_id" ? "?1" : sql_identifier(c));
    }
    // Untyped columns keep each value as stored; the staged rowids count
    // the rows in the parent's order from 1.
    const std::string staged = sql_identifier(schema_) + "." + sql_identifier("t" + std::to_string(index));
    db.exec("CREATE TABLE " + staged + " (" + joined(names) + ")");
    SQLite::Statement copy(db, "INSERT INTO " + staged + " SELECT " + joined(names) + " FROM main." +
                                   sql_identifier(table) + " WHERE company_id = ?1 ORDER BY rowid");
    copy.bind(1, std::string(parent));
    Table out;
    out.table = table;
    out.rows = copy.exec();
    out.insert_sql = "INSERT INTO main." + sql_identifier(table) + " (" + joined(names) + ") SELECT " +
                     joined(values) + " FROM " + staged + " WHERE rowid > ?2 AND rowid <= ?3 ORDER BY rowid";
    tables_.push_back(std::move(out));
  }

  core::TempFile file_{"scenario"};
  std::string schema_;
  std::vector<Table> tables_;
};

}  // namespace

CompanyCopy copy_company_in_short_transactions(storage::Pool& pool, std::string_view parent,
                                               const CreateCompany& create) {
  std::vector<std::string_view> tables(kScenarioTables.begin(), kScenarioTables.end());
  tables.insert(tables.end(), kScenarioAccessTables.begin(), kScenarioAccessTables.end());
  CompanyCopy out;

  Stage stage(pool, tables, parent);
  bool made = false;  // the company row is written
  std::size_t next_table = 0;
  std::int64_t next_row = 0;  // staged rows of the table copied so far
  storage::LongWrite work;
  work.before_transaction = [&](storage::Lease& writer) { stage.attach_to_writer(writer); };
  work.write_next = [&](storage::Lease& conn) {
    if (!made) {
      out.id = create(conn);
      made = true;
      return true;
    }
    const auto& table = stage.tables()[next_table];
    if (next_row < table.rows) {
      const std::int64_t end = std::min(table.rows, next_row + kRowsPerSlice);
      try {
        // Not cached: the work file's schema is gone once the copy ends.
        SQLite::Statement copy(conn.db(), table.insert_sql);
        copy.bind(1, out.id);
        copy.bind(2, next_row);
        copy.bind(3, end);
        copy.exec();
      } catch (const SQLite::Exception& e) {
        throw ApiError::validation(
            fmt::format("error.scenario.copy_failed|table={}&detail={}", table.table, error_param_text(e.what())));
      }
      next_row = end;
      if (next_row < table.rows) return true;
    }
    if (next_table < kScenarioTables.size()) out.copied.emplace_back(table.table, static_cast<std::uint64_t>(table.rows));
    next_row = 0;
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
  try {
    storage::write_in_short_transactions(pool, work, kCopyPace);
  } catch (...) {
    stage.detach_from_writer(pool);
    throw;
  }
  stage.detach_from_writer(pool);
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
    // The last year as its trial balance gives it (year_opening.hpp): its
    // own results, the balance-sheet accounts at its end with the earlier
    // years' results carried on the capital account, so no earlier result
    // counts twice; and the held bookings of the year beside them, as they
    // would count once posted. The year-end closing bookings do not count.
    const auto books = book_years(lease, company);
    const std::int32_t last_year = books ? books->last : 0;
    std::map<std::string, Decimal> balances;
    for (const auto& row : year_totals(lease, company, last_year)) {
      if (row.account_type == core::AccountType::ProfitLoss) {
        debit += row.debit;
        credit += row.credit;
      } else {
        balances[row.account_id] += row.balance();
      }
    }
    storage::CachedQuery q(
        lease,
        "SELECT tl.account_id, la.account_type, "
        "decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END), "
        "decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) "
        "FROM transactions t JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
        "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id WHERE t.company_id = ?1 "
        "AND t.fiscal_year = ?2 AND t.is_posted = 0 AND t.period_number <> 0 AND " +
            not_a_closing_booking_sql("t", "?1") + " GROUP BY tl.account_id, la.account_type");
    q->bind(1, std::string(company));
    q->bind(2, last_year);
    while (q->executeStep()) {
      const Decimal d = decimal_or_zero(q->getColumn(2).getString());
      const Decimal c = decimal_or_zero(q->getColumn(3).getString());
      if (q->getColumn(1).getString() == "ProfitLoss") {
        debit += d;
        credit += c;
      } else {
        balances[q->getColumn(0).getString()] += d - c;
      }
    }
    for (const auto& [account, balance] : balances) {
      if (balance.is_positive()) out.total_assets += balance;
      if (balance.is_negative()) out.total_liabilities += -balance;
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
