// The per-year profit shares of the stakeholders: list, save (one row per
// company, stakeholder and year) and delete.
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/annual_report/report_data.hpp"
#include "modules/annual_report/report_handlers.hpp"
#include "modules/annual_report/report_records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

namespace {

using core::ApiError;
constexpr std::string_view kManage = "ledger.manage";

// Tests only that the text reads as a decimal. The parsed value is dropped, and the caller stores
// the text as it was sent. The field name goes into the message, so the user sees which of the two
// amounts was refused.
void require_number(const std::string& field, const std::string& text) {
  if (!core::Decimal::try_parse(text)) {
    throw ApiError::validation(fmt::format("{} '{}' is geen geldig getal", field, text));
  }
}

// Reads by position, so both SELECT texts in list_profit_shares must keep the same six columns in
// the same order. The company is passed in because the queries filter on it and do not return it.
ProfitShareRow map_profit_share_row(SQLite::Statement& q, const std::string& company) {
  ProfitShareRow row;
  row.id = q.getColumn(0).getInt64();
  row.company_id = company;
  row.stakeholder_id = q.getColumn(1).getString();
  row.fiscal_year = q.getColumn(2).getInt();
  row.share_pct = q.getColumn(3).getString();
  row.fixed_interest_amount = q.getColumn(4).getString();
  // A NULL note stays unset rather than becoming an empty text, and the record then leaves the key
  // out of the list entry.
  if (!q.getColumn(5).isNull()) row.notes = q.getColumn(5).getString();
  return row;
}

}  // namespace

// The year is an optional filter. With a year the rows come in stakeholder order; without one all
// years are listed, the newest first.
Response list_profit_shares(RequestContext& ctx) {
  const auto q = ctx.query<CompanyFiscalYearQuery>();
  const std::string company = query_company(ctx);
  require_permission(ctx, company, "report.view");
  if (q.fiscal_year) require_report_year(*q.fiscal_year);
  Json items = Json::array();
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    const std::string sql =
        q.fiscal_year ? "SELECT id, stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, notes "
                        "FROM partner_profit_shares WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY stakeholder_id"
                      : "SELECT id, stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, notes "
                        "FROM partner_profit_shares WHERE company_id = ?1 ORDER BY fiscal_year DESC, stakeholder_id";
    storage::CachedQuery rows(lease, sql);
    rows->bind(1, company);
    // Bound only when the year is given: the other SQL text has no ?2, and binding a parameter
    // that a statement lacks is an error.
    if (q.fiscal_year) rows->bind(2, *q.fiscal_year);
    while (rows->executeStep()) items.push_back(http::records::record_to_json(map_profit_share_row(*rows, company)));
  });
  return Response::json(Json{{"items", std::move(items)}});
}

// Company, stakeholder and year together decide which row is written; an id in the body is not
// used. Saving the same three again overwrites share, interest and notes, and returns the id of
// the existing row.
Response upsert_profit_share(RequestContext& ctx) {
  const auto body = ctx.body<ProfitShareRow>();
  const std::string company = change_company(ctx, body.company_id, kManage);
  require_report_year(body.fiscal_year);
  if (core::trim_unicode(body.stakeholder_id).empty()) throw ApiError::validation("stakeholder_id is verplicht");
  require_number("share_pct", body.share_pct);
  require_number("fixed_interest_amount", body.fixed_interest_amount);
  const std::int64_t id = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The stakeholder check and the insert share this write transaction, so the stakeholder cannot
    // be deleted by another connection between the two.
    storage::WriteTransaction tx(lease);
    {
      // The stakeholder must be one of this company's, not merely one that exists.
      storage::CachedQuery s(lease, "SELECT 1 FROM stakeholders WHERE id = ?1 AND company_id = ?2");
      s->bind(1, body.stakeholder_id);
      s->bind(2, company);
      if (!s->executeStep()) throw ApiError::not_found("Stakeholder", body.stakeholder_id);
    }
    std::int64_t stored = 0;
    {
      // SQLite makes all the changes of a RETURNING statement in the first step, so one step is
      // enough to get the id. The statement lives in its own block so that it is gone before the
      // commit, because SQLite refuses to commit while a write statement is still pending.
      storage::CachedQuery up(
          lease,
          "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct, "
          "fixed_interest_amount, notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) "
          "ON CONFLICT(company_id, stakeholder_id, fiscal_year) DO UPDATE SET share_pct = excluded.share_pct, "
          "fixed_interest_amount = excluded.fixed_interest_amount, notes = excluded.notes, "
          "updated_at = datetime('now') RETURNING id");
      up->bind(1, company);
      up->bind(2, body.stakeholder_id);
      up->bind(3, body.fiscal_year);
      up->bind(4, body.share_pct);
      up->bind(5, body.fixed_interest_amount);
      if (body.notes) {
        up->bind(6, *body.notes);
      } else {
        // A bind without a value stores NULL, so saving without notes clears notes that were
        // stored earlier.
        up->bind(6);
      }
      up->executeStep();
      stored = up->getColumn(0).getInt64();
    }
    tx.commit();
    return stored;
  });
  return Response::json(Json{{"id", id}, {"status", "saved"}});
}

// The permission is checked against the company stored in the row, not one named by the caller.
// That is why the row is read first, and why an unknown id gives NotFound before any permission is
// looked at.
Response delete_profit_share(RequestContext& ctx) {
  const auto q = ctx.query<NumericIdCompanyQuery>();
  const std::int64_t id = rec::required_key(q.id, "id");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    std::string company;
    {
      storage::CachedQuery s(lease, "SELECT company_id FROM partner_profit_shares WHERE id = ?1");
      s->bind(1, id);
      if (!s->executeStep()) throw ApiError::not_found("ProfitShare", std::to_string(id));
      company = s->getColumn(0).getString();
    }
    // Runs on the same lease, inside the open transaction, and must stay ahead of the DELETE: a
    // refusal throws here, before anything is removed.
    change_company(ctx, lease, company, kManage);
    storage::CachedQuery d(lease, "DELETE FROM partner_profit_shares WHERE id = ?1");
    d->bind(1, id);
    d->exec();
    tx.commit();
  });
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace morvinta::annual_report
