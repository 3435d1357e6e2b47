// "/api/v1/time-entries": minutes of work per company and kind of work,
// recorded by the firm's staff, listed, summed per kind and deleted.
// Reading needs access to the company; recording and deleting also the
// right to book there.
#include <algorithm>

#include <SQLiteCpp/Statement.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "http/records/rows.hpp"
#include "http/records/writer.hpp"
#include "modules/workbench/handlers.hpp"
#include "modules/workbench/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::workbench {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// The minutes in a day, 24 * 60; an entry of exactly 1440 is accepted, 1441 is refused.
constexpr std::int64_t kMaxMinutesPerEntry = 1440;
constexpr std::int64_t kDefaultListLimit = 100;
constexpr std::int64_t kMaxListLimit = 1000;
constexpr std::string_view kWriteKey = "booking.create";

// The usual kinds of work, offered to the front end; any text is accepted.
const std::vector<std::string_view> TIME_ENTRY_ACTIONS = {"intake",      "boekingen",    "controle", "btw_aangifte",
                                                         "jaarrekening", "klantgesprek", "overig"};

// Keeps the key in the answer with a null value, rather than leaving it out.
Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json time_entry_json(const TimeEntryRow& row) {
  // Takes the first name present: display name, then username, then the bare user id. With no
  // display name and username "u1" the answer shows "u1"; with none of the three it is null. Only
  // presence is tested. All three have the same type, so the reference binds to the member itself
  // without a copy.
  const auto& name = row.user_display_name ? row.user_display_name
                     : row.user_username    ? row.user_username
                                            : row.user_id;
  Json out;
  out["id"] = row.id;
  out["company_id"] = row.company_id;
  out["user_id"] = optional_json(row.user_id);
  out["user_name"] = optional_json(name);
  out["action"] = row.action;
  out["minutes"] = row.minutes;
  out["note"] = optional_json(row.note);
  out["entry_date"] = row.entry_date;
  out["created_at"] = row.created_at;
  return out;
}

// " AND <column> >= ?" and the like for the date bounds given (an empty
// value counts as given); the values are bound in the same order.
void add_date_bounds(const TimeEntryQuery& q, const char* column, std::string& sql, std::vector<std::string>& binds) {
  // The placeholders are unnumbered, so each piece of SQL must be followed by its push_back before
  // the next is added. `column` goes into the SQL as it stands: callers pass a literal,
  // "t.entry_date" for the joined list and "entry_date" for the summary.
  if (q.from) {
    sql += std::string(" AND ") + column + " >= ?";
    binds.push_back(*q.from);
  }
  if (q.to) {
    sql += std::string(" AND ") + column + " <= ?";
    binds.push_back(*q.to);
  }
}

}  // namespace

// Checks the body before taking a database lease of its own, then inserts one row and answers with
// the values as stored, the action trimmed.
Response create_time_entry(RequestContext& ctx) {
  const auto body = ctx.body<CreateEntryBody>();
  const auto& app = ctx.app();
  const std::string company = ctx.company();
  const auto user = session_user_from_header(app, ctx.request.headers);
  // Trimmed before the empty check, so an action of blanks alone is refused and " intake " is
  // stored as "intake".
  const std::string action = core::trim_unicode(body.action);
  if (action.empty()) throw ApiError::validation("error.time_entry.action_required");
  if (body.minutes < 0) throw ApiError::validation("error.time_entry.negative_minutes");
  if (body.minutes > kMaxMinutesPerEntry) throw ApiError::validation("error.time_entry.over_24h");
  // Dates are compared as text by the list's ranges and order, so only the
  // one form that orders correctly is stored.
  std::string entry_date;
  if (body.entry_date) {
    if (!core::Date::try_parse_strict(*body.entry_date)) throw ApiError::validation("error.time_entry.invalid_date");
    entry_date = *body.entry_date;
  } else {
    // Today by local time, not UTC, so an entry made just after midnight falls on the new local
    // day.
    entry_date = core::local_date(core::now()).to_string();
  }
  const std::int64_t id = storage::with_storage_errors([&] {
    auto lease = app.pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO time_entries (company_id, user_id, action, minutes, note, entry_date) VALUES "
                           "(?1, ?2, ?3, ?4, ?5, ?6)");
    q->bind(1, company);
    storage::bind_optional(*q, 2, user);
    q->bind(3, action);
    q->bind(4, body.minutes);
    storage::bind_optional(*q, 5, body.note);
    q->bind(6, entry_date);
    q->exec();
    // SQLite keeps the last row id per connection, so it is read from the same lease, right after
    // the insert and before another one can replace it.
    auto result = lease.db().getLastInsertRowid();
    tx.commit();
    return result;
  });
  Json out;
  out["status"] = "created";
  out["id"] = id;
  out["company_id"] = company;
  out["action"] = action;
  out["minutes"] = body.minutes;
  out["entry_date"] = entry_date;
  return Response::json(out);
}

