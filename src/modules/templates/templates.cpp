// Saving, listing, reading and deleting booking templates, and the two
// look-ups the front end uses while booking.
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "core/random_id.hpp"
#include "core/unicode_case.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/templates/handlers.hpp"
#include "modules/templates/records.hpp"
#include "modules/templates/recurring.hpp"
#include "modules/templates/row_records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::templates {
using namespace morvinta::http;

namespace {

using core::ApiError;
using storage::bind_optional;
using Json = nlohmann::ordered_json;

// Keeps a database null apart from empty text: null stays null in the JSON, while empty text stays
// a string.
Json nullable(SQLite::Statement& q, const char* name) {
  const auto c = q.getColumn(name);
  return c.isNull() ? Json(nullptr) : Json(c.getString());
}

// The stored lines as whatever JSON they hold; null when they hold none.
Json parsed_lines(SQLite::Statement& q) {
  const auto lines = records::parse_json_text(q.getColumn("lines").getString());
  return lines ? *lines : Json(nullptr);
}

// The query has to select the name under the alias tpl_name, since SQLiteCpp throws on a column
// name the result does not have. relation_id needs to be selected only when with_relation is set.
Json brief(SQLite::Statement& q, bool with_relation) {
  Json t;
  t["id"] = q.getColumn("id").getString();
  t["name"] = q.getColumn("tpl_name").getString();
  t["journal_id"] = q.getColumn("journal_id").getString();
  t["lines"] = parsed_lines(q);
  if (with_relation) t["relation_id"] = nullable(q, "relation_id");
  return t;
}

}  // namespace

Response list_booking_templates(RequestContext& ctx) {
  // The parsed query is not kept; the company used below comes from query_company.
  ctx.query<IdCompanyQuery>();
  const std::string company = query_company(ctx);
  Json items = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, name, description, journal_id, lines, last_used, relation_id, match_iban, "
                           "match_name_contains, is_recurring, recurrence_interval, recurring_day, next_run_date, "
                           "last_run_date FROM booking_templates WHERE company_id = ?1 ORDER BY name");
    q->bind(1, company);
    // Rows are mapped inside the lambda, while the lease and the statement are still alive. Only
    // the finished JSON leaves it.
    return row_rec::to_json(row_rec::map_rows<BookingTemplateRow>(*q));
  });
  return Response::json({{"items", std::move(items)}});
}

// Writes a new template or replaces the company's own one under the same id. The date is checked
// before a connection is taken; the owner check, the booking check and the write then follow on
// one lease, and commit() is reached only when none of them threw.
Response save_booking_template(RequestContext& ctx) {
  const auto b = ctx.body<BookingTemplate>();
  const std::string company = ctx.company();
  // The recurring run compares and reads this date as "%Y-%m-%d" text.
  if (b.next_run_date && !core::Date::try_parse_strict(*b.next_run_date)) {
    throw ApiError::validation("error.templates.invalid_next_run_date");
  }
  // An id in the body means that very template, so saving again with it replaces the row. Without
  // one, a fresh UUID is drawn and sent back in the answer.
  const std::string id = b.id ? *b.id : core::random_uuid_v4();
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The checks and the write share one transaction, so the owner of the id cannot change between
    // the look at it and the replacement.
    storage::WriteTransaction tx(lease);
    {
      // Looks the id up across all companies on purpose: with the company in the WHERE clause, an
      // id held by another company would seem free. The surrounding block ends this statement
      // before the table is written.
      storage::CachedQuery owner(lease, "SELECT company_id FROM booking_templates WHERE id = ?1");
      owner->bind(1, id);
      // Two cases pass: an id nobody has yet, and one that this company already owns.
      if (owner->executeStep() && owner->getColumn(0).getString() != company) {
        throw ApiError::already_exists("BookingTemplate", id);
      }
    }
    // A template is held to what a booking of it must be, so that none is
    // saved that every run would refuse.
    refuse_unbookable_template(lease, company, id, b.journal_id, records::to_json_text(b.lines), b.relation_id);
    storage::CachedQuery q(lease,
                           "INSERT OR REPLACE INTO booking_templates (id, company_id, name, description, journal_id, "
                           "lines, relation_id, match_iban, match_name_contains, is_recurring, recurrence_interval, "
                           "recurring_day, next_run_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    q->bind(1, id);
    q->bind(2, company);
    q->bind(3, b.name);
    bind_optional(*q, 4, b.description);
    q->bind(5, b.journal_id);
    // The same serialised text that refuse_unbookable_template was given above, so what was
    // checked is what is stored and later handed to book_template.
    q->bind(6, records::to_json_text(b.lines));
    bind_optional(*q, 7, b.relation_id);
    bind_optional(*q, 8, b.match_iban);
    bind_optional(*q, 9, b.match_name_contains);
    // The column is always named in the INSERT, so a flag missing from the body has to become a
    // definite 0.
    q->bind(10, b.is_recurring.value_or(false) ? 1 : 0);
    bind_optional(*q, 11, b.recurrence_interval);
    if (b.recurring_day) {
      q->bind(12, *b.recurring_day);
    } else {
      // bind with an index alone binds null, so a template without a day stores null and not day
      // 0.
      q->bind(12);
    }
    bind_optional(*q, 13, b.next_run_date);
    q->exec();
    tx.commit();
  });
  return Response::json({{"status", "created"}, {"id", id}});
}

