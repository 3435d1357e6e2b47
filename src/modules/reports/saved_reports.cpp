/*
 * Reads a company's saved reports and turns them into JSON. List and lookup share one column list
 * and one row reader, and both apply the visibility rule in code after the query, so a row the
 * user may not see is read but not returned. The definition travels as raw text in config_json and
 * is parsed only when the JSON is built.
 */
#include "modules/reports/saved_reports.hpp"

#include "http/records/body.hpp"
#include "http/records/rows.hpp"
#include "http/records/writer.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

// The six required texts are cast to text, so that a value of another
// storage class is listed as its text rather than ending the request.
constexpr const char* kColumns =
    "SELECT CAST(id AS TEXT) AS id, CAST(name AS TEXT) AS name, description, CAST(report_type AS TEXT) AS "
    "report_type, config_json, CAST(visibility AS TEXT) AS visibility, owner_user_id, chart_type, pinned_dashboard, "
    "CAST(created_at AS TEXT) AS created_at, CAST(updated_at AS TEXT) AS updated_at FROM saved_reports ";

// Columns are found by name, so the aliases in kColumns must match the record's field names.
// config_json is not among those fields and is read separately; a value that is not text becomes
// an empty object.
SavedReport read_row(SQLite::Statement& q) {
  const http::records::Row row(q);
  SavedReport r{http::records::read_row<SavedReportRow>(row), {}};
  const SQLite::Column config = q.getColumn("config_json");
  r.config_json = config.isText() ? config.getString() : "{}";
  return r;
}

}  // namespace

bool saved_report_visible(const SavedReport& r, const std::optional<std::string>& user) {
  return r.visibility == "shared" || saved_report_changeable(r, user);
}

// A report without an owner may be changed by anyone, even when no user is given; an owned one
// needs a user equal to its owner.
bool saved_report_changeable(const SavedReport& r, const std::optional<std::string>& user) {
  return !r.owner_user_id || (user && *r.owner_user_id == *user);
}

std::vector<SavedReport> list_saved_reports(storage::Lease& lease, const std::string& company,
                                            const std::optional<std::string>& user, bool pinned_only) {
  // The sort column is qualified because a bare updated_at would mean the cast alias of the select
  // list instead of the stored column.
  storage::CachedQuery q(lease, std::string(kColumns) +
                                    (pinned_only ? "WHERE company_id = ?1 AND pinned_dashboard = 1 "
                                                 : "WHERE company_id = ?1 ") +
                                    "ORDER BY saved_reports.updated_at DESC");
  q->bind(1, company);
  std::vector<SavedReport> out;
  while (q->executeStep()) {
    auto r = read_row(*q);
    if (saved_report_visible(r, user)) out.push_back(std::move(r));
  }
  return out;
}

std::optional<SavedReport> find_saved_report(storage::Lease& lease, const std::string& company, const std::string& id,
                                             const std::optional<std::string>& user) {
  storage::CachedQuery q(lease, std::string(kColumns) + "WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, id);
  if (!q->executeStep()) return std::nullopt;
  auto r = read_row(*q);
  // A hidden report gives the same empty result as a missing one, so the caller cannot tell them
  // apart.
  if (!saved_report_visible(r, user)) return std::nullopt;
  return r;
}

nlohmann::ordered_json saved_report_json(const SavedReport& r) {
  using Json = nlohmann::ordered_json;
  // The cast to the base record keeps the raw config_json text out of the fields written.
  Json row = http::records::to_json(static_cast<const SavedReportRow&>(r));
  Json out = Json::object();
  for (auto& [key, value] : row.items()) {
    out[key] = std::move(value);
    // Places "config" right after "report_type", which holds because ordered_json keeps insertion
    // order. Text that does not parse gives null, whereas "{}" gives an empty object.
    if (key == "report_type") {
      auto config = http::records::parse_json_text(r.config_json);
      out["config"] = config ? std::move(*config) : Json(nullptr);
    }
  }
  return out;
}

}  // namespace morvinta::reports
