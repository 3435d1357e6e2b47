#pragma once
// What-if scenario companies: the copy of a parent's financial state into a
// new company row, and the totals by which a scenario is compared with its
// parent.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/decimal.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// The tables that carry a company's financial state, in copy order: every
// table before the tables that refer to it.
inline constexpr std::array<std::string_view, 15> kScenarioTables = {
    "settings",      "ledger_accounts",        "journals",     "fiscal_years",      "fiscal_periods",
    "vat_codes",     "ob_rubriek_mapping",     "relations",    "relation_bank_accounts", "transactions",
    "transaction_lines", "budgets",            "annual_report_texts", "margin_period_totals", "sequences"};

// Who may reach the company: its groups, their grants, the memberships and
// the users' company links. A scenario takes them over from its parent so
// that its access follows the parent's.
inline constexpr std::array<std::string_view, 4> kScenarioAccessTables = {"groups", "group_permissions",
                                                                         "user_groups", "user_companies"};

// The select list of a copy: "?" for the column named exactly "company_id",
// every other name in double quotes.
std::vector<std::string> scenario_copy_select_columns(const std::vector<std::string>& columns);

// Copies the rows of `parent` in `table` (one of the two lists above) to
// `scenario`, with one INSERT … SELECT whose column list is read from the
// table's definition now; the number of rows copied.
// REQUIRES: inside the caller's write transaction on `db`. Throws
// ApiError::Storage for a table outside the lists, without columns or
// without company_id, and Validation
// "error.scenario.copy_failed|table=…&detail=…" when the copy fails.
std::uint64_t copy_tenant_table(SQLite::Database& db, std::string_view table, std::string_view scenario,
                                std::string_view parent);

// Copies the rows of `source` in `table` (one of kScenarioTables) from the
// database attached to `db` as `schema` into the main database under
// `scenario`, through the columns both tables have, in the main table's
// order: columns only the attached table has are dropped, columns only the
// main one has take their defaults. 0 when either table is missing or
// company_id is not among the common columns (an older schema).
// REQUIRES: inside the caller's write transaction on `db`. Throws
// ApiError::Storage for a table outside the list, SQLite::Exception when a
// statement fails.
std::uint64_t copy_attached_tenant_table(SQLite::Database& db, std::string_view schema, std::string_view table,
                                         std::string_view scenario, std::string_view source);

// A new company made as a copy of `parent`: its row, stored by `create`
// (which returns its id), then every row of the parent in kScenarioTables
// and kScenarioAccessTables, in short write transactions
// (storage::write_in_short_transactions), each slice of a table with one
// INSERT … SELECT. The parent is read once, before the first transaction,
// into a work file the slices are copied from: the copy is the parent as it
// was then, whatever is written meanwhile. Alone, a transaction runs up to a
// quarter of a second; beside other writers, a slice. A failure takes back the new company and
// what was copied into it and is thrown (Validation
// "error.scenario.copy_failed|table=…&detail=…" when a row cannot be
// copied); after a kill the next start takes it back (the copy is kept in
// the record of unfinished long writes under kScenarioCopyWrite while it
// runs). Readers may see the new company filling up while it runs.
// REQUIRES: no transaction of the caller's and not the writing connection.
struct CompanyCopy {
  std::string id;
  std::vector<std::pair<std::string_view, std::uint64_t>> copied;  // rows per table of kScenarioTables
};
using CreateCompany = std::function<std::string(storage::Lease& conn)>;
CompanyCopy copy_company_in_short_transactions(storage::Pool& pool, std::string_view parent,
                                               const CreateCompany& create);

inline constexpr std::string_view kScenarioCopyWrite = "scenario_copy";
// The undo of a copy (a storage::UndoStep): the new company's rows a few
// hundred at a time, counted, then the company itself.
bool take_back_scenario_copy(storage::Lease& conn, const storage::UnfinishedWrite& write, std::size_t& taken_back);

// A database text made fit for a "key|name=value&name=value" error text:
// core::refusal_param, undone where the refusal is answered, so that the
// client reads the text as it was.
std::string error_param_text(std::string_view text);

// The totals of one company in the last year of its books, as that year's
// trial balance gives them (year_opening.hpp), its held bookings beside
// them, by the base-currency amount where a line has one: the year's own
// result, the balance-sheet accounts at its end (the earlier years'
// results carried on the capital account, whether the chart holds it or
// not). The year-end closing bookings do not count.
struct CompanyTotals {
  core::Decimal net_result;         // credit minus debit on profit-and-loss accounts
  core::Decimal total_assets;       // sum of positive balances of balance accounts
  core::Decimal total_liabilities;  // sum of the magnitudes of negative ones
  std::int64_t transaction_count = 0;
};
// REQUIRES: the caller's lease. Throws SQLite::Exception.
CompanyTotals company_totals(storage::Lease& lease, std::string_view company);

}  // namespace morvinta::books