// Gives the fields needed to fill in a booking; the recurrence and match fields come with the list
// only. The company is part of the WHERE clause, so a template of another company answers just as
// an unknown id does.
Response get_booking_template(RequestContext& ctx) {
  const auto query = ctx.query<IdCompanyQuery>();
  const std::string company = query_company(ctx);
  const std::string id = query.id.value_or("");
  std::optional<Json> found = storage::with_storage_errors([&]() -> std::optional<Json> {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, name, description, journal_id, lines FROM booking_templates "
                           "WHERE id = ?1 AND company_id = ?2");
    q->bind(1, id);
    q->bind(2, company);
    if (!q->executeStep()) return std::nullopt;
    Json t;
    t["id"] = q->getColumn("id").getString();
    t["name"] = q->getColumn("name").getString();
    t["description"] = nullable(*q, "description");
    t["journal_id"] = q->getColumn("journal_id").getString();
    t["lines"] = parsed_lines(*q);
    return t;
  });
  // Thrown after the lambda has ended, when the lease is already back in the pool.
  if (!found) throw ApiError::not_found("Template", id);
  return Response::json(*found);
}

Response delete_booking_template(RequestContext& ctx) {
  const auto query = ctx.query<IdCompanyQuery>();
  const std::string company = ctx.company();
  const std::string id = query.id.value_or("");
  const int removed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, "DELETE FROM booking_templates WHERE id = ?1 AND company_id = ?2");
    q->bind(1, id);
    q->bind(2, company);
    // exec() returns the number of rows changed. It is kept until after the commit, and 0 then
    // tells that the id is unknown or belongs to another company.
    auto result = q->exec();
    tx.commit();
    return result;
  });
  if (removed == 0) throw ApiError::not_found("BookingTemplate", id);
  return Response::json({{"status", "deleted"}});
}

// Offers up to five templates of one relation, the most recently used first. SQLite sorts null
// below other values, so in descending order the never used ones come last: 2025-03-01, then
// 2025-01-10, then null. Name and id settle ties and keep the order steady between calls.
Response find_templates_for_relation(RequestContext& ctx) {
  // A free-form map: a key given twice takes its last value.
  const auto query = records::read_raw_query(ctx.request);
  const auto relation = query.find("relation_id");
  const std::string company = query_company(ctx);
  Json items = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, name, journal_id, lines FROM booking_templates "
                           "WHERE company_id = ?1 AND relation_id = ?2 ORDER BY last_used DESC, name, id LIMIT 5");
    q->bind(1, company);
    // A request without relation_id binds empty text. Templates with no relation hold null, which
    // an equality test in SQL does not match, so they are not offered by mistake.
    q->bind(2, relation == query.end() ? std::string() : relation->second);
    return row_rec::to_json(row_rec::map_rows<BookingTemplateBriefRow>(*q));
  });
  return Response::json({{"items", std::move(items)}});
}

// Finds at most one template for a counterparty, trying the IBAN before the name because it is the
// more exact sign. When both would hit different templates, the one with the IBAN is answered, and
// "match" tells which of the two decided.
Response find_templates_for_match(RequestContext& ctx) {
  const auto query = records::read_raw_query(ctx.request);
  const auto text_of = [&](const char* key) {
    const auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
  };
  const std::string iban = text_of("iban");
  const std::string wanted_name = text_of("name");
  const std::string company = query_company(ctx);
  Json answer = storage::with_storage_errors([&]() -> Json {
    auto lease = ctx.app().pool->acquire();
    if (!iban.empty()) {
      storage::CachedQuery q(lease,
                             "SELECT id, name AS tpl_name, journal_id, lines, relation_id FROM booking_templates "
                             "WHERE company_id = ?1 AND match_iban = ?2 ORDER BY name, id LIMIT 1");
      q->bind(1, company);
      q->bind(2, iban);
      if (q->executeStep()) return {{"match", "iban"}, {"template", brief(*q, true)}};
    }
    if (!wanted_name.empty()) {
      // Both sides are lowered in C++ because SQLite's built-in lower() folds only ASCII letters
      // by default, which would miss a pair such as "CAFÉ" and "café".
      const std::string name = core::unicode_lower(wanted_name);
      // Empty patterns are kept out in the SQL, since find() with an empty string succeeds at
      // position 0 and such a template would match whatever name was asked.
      storage::CachedQuery q(lease,
                             "SELECT id, name AS tpl_name, journal_id, lines, relation_id, match_name_contains "
                             "FROM booking_templates WHERE company_id = ?1 AND match_name_contains IS NOT NULL "
                             "AND match_name_contains != '' ORDER BY name, id");
      q->bind(1, company);
      // The first hit in name order wins, not the longest pattern. With template "A" on "water"
      // and template "B" on "water board", the name "Water Board North" gives "A".
      while (q->executeStep()) {
        if (name.find(core::unicode_lower(q->getColumn("match_name_contains").getString())) != std::string::npos) {
          return {{"match", "name"}, {"template", brief(*q, true)}};
        }
      }
    }
    // No match is an ordinary answer with both keys present as null, not an error.
    return {{"match", nullptr}, {"template", nullptr}};
  });
  return Response::json(answer);
}

}  // namespace morvinta::templates
