// Proposed sections for every ledger account: from its RGS code, its
// category, then the account suggestion rules. Writes nothing.
#include <optional>

#include <fmt/format.h>

#include "core/text.hpp"
#include "http/app_state.hpp"
#include "modules/annual_report/classification.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/section_index.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::annual_report {

namespace {

struct AccountRow {
  std::string id;
  std::string account_type;
  std::optional<std::string> category;
  std::optional<std::string> rgs_code;
};

// Carries the label as stored, not the lower-cased key it was found by.
Json proposal(const IndexedSection& s, std::string_view confidence, std::string reason) {
  return Json{{"section_id", s.id}, {"section_label", s.label}, {"confidence", confidence}, {"reason", std::move(reason)}};
}

// Tries the RGS code, the category and then the rules, and returns at the first that leads to a
// section the company has. A label missing from the index does not end the search: an account
// whose code points to an absent section can still get a "medium" proposal from its category.
std::optional<Json> propose(const AccountRow& a, const SectionIndex& sections, const std::vector<SuggestionRule>& rules) {
  if (a.rgs_code) {
    const std::string code = core::trim_unicode(*a.rgs_code);
    if (!code.empty()) {
      if (const auto label = rgs_section_label(code)) {
        if (const auto* s = find_section(sections, *label)) {
          return proposal(*s, "high", fmt::format("RGS {} \u2192 {}", code, s->label));
        }
      }
    }
  }
  if (a.category) {
    // The index trims nothing, so without this a category of " Omzet " would miss the section
    // "Omzet".
    const std::string category = core::trim_unicode(*a.category);
    if (!category.empty()) {
      if (const auto* s = find_section(sections, category)) {
        return proposal(*s, "medium", fmt::format("Categorie '{}'", category));
      }
    }
  }
  // Only the one rule returned is tried. If its section is missing, the account gets no proposal,
  // even where another rule would also fit.
  if (const auto* rule = match_suggestion_rule(rules, a.id, a.account_type)) {
    if (const auto* s = find_section(sections, rule->section_label)) {
      // A company rule ranks with a category as "medium"; any other scope gives "low".
      return proposal(*s, rule->scope == "company" ? "medium" : "low",
                      fmt::format("Prefix '{}' \u2192 {} ({})", rule->prefix, s->label, rule->scope));
    }
  }
  return std::nullopt;
}

}  // namespace

// Loads sections, accounts and rules once and matches in memory, so the number of queries does not
// grow with the number of accounts.
Response suggest_section_mappings(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = reading_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Of sections whose labels differ only in case, the proposals name the one with the lowest id.
    const SectionIndex sections = load_section_index(lease, company, LabelClash::FirstWins);
    std::vector<AccountRow> accounts;
    {
      storage::CachedQuery q(lease,
                             "SELECT id, account_type, category, rgs_code FROM ledger_accounts WHERE company_id = ?1 "
                             "ORDER BY id");
      q->bind(1, company);
      while (q->executeStep()) {
        AccountRow a{q->getColumn(0).getString(), q->getColumn(1).getString(), std::nullopt, std::nullopt};
        if (!q->getColumn(2).isNull()) a.category = q->getColumn(2).getString();
        if (!q->getColumn(3).isNull()) a.rgs_code = q->getColumn(3).getString();
        accounts.push_back(std::move(a));
      }
    }
    std::vector<SuggestionRule> rules;
    {
      storage::CachedQuery q(lease,
                             "SELECT scope, prefix, account_type, section_label, priority FROM account_suggestion_rules "
                             "WHERE scope = 'global' OR company_id = ?1 ORDER BY id");
      q->bind(1, company);
      while (q->executeStep()) {
        // The fields take another order than the columns: prefix, account type and section label
        // come first, then the scope from column 0, then the priority. A change to the SELECT must
        // be carried over here.
        rules.push_back({q->getColumn(1).getString(), q->getColumn(2).getString(), q->getColumn(3).getString(),
                         q->getColumn(0).getString(), q->getColumn(4).getInt64()});
      }
    }
    Json out = Json::object();
    for (const auto& a : accounts) {
      // An account without a proposal gets no key, so the reply may be an empty object.
      if (auto p = propose(a, sections, rules)) out[a.id] = std::move(*p);
    }
    return reply(out);
  });
}

}  // namespace morvinta::annual_report
