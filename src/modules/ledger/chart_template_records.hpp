/*
 * Describes each JSON shape of the chart templates as a plain struct with a table of its fields,
 * which the generic record code uses for reading and writing. Template is the full document, built
 * from the account, journal and translated-text structs, and TemplateSummaryItem is its short form
 * for lists. ApplyBody is read from a request body and CountryQuery from a query string, hence its
 * query_ names. A member and its table entry belong together: a field missing from the table takes
 * no part in reading or writing.
 */
#pragma once
// The chart-template document (a ready-made chart of accounts and journals
// for one line of business) and the apply request, declared once. Reading is
// lenient: unknown keys are skipped and no value is checked against the
// schema; the database judges account and journal types when applied.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/records.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

namespace rf = records;

// Dutch is the base text and the only one without an optional. A document with just nl and en
// leaves de and fr as none, and they are left out again on writing. Applying a template stores nl
// as the account's description.
struct I18nString {
  std::string nl;
  std::optional<std::string> en;
  std::optional<std::string> de;
  std::optional<std::string> fr;

  static constexpr std::string_view record_name = "I18nString";
  static constexpr auto record_fields() {
    using R = I18nString;
    return std::make_tuple(rf::field("nl", &R::nl),
                           rf::field("en", &R::en, rf::defaults_to_none, rf::omit_when_none),
                           rf::field("de", &R::de, rf::defaults_to_none, rf::omit_when_none),
                           rf::field("fr", &R::fr, rf::defaults_to_none, rf::omit_when_none));
  }
};

struct TemplateAccount {
  std::string id;
  I18nString description;
  std::string account_type;  // free text here; the database refuses others
  std::optional<std::string> default_vat_code;
  std::optional<std::string> rgs_code;
  std::optional<std::string> category;

  // The name and the table are static and constexpr, so they belong to the type and cost no space
  // in an account.
  static constexpr std::string_view record_name = "TemplateAccount";
  static constexpr auto record_fields() {
    using R = TemplateAccount;
    return std::make_tuple(rf::field("id", &R::id), rf::field("description", &R::description),
                           rf::field("account_type", &R::account_type),
                           rf::field("default_vat_code", &R::default_vat_code, rf::defaults_to_none, rf::omit_when_none),
                           rf::field("rgs_code", &R::rgs_code, rf::defaults_to_none, rf::omit_when_none),
                           rf::field("category", &R::category, rf::defaults_to_none, rf::omit_when_none));
  }
};

// The description is a plain text here, not a translated one as for accounts, and goes into the
// journal's row unchanged.
struct TemplateJournal {
  std::string id;
  std::string description;
  std::string journal_type;  // free text here; the database refuses others

  static constexpr std::string_view record_name = "TemplateJournal";
  static constexpr auto record_fields() {
    using R = TemplateJournal;
    return std::make_tuple(rf::field("id", &R::id), rf::field("description", &R::description),
                           rf::field("journal_type", &R::journal_type));
  }
};

struct Template {
  std::string schema_version;
  // The key of the catalogue: of two documents with the same id only the later one survives, and
  // requests find a template by an exact match on it.
  std::string id;
  I18nString name;
  I18nString description;
  std::optional<std::string> icon;
  std::string country;
  // Carried to the caller; neither the listing nor the applying compares it with a year.
  std::optional<std::int32_t> tax_year_min;
  std::vector<std::string> branches;
  std::vector<TemplateAccount> accounts;
  std::vector<TemplateJournal> journals;
  // Handed back in the reply to an apply; the apply writes no row for them.
  std::vector<std::string> default_widgets;
  std::optional<std::string> extends;  // carried only; nothing is merged

  static constexpr std::string_view record_name = "Template";
  static constexpr auto record_fields() {
    using R = Template;
    // The list markers differ: branches and default_widgets may be absent and are then empty,
    // while accounts and journals have no such default.
    return std::make_tuple(
        rf::field("schema_version", &R::schema_version), rf::field("id", &R::id), rf::field("name", &R::name),
        rf::field("description", &R::description), rf::field("icon", &R::icon, rf::defaults_to_none, rf::omit_when_none),
        rf::field("country", &R::country),
        rf::field("tax_year_min", &R::tax_year_min, rf::defaults_to_none, rf::omit_when_none),
        rf::field("branches", &R::branches, rf::defaults_to_empty), rf::field("accounts", &R::accounts),
        rf::field("journals", &R::journals), rf::field("default_widgets", &R::default_widgets, rf::defaults_to_empty),
        rf::field("extends", &R::extends, rf::defaults_to_none, rf::omit_when_none));
  }
};

// A template as the catalogue lists it: its texts and how many accounts and
// journals it brings, without the lists themselves.
struct TemplateSummaryItem {
  // The order of the members matters: summary_item fills this struct by position. Swapping two of
  // the same type, such as the counts, would still compile and mix up their values.
  std::string id;
  I18nString name;
  I18nString description;
  std::optional<std::string> icon;
  std::string country;
  std::optional<std::int32_t> tax_year_min;
  std::vector<std::string> branches;
  std::int64_t account_count = 0;
  std::int64_t journal_count = 0;

  static constexpr std::string_view record_name = "TemplateSummaryItem";
  static constexpr auto record_fields() {
    using R = TemplateSummaryItem;
    // Unlike in Template, icon and tax_year_min have no omit_when_none, so these keys are not
    // dropped from a summary when there is no value.
    return std::make_tuple(rf::field("id", &R::id), rf::field("name", &R::name),
                           rf::field("description", &R::description), rf::field("icon", &R::icon),
                           rf::field("country", &R::country), rf::field("tax_year_min", &R::tax_year_min),
                           rf::field("branches", &R::branches), rf::field("account_count", &R::account_count),
                           rf::field("journal_count", &R::journal_count));
  }
};

struct CountryQuery {
  // None lists the templates of all countries; a value is compared without regard to ASCII case.
  std::optional<std::string> country;

  static constexpr std::string_view query_name = "CountryQuery";
  static constexpr auto query_fields() { return std::make_tuple(rf::field("country", &CountryQuery::country)); }
};

struct ApplyBody {
  // Only the requested company: the handler passes it through change_company and works with what
  // that returns.
  std::optional<std::string> company_id;
  std::string template_id;
  // Absent: every account; present (also empty): only those listed.
  std::optional<std::vector<std::string>> selected_account_ids;

  static constexpr std::string_view record_name = "ApplyBody";
  static constexpr auto record_fields() {
    using R = ApplyBody;
    // The none default keeps an absent list apart from an empty one. Without the key all accounts
    // are applied; with [] no account is, though the journals still are.
    return std::make_tuple(rf::field("company_id", &R::company_id), rf::field("template_id", &R::template_id),
                           rf::field("selected_account_ids", &R::selected_account_ids, rf::defaults_to_none));
  }
};

}  // namespace morvinta::ledger
