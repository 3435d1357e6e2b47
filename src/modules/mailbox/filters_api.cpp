// The company's mailbox filters: list, create, replace and delete.
#include "modules/mailbox/handlers.hpp"

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/route_helpers.hpp"
#include "modules/mailbox/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::mailbox {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

void check_requirement(const std::string& value) {
  if (value != "any" && value != "yes" && value != "no") throw ApiError::validation("error.invalid_attachment_req");
}

// Runs one statement; a database failure carries the operation's name.
template <class Body>
auto with_prefix(const std::string& prefix, Body&& body) {
  try {
    return storage::with_storage_errors(std::forward<Body>(body));
  } catch (const ApiError& e) {
    if (e.kind() != core::ApiErrorKind::Storage) throw;
    throw ApiError::storage(prefix + e.text());
  }
}

void bind_filter(SQLite::Statement& q, const FilterBody& b) {
  q.bind(2, b.name);
  q.bind(3, b.enabled ? 1 : 0);
  storage::bind_optional(q, 4, b.sender_pattern);
  storage::bind_optional(q, 5, b.subject_pattern);
  q.bind(6, b.require_attachment);
  q.bind(7, b.sort_order);
}

}  // namespace

Response list_mailbox_filters(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::string company = mailbox_company(ctx, q.company_id);
  Json items = Json::array();
  with_prefix("filters list: ", [&] {
    auto conn = ctx.app().pool->acquire();
    storage::CachedQuery stmt(conn,
                              "SELECT id, name, enabled, sender_pattern, subject_pattern, require_attachment, sort_order "
                              "FROM mailbox_filters WHERE company_id = ?1 ORDER BY sort_order, id");
    stmt->bind(1, company);
    while (stmt->executeStep()) {
      const auto text = [&](int c, Json fallback) {
        return stmt->getColumn(c).isText() ? Json(stmt->getColumn(c).getString()) : fallback;
      };
      Json row;
      row["id"] = stmt->getColumn(0).isInteger() ? stmt->getColumn(0).getInt64() : 0;
      row["name"] = text(1, "");
      row["enabled"] = stmt->getColumn(2).isInteger() && stmt->getColumn(2).getInt64() != 0;
      row["sender_pattern"] = text(3, nullptr);
      row["subject_pattern"] = text(4, nullptr);
      row["require_attachment"] = text(5, "any");
      row["sort_order"] = stmt->getColumn(6).isInteger() ? stmt->getColumn(6).getInt64() : 0;
      items.push_back(std::move(row));
    }
  });
  return Response::json(Json{{"items", std::move(items)}});
}

Response create_mailbox_filter(RequestContext& ctx) {
  const auto b = ctx.body<FilterBody>();
  const std::string company = mailbox_company(ctx, b.company_id);
  check_requirement(b.require_attachment);
  const std::int64_t id = with_prefix("filter create: ", [&] {
    auto conn = ctx.app().pool->acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery q(conn,
                           "INSERT INTO mailbox_filters (company_id, name, enabled, sender_pattern, subject_pattern, "
                           "require_attachment, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    q->bind(1, company);
    bind_filter(*q, b);
    q->exec();
    auto result = conn.db().getLastInsertRowid();
    tx.commit();
    return result;
  });
  return Response::json(Json{{"id", id}});
}

Response update_mailbox_filter(RequestContext& ctx) {
  const std::int64_t id = path_int64(ctx, "id");
  const auto b = ctx.body<FilterBody>();
  const std::string company = mailbox_company(ctx, b.company_id);
  check_requirement(b.require_attachment);
  const int changed = with_prefix("filter update: ", [&] {
    auto conn = ctx.app().pool->acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery q(conn,
                           "UPDATE mailbox_filters SET name = ?2, enabled = ?3, sender_pattern = ?4, subject_pattern = ?5, "
                           "require_attachment = ?6, sort_order = ?7 WHERE id = ?8 AND company_id = ?1");
    q->bind(1, company);
    bind_filter(*q, b);
    q->bind(8, id);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  if (changed == 0) throw ApiError::not_found("MailboxFilter", std::to_string(id));
  return Response::json(Json{{"status", "ok"}});
}

Response delete_mailbox_filter(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::int64_t id = path_int64(ctx, "id");
  const std::string company = mailbox_company(ctx, q.company_id);
  const int deleted = with_prefix("filter delete: ", [&] {
    auto conn = ctx.app().pool->acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery stmt(conn, "DELETE FROM mailbox_filters WHERE id = ?1 AND company_id = ?2");
    stmt->bind(1, id);
    stmt->bind(2, company);
    auto result = stmt->exec();
    tx.commit();
    return result;
  });
  if (deleted == 0) throw ApiError::not_found("MailboxFilter", std::to_string(id));
  return Response::json(Json{{"status", "ok"}});
}

}  // namespace morvinta::mailbox
