// Question threads between client and accountant on single bookings:
// reading a thread, posting into it, listing a company's threads, and the
// accountant's resolve and reopen. Clients and staff read alike; the role a
// message carries is the author's role in the thread's own company.
#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "http/records/rows.hpp"
#include "http/records/writer.hpp"
#include "modules/workbench/handlers.hpp"
#include "modules/workbench/question_roles.hpp"
#include "modules/workbench/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::workbench {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// Counted in bytes, not characters: 2000 letters of two bytes each in UTF-8 just fit, one more is
// refused.
constexpr std::size_t kMaxMessageBytes = 4000;

// The keys are the route's rule; a thread speaks with people only, so a
// caller by API key is refused as one without a key (single-user mode
// admits everyone).
void require_person(const RequestContext& ctx) {
  if (ctx.api_key_user && !ctx.app().single_user) throw ApiError::access_denied("error.permission_denied");
}

// The caller of resolve and reopen: a session user who is an accountant in
// the company.
std::string require_accountant(const RequestContext& ctx, const std::string& company) {
  // Tells two refusals apart: no session user is a failed sign-in, a user who is only a client
  // here is denied. The id goes back to the caller because resolving stores it as the resolver.
  auto& pool = *ctx.app().pool;
  const auto user = session_user_id(pool, ctx.request.headers);
  if (!user) throw ApiError::auth_failed("error.unauthorized");
  if (question_role_for_user(pool, *user, company) != "accountant") {
    throw ApiError::access_denied("error.question.client_cannot_resolve");
  }
  return *user;
}

// A name is a nicety, so this never stops a post: an unknown user, a name that is NULL or a
// failing read all fall back to the user id.
std::string display_name_of(storage::Pool& pool, const std::string& user_id) {
  try {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT display_name FROM users WHERE id = ?1");
    q->bind(1, user_id);
    if (q->executeStep() && q->getColumn(0).isText()) return q->getColumn(0).getString();
  } catch (const std::exception&) {
  }
  return user_id;
}

// Takes the row count of an update keyed on company and booking, so 0 means there is no such
// thread. SQLite counts matched rows even when their values stay the same, so resolving a resolved
// thread passes.
void require_thread_changed(int changed, std::int64_t id) {
  if (changed == 0) throw ApiError::not_found("QuestionThread", std::to_string(id));
}

}  // namespace

// The booking itself is not looked up: an id without messages or thread, even an unknown one,
// gives an empty list and the status "none", not an error.
Response list_question_messages(RequestContext& ctx) {
  const std::int64_t id = path_int64(ctx, "id");
  ctx.query<CompanyQuery>();
  const std::string& company = ctx.company();
  require_person(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    Json out;
    {
      // Ordered by id, so messages come in the order of their ids and not by their time text.
      storage::CachedQuery q(lease,
                             "SELECT id, author_user_id, author_display_name, author_role, body, created_at FROM "
                             "transaction_questions WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY id ASC");
      q->bind(1, company);
      q->bind(2, id);
      out["messages"] = records::to_json(records::map_rows<QuestionMessageRow>(*q));
    }
    storage::CachedQuery t(lease,
                           "SELECT status, last_message_at, last_message_by_role, resolved_at FROM "
                           "transaction_question_threads WHERE company_id = ?1 AND transaction_id = ?2");
    t->bind(1, company);
    t->bind(2, id);
    Json thread;
    if (t->executeStep()) {
      // A column without text becomes JSON null, as resolved_at does while the thread is open.
      const auto text_or_null = [&](int i) { return t->getColumn(i).isText() ? Json(t->getColumn(i).getString()) : Json(nullptr); };
      thread["status"] = t->getColumn(0).getString();
      thread["last_message_at"] = t->getColumn(1).getString();
      thread["last_message_by_role"] = text_or_null(2);
      thread["resolved_at"] = text_or_null(3);
    } else {
      thread["status"] = "none";
    }
    out["thread"] = std::move(thread);
    return Response::json(out);
  });
}

