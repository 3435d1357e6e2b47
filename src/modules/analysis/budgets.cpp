// The budget grid: one amount per company, fiscal year, ledger account and
// month of that year; list a year, save one or many cells, remove one, copy
// a year. A year's months are its periods, one per month: twelve, or more
// in a year that covers more months (after its start month changed).
#include <set>

#include <SQLiteCpp/Transaction.h>

#include "books/booking_dates.hpp"
#include "core/api_error.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/analysis/handlers.hpp"
#include "modules/analysis/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;

namespace {

using core::ApiError;
using core::Decimal;
using Json = nlohmann::ordered_json;

constexpr const char* kUpsert =
    "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) "
    "ON CONFLICT (company_id, fiscal_year, account_id, month) DO UPDATE SET amount = excluded.amount, "
    "note = excluded.note, updated_at = datetime('now')";

constexpr const char* kDeleteCell =
    "DELETE FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2 AND account_id = ?3 AND month = ?4";

// The body routes name their company in the body; it is the request's.
std::string budget_company(RequestContext& ctx, const std::optional<std::string>& body_company) {
  return write_company(ctx, body_company, std::nullopt);
}

// The amount must read as a plain decimal; the text itself is what is stored.
void check_amount(const std::string& text, const char* what) {
  try {
    (void)Decimal::parse(text);
  } catch (const core::DecimalError& e) {
    throw ApiError::validation(std::string(what) + e.what());
  }
}

void save_cell(storage::Lease& lease, const std::string& company, std::int32_t year, const std::string& account,
               unsigned month, const std::string& amount, const std::optional<std::string>& note) {
  storage::CachedQuery q(lease, kUpsert);
  q->bind(1, company);
  q->bind(2, year);
  q->bind(3, account);
  q->bind(4, static_cast<int>(month));
  q->bind(5, amount);
  storage::bind_optional(*q, 6, note);
  q->exec();
}

// Whether there was such a cell.
bool delete_cell(storage::Lease& lease, const std::string& company, std::int32_t year, const std::string& account,
                 unsigned month) {
  storage::CachedQuery q(lease, kDeleteCell);
  q->bind(1, company);
  q->bind(2, year);
  q->bind(3, account);
  q->bind(4, static_cast<int>(month));
  return q->exec() > 0;
}

bool blank(const std::string& text) { return core::trim_unicode(text).empty(); }

// Whether `month` is one of the year's months; a month of 1 to 12 is one of
// every year's, so only another one needs the year's periods, read once
// into `months`.
// REQUIRES: the request's write transaction on `lease`.
bool month_of_year(storage::Lease& lease, const std::string& company, std::int32_t year, unsigned month,
                   std::optional<std::size_t>& months) {
  if (month >= 1 && month <= 12) return true;
  if (!months) months = books::fiscal_year_month_count(lease, company, year);
  return month >= 1 && month <= *months;
}

// The refusal of a month the year lacks: a twelve-month year's names the
// month alone, as it always has; a longer year's also names the year and
// its months ("error.invalid_month|month=16&fiscal_year=2027&months=15").
[[noreturn]] void refuse_month(std::int32_t year, unsigned month, std::size_t months) {
  std::string text = "error.invalid_month|month=" + std::to_string(month);
  if (months > 12) text += "&fiscal_year=" + std::to_string(year) + "&months=" + std::to_string(months);
  throw ApiError::validation(text);
}

}  // namespace

Response list_budgets(RequestContext& ctx) {
  const auto query = ctx.query<CompanyYearQuery>();
  const std::int32_t year = rec::required_key(query.year, "year");
  const std::string company = query_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT account_id, month, amount, note FROM budgets WHERE company_id = ?1 AND "
                           "fiscal_year = ?2 ORDER BY account_id, month");
    q->bind(1, company);
    q->bind(2, year);
    Json out;
    out["year"] = year;
    out["items"] = rec::to_json(rec::map_rows<BudgetLineRow>(*q));
    return Response::json(out);
  });
}

Response upsert_budget(RequestContext& ctx) {
  const auto body = ctx.body<UpsertBody>();
  const std::string company = budget_company(ctx, body.company_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    std::optional<std::size_t> months;
    if (!month_of_year(lease, company, body.fiscal_year, body.month, months)) {
      refuse_month(body.fiscal_year, body.month, months.value_or(12));
    }
    check_amount(body.amount, "invalid amount: ");
    save_cell(lease, company, body.fiscal_year, body.account_id, body.month, body.amount, body.note);
    tx.commit();
  });
  return Response::json(Json{{"status", "saved"}});
}

