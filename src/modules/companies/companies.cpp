// The company list, one company's details and their change, the dashboard
// and the workflow status.
#include <algorithm>
#include <array>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/companies/workflow_status.hpp"
#include "modules/companies/handlers.hpp"
#include "modules/companies/records.hpp"
#include "modules/companies/visibility.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/company_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// Anything not stored as text, a number as well as NULL, becomes JSON null.
Json text_or_null(const SQLite::Column& c) { return c.isText() ? Json(c.getString()) : Json(nullptr); }
std::string text_or(const SQLite::Column& c, const char* fallback) { return c.isText() ? c.getString() : fallback; }

// A given field trimmed; none when absent or empty after trimming.
std::optional<std::string> trimmed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t = core::trim_unicode(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

// Days from d to the nearest of four candidate dates that has not passed; the date itself gives 0.
// From 1 May the nearest is 31 July, 91 days away. From 1 November it is 31 January of the next
// year, also 91 days, which is why the last candidate uses y + 1.
std::optional<std::int64_t> next_vat_deadline_days(const core::Date& d) {
  const int y = d.year();
  std::optional<std::int64_t> best;
  for (const auto& candidate : {core::Date::from_ymd(y, 4, 30), core::Date::from_ymd(y, 7, 31),
                                core::Date::from_ymd(y, 10, 31), core::Date::from_ymd(y + 1, 1, 31)}) {
    if (!candidate) continue;
    const auto days = core::days_between(d, *candidate);
    // Negative differences are dates already past. The minimum is kept explicitly, so the order of
    // the candidates does not matter.
    if (days >= 0 && (!best || days < *best)) best = days;
  }
  return best;
}

Response list_companies(RequestContext& ctx) {
  // Worked out once, before a connection is taken, and then applied to each row as it is read.
  const auto filter = visible_companies(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, name, created_at, parent_company_id, is_scenario, scenario_label, "
                           "workflow_status, workflow_status_at, workflow_note FROM companies WHERE id <> 'system' "
                           "ORDER BY is_scenario, name");
    Json items = Json::array();
    while (q->executeStep()) {
      const std::string id = q->getColumn(0).getString();
      // Rows the user may not see are skipped here rather than in the SQL, so the statement stays
      // the same for every user and can be cached.
      if (!is_visible(filter, id)) continue;
      Json row;
      row["id"] = id;
      row["name"] = q->getColumn(1).getString();
      row["created_at"] = q->getColumn(2).getString();
      row["parent_company_id"] = text_or_null(q->getColumn(3));
      // NULL counts as not a scenario. The query sorts on the same column, so ordinary companies
      // come before scenarios and each group is ordered by name.
      row["is_scenario"] = q->getColumn(4).isInteger() && q->getColumn(4).getInt64() != 0;
      row["scenario_label"] = text_or_null(q->getColumn(5));
      row["workflow_status"] = text_or(q->getColumn(6), "active");
      row["workflow_status_at"] = text_or_null(q->getColumn(7));
      row["workflow_note"] = text_or_null(q->getColumn(8));
      items.push_back(std::move(row));
    }
    // The inner braces form one key and value pair, which the JSON library reads as an object with
    // the member "items", not as an array.
    return Response::json(Json{{"items", std::move(items)}});
  });
}

Response get_company(RequestContext& ctx) {
  const std::string id = ctx.param("id");
  // Membership is checked before the company is read.
  require_company_member(ctx, id);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    Json out;
    {
      // The reserved 'system' row is excluded in the query itself, so asking for it gives the same
      // not-found answer as an id that does not exist.
      storage::CachedQuery q(lease,
                             "SELECT id, name, tax_ident, tax_registration_country, street, city, postal_code, country, "
                             "created_at FROM companies WHERE id = ?1 AND id <> 'system'");
      q->bind(1, id);
      if (!q->executeStep()) throw ApiError::not_found("Company", id);
      out["id"] = q->getColumn(0).getString();
      out["name"] = q->getColumn(1).getString();
      out["tax_ident"] = text_or_null(q->getColumn(2));
      out["tax_registration_country"] = text_or(q->getColumn(3), "NL");
      out["street"] = text_or_null(q->getColumn(4));
      out["city"] = text_or_null(q->getColumn(5));
      out["postal_code"] = text_or_null(q->getColumn(6));
      out["country"] = text_or(q->getColumn(7), "NL");
      out["created_at"] = text_or(q->getColumn(8), "");
    }
    // The kvk number lives in the settings table, not in the company row. A company without that
    // setting still gets the field, as null.
    storage::CachedQuery k(lease, "SELECT value FROM settings WHERE company_id = ?1 AND key = 'company_kvk'");
    k->bind(1, id);
    out["kvk_number"] = k->executeStep() ? text_or_null(k->getColumn(0)) : Json(nullptr);
    return Response::json(out);
  });
}