Response post_question_message(RequestContext& ctx) {
  const std::int64_t id = path_int64(ctx, "id");
  const auto body = ctx.body<PostMessageBody>();
  auto& pool = *ctx.app().pool;
  const std::string& company = ctx.company();
  require_person(ctx);
  // Trimmed before both checks, so a message of blanks counts as empty and blanks at the ends do
  // not use up the limit. The trimmed text is what gets stored.
  const std::string text = core::trim_unicode(body.body);
  if (text.empty()) throw ApiError::validation("error.question.empty_body");
  if (text.size() > kMaxMessageBytes) throw ApiError::validation("error.question.too_long");
  const auto author = session_user_id(pool, ctx.request.headers);
  if (!author) throw ApiError::auth_failed("error.unauthorized");
  // Name and role are copied into the message, so a later change of name or group leaves old
  // messages as they were. Both lookups take leases of their own and are therefore done before the
  // write transaction holds one.
  const std::string display_name = display_name_of(pool, *author);
  const std::string role = question_role_for_user(pool, *author, company);
  // One moment serves the message, the thread and the answer, so the three agree.
  const std::string moment = core::format_rfc3339_utc(core::now());

  const std::int64_t message_id = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    {
      // Checked inside the transaction, so the booking cannot disappear between this check and the
      // inserts. When it is missing, the throw comes before anything is written.
      storage::CachedQuery q(lease, "SELECT 1 FROM transactions WHERE company_id = ?1 AND id = ?2");
      q->bind(1, company);
      q->bind(2, id);
      if (!q->executeStep()) throw ApiError::not_found("Transaction", std::to_string(id));
    }
    {
      storage::CachedQuery q(lease,
                             "INSERT INTO transaction_questions (company_id, transaction_id, author_user_id, "
                             "author_display_name, author_role, body, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      q->bind(1, company);
      q->bind(2, id);
      q->bind(3, *author);
      q->bind(4, display_name);
      q->bind(5, role);
      q->bind(6, text);
      q->bind(7, moment);
      q->exec();
    }
    // The connection remembers only its latest insert, so the message's id has to be fetched
    // before the thread insert below can replace it.
    const std::int64_t inserted = lease.db().getLastInsertRowid();
    {
      // One statement keyed on the thread, so two first posts at once make
      // one thread; a new message always leaves the thread open.
      storage::CachedQuery q(lease,
                             "INSERT INTO transaction_question_threads (company_id, transaction_id, status, "
                             "last_message_at, last_message_by_role, resolved_by, resolved_at) VALUES (?1, ?2, 'open', "
                             "?3, ?4, NULL, NULL) ON CONFLICT(company_id, transaction_id) DO UPDATE SET status = "
                             "'open', last_message_at = excluded.last_message_at, last_message_by_role = "
                             "excluded.last_message_by_role, resolved_by = NULL, resolved_at = NULL");
      // For an existing thread, "excluded" stands for the row that would have been inserted: a
      // client's post to a resolved thread sets it to open, makes "client" the last role and
      // clears who resolved it and when.
      q->bind(1, company);
      q->bind(2, id);
      q->bind(3, moment);
      q->bind(4, role);
      q->exec();
    }
    // Message and thread state become visible together; an exception before this point leaves
    // neither.
    tx.commit();
    return inserted;
  });
  Json out;
  out["status"] = "posted";
  out["id"] = message_id;
  out["author_role"] = role;
  out["created_at"] = moment;
  return Response::json(out);
}

// Only the status and the resolver's two columns change; the time and role of the last message
// stay. Resolving again replaces the earlier resolver and moment.
Response resolve_question_thread(RequestContext& ctx) {
  const std::int64_t id = path_int64(ctx, "id");
  ctx.query<CompanyQuery>();
  const std::string& company = ctx.company();
  const std::string user = require_accountant(ctx, company);
  const std::string moment = core::format_rfc3339_utc(core::now());
  const int changed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "UPDATE transaction_question_threads SET status = 'resolved', resolved_by = ?1, "
                           "resolved_at = ?2 WHERE company_id = ?3 AND transaction_id = ?4");
    q->bind(1, user);
    q->bind(2, moment);
    q->bind(3, company);
    q->bind(4, id);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  // Comes after the commit, which is harmless: with no matching row the transaction changed
  // nothing.
  require_thread_changed(changed, id);
  Json out;
  out["status"] = "resolved";
  out["resolved_at"] = moment;
  return Response::json(out);
}

// The earlier status is not looked at, so reopening an open thread succeeds and leaves it open.
Response reopen_question_thread(RequestContext& ctx) {
  const std::int64_t id = path_int64(ctx, "id");
  ctx.query<CompanyQuery>();
  const std::string& company = ctx.company();
  require_accountant(ctx, company);
  const int changed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // The resolver and the moment are cleared with the status, so an open thread never shows a
    // leftover resolved_at.
    storage::CachedQuery q(lease,
                           "UPDATE transaction_question_threads SET status = 'open', resolved_by = NULL, resolved_at = "
                           "NULL WHERE company_id = ?1 AND transaction_id = ?2");
    q->bind(1, company);
    q->bind(2, id);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  require_thread_changed(changed, id);
  Json out;
  out["status"] = "reopened";
  return Response::json(out);
}

Response list_question_threads(RequestContext& ctx) {
  const auto query = ctx.query<CompanyStatusQuery>();
  const std::string& company = ctx.company();
  require_person(ctx);
  // Only these fixed texts reach the statement; the caller's value is
  // compared, never inserted.
  const char* filter = " AND th.status = 'open'";
  // Anything but "all" and "resolved", a misspelt value included, keeps the default and lists open
  // threads.
  if (query.status == "all") filter = "";
  if (query.status == "resolved") filter = " AND th.status = 'resolved'";
  // The LEFT JOIN keeps a thread whose booking no longer exists, with its date, description and
  // journal as NULL. The 100 threads with the latest messages are listed, and older ones are cut
  // off without a notice in the answer.
  const std::string sql =
      std::string(
          "SELECT th.transaction_id, th.status, th.last_message_at, th.last_message_by_role, th.resolved_at, t.date, "
          "t.description, t.journal_id, (SELECT COUNT(*) FROM transaction_questions q WHERE q.company_id = "
          "th.company_id AND q.transaction_id = th.transaction_id) AS msg_count FROM transaction_question_threads th "
          "LEFT JOIN transactions t ON t.company_id = th.company_id AND t.id = th.transaction_id WHERE th.company_id "
          "= ?1") +
      filter + " ORDER BY th.last_message_at DESC LIMIT 100";
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The text has only three forms, one per filter, so caching it by text stays small.
    storage::CachedQuery q(lease, sql);
    q->bind(1, company);
    Json out;
    out["items"] = records::to_json(records::map_rows<QuestionThreadRow>(*q));
    return Response::json(out);
  });
}

}  // namespace morvinta::workbench
