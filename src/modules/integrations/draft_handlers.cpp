// Review of drafts: list, counts, one in full, and the decisions on one.
#include <algorithm>
#include <map>

#include "books/booking_dates.hpp"
#include "core/dates.hpp"

#include "http/guards.hpp"
#include "http/records/body.hpp"
#include "modules/integrations/confirm.hpp"
#include "modules/integrations/context.hpp"
#include "modules/integrations/handlers.hpp"
#include "modules/integrations/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {

constexpr const char* kDraftColumns =
    "e.id, e.integration_id, i.name AS integration_name, e.provider, e.external_id, e.event_type, "
    "e.match_confidence, e.matched_invoice_id, e.matched_relation_id, e.match_status, e.processed_at, "
    "e.transaction_id, e.suggested_lines_json";

Json optional_json(const SQLite::Column& c) { return c.isNull() ? Json(nullptr) : Json(c.getString()); }

Json parsed_or(const SQLite::Column& c, Json fallback) {
  if (c.isNull()) return fallback;
  auto parsed = http::records::parse_json_text(c.getString());
  return parsed ? std::move(*parsed) : fallback;
}

// The open stored period that holds each suggestion's date, looked up once
// per date of a list.
class ProposedPeriods {
 public:
  ProposedPeriods(storage::Lease& conn, std::string company) : conn_(conn), company_(std::move(company)) {}
  std::optional<books::PeriodSlot> of(const Json& suggestion) {
    if (!suggestion.is_object() || !suggestion.contains("date") || !suggestion["date"].is_string()) return std::nullopt;
    const auto date = core::Date::try_parse_strict(suggestion["date"].get<std::string>());
    if (!date) return std::nullopt;
    auto it = found_.find(*date);
    if (it == found_.end()) it = found_.emplace(*date, books::open_period_holding(conn_, company_, *date)).first;
    return it->second;
  }

 private:
  storage::Lease& conn_;
  std::string company_;
  std::map<core::Date, std::optional<books::PeriodSlot>> found_;
};

Json draft_row_to_json(SQLite::Statement& row, ProposedPeriods& periods) {
  Json out = Json::object();
  out["id"] = row.getColumn("id").getString();
  out["integration_id"] = row.getColumn("integration_id").getString();
  out["integration_name"] = optional_json(row.getColumn("integration_name"));
  out["provider"] = row.getColumn("provider").getString();
  out["external_id"] = row.getColumn("external_id").getString();
  out["event_type"] = row.getColumn("event_type").getString();
  for (const char* key : {"match_confidence", "matched_invoice_id", "matched_relation_id", "match_status"}) {
    out[key] = optional_json(row.getColumn(key));
  }
  out["processed_at"] = row.getColumn("processed_at").getString();
  out["transaction_id"] = optional_json(row.getColumn("transaction_id"));
  out["suggestion"] = parsed_or(row.getColumn("suggested_lines_json"), Json(nullptr));
  // Where the suggestion's date lies, as a booking of it would be placed.
  const auto period = periods.of(out["suggestion"]);
  out["fiscal_year"] = period ? Json(period->fiscal_year) : Json(nullptr);
  out["period_number"] = period ? Json(period->period_number) : Json(nullptr);
  return out;
}

}  // namespace

Response list_drafts(RequestContext& ctx) {
  const auto q = ctx.query<DraftListQuery>();
  const std::int64_t limit = q.limit ? std::clamp<std::int64_t>(*q.limit, 1, 1000) : 200;
  auto conn = ctx.app().pool->acquire();
  return storage::with_storage_errors([&] {
    std::string sql = std::string("SELECT ") + kDraftColumns +
                      " FROM integration_events e JOIN integrations i ON i.id = e.integration_id "
                      "WHERE e.company_id = ?1 AND e.match_status = ?2";
    if (q.integration_id) sql += " AND e.integration_id = ?4";
    sql += " ORDER BY e.processed_at DESC LIMIT ?3";
    storage::CachedQuery s(conn, sql);
    s->bind(1, ctx.company());
    s->bind(2, q.status.value_or("pending_review"));
    s->bind(3, limit);
    if (q.integration_id) s->bind(4, *q.integration_id);
    Json items = Json::array();
    ProposedPeriods periods(conn, ctx.company());
    while (s->executeStep()) items.push_back(draft_row_to_json(*s, periods));
    return Response::json(Json{{"items", std::move(items)}});
  });
}