Response bulk_save_budgets(RequestContext& ctx) {
  const auto body = ctx.body<BulkBody>();
  const std::string company = budget_company(ctx, body.company_id);
  std::int64_t saved = 0;
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    std::optional<std::size_t> months;
    for (const auto& item : body.items) {
      // An item for a month the year lacks is passed over, as the grid's
      // columns beyond the year's months are.
      if (!month_of_year(lease, company, body.fiscal_year, item.month, months)) continue;
      if (blank(item.amount)) {
        delete_cell(lease, company, body.fiscal_year, item.account_id, item.month);
        continue;
      }
      check_amount(item.amount, "invalid amount: ");
      save_cell(lease, company, body.fiscal_year, item.account_id, item.month, item.amount, item.note);
      ++saved;
    }
    tx.commit();
  });
  Json out;
  out["status"] = "saved";
  out["count"] = saved;
  return Response::json(out);
}

Response delete_budget(RequestContext& ctx) {
  const auto query = ctx.query<BudgetKeyQuery>();
  const std::string company = query_company(ctx);
  const bool deleted = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    auto result = delete_cell(lease, company, query.fiscal_year, query.account_id, query.month);
    tx.commit();
    return result;
  });
  if (!deleted) {
    throw ApiError::not_found("Budget", std::to_string(query.fiscal_year) + "/" + query.account_id + "/" +
                                            std::to_string(query.month));
  }
  return Response::json(Json{{"status", "deleted"}});
}

Response copy_budgets(RequestContext& ctx) {
  const auto body = ctx.body<CopyFromBody>();
  const std::string company = budget_company(ctx, body.company_id);
  if (body.source_year == body.target_year) throw ApiError::validation("source_year and target_year must differ");
  Decimal factor(1);
  if (body.multiplier && !blank(*body.multiplier)) {
    check_amount(*body.multiplier, "invalid multiplier: ");
    factor = Decimal::parse(*body.multiplier);
  }
  std::int64_t source_count = 0;
  std::int64_t copied = 0;
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    if (body.overwrite) {
      storage::CachedQuery q(lease, "DELETE FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2");
      q->bind(1, company);
      q->bind(2, body.target_year);
      q->exec();
    }
    struct Cell {
      std::string account_id;
      int month;
      std::string amount;
      std::optional<std::string> note;
    };
    std::vector<Cell> cells;
    {
      storage::CachedQuery q(lease,
                             "SELECT account_id, month, amount, note FROM budgets WHERE company_id = ?1 AND "
                             "fiscal_year = ?2");
      q->bind(1, company);
      q->bind(2, body.source_year);
      while (q->executeStep()) {
        const auto note = q->getColumn(3);
        cells.push_back({q->getColumn(0).getString(), q->getColumn(1).getInt(), q->getColumn(2).getString(),
                         note.isNull() ? std::nullopt : std::optional<std::string>(note.getString())});
      }
    }
    source_count = static_cast<std::int64_t>(cells.size());
    // A cell goes to the same month of the target year; months of the
    // source that the target year lacks (a longer year copied into a
    // twelve-month one) refuse the copy rather than being left behind.
    std::optional<std::size_t> target_months;
    std::set<int> lacking;
    for (const auto& cell : cells) {
      if (!month_of_year(lease, company, body.target_year, static_cast<unsigned>(cell.month), target_months)) {
        lacking.insert(cell.month);
      }
    }
    if (!lacking.empty()) {
      std::string months;
      for (const int m : lacking) months += (months.empty() ? "" : ",") + std::to_string(m);
      throw ApiError::validation("error.budgets.months_outside_target_year|source_year=" +
                                 std::to_string(body.source_year) + "&target_year=" +
                                 std::to_string(body.target_year) + "&target_months=" +
                                 std::to_string(target_months.value_or(12)) + "&months=" + months);
    }
    const std::string write =
        std::string(body.overwrite ? "INSERT OR REPLACE" : "INSERT OR IGNORE") +
        " INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'))";
    for (const auto& cell : cells) {
      const Decimal amount = Decimal::try_parse(cell.amount).value_or(Decimal{});
      const auto product = amount.checked_mul(factor);
      // A product beyond the decimal range is refused, and the copy with it.
      if (!product) throw ApiError::validation("invalid multiplier: the copied amount is out of range");
      storage::CachedQuery q(lease, write);
      q->bind(1, company);
      q->bind(2, body.target_year);
      q->bind(3, cell.account_id);
      q->bind(4, cell.month);
      q->bind(5, product->round_dp(2).to_string());
      storage::bind_optional(*q, 6, cell.note);
      if (q->exec() > 0) ++copied;
    }
    tx.commit();
  });
  Json out;
  out["status"] = "copied";
  out["source_year"] = body.source_year;
  out["target_year"] = body.target_year;
  out["source_count"] = source_count;
  out["copied"] = copied;
  out["multiplier"] = factor.to_string();
  return Response::json(out);
}

}  // namespace morvinta::analysis