// Builds the SQL from the filters given, newest entries first; the id breaks ties within a day, so
// the order is stable.
Response list_time_entries(RequestContext& ctx) {
  const auto query = ctx.query<TimeEntryQuery>();
  const std::string company = ctx.company();
  std::int64_t limit = query.limit.value_or(kDefaultListLimit);
  // An absent limit becomes 100, 0 or a negative one 1, and 5000 becomes 1000. SQLite reads a
  // negative LIMIT as no limit, so the lower bound matters too.
  limit = std::clamp<std::int64_t>(limit, 1, kMaxListLimit);

  // The LEFT JOIN keeps entries whose user is null or no longer in users; an inner join would drop
  // them from the list and the total.
  std::string sql =
      "SELECT t.id, t.company_id, t.user_id, t.action, t.minutes, t.note, t.entry_date, t.created_at, "
      "u.display_name AS user_display_name, u.username AS user_username FROM time_entries t LEFT JOIN users u ON "
      "u.id = t.user_id WHERE t.company_id = ?";
  std::vector<std::string> binds{company};
  add_date_bounds(query, "t.entry_date", sql, binds);
  if (query.action) {
    sql += " AND t.action = ?";
    binds.push_back(*query.action);
  }
  // LIMIT takes the last placeholder, so any new filter has to be added above this line.
  sql += " ORDER BY t.entry_date DESC, t.id DESC LIMIT ?";

  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    SQLite::Statement q(lease.db(), sql);
    int i = 0;
    // Positions start at 1. With from and action given, the company is 1, from 2, action 3 and the
    // limit 4, bound apart as an integer.
    for (const auto& b : binds) q.bind(++i, b);
    q.bind(++i, limit);
    Json items = Json::array();
    std::int64_t total = 0;
    for (const auto& row : records::map_rows<TimeEntryRow>(q)) {
      // Adds up the rows returned, so with more entries than the limit this total is lower than
      // the summary's.
      total += row.minutes;
      items.push_back(time_entry_json(row));
    }
    Json out;
    out["items"] = std::move(items);
    out["total_minutes"] = total;
    out["company_id"] = company;
    out["recommended_actions"] = TIME_ENTRY_ACTIONS;
    return Response::json(out);
  });
}

// Sums in the database per action, without a limit, then adds the groups up for the overall total.
// A company with no entries in the range has no groups and a total of 0.
Response summarize_time_entries(RequestContext& ctx) {
  const auto query = ctx.query<TimeEntryQuery>();
  const std::string company = ctx.company();
  std::string sql =
      "SELECT action, SUM(minutes) AS total_minutes, COUNT(*) AS entry_count FROM time_entries WHERE company_id = ?";
  std::vector<std::string> binds{company};
  add_date_bounds(query, "entry_date", sql, binds);
  // Largest share of time first; actions with equal minutes come in no fixed order.
  sql += " GROUP BY action ORDER BY total_minutes DESC";

  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    SQLite::Statement q(lease.db(), sql);
    int i = 0;
    for (const auto& b : binds) q.bind(++i, b);
    const auto groups = records::map_rows<TimeEntryTotalRow>(q);
    std::int64_t total = 0;
    for (const auto& g : groups) total += g.minutes;
    Json out;
    out["company_id"] = company;
    // The bounds are echoed as received, null where none was given.
    out["from"] = optional_json(query.from);
    out["to"] = optional_json(query.to);
    out["total_minutes"] = total;
    out["by_action"] = records::to_json(groups);
    return Response::json(out);
  });
}

// Deletes by id and company together, so an entry of another company is reported as not found and
// stays untouched.
Response delete_time_entry(RequestContext& ctx) {
  const std::int64_t id = path_int64(ctx, "id");
  const auto query = ctx.query<CompanyQuery>();
  const std::string company = ctx.company();
  const bool deleted = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, "DELETE FROM time_entries WHERE id = ?1 AND company_id = ?2");
    q->bind(1, id);
    q->bind(2, company);
    // exec() returns the number of rows changed: 0 means no entry matched, which is still
    // committed and turned into an error afterwards.
    auto result = q->exec() > 0;
    tx.commit();
    return result;
  });
  // Thrown after the storage block, so the lease and the transaction have already ended.
  if (!deleted) throw ApiError::not_found("TimeEntry", std::to_string(id));
  Json out;
  out["status"] = "deleted";
  out["id"] = id;
  return Response::json(out);
}

}  // namespace morvinta::workbench