Response count_drafts(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  auto conn = ctx.app().pool->acquire();
  return storage::with_storage_errors([&] {
    storage::CachedQuery s(
        conn,
        "SELECT COALESCE(SUM(CASE WHEN match_status = 'pending_review' THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN match_status = 'pending_review' AND match_confidence = 'high' THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN match_status = 'pending_review' AND match_confidence = 'medium' THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN match_status = 'pending_review' AND match_confidence IN ('low', 'none') "
        "THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN match_status = 'auto_booked' "
        "AND datetime(processed_at) >= datetime('now', '-7 days') THEN 1 ELSE 0 END), 0) "
        "FROM integration_events WHERE company_id = ?1");
    s->bind(1, ctx.company());
    s->executeStep();
    Json out = Json::object();
    const char* keys[] = {"pending_total", "pending_high", "pending_medium", "pending_low_or_none",
                          "auto_booked_last_7d"};
    for (int i = 0; i < 5; ++i) out[keys[i]] = s->getColumn(i).getInt64();
    return Response::json(out);
  });
}

Response get_draft(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  auto conn = ctx.app().pool->acquire();
  return storage::with_storage_errors([&] {
    storage::CachedQuery s(conn, std::string("SELECT ") + kDraftColumns +
                                     ", e.payload_json, e.match_reasons_json FROM integration_events e "
                                     "JOIN integrations i ON i.id = e.integration_id "
                                     "WHERE e.id = ?1 AND e.company_id = ?2");
    s->bind(1, q.id);
    s->bind(2, ctx.company());
    if (!s->executeStep()) throw core::ApiError::not_found("IntegrationDraft", q.id);
    ProposedPeriods periods(conn, ctx.company());
    Json out = draft_row_to_json(*s, periods);
    out["payload"] = parsed_or(s->getColumn("payload_json"), Json(nullptr));
    out["match_reasons"] = parsed_or(s->getColumn("match_reasons_json"), Json::array());
    return Response::json(out);
  });
}

Response confirm_integration_draft(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = ctx.company();
  const auto body = ctx.body<ConfirmBody>();
  return answer([&] {
    const auto confirmed = confirm_draft(*ctx.app().pool, company, q.id, body.journal_id, false);
    Json out = Json::object();
    out["status"] = "confirmed";
    out["transaction_id"] = confirmed.transaction_id;
    return Response::json(out);
  });
}

Response reject_integration_draft(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = ctx.company();
  auto conn = ctx.app().pool->acquire();
  const bool changed = storage::with_storage_errors([&] {
    storage::WriteTransaction tx(conn);
    storage::CachedQuery s(conn,
                           "UPDATE integration_events SET match_status = 'rejected' WHERE id = ?1 AND company_id = ?2 "
                           "AND match_status = 'pending_review'");
    s->bind(1, q.id);
    s->bind(2, company);
    const bool one = s->exec() == 1;
    tx.commit();
    return one;
  });
  if (!changed) throw core::ApiError::not_found("IntegrationDraft", q.id);
  return Response::json(Json{{"status", "rejected"}});
}

Response update_integration_draft(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = ctx.company();
  const auto body = ctx.body<UpdateBody>();
  auto conn = ctx.app().pool->acquire();
  const bool changed = storage::with_storage_errors([&] {
    storage::WriteTransaction tx(conn);
    storage::CachedQuery s(conn,
                           "UPDATE integration_events SET suggested_lines_json = COALESCE(?1, suggested_lines_json), "
                           "matched_invoice_id = COALESCE(?2, matched_invoice_id), "
                           "matched_relation_id = COALESCE(?3, matched_relation_id) "
                           "WHERE id = ?4 AND company_id = ?5 AND match_status = 'pending_review'");
    if (body.suggestion) s->bind(1, serialize_suggested_booking(*body.suggestion)); else s->bind(1);
    if (body.matched_invoice_id) s->bind(2, *body.matched_invoice_id); else s->bind(2);
    if (body.matched_relation_id) s->bind(3, *body.matched_relation_id); else s->bind(3);
    s->bind(4, q.id);
    s->bind(5, company);
    const bool one = s->exec() == 1;
    tx.commit();
    return one;
  });
  // A draft that has left review is not changed, and says so as reject does.
  if (!changed) throw core::ApiError::not_found("IntegrationDraft", q.id);
  return Response::json(Json{{"status", "updated"}});
}

}  // namespace morvinta::integrations
