// The year-end checklist: nine preparation steps per company and year, each
// ticked off, marked not applicable or annotated by a person, beside a live
// detection computed from the books on every read (never stored).
#include <SQLiteCpp/Transaction.h>
#include <SQLiteCpp/VariadicBind.h>

#include <algorithm>
#include <array>
#include <map>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "books/booking_dates.hpp"
#include "books/return_days.hpp"
#include "modules/periods/handlers.hpp"
#include "modules/periods/yearend_records.hpp"
#include "http/route_helpers.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

namespace {

using core::ApiError;
using storage::CachedQuery;
using Json = nlohmann::ordered_json;

// The order here is the order of the steps in the reply, and the list is also what
// update_checklist_step accepts. The keys are stored as step_key, so renaming one leaves its saved
// ticks and notes behind: the rows are still read, but no step picks them up.
constexpr std::array<std::string_view, 9> kStepKeys = {
    "bank_imported",    "invoices_booked", "inventory",          "private_drawings",      "depreciation",
    "prepayments",      "vat_returns_filed", "annual_report_approved", "periods_closed",
};

// What a person recorded for one step. A default-constructed entry stands for a step nobody has
// touched. completed_by_name is filled for reading only and is no column of the checklist table.
struct ChecklistEntry {
  std::optional<std::string> completed_at;
  std::optional<std::string> completed_by;
  std::optional<std::string> completed_by_name;
  bool marked_na = false;
  std::optional<std::string> notes;
};

// Keeps SQL NULL apart from empty text: a note saved as "" comes back as "", not as absent.
std::optional<std::string> optional_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

// A figure whose statement fails counts as 0. The arguments bind to ?1, ?2, ...
template <class... Args>
std::int64_t count_or_zero(storage::Lease& lease, const std::string& sql, const Args&... args) {
  // The catch keeps one failing figure from failing the whole checklist; the other steps are still
  // detected and the saved ticks still shown.
  try {
    CachedQuery q(lease, sql);
    SQLite::bind(*q, args...);
    if (!q->executeStep()) return 0;
    return q->getColumn(0).getInt64();
  } catch (const std::exception&) {
    return 0;
  }
}

// Debit minus credit of the account over the year's posted lines, added up as Decimal here because
// SUM in SQLite would go through floating point. Debits of 500 and 120 against a credit of 20 give
// 600; a negative balance means more was credited than debited.
core::Decimal private_drawings_balance(storage::Lease& lease, const std::string& company, std::int32_t year,
                                       const std::string& account) {
  core::Decimal debit;
  core::Decimal credit;
  try {
    // No period is filtered out, so posted period-0 lines of the year count too. base_amount is
    // taken where the line has one, else amount.
    CachedQuery q(lease,
                  "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
                  "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                  "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND tl.account_id = ?3");
    SQLite::bind(*q, company, year, account);
    while (q->executeStep()) {
      // An amount that does not parse counts as zero, and a side other than the two texts below
      // adds to neither sum.
      const auto amount = core::Decimal::try_parse(q->getColumn(1).getString()).value_or(core::Decimal());
      const std::string side = q->getColumn(0).getString();
      if (side == "Debit") debit += amount;
      if (side == "Credit") credit += amount;
    }
  } catch (const std::exception&) {
    // Drops what was summed so far: a read that breaks off halfway yields zero, not a partial
    // balance.
    return core::Decimal();
  }
  return debit - credit;
}

// The display name, else the user name, else the stored id itself.
std::optional<std::string> user_name(storage::Pool& pool, const std::optional<std::string>& user_id) {
  // Takes a connection of its own from the pool, so update_checklist_step calls it only after its
  // write lease has gone out of scope. The update is committed by then, which is why a failed
  // lookup falls back to the id and does not turn the reply into an error.
  if (!user_id) return std::nullopt;
  try {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT display_name, username FROM users WHERE id = ?1");
    q->bind(1, *user_id);
    if (q->executeStep()) {
      if (auto name = optional_text(q->getColumn(0))) return name;
      if (auto name = optional_text(q->getColumn(1))) return name;
    }
  } catch (const std::exception&) {
  }
  return user_id;
}

// An absent value becomes an explicit JSON null, so the key is in the reply either way.
Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// The body's fields over the stored state; a step is never left both ticked
// off and marked not applicable.
void apply_update(ChecklistEntry& state, const ChecklistStepBody& body, const std::optional<std::string>& acting_user) {
  // marked_na is applied before completed, so a body that sets both to true ends up ticked off:
  // the first block clears the tick, the second sets it again and resets marked_na. A field the
  // body leaves out changes nothing of its own.
  if (body.marked_na) {
    state.marked_na = *body.marked_na;
    if (*body.marked_na) {
      state.completed_at.reset();
      state.completed_by.reset();
    }
  }
  if (body.completed) {
    if (*body.completed) {
      // Ticking a step that is ticked already renews both the time and the user.
      state.completed_at = core::format_sqlite_utc(core::now());
      state.completed_by = acting_user;
      state.marked_na = false;
    } else {
      // Unticking leaves marked_na alone, so a step marked not applicable stays so when completed
      // is sent as false.
      state.completed_at.reset();
      state.completed_by.reset();
    }
  }
  // Notes are independent of the two marks. Sending "" replaces the old note with empty text;
  // leaving the field out keeps it.
  if (body.notes) state.notes = body.notes;
}

}  // namespace

// Reads the saved steps into a map by key, computes the figures from the books, then walks
// kStepKeys and puts both side by side. A detection never ticks a step, and a tick never changes a
// detection.
Response get_year_end_checklist(RequestContext& ctx) {
  const std::int32_t year = path_year(ctx);
  ctx.query<CompanyQuery>();
  const std::string company = resolve_company_access(ctx);
  auto& pool = *ctx.app().pool;
  const std::string drawings_account = storage::get_setting(pool, company, "private_drawings_account", "21000");

  // One connection serves the saved steps and every detection.
  auto lease = storage::with_storage_errors([&] { return pool.acquire(); });
  std::map<std::string, ChecklistEntry> saved;
  // Unlike the figures below, a failure here is not swallowed: ticks and notes that could not be
  // read must not look like steps nobody has touched.
  storage::with_storage_errors([&] {
    CachedQuery q(lease,
                  "SELECT c.step_key, c.completed_at, c.completed_by, c.marked_na, c.notes, u.display_name AS "
                  "completed_by_display_name, u.username AS completed_by_username FROM year_end_checklist c "
                  "LEFT JOIN users u ON u.id = c.completed_by WHERE c.company_id = ?1 AND c.fiscal_year = ?2");
    q->bind(1, company);
    q->bind(2, year);
    while (q->executeStep()) {
      ChecklistEntry e;
      e.completed_at = optional_text(q->getColumn(1));
      e.completed_by = optional_text(q->getColumn(2));
      e.marked_na = q->getColumn(3).getInt64() != 0;
      e.notes = optional_text(q->getColumn(4));
      e.completed_by_name = optional_text(q->getColumn(5));
      // The same fallback order as user_name, done through the join to spare a lookup per step.
      // The LEFT JOIN keeps a step whose user no longer exists, which then shows the stored id.
      if (!e.completed_by_name) e.completed_by_name = optional_text(q->getColumn(6));
      if (!e.completed_by_name) e.completed_by_name = e.completed_by;
      saved[q->getColumn(0).getString()] = std::move(e);
    }
  });

  // Matches dates stored as text by their leading year: 2024 gives "2024-%", which takes
  // 2024-03-15 and leaves 2025-01-02.
  const std::string pattern = std::to_string(year) + "-%";
  const std::int64_t bank_pending = count_or_zero(
      lease,
      "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked' AND statement_date LIKE ?2",
      company, pattern);
  const std::int64_t mail_pending = count_or_zero(
      lease, "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending' AND received_at LIKE ?2",
      company, pattern);
  // An asset is missing its depreciation when its expense account has no posted line in the year;
  // one such line satisfies every asset naming that account. Bought in 2022 and disposed of in
  // 2024, it is looked at for 2022, 2023 and 2024. The year is bound twice: as text for ?2, since
  // substr yields text and SQLite never finds an integer equal to text, and as a number for ?3.
  const std::int64_t assets_missing = count_or_zero(
      lease,
      "SELECT COUNT(*) FROM fixed_assets fa WHERE fa.company_id = ?1 AND fa.depreciation_method != 'none' "
      "AND fa.expense_account_id IS NOT NULL AND (fa.disposed_date IS NULL OR substr(fa.disposed_date, 1, 4) >= ?2) "
      "AND substr(fa.purchase_date, 1, 4) <= ?2 AND NOT EXISTS ( SELECT 1 FROM transaction_lines tl "
      "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
      "WHERE tl.company_id = fa.company_id AND tl.account_id = fa.expense_account_id AND t.fiscal_year = ?3 "
      "AND t.is_posted = 1 )",
      company, std::to_string(year), year);
  // Counted without regard to the year; it only decides whether the depreciation step gets a
  // status at all.
  const std::int64_t assets_total = count_or_zero(
      lease, "SELECT COUNT(*) FROM fixed_assets WHERE company_id = ?1 AND depreciation_method != 'none'", company);
  // The returns filed for the year: the calendar quarters and months its
  // stored periods lie in, each counted once, however many rows name them
  // (a row of a quarter that none of the year's days lie in counts nowhere).
  const auto year_returns = books::returns_of_fiscal_year(lease, company, year);
  std::int64_t quarters_filed = 0;
  std::int64_t months_filed = 0;
  try {
    CachedQuery q(lease,
                  "SELECT DISTINCT fiscal_year, period_type, period_number FROM vat_return_status "
                  "WHERE company_id = ?1 AND fiscal_year BETWEEN ?2 AND ?3 AND period_type IN ('quarter', 'month')");
    // A fiscal year can touch two calendar years, and returns are stored by calendar year. For
    // days from July 2024 to June 2025 this reads the rows of 2024 and 2025; the set lookups below
    // then drop those outside, such as the first quarter of 2024.
    const auto first = year_returns.months.empty() ? year : year_returns.months.begin()->year;
    const auto last = year_returns.months.empty() ? year : year_returns.months.rbegin()->year;
    SQLite::bind(*q, company, first, last);
    while (q->executeStep()) {
      const std::int64_t number = q->getColumn(2).getInt64();
      // Checked before the cast to unsigned, where a negative number would wrap around. A quarter
      // numbered 5 to 12 passes here and is left to the set lookup.
      if (number < 1 || number > 12) continue;
      const bool quarter = q->getColumn(1).getString() == "quarter";
      const books::ReturnPeriod filed{q->getColumn(0).getInt(),
                                      quarter ? books::ReturnKind::Quarter : books::ReturnKind::Month,
                                      static_cast<unsigned>(number)};
      if (quarter && year_returns.quarters.contains(filed)) ++quarters_filed;
      if (!quarter && year_returns.months.contains(filed)) ++months_filed;
    }
  } catch (const std::exception&) {
    // Both counts go back to zero together, so a read that fails midway leaves no partial figure.
    quarters_filed = months_filed = 0;
  }
  const std::int64_t periods_closed = count_or_zero(
      lease, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND status = 'Closed'",
      company, year);
  const std::int64_t periods_total = count_or_zero(
      lease, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2", company, year);
  const core::Decimal drawings = private_drawings_balance(lease, company, year, drawings_account);

  Json steps = Json::array();
  for (const std::string_view key : kStepKeys) {
    const auto found = saved.find(std::string(key));
    // A step without a saved row is still listed, with nulls and marked_na false.
    const ChecklistEntry entry = found != saved.end() ? found->second : ChecklistEntry{};
    Json step;
    step["key"] = std::string(key);
    step["completed_at"] = optional_json(entry.completed_at);
    step["completed_by"] = optional_json(entry.completed_by);
    step["completed_by_name"] = optional_json(entry.completed_by_name);
    step["marked_na"] = entry.marked_na;
    step["notes"] = optional_json(entry.notes);
    // Null means that no automatic judgement exists, which differs from false. Inventory,
    // prepayments and annual_report_approved keep both nulls; private_drawings, and depreciation
    // without assets, give a detail but no status.
    Json status = nullptr;
    Json detail = nullptr;
    if (key == "bank_imported") {
      status = bank_pending == 0;
      detail = Json{{"pending", bank_pending}};
    } else if (key == "invoices_booked") {
      status = mail_pending == 0;
      detail = Json{{"pending", mail_pending}};
    } else if (key == "private_drawings") {
      // Sent as text so that the decimal value does not pass through a JSON floating-point number.
      detail = Json{{"account_balance", drawings.to_string()}};
    } else if (key == "depreciation") {
      if (assets_total > 0) {
        status = assets_missing == 0;
        detail = Json{{"assets_total", assets_total}, {"assets_missing_depreciation", assets_missing}};
      } else {
        detail = Json{{"no_assets", true}};
      }
    } else if (key == "vat_returns_filed") {
      // Every quarter, or every month, the year's days lie in: four and
      // twelve for a year of twelve calendar months, more for a longer one.
      const auto quarters = static_cast<std::int64_t>(year_returns.quarters.size());
      const auto months = static_cast<std::int64_t>(year_returns.months.size());
      // One complete set is enough, and the two are not mixed: with four quarters and twelve
      // months due, three quarters plus three months is false, while twelve months alone is true.
      // Without the first test a year with no return periods would pass as 0 >= 0.
      status = quarters > 0 && (quarters_filed >= quarters || months_filed >= months);
      detail = Json{{"quarters_filed", quarters_filed}, {"months_filed", months_filed}};
    } else if (key == "periods_closed") {
      // The first test keeps a year without stored periods from counting as closed, since 0 >= 0
      // holds.
      status = periods_total > 0 && periods_closed >= periods_total;
      detail = Json{{"closed", periods_closed}, {"total", periods_total}};
    }
    step["auto_status"] = status;
    step["auto_detail"] = detail;
    steps.push_back(std::move(step));
  }
  Json out;
  out["year"] = year;
  out["steps"] = std::move(steps);
  return Response::json(out);
}

// Changes one step and answers with its merged state. The reply carries no detection; that comes
// from get_year_end_checklist.
Response update_checklist_step(RequestContext& ctx) {
  const std::int32_t year = path_year(ctx);
  const auto body = ctx.body<ChecklistStepBody>();
  const std::string& step_key = ctx.param("step_key");
  const bool known = std::find(kStepKeys.begin(), kStepKeys.end(), step_key) != kStepKeys.end();
  // Refused before anything is written, so this path stores no key that the checklist would not
  // show.
  if (!known) throw ApiError::validation("error.invalid_step_key");
  const std::string company = ctx.company();
  const auto acting_user = session_user_from_header(ctx.app(), ctx.request.headers);
  auto& pool = *ctx.app().pool;

  // The read, the change and the write run in one write transaction, so two
  // updates of the same step never lose each other's fields.
  ChecklistEntry state;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    {
      // The inner block ends this SELECT before the upsert runs. If no row exists yet, state keeps
      // its defaults and the upsert inserts the first one.
      CachedQuery q(lease,
                    "SELECT completed_at, completed_by, marked_na, notes FROM year_end_checklist "
                    "WHERE company_id = ?1 AND fiscal_year = ?2 AND step_key = ?3");
      SQLite::bind(*q, company, year, step_key);
      if (q->executeStep()) {
        state.completed_at = optional_text(q->getColumn(0));
        state.completed_by = optional_text(q->getColumn(1));
        state.marked_na = q->getColumn(2).getInt64() != 0;
        state.notes = optional_text(q->getColumn(3));
      }
    }
    apply_update(state, body, acting_user);
    // Writes every column from the merged state, so fields the body left out survive only because
    // they were read above. Unticking keeps the row with its notes. The ON CONFLICT clause needs a
    // unique key on exactly these three columns.
    CachedQuery q(lease,
                  "INSERT INTO year_end_checklist (company_id, fiscal_year, step_key, completed_at, completed_by, "
                  "marked_na, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (company_id, fiscal_year, "
                  "step_key) DO UPDATE SET completed_at = excluded.completed_at, completed_by = excluded.completed_by, "
                  "marked_na = excluded.marked_na, notes = excluded.notes");
    SQLite::bind(*q, company, year, step_key);
    storage::bind_optional(*q, 4, state.completed_at);
    storage::bind_optional(*q, 5, state.completed_by);
    q->bind(6, state.marked_na ? 1 : 0);
    storage::bind_optional(*q, 7, state.notes);
    q->exec();
    tx.commit();
  });

  Json out;
  out["step_key"] = step_key;
  out["completed_at"] = optional_json(state.completed_at);
  out["completed_by"] = optional_json(state.completed_by);
  out["completed_by_name"] = optional_json(user_name(pool, state.completed_by));
  out["marked_na"] = state.marked_na;
  out["notes"] = optional_json(state.notes);
  return Response::json(out);
}

}  // namespace morvinta::periods
