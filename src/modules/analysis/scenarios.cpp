// What-if scenario companies: a copy of a company's financial state under a
// new company id, listed beside its parent, compared with it and removed.
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "books/scenario_copy.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/company_creation_guard.hpp"
#include "http/guards.hpp"
#include "modules/analysis/handlers.hpp"
#include "modules/analysis/records.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/company_ids.hpp"
#include "storage-sqlite/purge.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// Lists, creates, deletes and compares scenarios, each of which is an ordinary row in companies
// with is_scenario set and a link to its parent. The handlers first read that row through
// read_company and refuse the wrong kind of company. Creation inserts the new row and copies the
// parent's data in a run of short transactions, with the audit text computed through a callback
// that reads the handler's locals. Deletion records a purge in one transaction and removes the
// rows after it. Audit rows are filed under the parent, not the scenario.
struct CompanyRow {
  std::string name;
  std::optional<std::string> parent_company_id;
  std::int64_t is_scenario = 0;
};

// The company row, or none. A value that cannot be read counts as absent.
std::optional<CompanyRow> read_company(storage::Lease& lease, const std::string& id) {
  storage::CachedQuery q(lease, "SELECT name, parent_company_id, is_scenario FROM companies WHERE id = ?1");
  q->bind(1, id);
  if (!q->executeStep()) return std::nullopt;
  CompanyRow row;
  if (q->getColumn(0).isText()) row.name = q->getColumn(0).getString();
  if (q->getColumn(1).isText()) row.parent_company_id = q->getColumn(1).getString();
  // A flag that is not an integer stays 0, so the row counts as an ordinary company: it may be a
  // parent, but delete_scenario and compare_scenario refuse it.
  if (q->getColumn(2).isInteger()) row.is_scenario = q->getColumn(2).getInt64();
  return row;
}

// Keeps NULL apart from empty text: NULL gives nullopt, while "" comes back as a present, empty
// string.
std::optional<std::string> optional_text(SQLite::Statement& q, int index) {
  const auto column = q.getColumn(index);
  if (!column.isText()) return std::nullopt;
  return column.getString();
}

// Amounts go out as text, so no JSON reader rounds them as floating point; only transaction_count
// is a number.
Json totals_json(const std::string& id, const std::string& name, const books::CompanyTotals& totals) {
  Json out;
  out["company_id"] = id;
  out["name"] = name;
  out["net_result"] = totals.net_result.to_string();
  out["total_assets"] = totals.total_assets.to_string();
  out["total_liabilities"] = totals.total_liabilities.to_string();
  out["transaction_count"] = totals.transaction_count;
  return out;
}

}  // namespace

Response list_scenarios(RequestContext& ctx) {
  const auto query = ctx.query<ScenarioListQuery>();
  const std::string parent = ctx.company();
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The LEFT JOIN keeps a scenario whose creator is unset or has no row in users; an inner join
    // would drop it from the list.
    storage::CachedQuery q(
        lease,
        "SELECT c.id, c.name, c.parent_company_id, c.scenario_label, c.scenario_note, c.scenario_created_at, "
        "c.scenario_created_by, u.display_name AS creator_display_name, u.username AS creator_username "
        "FROM companies c LEFT JOIN users u ON u.id = c.scenario_created_by "
        "WHERE c.is_scenario = 1 AND c.parent_company_id = ?1 ORDER BY c.scenario_created_at DESC NULLS LAST");
    q->bind(1, parent);
    Json out = Json::array();
    while (q->executeStep()) {
      const auto created_by = optional_text(*q, 6);
      // The shown name falls back step by step: display name, then username, then the stored user
      // id. A creator with no row in users is therefore shown by id, and created_by_name is null
      // only when created_by is too.
      auto creator_name = optional_text(*q, 7);
      if (!creator_name) creator_name = optional_text(*q, 8);
      if (!creator_name) creator_name = created_by;
      Json row;
      row["id"] = q->getColumn(0).getString();
      row["name"] = q->getColumn(1).getString();
      // Writes an explicit null for a missing value, so every row carries the same keys.
      const auto put = [&](const char* key, const std::optional<std::string>& value) {
        row[key] = value ? Json(*value) : Json(nullptr);
      };
      put("parent_company_id", optional_text(*q, 2));
      put("label", optional_text(*q, 3));
      put("note", optional_text(*q, 4));
      put("created_at", optional_text(*q, 5));
      put("created_by", created_by);
      put("created_by_name", creator_name);
      out.push_back(std::move(row));
    }
    return Response::json(out);
  });
}

