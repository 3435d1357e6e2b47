/*
 * Turns a company's ledger balances and its section layout into one JSON report with a balance
 * sheet and a profit and loss account, each for the report year and the year before. Sections,
 * account mappings and balances are loaded up front and folded into six groups, and two optional
 * passes then edit the JSON: one drops excluded accounts from the profit and loss groups, the
 * other adds the result to equity. The order matters: the result is computed after the exclusions,
 * and the balance check reads its totals after the result has been added. Amounts travel as text
 * rounded to two decimals, and helpers read them back from the JSON where a later step needs them.
 */
#include "modules/annual_report/report_data.hpp"

#include <array>
#include <map>
#include <unordered_map>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "books/year_balances.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/unicode_case.hpp"
#include "modules/annual_report/data_assets.hpp"
#include "modules/annual_report/report_capital.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::annual_report {

namespace {

using core::Decimal;

// Ties a section parent to the sign its amounts are shown with. The position in kKinds matters
// too, because the report builder picks its groups by index.
struct Kind {
  const char* parent;
  // CreditSide and FinancialSide amounts are negated in build_group, the other two keep the
  // ledger's sign. A ledger balance of -1000 on a revenue account is shown as 1000.
  SectionSign sign;
};
// The loading order of the six groups the report shows; "pl_tax" is not one.
constexpr std::array<Kind, 6> kKinds{{{"balance_assets", SectionSign::AssetSide},
                                      {"balance_liabilities", SectionSign::CreditSide},
                                      {"pl_revenue", SectionSign::CreditSide},
                                      {"pl_cost_of_sales", SectionSign::CostSide},
                                      {"pl_expenses", SectionSign::CostSide},
                                      {"pl_financial", SectionSign::FinancialSide}}};

struct Section {
  std::int64_t id = 0;
  std::string parent;
  std::string label;
  // Only passed on to the output; it changes neither the lines nor the totals built here.
  bool show_detail = false;
  // A calculated section gets zero totals and no accounts, and the later passes over the groups
  // skip it.
  bool calculated = false;
};

struct Mapping {
  std::string account_id;
  // Written as JSON null when absent.
  std::optional<std::string> sub_label;
  std::optional<std::string> description;  // none: no ledger account of that id
};

struct YearPair {
  Decimal current, previous;
};

// A group in two forms: the JSON for the output, with rounded texts, and the exact sums for the
// result calculation. The two can drift apart, since the later passes change only the JSON; a
// caller that still needs the sums must reread them.
struct Group {
  Json json;
  YearPair sums;
};

std::string text_or_empty(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

// The order by sort_order and id carries through to the report, and it also decides which equity
// section comes first when the result is added.
std::vector<Section> load_sections(storage::Lease& lease, const std::string& company) {
  storage::CachedQuery q(lease,
                         "SELECT id, parent, label, show_detail, calculated FROM annual_report_sections "
                         "WHERE company_id = ?1 ORDER BY sort_order, id");
  q->bind(1, company);
  std::vector<Section> out;
  while (q->executeStep()) {
    out.push_back(Section{q->getColumn(0).getInt64(), q->getColumn(1).getString(), q->getColumn(2).getString(),
                          q->getColumn(3).getInt64() != 0, q->getColumn(4).getInt64() != 0});
  }
  return out;
}

// The left join keeps a mapping whose ledger account does not exist, with no description. Loading
// therefore succeeds, and build_group raises the error only if the mapping belongs to a section it
// really shows.
std::unordered_map<std::int64_t, std::vector<Mapping>> load_mappings(storage::Lease& lease,
                                                                     const std::string& company) {
  storage::CachedQuery q(lease,
                         "SELECT sa.section_id, sa.account_id, sa.sub_label, la.description "
                         "FROM annual_report_section_accounts sa LEFT JOIN ledger_accounts la "
                         "ON la.company_id = sa.company_id AND la.id = sa.account_id "
                         "WHERE sa.company_id = ?1 ORDER BY sa.section_id, sa.sort_order, sa.account_id");
  q->bind(1, company);
  std::unordered_map<std::int64_t, std::vector<Mapping>> out;
  while (q->executeStep()) {
    Mapping m;
    m.account_id = q->getColumn(1).getString();
    if (!q->getColumn(2).isNull()) m.sub_label = q->getColumn(2).getString();
    if (!q->getColumn(3).isNull()) m.description = q->getColumn(3).getString();
    out[q->getColumn(0).getInt64()].push_back(std::move(m));
  }
  return out;
}

// Every account's figure of the year and the year before, as their trial
// balances give them (a balance-sheet account with its year's start), in
// one grouped read; the year-end closing bookings of both years are left out.
std::unordered_map<std::string, YearPair> load_movements(storage::Lease& lease, const std::string& company,
                                                         std::int32_t year) {
  std::unordered_map<std::string, YearPair> out;
  for (const auto& [account, per_year] : books::account_balances_by_year(lease, company, {year - 1, year}, std::nullopt)) {
    auto& pair = out[account];
    // Every year other than the report year lands in previous, so this relies on getting back only
    // the two years asked for. A year without a balance stays zero.
    for (const auto& [y, balance] : per_year) (y == year ? pair.current : pair.previous) = balance;
  }
  return out;
}

// Builds one group from the sections whose parent matches, keeping their order. Sections of a
// parent outside kKinds are never picked up, so their mappings are not checked either.
Group build_group(const Kind& kind, const std::vector<Section>& sections,
                  const std::unordered_map<std::int64_t, std::vector<Mapping>>& mappings,
                  const std::unordered_map<std::string, YearPair>& movements) {
  const bool negate = kind.sign == SectionSign::CreditSide || kind.sign == SectionSign::FinancialSide;
  Group g;
  Json list = Json::array();
  // A named empty list lets the loop below refer to either list without copying the mappings.
  static const std::vector<Mapping> kNone;
  for (const auto& s : sections) {
    if (s.parent != kind.parent) continue;
    Json section{{"id", s.id}, {"label", s.label}, {"show_detail", s.show_detail}, {"calculated", s.calculated}};
    if (s.calculated) {
      section["current_total"] = "0";
      section["previous_total"] = "0";
      section["accounts"] = Json::array();
      list.push_back(std::move(section));
      continue;
    }
    YearPair sums;
    Json accounts = Json::array();
    const auto found = mappings.find(s.id);
    for (const auto& m : found == mappings.end() ? kNone : found->second) {
      // A mapping to an unknown account fails the whole report, because leaving the line out would
      // give a total that is silently too low.
      if (!m.description) throw core::ApiError::not_found("LedgerAccount", m.account_id);
      YearPair amounts;
      // An account without balances in either year still gets its line, with zero amounts.
      if (const auto it = movements.find(m.account_id); it != movements.end()) amounts = it->second;
      if (negate) amounts = YearPair{-amounts.current, -amounts.previous};
      // The totals add the unrounded amounts, so they can differ from the sum of the printed
      // lines: two lines of 1.004 each print as 1, while their total of 2.008 prints as 2.01.
      sums.current += amounts.current;
      sums.previous += amounts.previous;
      accounts.push_back(Json{{"account_id", m.account_id},
                              {"description", *m.description},
                              {"sub_label", m.sub_label ? Json(*m.sub_label) : Json(nullptr)},
                              {"current", amount_text(amounts.current)},
                              {"previous", amount_text(amounts.previous)}});
    }
    section["current_total"] = amount_text(sums.current);
    section["previous_total"] = amount_text(sums.previous);
    section["accounts"] = std::move(accounts);
    g.sums.current += sums.current;
    g.sums.previous += sums.previous;
    list.push_back(std::move(section));
  }
  g.json = Json{{"parent", kind.parent},
                {"sections", std::move(list)},
                {"total_current", amount_text(g.sums.current)},
                {"total_previous", amount_text(g.sums.previous)}};
  return g;
}

// A missing key, a value that is not a string and a non-object all read as empty text.
std::string json_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON boolean true counts; a number 1 or the text "true" reads as false.
bool is_true(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Combines the global rules with the company's own. Their order does not affect the outcome,
// because a single match is enough to exclude an account and no rule can let it back in.
std::vector<ExclusionRule> load_exclusion_rules(storage::Lease& lease, const std::string& company) {
  storage::CachedQuery q(lease,
                         "SELECT match_type, pattern, target_scope FROM account_exclusion_rules "
                         "WHERE scope = 'global' OR company_id = ?1 ORDER BY id");
  q->bind(1, company);
  std::vector<ExclusionRule> out;
  while (q->executeStep()) {
    out.push_back(ExclusionRule{q->getColumn(0).getString(), q->getColumn(1).getString(), q->getColumn(2).getString()});
  }
  return out;
}

// Reads the totals back from the JSON, so they are already rounded to the cent and include
// whatever a later pass changed.
YearPair group_totals(const Json& group) {
  return YearPair{amount_of(group, "total_current"), amount_of(group, "total_previous")};
}

Json year_pair_json(const YearPair& p) {
  return Json{{"current", amount_text(p.current)}, {"previous", amount_text(p.previous)}};
}

// Compares the whole label, ignoring case for ASCII letters only. "Eigen Vermogen" matches, but a
// label with any extra word or space does not.
bool is_equity_label(const Json& section) {
  const auto it = section.find("label");
  if (it == section.end() || !it->is_string()) return false;
  const auto& label = it->get_ref<const std::string&>();
  constexpr std::string_view kEquity = "eigen vermogen";
  if (label.size() != kEquity.size()) return false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kEquity[i]) return false;
  }
  return true;
}

}  // namespace

