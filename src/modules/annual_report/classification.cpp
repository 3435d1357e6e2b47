/*
 * Proposes a section label for a ledger account from three fixed tables, by RGS prefix,
 * description keyword or first character, and picks the best of a list of suggestion rules. The
 * three lookups share no state and return nothing when no row fits, so the caller sets their order
 * and must still find the label among the company's sections. It can then compare the kind of the
 * section's parent with the account's own type. The labels returned are views of string literals
 * and stay valid for the whole run.
 */
#include "modules/annual_report/classification.hpp"

#include <tuple>

namespace morvinta::annual_report {

// No key here is the start of another, so at most one row fits a code; the longest-prefix choice
// in rgs_section_label begins to matter once a nested prefix is added. The row count is part of
// the type and must change in the header too.
const std::array<LabelRow, 23> RGS_PREFIX_SECTIONS = {{
    {"BMvaMva", "Materiele vaste activa"},
    {"BVrd", "Voorraden"},
    {"BVorHad", "Handelsdebiteuren"},
    {"BVorOva", "Overlopende activa"},
    {"BLimBan", "Liquide middelen"},
    {"BLimKas", "Liquide middelen"},
    {"BEivKap", "Eigen vermogen"},
    {"BLasLan", "Langlopende schulden"},
    {"BSchCre", "Handelscrediteuren"},
    {"BSchBep", "Belastingen en premies sociale verzekeringen"},
    {"BSchOva", "Overige schulden en overlopende passiva"},
    {"WOmzNet", "Netto-omzet"},
    {"WKpr", "Kostprijs van de omzet"},
    {"WAfs", "Afschrijvingen"},
    {"WHui", "Huisvestingskosten"},
    {"WKaa", "Administratie- en advieskosten"},
    {"WKas", "Kantoorkosten"},
    {"WVkk", "Verkoopkosten"},
    {"WAkpAko", "Algemene kosten"},
    {"WAko", "Algemene kosten"},
    {"WBed", "Vervoerskosten"},
    {"WFbeRba", "Financiele baten"},
    {"WFlsRla", "Financiele lasten"},
}};

const std::array<LabelRow, 10> ACCOUNT_DIGIT_SECTIONS = {{
    {"0", "Materiele vaste activa"},
    {"1", "Vlottende activa"},
    {"2", "Kortlopende schulden"},
    {"3", "Voorraden"},
    {"4", "Overige bedrijfskosten"},
    {"5", "Lonen en salarissen"},
    {"6", "Overige bedrijfskosten"},
    {"7", "Prive-mutaties"},
    {"8", "Netto-omzet"},
    {"9", "Eigen vermogen"},
}};

// The order of the categories is their precedence: "huur auto" lands in "Huisvestingskosten",
// because "huur" is tried before "auto". The table is built on the first call.
const std::vector<KeywordCategory>& section_keyword_table() {
  static const std::vector<KeywordCategory> table = {
      {"Financiele baten", {"rentebaten", "rente ontvangen", "rente-opbrengsten"}},
      {"Financiele lasten", {"rentelasten", "rente betaald", "bankkosten", "bankrente", "rente verschuldigd"}},
      {"Huisvestingskosten",
       {"huur", "bedrijfsruimte", "opslagruimte", "pand", "kantoorruimte", "energie", "stroom", "gas", "water"}},
      {"Administratie- en advieskosten",
       {"accountant", "accountantskosten", "advieskosten", "boekhouder", "notaris", "juridisch advies"}},
      {"Vervoerskosten",
       {"kilometer", "kilometers", "brandstof", "benzine", "diesel", "auto", "leaseauto", "vervoer", "reiskosten",
        "parkeer", "ov-kosten", "openbaar vervoer"}},
      {"Verkoopkosten", {"reclame", "marketing", "advertenties", "beurs", "representatie", "verkoopbevordering"}},
      {"Kantoorkosten",
       {"telefoon", "internet", "abonnementen", "porto", "drukwerk", "kantoorbenodigdheden", "office"}},
      {"Afschrijvingen", {"afschrijving", "afschrijvingen"}},
      {"Algemene kosten", {"verzekering", "assurantie", "polis"}},
  };
  return table;
}

std::optional<std::string_view> rgs_section_label(std::string_view rgs_code) {
  const LabelRow* best = nullptr;
  for (const auto& row : RGS_PREFIX_SECTIONS) {
    if (rgs_code.starts_with(row.key) && (best == nullptr || row.key.size() > best->key.size())) best = &row;
  }
  if (best == nullptr) return std::nullopt;
  return best->label;
}

std::optional<KeywordMatch> keyword_category(std::string_view lowered_description) {
  for (const auto& category : section_keyword_table()) {
    for (const auto keyword : category.keywords) {
      // The keyword may sit anywhere, also inside a longer word: "leaseauto" is reported with the
      // keyword "auto", which stands earlier in its list.
      if (lowered_description.find(keyword) != std::string_view::npos) return KeywordMatch{category.label, keyword};
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> digit_section_label(std::string_view account_code) {
  // front() on an empty view is undefined, so an empty code has to leave here.
  if (account_code.empty()) return std::nullopt;
  for (const auto& row : ACCOUNT_DIGIT_SECTIONS) {
    if (row.key.front() == account_code.front()) return row.label;
  }
  return std::nullopt;
}

std::string_view account_kind_of_parent(std::string_view parent) {
  if (parent.starts_with("balance_")) return "Balance";
  if (parent.starts_with("pl_")) return "ProfitLoss";
  // A parent of neither family gives an empty view, which auto-assignment reads as no restriction
  // on the account type.
  return {};
}

const SuggestionRule* match_suggestion_rule(const std::vector<SuggestionRule>& rules, std::string_view account_code,
                                            std::string_view account_type) {
  const SuggestionRule* best = nullptr;
  // Tuples compare from left to right, so a global rule for "46" with priority 0 beats a company
  // rule for "4" with priority 9; scope and priority count only between prefixes of equal length.
  const auto key = [](const SuggestionRule& r) { return std::make_tuple(r.prefix.size(), r.scope == "company", r.priority); };
  for (const auto& rule : rules) {
    if (!account_code.starts_with(rule.prefix)) continue;
    if (rule.account_type != "any" && rule.account_type != account_type) continue;
    if (best == nullptr || key(rule) >= key(*best)) best = &rule;
  }
  return best;
}

}  // namespace morvinta::annual_report
