#include "modules/reports/saved_reports.hpp"

#include "http/records/body.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

constexpr const char* kColumns =
    "SELECT id, name, description, report_type, config_json, visibility, owner_user_id, chart_type, "
    "pinned_dashboard, created_at, updated_at FROM saved_reports ";

std::optional<std::string> optional_text(const SQLite::Column& c) {
  if (!c.isText()) return std::nullopt;
  return c.getString();
}

SavedReport read_row(SQLite::Statement& q) {
  SavedReport r;
  r.id = q.getColumn(0).getString();
  r.name = q.getColumn(1).getString();
  r.description = optional_text(q.getColumn(2));
  r.report_type = q.getColumn(3).getString();
  r.config_json = optional_text(q.getColumn(4)).value_or("{}");
  r.visibility = q.getColumn(5).getString();
  r.owner_user_id = optional_text(q.getColumn(6));
  r.chart_type = optional_text(q.getColumn(7)).value_or("none");
  r.pinned_dashboard = q.getColumn(8).isInteger() && q.getColumn(8).getInt64() != 0;
  r.created_at = q.getColumn(9).getString();
  r.updated_at = q.getColumn(10).getString();
  return r;
}

}  // namespace

bool saved_report_visible(const SavedReport& r, const std::optional<std::string>& user) {
  return r.visibility == "shared" || saved_report_changeable(r, user);
}

bool saved_report_changeable(const SavedReport& r, const std::optional<std::string>& user) {
  return !r.owner_user_id || (user && *r.owner_user_id == *user);
}

std::vector<SavedReport> list_saved_reports(storage::Lease& lease, const std::string& company,
                                            const std::optional<std::string>& user, bool pinned_only) {
  storage::CachedQuery q(lease, std::string(kColumns) +
                                    (pinned_only ? "WHERE company_id = ?1 AND pinned_dashboard = 1 "
                                                 : "WHERE company_id = ?1 ") +
                                    "ORDER BY updated_at DESC");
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
  if (!saved_report_visible(r, user)) return std::nullopt;
  return r;
}

nlohmann::ordered_json saved_report_json(const SavedReport& r, bool with_config) {
  using Json = nlohmann::ordered_json;
  const auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json out{{"id", r.id}, {"name", r.name}, {"description", opt(r.description)}, {"report_type", r.report_type}};
  if (with_config) {
    auto config = http::records::parse_json_text(r.config_json);
    out["config"] = config ? std::move(*config) : Json(nullptr);
  }
  out["visibility"] = r.visibility;
  out["owner_user_id"] = opt(r.owner_user_id);
  out["chart_type"] = r.chart_type;
  out["pinned_dashboard"] = r.pinned_dashboard;
  out["created_at"] = r.created_at;
  out["updated_at"] = r.updated_at;
  return out;
}

}  // namespace morvinta::reports