// The sign is dropped after rounding, so a small negative such as -0.004 also reads 0.
std::string amount_text(const Decimal& d) {
  // A zero has no sign: an untouched credit-side account reads 0, not -0.
  const Decimal rounded = d.round_dp(2);
  return (rounded.is_zero() ? rounded.abs() : rounded).to_string();
}

// Anything missing, unparsable or not stored as a string counts as zero. That includes a plain
// JSON number, since the report carries its amounts as text.
Decimal amount_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return Decimal();
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return Decimal();
  return Decimal::try_parse(it->get_ref<const std::string&>()).value_or(Decimal());
}

Decimal decimal_or_zero(const std::string& text) { return Decimal::try_parse(text).value_or(Decimal()); }

// Accepts 1 up to and including 9999; anything else is a validation error.
void require_report_year(std::int32_t year) {
  if (year < 1 || year > 9999) throw core::ApiError::validation(fmt::format("Invalid year: {}", year));
}

// The first matching rule decides. A rule with an unknown target scope or match type matches
// nothing. Prefix rules compare the account id exactly, so "80" hits 8010 but not 0801; keyword
// rules look for the pattern anywhere in the description, ignoring case.
bool is_excluded_account(const std::vector<ExclusionRule>& rules, std::string_view account_id,
                         std::string_view description, bool is_profit_loss) {
  // Lowered once, at the first keyword rule that applies, and reused for the following ones.
  std::optional<std::string> lowered;
  for (const auto& rule : rules) {
    const bool applies = rule.target_scope == "all" || (rule.target_scope == "pl_all" && is_profit_loss) ||
                         (rule.target_scope == "balance_all" && !is_profit_loss);
    if (!applies) continue;
    if (rule.match_type == "prefix") {
      if (account_id.substr(0, rule.pattern.size()) == rule.pattern && rule.pattern.size() <= account_id.size()) {
        return true;
      }
    } else if (rule.match_type == "keyword") {
      if (!lowered) lowered = core::unicode_lower(description);
      if (lowered->find(core::unicode_lower(rule.pattern)) != std::string::npos) return true;
    }
  }
  return false;
}

