// Analysis dimensions and their values: list, create, change, delete.
#include "modules/analysis/handlers.hpp"

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/analysis/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// A clearable field as the pair (changed?, new value) of its CASE WHEN.
void bind_tristate(SQLite::Statement& q, int flag_index, const Tristate<std::string>& value) {
  // The flag is bound as 1 or 0 because the statements test it with "= 1" in their CASE WHEN. With
  // 0 the column keeps its stored value, whatever the next slot holds.
  q.bind(flag_index, value.given ? 1 : 0);
  // The value takes the slot right after its flag, so a statement must number the two in sequence:
  // flag_index 3 fills ?3 and ?4. A given field without a value sends NULL with flag 1, which is
  // how a column is cleared.
  storage::bind_optional(q, flag_index + 1, value.value);
}

// Serves the COALESCE(?n, column) parameters: an absent number goes in as NULL and the column
// keeps its value. Zero is a value like any other, so a sort_order of 0 is stored and not taken
// for "unchanged".
void bind_optional_int(SQLite::Statement& q, int index, const std::optional<std::int64_t>& value) {
  storage::bind_optional(q, index, value);
}

// Takes the list by value and moves it into the reply, so a long list is not copied a second time.
// The list sits under a key of an object, which leaves room for other keys beside it.
Response items_reply(Json items) {
  Json out;
  out["items"] = std::move(items);
  return Response::json(out);
}

Response status_reply(const char* status) { return Response::json(Json{{"status", status}}); }

// The ordered JSON type keeps insertion order, so "id" comes before "status" in the reply.
Response created_with_id(const std::string& id) {
  Json out;
  out["id"] = id;
  out["status"] = "created";
  return Response::json(out);
}

}  // namespace

// The dimension and value writes pass kManage, while the budget routes pass no permission and get
// the company step alone. Call it before taking a lease, as the handlers here do, so that a
// refused request does not occupy a connection.
std::string write_company(RequestContext& ctx, const std::optional<std::string>& body_company,
                          std::optional<std::string_view> permission) {
  // Must come before the company is read from the context on the next line, since this call is
  // what hands the body's company to the context.
  ctx.require_resolved_company(body_company);
  std::string company = ctx.company();
  // Looked up only where the route's rule demands another key.
  if (permission) require_permission(ctx, company, *permission);
  return company;
}

// Dimensions that share a sort_order are ordered by code, so the list does not shuffle between
// calls. The query record is parsed but its result dropped; the company comes from query_company.
Response list_dimensions(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, code, name, description, icon, sort_order, active, created_at, updated_at "
                           "FROM analysis_dimensions WHERE company_id = ?1 ORDER BY sort_order, code");
    q->bind(1, company);
    // The rows are read and turned into JSON while the query and its lease still live; both end
    // with this lambda, so nothing lazy may leave it.
    return items_reply(rec::to_json(rec::map_rows<AnalysisDimensionRow>(*q)));
  });
}

Response create_dimension(RequestContext& ctx) {
  const auto body = ctx.body<DimensionPayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  const std::string code = core::trim_unicode(body.code);
  const std::string name = core::trim_unicode(body.name);
  // The check looks at the trimmed text, so a code of three spaces is refused like an empty one.
  // It runs before a connection is taken, and the trimmed text is what gets stored.
  if (code.empty() || name.empty()) throw ApiError::validation("error.analysis.dimension.code_or_name_empty");
  // The id is made here and not by the database, so the reply can name the new row without reading
  // it back.
  const std::string id = core::random_prefixed_id("dim_");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO analysis_dimensions (id, company_id, code, name, description, icon, "
                           "sort_order, active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    q->bind(1, id);
    q->bind(2, company);
    q->bind(3, code);
    q->bind(4, name);
    storage::bind_optional(*q, 5, body.description);
    storage::bind_optional(*q, 6, body.icon);
    q->bind(7, body.sort_order);
    q->bind(8, body.active ? 1 : 0);
    q->exec();
    tx.commit();
  });
  // Reached only when the lambda returned normally, that is after the commit; a failed insert
  // never hands out an id.
  return created_with_id(id);
}