Response update_company(RequestContext& ctx) {
  const std::string id = ctx.param("id");
  auto body = ctx.body<UpdateCompanyBody>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, "admin.companies");
  // Stored countries are the codes invoices and audit files carry; a blank
  // one changes nothing, as for the other details.
  for (auto [field, value] : {std::pair{"country", &body.country},
                              std::pair{"tax_registration_country", &body.tax_registration_country}}) {
    // value points into body, so the checked code replaces what was sent and reaches both the
    // approval payload and the change built below.
    if (*value && !core::trim_unicode(**value).empty()) *value = core::checked_country_code(field, **value);
  }
  // The comparison ignores ASCII case, so "System" is refused as well.
  if (is_reserved_company_id(id)) throw ApiError::validation("error.company.reserved_system");
  // The trimmed name goes to the audit event; the payload and the change take body.name as it was
  // sent.
  const auto name = trimmed(body.name);
  // Checked before the gate, so a change to an unknown company is answered as not found instead of
  // being put up for approval.
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT 1 FROM companies WHERE id = ?1");
    q->bind(1, id);
    if (!q->executeStep()) throw ApiError::not_found("Company", id);
  });
  // What an approver is shown and what is kept with a held change. The name is a plain string
  // here, so an absent one becomes "", while the change below keeps absent and empty apart.
  const CompanyPayload payload{id,
                               body.name.value_or(""),
                               body.tax_ident,
                               body.tax_registration_country,
                               body.street,
                               body.city,
                               body.postal_code,
                               body.country,
                               body.kvk_number};
  const storage::CompanyDetailsChange change{body.name,        body.tax_ident, body.tax_registration_country,
                                             body.street,      body.city,      body.postal_code,
                                             body.country,     body.kvk_number};
  // The gate and the change share one write transaction.
  const auto held = gated_change(ctx, "default", "company", "update", id, rec::to_json_text(payload),
                                 [&](storage::Lease& lease) {
                                   // Deleted since the check above: nothing to change.
                                   if (!storage::update_company_details(lease, id, change)) {
                                     throw ApiError::not_found("Company", id);
                                   }
                                 });
  // A held change has not been made, so the reply says it awaits approval and no update is
  // recorded in the audit log.
  if (held) return pending_approval_reply(*held);
  storage::record_audit_event(pool, id, "update", "company", id, name);
  Json out;
  out["status"] = "updated";
  out["id"] = id;
  return Response::json(out);
}