// Removes the excluded lines and recomputes the section and group totals from what is left. The
// new totals add the rounded line texts, so they can differ by cents from those of build_group.
void strip_result_accounts(Json& group, const std::vector<ExclusionRule>& rules) {
  // The key is tested first because operator[] on a mutable object would insert a missing one. A
  // group of another shape is left untouched.
  if (!group.is_object() || !group.contains("sections") || !group["sections"].is_array()) return;
  YearPair total;
  for (auto& section : group["sections"]) {
    if (!section.is_object()) continue;
    if (is_true(section, "calculated")) continue;
    YearPair sums;
    if (section.contains("accounts") && section["accounts"].is_array()) {
      Json kept = Json::array();
      for (auto& line : section["accounts"]) {
        // Each line is judged as a profit and loss account, so rules aimed at "balance_all" have
        // no effect here.
        if (is_excluded_account(rules, json_text(line, "account_id"), json_text(line, "description"), true)) continue;
        sums.current += amount_of(line, "current");
        sums.previous += amount_of(line, "previous");
        // Moving the line empties it, so its amounts have to be read before this.
        kept.push_back(std::move(line));
      }
      section["accounts"] = std::move(kept);
    } else {
      // Without a list of accounts there is nothing to filter, and the section keeps its stated
      // totals.
      sums = YearPair{amount_of(section, "current_total"), amount_of(section, "previous_total")};
    }
    section["current_total"] = amount_text(sums.current);
    section["previous_total"] = amount_text(sums.previous);
    total.current += sums.current;
    total.previous += sums.previous;
  }
  group["total_current"] = amount_text(total.current);
  group["total_previous"] = amount_text(total.previous);
}

