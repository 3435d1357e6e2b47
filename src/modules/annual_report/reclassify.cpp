// Accounts whose description names a cost or financial category that has a
// section of its own, with the year's balance, largest first. Writes nothing.
#include <algorithm>
#include <unordered_map>

#include "books/year_balances.hpp"
#include "core/unicode_case.hpp"
#include "http/app_state.hpp"
#include "http/route_helpers.hpp"
#include "modules/annual_report/classification.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/section_index.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::annual_report {

namespace {

// Where an account is shown now, used to skip accounts already in place and to report the old
// section beside the proposed one.
struct CurrentMapping {
  std::int64_t section_id = 0;
  std::string label;
};

struct Suggestion {
  // Kept as a number beside the JSON, whose amounts are text: as text "900" would sort above
  // "1000".
  core::Decimal net_abs;
  Json item;
};

}  // namespace

// Walks the company's ledger accounts once and looks up the mapping, section and balance of each
// in data loaded beforehand, so no query runs per account.
Response get_reclassify_suggestions(RequestContext& ctx) {
  const auto q = ctx.query<CompanyFiscalYearQuery>();
  const std::int32_t year = q.fiscal_year.value_or(http::current_year());
  check_year(year);
  const std::string company = reading_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    const SectionIndex sections = load_section_index(lease, company, LabelClash::FirstWins);
    std::unordered_map<std::string, CurrentMapping> current;
    {
      storage::CachedQuery stmt(lease,
                                "SELECT sa.account_id, sa.section_id, s.label FROM annual_report_section_accounts sa "
                                "JOIN annual_report_sections s ON s.id = sa.section_id AND s.company_id = "
                                "sa.company_id WHERE sa.company_id = ?1");
      stmt->bind(1, company);
      while (stmt->executeStep()) {
        // Holds one entry per account; a further row for the same account replaces the earlier
        // one.
        current[stmt->getColumn(0).getString()] = {stmt->getColumn(1).getInt64(), stmt->getColumn(2).getString()};
      }
    }
    // Passes no account list, since unmapped accounts can be proposed too.
    const auto balances = books::account_balances_by_year(lease, company, {year}, std::nullopt);
    std::vector<Suggestion> found;
    storage::CachedQuery stmt(lease,
                              "SELECT id, description, account_type FROM ledger_accounts WHERE company_id = ?1 ORDER "
                              "BY id");
    stmt->bind(1, company);
    while (stmt->executeStep()) {
      const std::string id = stmt->getColumn(0).getString();
      const std::string description = stmt->getColumn(1).getString();
      // The description is lowered before matching, so capitals in it make no difference to the
      // keywords.
      const auto match = keyword_category(core::unicode_lower(description));
      if (!match) continue;
      const auto* section = find_section(sections, match->label);
      // The keyword's section is looked up among the company's own. If the company has no such
      // section there is nothing to propose.
      if (section == nullptr) continue;
      const auto mapping = current.find(id);
      // The account already sits in the proposed section. An unmapped account passes this test and
      // is proposed.
      if (mapping != current.end() && mapping->second.section_id == section->id) continue;
      // Starts at zero and stays so when the account or the year has no entry, so accounts without
      // a balance are listed too, at the end.
      core::Decimal net;
      if (const auto it = balances.find(id); it != balances.end()) {
        if (const auto y = it->second.find(year); y != it->second.end()) net = y->second;
      }
      Json item{{"account_id", id},
                {"description", description},
                {"account_type", stmt->getColumn(2).getString()},
                {"net_balance", net.to_string()},
                {"net_abs", net.abs().to_string()}};
      // Null marks an account that has no section yet. Both branches are wrapped in Json because
      // the conditional needs one common type.
      item["current_section_id"] = mapping == current.end() ? Json(nullptr) : Json(mapping->second.section_id);
      item["current_section_label"] = mapping == current.end() ? Json(nullptr) : Json(mapping->second.label);
      item["suggested_section_id"] = section->id;
      item["suggested_section_label"] = section->label;
      item["suggested_section_parent"] = section->parent;
      item["matched_keyword"] = match->keyword;
      found.push_back({net.abs(), std::move(item)});
    }
    // Stable, so equal amounts keep the query's order by account id: balances of -900, 250 and 900
    // come out as -900, 900, 250.
    std::stable_sort(found.begin(), found.end(),
                     [](const Suggestion& a, const Suggestion& b) { return a.net_abs > b.net_abs; });
    Json items = Json::array();
    for (auto& s : found) items.push_back(std::move(s.item));
    // The count comes before the move: braced elements are evaluated from left to right, so size()
    // still sees the full list.
    return reply(Json{{"fiscal_year", year}, {"count", items.size()}, {"items", std::move(items)}});
  });
}

}  // namespace morvinta::annual_report