Response create_scenario(RequestContext& ctx) {
  const auto body = ctx.body<CreateScenarioBody>();
  auto& pool = *ctx.app().pool;
  const std::string parent = ctx.company();
  const auto creator = session_user_from_header(ctx.app(), ctx.request.headers);
  // Trimmed before the test, so a label of blanks alone is refused; the trimmed text is what gets
  // stored, audited and returned.
  const std::string label = core::trim_unicode(body.label);
  if (label.empty()) throw ApiError::validation("error.scenario.empty_label");
  const auto parent_row = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return read_company(lease, parent);
  });
  if (!parent_row) throw ApiError::not_found("Company", parent);
  // Keeps scenarios one level deep: a scenario can't be the parent of another.
  if (parent_row->is_scenario != 0) throw ApiError::validation("error.scenario.parent_is_scenario");

  // The stem joins the parent id and the UTC time to the second: parent "a" at 14:05:09 gives
  // "a__scn_", the day, then "_140509". Two requests in the same second share a stem, so the final
  // id is picked later by unused_company_id.
  const std::string stem =
      parent + "__scn_" + core::format_datetime(core::utc_datetime(core::now()), "%Y%m%d_%H%M%S");
  const std::string name = parent_row->name + " \u2014 " + label;
  const std::string created_at = core::format_rfc3339_utc(core::now());

  // The copy goes in short write transactions, other writers served
  // between them; a failure takes back the new company and what it held.
  // The scenario stands from the copy's last transaction, so its audit row
  // goes in that one, beside the request's, with the rows the scenario then
  // holds.
  std::string made;  // the new id, once the first transaction has it
  // Shared by both audit paths, so the row looks the same whichever one writes it. It reads made
  // when called, hence it must not run before the id is set.
  const auto scenario_row = [&](std::string_view details) {
    storage::AuditRow row;
    row.company_id = parent;
    row.action = "scenario_create";
    row.entity_type = "company";
    row.entity_id = made;
    row.details = fmt::format("label='{}' tables=[{}]", label, details);
    return row;
  };
  // Counts on the connection it is handed, so it sees the rows as that transaction holds them.
  // While made is empty no scenario exists and there is nothing to describe. Tables "a" with 3
  // rows and "b" with none give "a:3", "b:0", each pair in quotes.
  const bool described = storage::describe_request_change([&](storage::Lease& conn) -> std::optional<storage::AuditRow> {
    if (made.empty()) return std::nullopt;
    std::string tables;
    for (const auto table : books::kScenarioTables) {
      // Names from the fixed list only.
      storage::CachedQuery rows(conn, fmt::format("SELECT COUNT(*) FROM \"{}\" WHERE company_id = ?1", table));
      rows->bind(1, made);
      rows->executeStep();
      tables += fmt::format("{}\"{}:{}\"", tables.empty() ? "" : ", ", table, rows->getColumn(0).getInt64());
    }
    return scenario_row(tables);
  });
  bool stored_with_copy = false;
  const auto copy = storage::with_storage_errors([&] {
    // The description reads this function's locals: it ends with the copy,
    // whether that stands or fails.
    struct Ended {
      // A reference to the outer flag, because the result is known only in the destructor, which
      // runs after the copy has returned or thrown. The flag must therefore outlive this lambda.
      bool& stored;
      ~Ended() { stored = storage::end_request_change(); }
    } ended{stored_with_copy};
    return books::copy_company_in_short_transactions(pool, parent, [&](storage::Lease& conn) {
      // The id is chosen on the same connection that inserts the row, and made is set at once so
      // that the audit callback can find the scenario.
      const std::string id = storage::unused_company_id(conn.db(), stem);
      made = id;
      int inserted = 0;
      try {
        SQLite::Statement insert(
            conn.db(),
            "INSERT INTO companies (id, name, tax_registration_country, tax_ident, street, city, postal_code, "
            "country, parent_company_id, is_scenario, scenario_label, scenario_note, scenario_created_at, "
            "scenario_created_by) SELECT ?1, ?2, tax_registration_country, tax_ident, street, city, postal_code, "
            "country, ?3, 1, ?4, ?5, ?6, ?7 FROM companies WHERE id = ?3");
        insert.bind(1, id);
        insert.bind(2, name);
        insert.bind(3, parent);
        insert.bind(4, label);
        storage::bind_optional(insert, 5, body.note);
        insert.bind(6, created_at);
        storage::bind_optional(insert, 7, creator);
        inserted = insert.exec();
      } catch (const SQLite::Exception& e) {
        // Caught here, before with_storage_errors can see it, so a failed insert answers as a
        // validation error that carries SQLite's message.
        throw ApiError::validation("error.scenario.company_insert_failed|detail=" +
                                   books::error_param_text(e.what()));
      }
      // The insert selects from the parent's row. If that row has gone since the earlier check,
      // the SELECT yields nothing, exec returns 0 without an error, and this throw stops the copy.
      if (inserted != 1) throw ApiError::validation("error.scenario.company_insert_no_rows");
      return id;
    });
  });
  const std::string& id = copy.id;
  const auto& copied = copy.copied;

  std::string tables;
  Json rows_copied;
  for (const auto& [table, count] : copied) {
    tables += fmt::format("{}\"{}:{}\"", tables.empty() ? "" : ", ", table, count);
    rows_copied[std::string(table)] = count;
  }
  // Without a request scope (no audit layer) the row follows the copy.
  if (!described || !stored_with_copy) {
    const auto row = scenario_row(tables);
    storage::append_audit_log(pool, row.company_id, std::nullopt, row.action, row.entity_type, row.entity_id,
                              row.details);
  }
  Json out;
  out["status"] = "created";
  out["scenario_id"] = id;
  out["name"] = name;
  out["parent_company_id"] = parent;
  out["label"] = label;
  out["rows_copied"] = std::move(rows_copied);
  return Response::json(out);
}