// Adds the result to the first equity section and recomputes the group totals: equity of 500 with
// a result of 120 becomes 620. The section's account lines stay as they were, so its total then
// exceeds their sum by the result. With no equity section the result is added nowhere.
void add_result_to_liabilities(Json& group, const Decimal& result_current, const Decimal& result_previous) {
  if (!group.is_object() || !group.contains("sections") || !group["sections"].is_array()) return;
  YearPair total;
  bool posted = false;
  for (auto& section : group["sections"]) {
    if (!section.is_object() || is_true(section, "calculated")) continue;
    YearPair sums{amount_of(section, "current_total"), amount_of(section, "previous_total")};
    // The flag keeps a second section with the same label from receiving the result again.
    if (!posted && is_equity_label(section)) {
      posted = true;
      sums.current += result_current;
      sums.previous += result_previous;
      section["current_total"] = amount_text(sums.current);
      section["previous_total"] = amount_text(sums.previous);
      section["post_result_destination"] = true;
    }
    total.current += sums.current;
    total.previous += sums.previous;
  }
  group["total_current"] = amount_text(total.current);
  group["total_previous"] = amount_text(total.previous);
}

// Wraps the other overload in one transaction, so that all its queries see the same state of the
// database even while others are writing.
Json build_annual_report_data(storage::Pool& pool, const std::string& company_id, std::int32_t fiscal_year,
                              bool post_result_destination, bool exclude_result_accounts) {
  require_report_year(fiscal_year);
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    // Declared after the lease so that it ends first, while the connection is still held. An
    // exception rolls it back.
    SQLite::Transaction snapshot(lease.db());
    auto out = build_annual_report_data(lease, company_id, fiscal_year, post_result_destination,
                                        exclude_result_accounts);
    snapshot.commit();
    return out;
  });
}

