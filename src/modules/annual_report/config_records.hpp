/*
 * Ties each row of the exported document to a plain struct: the static record_fields function
 * returns a tuple pairing a document field name with the member that holds it, and record_name
 * gives the record's name as text. Where the document name differs from the column name,
 * from_column names the column. Three structs derive from module records and declare no data
 * members, only their own table; the others declare their members themselves. Nothing here reads
 * or writes, so the tables alone settle what a row contains.
 */
#pragma once
// The records of the configuration export document: the company's rows
// without their company id, a section by its id in the source company
// ("local_id"), which its section accounts repeat with its parent and label.
// Sections, stakeholders and fixed assets are the list records with another
// field table.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/records.hpp"
#include "http/records/rows.hpp"
#include "modules/annual_report/records.hpp"

namespace morvinta::annual_report {

namespace config_rec = morvinta::http::records;

// The section without its company; its id is the document's "local_id".
struct ConfigSectionRow : AnnualReportSection {
  // Written by hand, not derived from the type, so renaming the struct leaves this text as it was.
  static constexpr std::string_view record_name = "ConfigSectionRow";
  // Declared in the derived struct, so lookup through ConfigSectionRow finds this table before any
  // of the same name in the base. A base member left out here, such as the company, stays out of
  // the record.
  static constexpr auto record_fields() {
    using R = ConfigSectionRow;
    // As id is inherited, &R::id has the type of a pointer to a member of AnnualReportSection, not
    // of R; field has to take such a base pointer.
    return std::make_tuple(config_rec::field("local_id", &R::id, config_rec::from_column("id")),
                           config_rec::field("parent", &R::parent), config_rec::field("sort_order", &R::sort_order),
                           config_rec::field("label", &R::label), config_rec::field("show_detail", &R::show_detail),
                           config_rec::field("calculated", &R::calculated),
                           config_rec::field("calculated_formula", &R::calculated_formula));
  }
};

// Carries the section's parent and label beside its id, so an account row can be matched to its
// section by text when the ids of another company differ.
struct ConfigSectionAccountRow {
  std::int64_t section_local_id = 0;
  std::string section_parent;
  std::string section_label;
  std::string account_id;
  // No value is distinct from an empty label.
  std::optional<std::string> sub_label;
  std::int64_t sort_order = 0;

  static constexpr std::string_view record_name = "ConfigSectionAccountRow";
  static constexpr auto record_fields() {
    using R = ConfigSectionAccountRow;
    // Three members take their value from a column of another name: a row with section_id 7,
    // parent "A" and label "Cash" gives section_local_id 7, section_parent "A" and section_label
    // "Cash". A query feeding this record must use those column names.
    return std::make_tuple(
        config_rec::field("section_local_id", &R::section_local_id, config_rec::from_column("section_id")),
        config_rec::field("section_parent", &R::section_parent, config_rec::from_column("parent")),
        config_rec::field("section_label", &R::section_label, config_rec::from_column("label")),
        config_rec::field("account_id", &R::account_id), config_rec::field("sub_label", &R::sub_label),
        config_rec::field("sort_order", &R::sort_order));
  }
};

// Both parts are plain strings, so this record can't tell a missing value from an empty one.
struct ConfigTextRow {
  std::string key;
  std::string value;