Response delete_scenario(RequestContext& ctx) {
  const std::string id = ctx.param("id");
  auto& pool = *ctx.app().pool;
  const auto user = session_user_from_header(ctx.app(), ctx.request.headers);
  const auto row = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return read_company(lease, id);
  });
  if (!row) throw ApiError::not_found("Scenario", id);
  if (row->is_scenario != 1) throw ApiError::validation("error.scenario.not_a_scenario");
  // Membership is tested on the parent; a scenario without one is tested on its own id.
  require_company_member(ctx, row->parent_company_id.value_or(id));
  // The check, the purge's record and the audit rows (the request's and the
  // deletion's own) go in one transaction, so that a deletion never takes
  // an ordinary company; the rows then go in short transactions. Once begun
  // (it cannot be taken back), the scenario is closed and goes whole, at
  // the next start if a kill cuts the purge short.
  storage::UnfinishedWrite purge;
  const bool begun = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    // Read again inside the write transaction, since the row may have changed or gone after the
    // first look, which held no lock across the two steps.
    const auto current = read_company(lease, id);
    if (!current) throw ApiError::not_found("Scenario", id);
    if (current->is_scenario != 1) throw ApiError::validation("error.scenario.not_a_scenario");
    // Returning here skips the commit and the audit row; the reason is worked out below.
    if (!storage::begin_company_purge(lease, id, purge)) return false;
    storage::AuditRow row;
    row.company_id = current->parent_company_id.value_or("default");
    row.action = "scenario_delete";
    row.entity_type = "company";
    row.entity_id = id;
    // User "u1" is recorded as user=Some("u1"), and a request without a user as user=None.
    row.details = user ? fmt::format("user=Some(\"{}\")", *user) : "user=None";
    storage::append_change_audit(lease, row);
    tx.commit();
    return true;
  });
  if (!begun) {
    // A purge that did not begin has two answers: the refusal built from the company's closure
    // state if there is one, otherwise not found.
    if (auto busy = http::company_purge_refusal(storage::company_closure(pool, id), id)) return std::move(*busy);
    throw ApiError::not_found("Scenario", id);
  }
  // Runs only after the commit and once the lambda has given up its lease, as it takes connections
  // from the pool itself.
  storage::finish_company_purge(pool, purge);
  Json out;
  out["status"] = "deleted";
  out["scenario_id"] = id;
  return Response::json(out);
}

// Returns the two sets of totals side by side and computes no difference; that is left to the
// caller.
Response compare_scenario(RequestContext& ctx) {
  const std::string id = ctx.param("id");
  auto& pool = *ctx.app().pool;
  const auto row = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return read_company(lease, id);
  });
  if (!row) throw ApiError::not_found("Scenario", id);
  if (row->is_scenario != 1) throw ApiError::validation("error.scenario.not_a_scenario");
  if (!row->parent_company_id) throw ApiError::storage("scenario heeft geen parent_company_id");
  const std::string parent = *row->parent_company_id;
  require_company_member(ctx, parent);
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    const auto parent_row = read_company(lease, parent);
    // A parent id whose row is gone still gets an entry, with the id standing in for the name.
    const std::string parent_name = parent_row ? parent_row->name : parent;
    Json out;
    out["parent"] = totals_json(parent, parent_name, books::company_totals(lease, parent));
    out["scenario"] = totals_json(id, row->name, books::company_totals(lease, id));
    return Response::json(out);
  });
}

}  // namespace morvinta::analysis