// Opens no transaction of its own. A caller who needs all figures from one moment must already
// hold one on this lease.
Json build_annual_report_data(storage::Lease& lease, const std::string& company_id, std::int32_t fiscal_year,
                              bool post_result_destination, bool exclude_result_accounts) {
  require_report_year(fiscal_year);
  return storage::with_storage_errors([&] {
    const std::int32_t previous_year = fiscal_year - 1;
    // The company id stands in for the name when the company has no row.
    std::string name = company_id, city;
    {
      storage::CachedQuery q(lease, "SELECT name, city FROM companies WHERE id = ?1");
      q->bind(1, company_id);
      if (q->executeStep()) {
        name = q->getColumn(0).getString();
        city = q->getColumn(1).isText() ? q->getColumn(1).getString() : std::string();
      }
    }
    Json texts = Json::object();
    {
      storage::CachedQuery q(lease, "SELECT key, value FROM annual_report_texts WHERE company_id = ?1 ORDER BY key");
      q->bind(1, company_id);
      while (q->executeStep()) texts[q->getColumn(0).getString()] = text_or_empty(q->getColumn(1));
    }
    const std::string legal_form = json_text(texts, "legal_form");
    const std::string size = storage::get_setting(lease, company_id, "company_size", "klein");

    const auto sections = load_sections(lease, company_id);
    const auto mappings = load_mappings(lease, company_id);
    const auto movements = load_movements(lease, company_id, fiscal_year);
    std::vector<Group> groups;
    // Groups follow the order of kKinds, and the fixed indexes below depend on it: 0 and 1 are the
    // balance sheet, 2 to 5 the profit and loss.
    for (const auto& kind : kKinds) groups.push_back(build_group(kind, sections, mappings, movements));
    auto& assets = groups[0];
    auto& liabilities = groups[1];

    if (exclude_result_accounts) {
      const auto rules = load_exclusion_rules(lease, company_id);
      // Starts at 2 to leave the balance sheet groups alone.
      for (std::size_t i = 2; i < groups.size(); ++i) {
        strip_result_accounts(groups[i].json, rules);
        // The result below is computed from the sums, which would otherwise still include the
        // stripped accounts.
        groups[i].sums = group_totals(groups[i].json);
      }
    }
    const YearPair& revenue = groups[2].sums;
    const YearPair& cost_of_sales = groups[3].sums;
    const YearPair& expenses = groups[4].sums;
    const YearPair& financial = groups[5].sums;
    const YearPair gross{revenue.current - cost_of_sales.current, revenue.previous - cost_of_sales.previous};
    const YearPair operating{gross.current - expenses.current, gross.previous - expenses.previous};
    // Financial is added because its sign was already turned, so an interest cost of 50 stands as
    // -50. Revenue 1000, cost of sales 400 and expenses 350 give a gross margin of 600, an
    // operating result of 250 and a result of 200.
    const YearPair result{operating.current + financial.current, operating.previous + financial.previous};

    // Has to run before the liability totals are read, or the balance check would miss the result.
    if (post_result_destination) add_result_to_liabilities(liabilities.json, result.current, result.previous);
    const YearPair asset_totals = group_totals(assets.json);
    // Taken from the JSON, because adding the result does not update the group's sums.
    const YearPair liability_totals = group_totals(liabilities.json);

    // Gets the result after any exclusions, whether or not it was also added to equity.
    Json stakeholders = build_stakeholder_mutations(lease, result.current, company_id, fiscal_year);
    Json fixed_assets = build_fixed_asset_schedule(lease, company_id, fiscal_year);

    const Decimal diff_current = asset_totals.current - liability_totals.current;
    const Decimal diff_previous = asset_totals.previous - liability_totals.previous;
    // Both totals are already rounded to the cent, so a difference below this means they are
    // equal; a difference of exactly 0.01 counts as unbalanced.
    const Decimal cent = Decimal::parse("0.01");
    Json check{{"assets_current", amount_text(asset_totals.current)},
               {"liabilities_current", amount_text(liability_totals.current)},
               {"assets_previous", amount_text(asset_totals.previous)},
               {"liabilities_previous", amount_text(liability_totals.previous)},
               {"diff_current", amount_text(diff_current)},
               {"diff_previous", amount_text(diff_previous)},
               {"balanced_current", diff_current.abs() < cent},
               {"balanced_previous", diff_previous.abs() < cent}};

    // From here on the group JSON is moved into the output, so every total has to be read before
    // this point.
    Json balance{{"assets", std::move(assets.json)},
                 {"liabilities", std::move(liabilities.json)},
                 {"post_result_destination", post_result_destination},
                 {"check", std::move(check)}};
    Json profit_loss{{"revenue", std::move(groups[2].json)},
                     {"cost_of_sales", std::move(groups[3].json)},
                     {"gross_margin", year_pair_json(gross)},
                     {"expenses", std::move(groups[4].json)},
                     {"operating_result", year_pair_json(operating)},
                     {"financial", std::move(groups[5].json)},
                     {"result_before_tax", year_pair_json(result)}};
    return Json{{"company_id", company_id},
                {"company_name", name},
                {"company_city", city},
                {"legal_form", legal_form},
                {"company_size", size},
                {"fiscal_year", fiscal_year},
                {"previous_year", previous_year},
                {"generated_at", core::format_rfc3339_local(core::now())},
                {"balance", std::move(balance)},
                {"profit_loss", std::move(profit_loss)},
                {"texts", std::move(texts)},
                {"stakeholders", std::move(stakeholders)},
                {"fixed_assets", std::move(fixed_assets)}};
  });
}

}  // namespace morvinta::annual_report
