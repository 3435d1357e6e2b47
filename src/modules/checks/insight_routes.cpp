// The routes of the anomaly list and its dismissal, the action items, the
// recap and the global search.
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/totp.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/rows.hpp"
#include "modules/checks/handlers.hpp"
#include "modules/checks/insights.hpp"
#include "modules/checks/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::checks {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// The only dismissal types accepted. dismiss_anomaly compares the posted text exactly, case
// included, and refuses a type missing here before it touches the database.
constexpr std::string_view kAnomalyTypes[] = {"amount_outlier", "account_vat_combo", "duplicate_invoice",
                                              "possible_duplicate"};

core::Date today() { return core::local_date(core::now()); }

// The five recap counts: what each counts since the last visit T (?2).
struct RecapCount {
  // Sent to the client as the item's type, so it is part of the response format.
  std::string_view type;
  std::string_view sql;
};
// In each statement ?1 is the company and ?2 the previous mark. The comparison is strict, so a row
// stamped exactly at the mark is not counted. The list order is the order of the items in the
// answer. The entity types left out of "other_changes" are the same four that list_recap_changes
// leaves out; change both together, or the count and the list behind it will disagree.
constexpr RecapCount kRecapCounts[] = {
    {"bank_imported", "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND imported_at > ?2"},
    {"bank_booked",
     "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'booked' AND booked_at > ?2"},
    {"mailbox_received", "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND created_at > ?2"},
    {"bookings_created",
     "SELECT COUNT(*) FROM transactions t JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
     "WHERE t.company_id = ?1 AND t.created_at > ?2 AND j.journal_type <> 'Bank'"},
    {"other_changes",
     "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND timestamp > ?2 AND entity_type NOT IN ('bank', "
     "'journals', 'transactions', 'mailbox')"},
};

// The pair that keys a row of user_recap_state: one mark per user and company.
struct Visitor {
  std::string company;
  std::string user;  // "unknown" without a session
};

// Shared start of the three recap handlers. The parsed query is discarded, and the company comes
// from resolve_company_access. Callers without a session all become "unknown", so within one
// company they share a single mark: one of them marking the recap as seen resets it for the
// others.
Visitor recap_visitor(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  Visitor v{resolve_company_access(ctx), ""};
  v.user = session_user_from_header(ctx.app(), ctx.request.headers).value_or("unknown");
  return v;
}

// Gives the stored mark as text, ready to bind as ?2 of the counts, or nullopt when this user has
// no row for the company yet. It runs on the caller's lease and lets database errors through, so
// the callers wrap it in with_storage_errors.
std::optional<std::string> last_seen(storage::Lease& conn, const Visitor& v) {
  storage::CachedQuery q(conn, "SELECT last_seen_at FROM user_recap_state WHERE user_id = ?1 AND company_id = ?2");
  q->bind(1, v.user);
  q->bind(2, v.company);
  if (!q->executeStep()) return std::nullopt;
  return q->getColumn(0).getString();
}

