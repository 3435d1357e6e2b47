// The "/api/v1/audit" routes: one company's audit log as a page and as a CSV
// file, and the verification of the whole hash chain.
#include <algorithm>

#include "core/api_error.hpp"
#include "formats/csv_writer.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/access/audit_chain.hpp"
#include "modules/access/handlers.hpp"
#include "http/records/paginated.hpp"
#include "http/records/rows.hpp"
#include "modules/access/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::access {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;
constexpr std::string_view kAuditKey = "admin.audit";
constexpr std::uint32_t kMaxPerPage = 500;

// One audit entry as listed: its user's names beside it, details as the
// stored text; no company, address or chain hashes.
struct AuditLogRow {
  std::int64_t id = 0;
  std::string timestamp;
  std::optional<std::string> user_id;
  std::optional<std::string> username;
  std::optional<std::string> display_name;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> details;

  static constexpr std::string_view record_name = "AuditLogRow";
  // Ties each JSON key to a member and a column. The list query selects its columns in another
  // order and aliases the two user names, so the aliases there and the from_column names here must
  // change together.
  static constexpr auto record_fields() {
    using R = AuditLogRow;
    return std::make_tuple(
        records::field("id", &R::id), records::field("timestamp", &R::timestamp),
        records::field("user_id", &R::user_id),
        records::field("username", &R::username, records::from_column("u_username")),
        records::field("display_name", &R::display_name, records::from_column("u_display_name")),
        records::field("action", &R::action), records::field("entity_type", &R::entity_type),
        records::field("entity_id", &R::entity_id), records::field("details", &R::details));
  }
};
// A NULL user, name or details becomes an empty CSV cell.
std::string text_or_empty(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

}  // namespace

// Answers one page of a company's entries, newest first, with the total number of matches beside
// it. The count and the page run as two statements that share their filters.
Response list_audit_log(RequestContext& ctx) {
  const auto q = ctx.query<AuditLogQuery>();
  require_admin_permission(*ctx.app().pool, ctx.request.headers, kAuditKey);
  const std::string company = q.company_id.value_or("default");
  // Pages count from 1 (0 is the first page); a page holds at most 500 rows,
  // and the offset is computed in 64 bits so that it never wraps.
  const std::uint32_t page = std::max<std::uint32_t>(q.page.value_or(1), 1);
  // Capped from above only: 1000 becomes 500, while 0 stays 0 and gives an empty page beside the
  // real total.
  const std::uint32_t per_page = std::min(q.per_page.value_or(50), kMaxPerPage);
  // Page 3 at 50 rows a page skips (3 - 1) * 50 = 100 rows.
  const std::int64_t offset = static_cast<std::int64_t>(page - 1) * per_page;
  // Parameters 1 to 5 must mean the same in both statements, or the total would not belong to the
  // rows shown. Each optional filter takes two of them: a flag and a value. With the flag at 0 the
  // SQL condition holds for every row and the value bound beside it plays no part.
  const auto bind_filters = [&](SQLite::Statement& s) {
    s.bind(1, company);
    s.bind(2, q.entity_type ? 1 : 0);
    s.bind(3, q.entity_type.value_or(""));
    s.bind(4, q.entity_id ? 1 : 0);
    s.bind(5, q.entity_id.value_or(""));
  };
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    std::int64_t total = 0;
    {
      storage::CachedQuery c(lease,
                             "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND (?2 = 0 OR entity_type = ?3) "
                             "AND (?4 = 0 OR entity_id = ?5)");
      bind_filters(*c);
      if (c->executeStep()) total = c->getColumn(0).getInt64();
    }
    // The LEFT JOIN keeps entries without a matching user, with both names NULL. Ordering by id
    // after the timestamp gives entries of the same moment a fixed order, so a row does not drift
    // between pages.
    storage::CachedQuery p(lease,
                           "SELECT a.id, a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
                           "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN "
                           "users u ON u.id = a.user_id WHERE a.company_id = ?1 AND (?2 = 0 OR a.entity_type = ?3) AND "
                           "(?4 = 0 OR a.entity_id = ?5) ORDER BY a.timestamp DESC, a.id DESC LIMIT ?6 OFFSET ?7");
    bind_filters(*p);
    p->bind(6, static_cast<std::int64_t>(per_page));
    p->bind(7, offset);
    const storage::PaginatedResult<AuditLogRow> result{records::map_rows<AuditLogRow>(*p), total, page, per_page};
    return Response::json(records::to_json(result));
  });
}

// Builds the whole file in memory from all of the company's entries, without the entity filters or
// page limit of the list.
Response export_audit_log_csv(RequestContext& ctx) {
  const auto q = ctx.query<AuditExportQuery>();
  require_admin_permission(*ctx.app().pool, ctx.request.headers, kAuditKey);
  // Counted after the permission check, so a caller refused there uses up none of the export
  // allowance.
  ctx.app().action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "audit_export",
      "error.export.rate_limited");
  const std::string company = q.company_id.value_or("default");
  // The byte order mark lets spreadsheet programs recognise the file as UTF-8.
  std::string file(formats::kUtf8Bom);
  file += "timestamp;user_id;username;display_name;action;entity_type;entity_id;details\n";
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery r(lease,
                           "SELECT a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
                           "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN "
                           "users u ON u.id = a.user_id WHERE a.company_id = ?1 ORDER BY a.timestamp DESC, a.id DESC");
    r->bind(1, company);
    while (r->executeStep()) {
      // Any field may come from outside (user names, entity ids): quoted
      // where it would break the line, guarded where it would run as a formula.
      for (const int column : {0, 1, 6, 7, 2, 3, 4}) {
        file += formats::csv_escape_formula_safe(text_or_empty(r->getColumn(column)));
        file += ';';
      }
      const std::string details = text_or_empty(r->getColumn(5));
      const std::string guarded = formats::csv_escape_formula_safe(details);
      // Details always ends up in quotes. A value that the escaping already quoted, recognised by
      // its opening quote, is kept, because quoting it again would make those quotes part of the
      // text; anything else is quoted here.
      file += guarded.size() > 1 && guarded.front() == '"' ? guarded : formats::csv_quoted(guarded);
      file += '\n';
    }
  });
  Response out = Response::text(200, std::move(file), "text/csv; charset=utf-8");
  out.headers.set("content-disposition", "attachment; filename=\"audit_log.csv\"");
  return out;
}

// A broken chain is a normal answer with "ok" false and the id where the walk stopped, not an
// error. The row counts then cover only the part walked before the stop, and an intact chain gives
// a null id.
Response verify_audit_chain_route(RequestContext& ctx) {
  require_admin_permission(*ctx.app().pool, ctx.request.headers, kAuditKey);
  const auto report = storage::with_storage_errors([&] { return verify_audit_chain(*ctx.app().pool); });
  Json out;
  out["ok"] = report.ok;
  out["chained_rows"] = report.chained_rows;
  out["legacy_rows"] = report.legacy_rows;
  out["first_broken_id"] = report.first_broken_id ? Json(*report.first_broken_id) : Json(nullptr);
  return Response::json(out);
}

}  // namespace morvinta::access
