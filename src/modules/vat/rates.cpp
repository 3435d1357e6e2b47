// Dated VAT rates: a code's rate history, and the rate in force on a day
// (the covering period that starts latest, else the code's own rate).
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
#include "storage-sqlite/vat_repo.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::vat {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

Response get_vat_rates(RequestContext& ctx) {
  const auto q = ctx.query<VatRateListQuery>();
  const std::string company = query_company(ctx);
  const auto rows = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // A code filter given empty still filters (on the empty code).
    std::string sql = "SELECT * FROM vat_rate_periods WHERE company_id = ?1";
    // The placeholder and its bind below depend on the same condition and must change together,
    // because binding a parameter that the SQL lacks throws.
    if (q.vat_code_id) sql += " AND vat_code_id = ?2";
    sql += " ORDER BY vat_code_id, valid_from DESC";
    storage::CachedQuery stmt(lease, sql);
    stmt->bind(1, company);
    if (q.vat_code_id) stmt->bind(2, *q.vat_code_id);
    return rec::map_rows<VatRatePeriodRow>(*stmt);
  });
  Json out;
  out["items"] = rec::to_json(rows);
  return Response::json(out);
}

// Adds a period without comparing it with the code's other periods; where periods overlap,
// get_effective_vat_rate decides between them by start date.
Response create_vat_rate(RequestContext& ctx) {
  const auto body = ctx.body<VatRatePeriod>();
  const std::string company = change_company(ctx, body.company_id, "ledger.manage");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from, valid_to, "
                           "description) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    q->bind(1, company);
    q->bind(2, body.vat_code_id);
    q->bind(3, body.rate.to_string());
    // Dates are bound as text, and the look-up compares them with the requested date as text. That
    // works only while the text sorts in day order, as YYYY-MM-DD does.
    q->bind(4, body.valid_from.to_string());
    // A period without an end is stored as NULL, which the look-up reads as still running.
    storage::bind_optional(*q, 5, body.valid_to ? std::optional<std::string>(body.valid_to->to_string()) : std::nullopt);
    storage::bind_optional(*q, 6, body.description);
    q->exec();
    tx.commit();
  });
  return status_reply("saved");
}

Response remove_vat_rate(RequestContext& ctx) {
  const auto q = ctx.query<NumericIdCompanyQuery>();
  const std::string company = query_company(ctx);
  const int deleted = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // The company is part of the condition, so the id of another company's period deletes nothing
    // and is answered as not found.
    storage::CachedQuery stmt(lease, "DELETE FROM vat_rate_periods WHERE company_id = ?1 AND id = ?2");
    stmt->bind(1, company);
    stmt->bind(2, q.id.value_or(0));
    auto result = stmt->exec();
    tx.commit();
    return result;
  });
  // A missing id was searched as 0, and the error names that 0 as well.
  if (deleted == 0) throw core::ApiError::not_found("VatRate", std::to_string(q.id.value_or(0)));
  return status_reply("deleted");
}

// Both ends of a period count as covered. Example: one period runs from 2019-01-01 without end,
// another from 2024-01-01 to 2024-12-31. On 2024-12-31 the second applies, as it starts later; on
// 2025-01-01 the first applies again. With equal start dates the higher id wins.
Response get_effective_vat_rate(RequestContext& ctx) {
  const auto q = ctx.query<EffectiveRateQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  Json out;
  out["vat_code_id"] = q.vat_code_id;
  out["date"] = q.date;
  const bool found = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::CachedQuery stmt(lease,
                              "SELECT rate, valid_from, valid_to FROM vat_rate_periods WHERE company_id = ?1 AND "
                              "vat_code_id = ?2 AND valid_from <= ?3 AND (valid_to IS NULL OR valid_to >= ?3) "
                              "ORDER BY valid_from DESC, id DESC LIMIT 1");
    stmt->bind(1, company);
    stmt->bind(2, q.vat_code_id);
    stmt->bind(3, q.date);
    // Leaves the rate fields unset; the fallback after the lambda fills them in.
    if (!stmt->executeStep()) return false;
    const rec::Row row(*stmt);
    out["rate"] = row.text("rate");
    out["valid_from"] = row.text("valid_from");
    const auto to = row.optional_text("valid_to");
    out["valid_to"] = to ? Json(*to) : Json(nullptr);
    return true;
  });
  if (!found) {
    // Reached only when no period covers the day, so an unknown code is reported here and not
    // earlier. The look-up takes the pool and runs after the lambda has given its lease back.
    const auto code = storage::get_vat_code(pool, company, q.vat_code_id);
    if (!code) throw core::ApiError::not_found("VatCode", q.vat_code_id);
    out["rate"] = code->rate.to_string();
    // A marker word in place of a date, and valid_to is left out of this reply, so a reader must
    // not parse the field as a date unchecked.
    out["valid_from"] = "fallback";
  }
  return Response::json(out);
}

}  // namespace morvinta::vat