// One UPDATE serves every mix of given fields. Code, name, sort_order and active go through
// COALESCE and can be changed but not set to NULL; description and icon go through a flag and a
// value and can be cleared. With sort_order absent and icon given without a value, ?7 is NULL and
// ?5, ?6 are 1 and NULL: the order stays, the icon goes.
Response update_dimension(RequestContext& ctx) {
  const auto body = ctx.body<UpdateDimensionPayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  const int changed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(
        lease,
        "UPDATE analysis_dimensions SET code = COALESCE(?1, code), name = COALESCE(?2, name), "
        "description = CASE WHEN ?3 = 1 THEN ?4 ELSE description END, icon = CASE WHEN ?5 = 1 THEN ?6 ELSE icon END, "
        "sort_order = COALESCE(?7, sort_order), active = COALESCE(?8, active), updated_at = ?9 "
        "WHERE company_id = ?10 AND id = ?11");
    storage::bind_optional(*q, 1, body.code);
    storage::bind_optional(*q, 2, body.name);
    bind_tristate(*q, 3, body.description);
    bind_tristate(*q, 5, body.icon);
    bind_optional_int(*q, 7, body.sort_order);
    // Three cases must stay apart: true becomes 1, false becomes 0, absent becomes NULL. COALESCE
    // keeps the column only for NULL, so false does switch the dimension off.
    bind_optional_int(*q, 8, body.active ? std::optional<std::int64_t>(*body.active ? 1 : 0) : std::nullopt);
    q->bind(9, core::format_rfc3339_utc(core::now()));
    q->bind(10, company);
    q->bind(11, body.id);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  // SQLite counts the rows the WHERE matched, even if their values stay the same, so zero means
  // that this company has no such id. An id that belongs to another company gets the same answer
  // as an unknown one.
  if (changed == 0) throw ApiError::not_found("AnalysisDimension", body.id);
  return status_reply("updated");
}

Response delete_dimension(RequestContext& ctx) {
  const auto body = ctx.body<IdPayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  const int deleted = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, "DELETE FROM analysis_dimensions WHERE company_id = ?1 AND id = ?2");
    q->bind(1, company);
    q->bind(2, body.id);
    // The count is held in a local so that the commit runs before the lambda returns it.
    auto result = q->exec();
    tx.commit();
    return result;
  });
  if (deleted == 0) throw ApiError::not_found("AnalysisDimension", body.id);
  return status_reply("deleted");
}

Response list_values(RequestContext& ctx) {
  const auto q = ctx.query<DimensionValuesQuery>();
  const std::string company = query_company(ctx);
  // An empty dimension_id counts as no filter, so it lists the values of every dimension of the
  // company.
  const bool filtered = q.dimension_id && !q.dimension_id->empty();
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The two switches are fixed parts of the statement, chosen here.
    std::string sql =
        "SELECT id, dimension_id, code, name, description, parent_id, status, start_date, end_date, lead_user_id, "
        "budget_amount, created_at, updated_at FROM analysis_values WHERE company_id = ?1";
    // ?2 exists in the statement only under this condition, and the bind below tests the same
    // flag. Binding a parameter the statement lacks would throw.
    if (filtered) sql += " AND dimension_id = ?2";
    if (!q.include_archived) sql += " AND status = 'active'";
    sql += " ORDER BY code";
    storage::CachedQuery rows(lease, sql);
    rows->bind(1, company);
    if (filtered) rows->bind(2, *q.dimension_id);
    return items_reply(rec::to_json(rec::map_rows<AnalysisValueRow>(*rows)));
  });
}