// Dates and the deadline are worked out once and hold for every company in the reply. The
// companies are read into memory first, and then two queries per company run on the same
// connection, so the cost grows with the number of visible companies.
Response company_dashboard(RequestContext& ctx) {
  const auto filter = visible_companies(ctx);
  const auto today = core::local_date(core::now());
  const auto deadline = next_vat_deadline_days(today);
  // The first seven characters of the ISO date, such as "2025-03" for 2025-03-14, compared below
  // with the same part of entry_date.
  const std::string month = today.to_string().substr(0, 7);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    struct Row {
      std::string id, name;
      Json status, status_at, note;
    };
    std::vector<Row> rows;
    {
      // Scenarios are left out; a NULL is_scenario counts as an ordinary company.
      storage::CachedQuery q(lease,
                             "SELECT id, name, workflow_status, workflow_status_at, workflow_note FROM companies "
                             "WHERE COALESCE(is_scenario, 0) = 0 AND id <> 'system' ORDER BY name");
      while (q->executeStep()) {
        Row r{q->getColumn(0).getString(), q->getColumn(1).getString(), text_or(q->getColumn(2), "active"),
              text_or_null(q->getColumn(3)), text_or_null(q->getColumn(4))};
        // Filtering here saves the two queries below for companies the user may not see.
        if (is_visible(filter, r.id)) rows.push_back(std::move(r));
      }
    }
    Json items = Json::array();
    for (auto& r : rows) {
      Json review;
      {
        // SUM over no rows is NULL, so COALESCE gives 0 for a company without transactions. The
        // total counts every row, including any with another or no review status, so it can be
        // more than the three counts together.
        storage::CachedQuery c(lease,
                               "SELECT COALESCE(SUM(CASE WHEN review_status = 'open' THEN 1 ELSE 0 END), 0), "
                               "COALESCE(SUM(CASE WHEN review_status = 'question' THEN 1 ELSE 0 END), 0), "
                               "COALESCE(SUM(CASE WHEN review_status = 'approved' THEN 1 ELSE 0 END), 0), COUNT(*) "
                               "FROM transactions WHERE company_id = ?1");
        c->bind(1, r.id);
        // An aggregate without GROUP BY returns exactly one row, even over an empty table, so the
        // columns can be read without testing the result.
        c->executeStep();
        review["open"] = c->getColumn(0).getInt64();
        review["question"] = c->getColumn(1).getInt64();
        review["approved"] = c->getColumn(2).getInt64();
        review["total"] = c->getColumn(3).getInt64();
      }
      std::int64_t minutes = 0;
      {
        storage::CachedQuery m(lease,
                               "SELECT COALESCE(SUM(minutes), 0) FROM time_entries WHERE company_id = ?1 AND "
                               "substr(entry_date, 1, 7) = ?2");
        m->bind(1, r.id);
        m->bind(2, month);
        if (m->executeStep()) minutes = m->getColumn(0).getInt64();
      }
      Json item;
      item["id"] = r.id;
      item["name"] = r.name;
      item["review"] = std::move(review);
      // The same value for each company, since it depends on today's date alone; null when no
      // candidate date was found.
      item["vat_deadline_days"] = deadline ? Json(*deadline) : Json(nullptr);
      item["workflow_status"] = std::move(r.status);
      item["workflow_status_at"] = std::move(r.status_at);
      item["workflow_note"] = std::move(r.note);
      item["minutes_this_month"] = minutes;
      items.push_back(std::move(item));
    }
    Json out;
    out["as_of"] = today.to_string();
    out["items"] = std::move(items);
    return Response::json(out);
  });
}

// Overwrites status, time, user and note together, so the row describes the latest change; earlier
// ones remain in the audit log.
Response set_workflow_status(RequestContext& ctx) {
  const std::string id = ctx.param("id");
  const auto body = ctx.body<WorkflowBody>();
  auto& pool = *ctx.app().pool;
  if (!is_workflow_status(body.status)) {
    throw ApiError::refusal("error.workflow.invalid_status", {{"status", body.status}});
  }
  const auto user = acting_user(ctx);
  // One timestamp is taken for both the row and the reply, so the client sees exactly what was
  // stored.
  const std::string at = core::format_rfc3339_utc(core::now());
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    SQLite::Statement u(lease.db(),
                        "UPDATE companies SET workflow_status = ?1, workflow_status_at = ?2, workflow_status_by = ?3, "
                        "workflow_note = ?4 WHERE id = ?5");
    u.bind(1, body.status);
    u.bind(2, at);
    storage::bind_optional(u, 3, user);
    storage::bind_optional(u, 4, body.note);
    // A request without a note clears the previous one, because the statement sets the column each
    // time.
    u.bind(5, id);
    // No row changed means no such company; the throw comes before the commit.
    if (u.exec() == 0) throw ApiError::not_found("Company", id);
    tx.commit();
  });
  // Writes the user for the audit text as None, or as Some("anna") for user anna. Quotes and
  // backslashes inside the name get a backslash, so a"b becomes Some("a\"b") and the closing quote
  // stays recognisable.
  std::string by = "None";
  if (user) {
    by = "Some(\"";
    for (const char c : *user) {
      if (c == '"' || c == '\\') by += '\\';
      by += c;
    }
    by += "\")";
  }
  // Recorded after the transaction has committed, so a refused or failed change leaves no event.
  storage::record_audit_event(pool, id, "workflow_status_change", "company", id,
                              "status=" + body.status + " by=" + by);
  Json out;
  out["status"] = "updated";
  out["id"] = id;
  out["workflow_status"] = body.status;
  out["workflow_status_at"] = at;
  return Response::json(out);
}

}  // namespace morvinta::companies