// q inside a LIKE pattern, its own wildcards taken literally.
std::string like_pattern(std::string_view q) {
  // Works only with statements that say ESCAPE '\'. For example, 50%_a becomes %50\%\_a%, which
  // finds that literal text anywhere in the value. An empty q gives %%, which matches every value
  // that is not NULL.
  std::string out = "%";
  for (const char c : q) {
    // The backslash must be escaped too, otherwise one typed by the user would act on the
    // character after it. Going byte by byte is fine for UTF-8, as no byte of a multi-byte
    // character equals one of these three.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

}  // namespace

Response list_anomalies(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  auto items = collect_anomaly_items(*ctx.app().pool, query_company(ctx), today());
  const auto total = items.size();
  Json list = Json::array();
  for (auto& item : items) list.push_back(std::move(item));
  return Response::json(Json{{"items", std::move(list)}, {"total", total}});
}

// The type is checked first, then the existence of the booking is tested inside the insert itself,
// so no separate lookup can go stale between the two. The answer rests on the number of rows
// written.
Response dismiss_anomaly(RequestContext& ctx) {
  const auto body = ctx.body<DismissBody>();
  if (std::find(std::begin(kAnomalyTypes), std::end(kAnomalyTypes), body.anomaly_type) == std::end(kAnomalyTypes)) {
    throw ApiError::validation("error.invalid_anomaly_type");
  }
  const std::string company = ctx.company();
  const auto user = session_user_from_header(ctx.app(), ctx.request.headers);
  // Only a booking of the company can have its anomaly dismissed.
  const int stored = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // The SELECT yields one row if the booking exists in this company and none otherwise. On a
    // repeated dismissal REPLACE swaps the old row for the new one, and SQLite does not count the
    // row it removes, so the result is still 1.
    storage::CachedQuery q(lease,
                           "INSERT OR REPLACE INTO anomaly_dismissals (company_id, transaction_id, anomaly_type, "
                           "dismissed_at, dismissed_by) SELECT ?1, ?2, ?3, datetime('now'), ?4 "
                           "WHERE EXISTS (SELECT 1 FROM transactions WHERE company_id = ?1 AND id = ?2)");
    q->bind(1, company);
    q->bind(2, body.transaction_id);
    q->bind(3, body.anomaly_type);
    storage::bind_optional(*q, 4, user);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  // Zero means the EXISTS found nothing. An id that belongs to another company gets the same
  // answer as an id that does not exist.
  if (stored == 0) throw ApiError::not_found("Transaction", std::to_string(body.transaction_id));
  return Response::json(Json{{"status", "dismissed"}});
}

Response action_items(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  return Response::json(list_action_items(*ctx.app().pool, query_company(ctx), today()));
}

// A first visit sets the mark and returns no items. Later visits count against the mark but leave
// it where it is, so the same recap comes back until mark_recap_seen moves it.
Response get_recap(RequestContext& ctx) {
  const auto v = recap_visitor(ctx);
  auto& pool = *ctx.app().pool;
  // The lease lives only inside the lambda and is back in the pool before the code below acquires
  // another.
  const auto since = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return last_seen(lease, v);
  });
  if (!since) {
    try {
      auto lease = pool.acquire();
      storage::WriteTransaction tx(lease);
      // IGNORE keeps a mark that a parallel first request has just stored, instead of moving it
      // forward.
      storage::CachedQuery q(lease,
                             "INSERT OR IGNORE INTO user_recap_state (user_id, company_id, last_seen_at) "
                             "VALUES (?1, ?2, datetime('now'))");
      q->bind(1, v.user);
      q->bind(2, v.company);
      q->exec();
      tx.commit();
    } catch (const std::exception&) {
      // the next visit is a first visit again
    }
    return Response::json(Json{{"first_visit", true}, {"items", Json::array()}});
  }
  Json items = Json::array();
  for (const auto& count : kRecapCounts) {
    try {
      // Each count takes its own lease inside its own try, so one failing statement costs one item
      // and not the recap. The counts are therefore not one snapshot: a row added meanwhile can
      // appear in a later count.
      auto lease = pool.acquire();
      storage::CachedQuery q(lease, std::string(count.sql));
      q->bind(1, v.company);
      q->bind(2, *since);
      const std::int64_t n = q->executeStep() ? q->getColumn(0).getInt64() : 0;
      // Zero counts are left out, so an empty list on a later visit means nothing new, or only
      // counts that failed.
      if (n > 0) items.push_back(Json{{"type", count.type}, {"count", n}});
    } catch (const std::exception&) {
      // a failed count leaves its item out
    }
  }
  return Response::json(Json{{"first_visit", false}, {"since", *since}, {"items", std::move(items)}});
}

namespace {

// One audit entry made since the previous visit.
struct RecapActivityRow {
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::string timestamp;

  static constexpr std::string_view record_name = "RecapActivityRow";
  // These names are both the columns selected in list_recap_changes and the keys of the JSON, so a
  // rename has to be made in the query as well.
  static constexpr auto record_fields() {
    using R = RecapActivityRow;
    return std::make_tuple(http::records::field("action", &R::action),
                           http::records::field("entity_type", &R::entity_type),
                           http::records::field("entity_id", &R::entity_id),
                           http::records::field("timestamp", &R::timestamp));
  }
};

}  // namespace

// The entries behind the "other_changes" count. Without a mark the list is empty and, unlike in
// get_recap, no mark is written. Database errors reach the caller here.
Response list_recap_changes(RequestContext& ctx) {
  const auto v = recap_visitor(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    const auto since = last_seen(lease, v);
    if (!since) return Response::json(Json{{"items", Json::array()}});
    // Newest first and cut at 100: with 130 changes the recap counts 130, while this list holds
    // the latest 100.
    storage::CachedQuery q(lease,
                           "SELECT action, entity_type, entity_id, timestamp FROM audit_log WHERE company_id = ?1 AND "
                           "timestamp > ?2 AND entity_type NOT IN ('bank', 'journals', 'transactions', 'mailbox') "
                           "ORDER BY timestamp DESC LIMIT 100");
    q->bind(1, v.company);
    q->bind(2, *since);
    return Response::json(Json{{"items", http::records::to_json(http::records::map_rows<RecapActivityRow>(*q))}});
  });
}

// Moves the mark to now, creating the row if there is none. Changes made after the recap was read
// but before this call fall behind the new mark and are not reported later. Unlike the first-visit
// insert, a failed write is an error for the caller.
Response mark_recap_seen(RequestContext& ctx) {
  const auto v = recap_visitor(ctx);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT OR REPLACE INTO user_recap_state (user_id, company_id, last_seen_at) "
                           "VALUES (?1, ?2, datetime('now'))");
    q->bind(1, v.user);
    q->bind(2, v.company);
    q->exec();
    tx.commit();
  });
  return Response::json(Json{{"status", "seen"}});
}