// The insert names no status column, so a new value starts with the table's default for it.
Response create_value(RequestContext& ctx) {
  const auto body = ctx.body<ValuePayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  const std::string code = core::trim_unicode(body.code);
  const std::string name = core::trim_unicode(body.name);
  if (code.empty() || name.empty()) throw ApiError::validation("error.analysis.value.code_or_name_empty");
  const std::string id = core::random_prefixed_id("av_");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO analysis_values (id, company_id, dimension_id, code, name, description, "
                           "parent_id, start_date, end_date, lead_user_id, budget_amount) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    q->bind(1, id);
    q->bind(2, company);
    q->bind(3, body.dimension_id);
    q->bind(4, code);
    q->bind(5, name);
    storage::bind_optional(*q, 6, body.description);
    storage::bind_optional(*q, 7, body.parent_id);
    storage::bind_optional(*q, 8, body.start_date);
    storage::bind_optional(*q, 9, body.end_date);
    storage::bind_optional(*q, 10, body.lead_user_id);
    storage::bind_optional(*q, 11, body.budget_amount);
    q->exec();
    tx.commit();
  });
  return created_with_id(id);
}

// Works like update_dimension with more clearable columns. Each of those uses up two parameter
// numbers, so adding one shifts the numbers of all that follow, in the SQL and in the binds alike.
Response update_value(RequestContext& ctx) {
  const auto body = ctx.body<UpdateValuePayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  const int changed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(
        lease,
        "UPDATE analysis_values SET code = COALESCE(?1, code), name = COALESCE(?2, name), "
        "description = CASE WHEN ?3 = 1 THEN ?4 ELSE description END, "
        "parent_id = CASE WHEN ?5 = 1 THEN ?6 ELSE parent_id END, status = COALESCE(?7, status), "
        "start_date = CASE WHEN ?8 = 1 THEN ?9 ELSE start_date END, "
        "end_date = CASE WHEN ?10 = 1 THEN ?11 ELSE end_date END, "
        "lead_user_id = CASE WHEN ?12 = 1 THEN ?13 ELSE lead_user_id END, "
        "budget_amount = CASE WHEN ?14 = 1 THEN ?15 ELSE budget_amount END, updated_at = ?16 "
        "WHERE company_id = ?17 AND id = ?18");
    storage::bind_optional(*q, 1, body.code);
    storage::bind_optional(*q, 2, body.name);
    bind_tristate(*q, 3, body.description);
    bind_tristate(*q, 5, body.parent_id);
    // A status other than "active" takes the value out of list_values unless archived ones are
    // asked for.
    storage::bind_optional(*q, 7, body.status);
    bind_tristate(*q, 8, body.start_date);
    bind_tristate(*q, 10, body.end_date);
    bind_tristate(*q, 12, body.lead_user_id);
    bind_tristate(*q, 14, body.budget_amount);
    q->bind(16, core::format_rfc3339_utc(core::now()));
    q->bind(17, company);
    q->bind(18, body.id);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  if (changed == 0) throw ApiError::not_found("AnalysisValue", body.id);
  return status_reply("updated");
}

Response delete_value(RequestContext& ctx) {
  const auto body = ctx.body<IdPayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  // The count and the delete form one write transaction: a tag written in
  // between cannot slip past the in-use refusal.
  const bool deleted = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    if (storage::count_for_key(lease,
                               "SELECT COUNT(*) FROM transaction_line_analysis WHERE company_id = ?1 AND value_id = ?2",
                               company, body.id) > 0) {
      // Leaves the lambda by exception, so neither the delete nor the commit below is reached.
      throw ApiError::validation("error.analysis.value.in_use");
    }
    storage::CachedQuery q(lease, "DELETE FROM analysis_values WHERE company_id = ?1 AND id = ?2");
    q->bind(1, company);
    q->bind(2, body.id);
    const bool found = q->exec() > 0;
    tx.commit();
    return found;
  });
  if (!deleted) throw ApiError::not_found("AnalysisValue", body.id);
  return status_reply("deleted");
}

}  // namespace morvinta::analysis
