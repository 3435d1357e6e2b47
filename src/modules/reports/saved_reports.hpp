#pragma once
// The table saved_reports: one saved report builder definition per row,
// keyed by company and id, names unique per company. Visibility: a shared
// report, or one without owner, is seen by every user of the company, a
// private one by its owner only; only the owner (or anyone, when it has
// none) may change it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/reports/row_records.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::reports {

// A saved report with its definition as stored ("{}" when it is no text).
struct SavedReport : SavedReportRow {
  std::string config_json;
};

bool saved_report_visible(const SavedReport& r, const std::optional<std::string>& user);
bool saved_report_changeable(const SavedReport& r, const std::optional<std::string>& user);

// The company's reports the user may see, last changed first.
std::vector<SavedReport> list_saved_reports(storage::Lease& lease, const std::string& company,
                                            const std::optional<std::string>& user, bool pinned_only);
// None when the company has no such report or the user may not see it.
std::optional<SavedReport> find_saved_report(storage::Lease& lease, const std::string& company, const std::string& id,
                                             const std::optional<std::string>& user);

// The report's list record with "config" (the stored text parsed, null when
// it is not JSON) after "report_type".
nlohmann::ordered_json saved_report_json(const SavedReport& r);

}  // namespace morvinta::reports