namespace {

// One hit of the global search; the four kinds (relation, account,
// transaction, transaction line) share this shape, every value a string.
struct SearchHitRow {
  std::string type;
  std::string id;
  std::string label;
  // Leads to the kind's list page with the search text filled in, not to the single record.
  std::string url;

  static constexpr std::string_view record_name = "SearchHitRow";
  static constexpr auto record_fields() {
    using R = SearchHitRow;
    return std::make_tuple(http::records::field("type", &R::type), http::records::field("id", &R::id),
                           http::records::field("label", &R::label), http::records::field("url", &R::url));
  }
};

}  // namespace

// Runs the four statements one after another with the same two bindings, each adding up to ten
// hits. The list is grouped by kind in the order of kKinds, without ranking across kinds. LIKE
// ignores case for ASCII letters only.
Response global_search(RequestContext& ctx) {
  const auto query = ctx.query<SearchQuery>();
  // The authentication layer admitted the caller to exactly this company.
  const std::string company = query_company(ctx);
  const std::string pattern = like_pattern(query.q);
  // Made from the text as typed and not from the pattern, since the page's search should not
  // receive the added wildcards and backslashes.
  const std::string encoded = core::percent_encode(query.q);
  // Each kind's hit: its id and label read from the row by the read types
  // of its columns (a value that cannot be read ends the search).
  using HitOf = void (*)(const http::records::Row&, SearchHitRow&);
  struct Kind {
    std::string_view type;
    std::string_view sql;
    std::string_view page;
    HitOf hit;
  };
  // A new kind needs a statement taking ?1 as company and ?2 as pattern, and a hit function that
  // reads only columns the statement selects. No statement has an ORDER BY, so which ten rows pass
  // the LIMIT is up to SQLite.
  static constexpr Kind kKinds[] = {
      {"relation",
       "SELECT id, name FROM relations WHERE company_id = ?1 AND (id LIKE ?2 ESCAPE '\\' OR name LIKE ?2 ESCAPE '\\') "
       "LIMIT 10",
       "/relaties.html?search=",
       [](const http::records::Row& r, SearchHitRow& hit) {
         hit.id = r.text("id");
         hit.label = r.text("name");
       }},
      {"account",
       "SELECT id, description FROM ledger_accounts WHERE company_id = ?1 AND (id LIKE ?2 ESCAPE '\\' OR "
       "description LIKE ?2 ESCAPE '\\') LIMIT 10",
       "/grootboek.html?search=",
       [](const http::records::Row& r, SearchHitRow& hit) {
         hit.id = r.text("id");
         hit.label = r.text("description");
       }},
      {"transaction",
       "SELECT id, description, date, journal_id FROM transactions WHERE company_id = ?1 "
       "AND description LIKE ?2 ESCAPE '\\' LIMIT 10",
       "/boekingen.html?search=",
       [](const http::records::Row& r, SearchHitRow& hit) {
         hit.id = std::to_string(r.integer("id"));
         hit.label = r.text("journal_id") + " - " + r.text("description") + " (" + r.text("date") + ")";
       }},
      {"transaction_line",
       "SELECT DISTINCT tl.transaction_id, tl.description, t.date, t.journal_id FROM transaction_lines tl "
       "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE tl.company_id = ?1 "
       "AND (tl.description LIKE ?2 ESCAPE '\\' OR tl.doc_ref LIKE ?2 ESCAPE '\\') LIMIT 10",
       "/boekingen.html?search=",
       [](const http::records::Row& r, SearchHitRow& hit) {
         // The id is that of the booking, not of the line. DISTINCT folds lines of one booking
         // with equal descriptions into one hit; lines with different descriptions stay separate
         // hits with the same id.
         hit.id = std::to_string(r.integer("transaction_id"));
         hit.label = "Line: " + r.text("description") + " (" + r.text("date") + ")";
       }},
  };
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    std::vector<SearchHitRow> results;
    for (const auto& kind : kKinds) {
      storage::CachedQuery q(lease, std::string(kind.sql));
      q->bind(1, company);
      q->bind(2, pattern);
      while (q->executeStep()) {
        SearchHitRow hit{std::string(kind.type), {}, {}, std::string(kind.page) + encoded};
        // The row reads from the live statement, so its values must be copied into the hit before
        // the next step.
        kind.hit(http::records::Row(*q), hit);
        results.push_back(std::move(hit));
      }
    }
    // Counts the hits returned, at most 40, not all matches in the database.
    const auto total = results.size();
    return Response::json(Json{{"results", http::records::to_json(results)}, {"total", total}});
  });
}

}  // namespace morvinta::checks
