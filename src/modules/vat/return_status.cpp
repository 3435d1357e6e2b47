// Which VAT returns of a company were filed: one record per fiscal year,
// period type and number, with the filer, a reference and a snapshot of the
// amounts as filed. Withdrawing a filing deletes its record.
#include "modules/vat/handlers.hpp"

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/vat/records.hpp"
#include "modules/vat/replies.hpp"
#include "modules/vat/row_records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::vat {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

Response get_vat_return_status(RequestContext& ctx) {
  const auto q = ctx.query<CompanyFiscalYearQuery>();
  // The shared query record serves several routes, so the presence of the year is demanded here.
  const std::int32_t fiscal_year = rec::required_key(q.fiscal_year, "fiscal_year");
  const std::string& company = ctx.company();
  const auto rows = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Rows are mapped by column name, so the selected names have to match the field table of
    // VatReturnRow. Period types sort as text, which puts "month" before "quarter" before "year".
    storage::CachedQuery stmt(lease,
                              "SELECT period_type, period_number, filed_at, filed_by, reference, rubrieken_json "
                              "FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 "
                              "ORDER BY period_type, period_number");
    stmt->bind(1, company);
    stmt->bind(2, fiscal_year);
    return rec::map_rows<VatReturnRow>(*stmt);
  });
  Json out;
  out["fiscal_year"] = fiscal_year;
  out["filed"] = rec::to_json(rows);
  return Response::json(out);
}

Response mark_vat_return_filed(RequestContext& ctx) {
  const auto body = ctx.body<MarkFiledBody>();
  // Checked before a connection is taken, so a refused body touches no data. The comparison is
  // exact: "Quarter" is refused.
  if (body.period_type != "month" && body.period_type != "quarter" && body.period_type != "year") {
    throw core::ApiError::validation("error.invalid_period_type");
  }
  const std::string& company = ctx.company();
  const auto filer = session_user_from_header(ctx.app(), ctx.request.headers);
  std::optional<std::string> snapshot;
  // Without the null test, an explicit null would be stored as the four-letter text null instead
  // of as no snapshot.
  if (body.rubrieken && !body.rubrieken->is_null()) snapshot = body.rubrieken->dump();
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // In SQLite, OR REPLACE removes the row that conflicts on a unique key and inserts a new one.
    // Marking the same period again thus replaces the whole record: a reference left out the
    // second time does not survive from the first. datetime('now') gives the time in UTC.
    storage::CachedQuery q(lease,
                           "INSERT OR REPLACE INTO vat_return_status (company_id, fiscal_year, period_type, "
                           "period_number, filed_at, filed_by, reference, rubrieken_json) "
                           "VALUES (?1, ?2, ?3, ?4, datetime('now'), ?5, ?6, ?7)");
    q->bind(1, company);
    q->bind(2, body.fiscal_year);
    q->bind(3, body.period_type);
    q->bind(4, body.period_number);
    storage::bind_optional(*q, 5, filer);
    storage::bind_optional(*q, 6, body.reference);
    storage::bind_optional(*q, 7, snapshot);
    q->exec();
    // The commit comes before the reply is built, so "filed" is not answered when the commit
    // throws.
    tx.commit();
  });
  return status_reply("filed");
}

// Whoever may mark a return filed may withdraw the mark.
Response unmark_vat_return_filed(RequestContext& ctx) {
  const auto q = ctx.query<VatReturnPeriodQuery>();
  const std::string& company = ctx.company();
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // The period type is not checked here: an unknown one matches no row. Deleting nothing is no
    // error either, so a repeated call answers "unmarked" again.
    storage::CachedQuery stmt(lease,
                              "DELETE FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                              "period_type = ?3 AND period_number = ?4");
    stmt->bind(1, company);
    stmt->bind(2, q.fiscal_year);
    stmt->bind(3, q.period_type);
    stmt->bind(4, q.period_number);
    stmt->exec();
    tx.commit();
  });
  return status_reply("unmarked");
}

}  // namespace morvinta::vat