  static constexpr std::string_view record_name = "ConfigTextRow";
  static constexpr auto record_fields() {
    return std::make_tuple(config_rec::field("key", &ConfigTextRow::key),
                           config_rec::field("value", &ConfigTextRow::value));
  }
};

// The stakeholder without its company.
struct ConfigStakeholderRow : Stakeholder {
  static constexpr std::string_view record_name = "ConfigStakeholderRow";
  static constexpr auto record_fields() {
    using R = ConfigStakeholderRow;
    // The names are the same in the document and the columns, so no from_column is needed;
    // renaming one here changes both at once.
    return std::make_tuple(config_rec::field("id", &R::id), config_rec::field("name", &R::name),
                           config_rec::field("role", &R::role), config_rec::field("share_pct", &R::share_pct),
                           config_rec::field("capital_account_id", &R::capital_account_id),
                           config_rec::field("current_account_id", &R::current_account_id),
                           config_rec::field("interest_rate_pct", &R::interest_rate_pct),
                           config_rec::field("sort_order", &R::sort_order));
  }
};

// One stakeholder's share for one fiscal year; the stakeholder is referred to by id alone, without
// name or role.
struct ConfigProfitShareRow {
  std::string stakeholder_id;
  std::int64_t fiscal_year = 0;
  // This and the fixed interest are held as text, so no binary floating-point rounding enters the
  // figures here.
  std::string share_pct;
  std::string fixed_interest_amount;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "ConfigProfitShareRow";
  static constexpr auto record_fields() {
    using R = ConfigProfitShareRow;
    return std::make_tuple(config_rec::field("stakeholder_id", &R::stakeholder_id),
                           config_rec::field("fiscal_year", &R::fiscal_year),
                           config_rec::field("share_pct", &R::share_pct),
                           config_rec::field("fixed_interest_amount", &R::fixed_interest_amount),
                           config_rec::field("notes", &R::notes));
  }
};

// The fixed asset without its company.
struct ConfigFixedAssetRow : FixedAsset {
  static constexpr std::string_view record_name = "ConfigFixedAssetRow";
  static constexpr auto record_fields() {
    using R = ConfigFixedAssetRow;
    // Holds the inputs of the depreciation (price, residual value, dates, method, years) and none
    // of the computed figures, which follow from these for a given fiscal year.
    return std::make_tuple(
        config_rec::field("id", &R::id), config_rec::field("description", &R::description),
        config_rec::field("category", &R::category), config_rec::field("purchase_date", &R::purchase_date),
        config_rec::field("purchase_price", &R::purchase_price),
        config_rec::field("depreciation_method", &R::depreciation_method),
        config_rec::field("depreciation_years", &R::depreciation_years),
        config_rec::field("asset_account_id", &R::asset_account_id),
        config_rec::field("accumulated_depreciation_account_id", &R::accumulated_depreciation_account_id),
        config_rec::field("expense_account_id", &R::expense_account_id),
        config_rec::field("disposed_date", &R::disposed_date), config_rec::field("residual_value", &R::residual_value),
        config_rec::field("notes", &R::notes));
  }
};

// Refers to its section by label text and carries no local_id, unlike the section accounts.
struct ConfigSuggestionRuleRow {
  std::string scope;
  std::string prefix;
  std::string account_type;
  std::string section_label;
  std::int64_t priority = 0;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "ConfigSuggestionRuleRow";
  static constexpr auto record_fields() {
    using R = ConfigSuggestionRuleRow;
    return std::make_tuple(config_rec::field("scope", &R::scope), config_rec::field("prefix", &R::prefix),
                           config_rec::field("account_type", &R::account_type),
                           config_rec::field("section_label", &R::section_label),
                           config_rec::field("priority", &R::priority), config_rec::field("notes", &R::notes));
  }
};

// scope, match_type and target_scope are free strings here; the struct itself doesn't limit them
// to known values.
struct ConfigExclusionRuleRow {
  std::string scope;
  std::string match_type;
  std::string pattern;
  std::string target_scope;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "ConfigExclusionRuleRow";
  static constexpr auto record_fields() {
    using R = ConfigExclusionRuleRow;
    // Only notes is optional; the other four members have no state for a missing value.
    return std::make_tuple(config_rec::field("scope", &R::scope), config_rec::field("match_type", &R::match_type),
                           config_rec::field("pattern", &R::pattern),
                           config_rec::field("target_scope", &R::target_scope), config_rec::field("notes", &R::notes));
  }
};

}  // namespace morvinta::annual_report
