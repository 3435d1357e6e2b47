/*
 * Describes each record as a plain struct plus a compile-time tuple that pairs an outside name
 * with a pointer to a member. Handlers ask for a record by type, as in ctx.query<T>(),
 * ctx.body<T>() or map_rows<T>(), and shared code works through that tuple, so a member missing
 * from it is not reached. Query strings declare query_name and query_fields, while bodies and rows
 * declare record_name and record_fields. Optional members keep "not given" apart from zero or
 * empty, and the handler picks the fallback. Renaming a member is caught by the compiler; changing
 * a quoted name changes the interface without any error.
 */
#pragma once
// The records of the annual-report routes, declared once: query strings,
// request bodies, and the rows the lists answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"
#include "http/records/rows.hpp"

namespace morvinta::annual_report {
namespace records = morvinta::http::records;

// ---- query strings ---------------------------------------------------------

using CompanyQuery = http::records::CompanyQuery;
// Stakeholders and fixed assets are named by text id, sections by number.
using IdCompanyQuery = http::records::IdCompanyQuery;
using NumericIdCompanyQuery = http::records::NumericIdCompanyQuery;

// An absent parent and an empty one are different values here, so a handler that filters has to
// decide what an empty text means.
struct SectionListQuery {
  std::optional<std::string> company_id;
  // Holds a section's parent code, such as "balance_assets" or "pl_revenue" in the multi-year
  // areas.
  std::optional<std::string> parent;

  static constexpr std::string_view query_name = "SectionListQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &SectionListQuery::company_id),
                           records::field("parent", &SectionListQuery::parent));
  }
};

// list_section_accounts takes only the section from this record and gets the company from the
// request context through reading_company.
struct SectionAccountListQuery {
  std::int64_t section_id = 0;
  std::optional<std::string> company_id;

  static constexpr std::string_view query_name = "SectionAccountListQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("section_id", &SectionAccountListQuery::section_id),
                           records::field("company_id", &SectionAccountListQuery::company_id));
  }
};

// Section and account together name one mapping, and the company limits the DELETE to its own
// rows. If the three match no row, the route answers not found.
struct SectionAccountDeleteQuery {
  std::int64_t section_id = 0;
  // Account ids are text throughout, so an id such as "0100" keeps its leading zero.
  std::string account_id;
  std::optional<std::string> company_id;

  static constexpr std::string_view query_name = "SectionAccountDeleteQuery";
  static constexpr auto query_fields() {
    using Q = SectionAccountDeleteQuery;
    return std::make_tuple(records::field("section_id", &Q::section_id), records::field("account_id", &Q::account_id),
                           records::field("company_id", &Q::company_id));
  }
};

// Both numbers are optional, so the handler can tell "not given" from a value: no years means 5,
// while an explicit 0 is raised to 2.
struct MultiYearQuery {
  std::optional<std::string> company_id;
  // The last year of the range, not the first: 2024 with 3 years covers 2022 to 2024.
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::int32_t> years;

  static constexpr std::string_view query_name = "MultiYearQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &MultiYearQuery::company_id),
                           records::field("fiscal_year", &MultiYearQuery::fiscal_year),
                           records::field("years", &MultiYearQuery::years));
  }
};

// template_for_legal_form requires a known code, so legal_form has to pass is_known_legal_form
// before the template is asked for.
struct ApplyTemplateQuery {
  std::string legal_form;
  std::optional<std::string> company_id;

  static constexpr std::string_view query_name = "ApplyTemplateQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("legal_form", &ApplyTemplateQuery::legal_form),
                           records::field("company_id", &ApplyTemplateQuery::company_id));
  }
};

// The template's texts name no company.
struct TextDefaultsQuery {
  // Codes are compared exactly: "bv" is known, "BV" is not.
  std::string legal_form;

  static constexpr std::string_view query_name = "TextDefaultsQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("legal_form", &TextDefaultsQuery::legal_form));
  }
};

// The filters are independent optionals. A year of 0 is a given value here, not the absence of
// one.
struct FixedAssetListQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> category;
  std::optional<std::int32_t> year;

  static constexpr std::string_view query_name = "FixedAssetListQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &FixedAssetListQuery::company_id),
                           records::field("category", &FixedAssetListQuery::category),
                           records::field("year", &FixedAssetListQuery::year));
  }
};

// The depreciation routes and the KIA overview, which require the year.
using CompanyYearQuery = http::records::CompanyYearQuery;
// GET /capital-mutations (year required), GET /profit-shares and the
// reclassification proposals (year optional).
using CompanyFiscalYearQuery = http::records::CompanyFiscalYearQuery;

// Has three states for the rules flag: absent, false and true. Code that reads it should use
// value_or, because testing the optional itself is true for an explicit false.
struct ConfigExportQuery {
  std::optional<std::string> company_id;
  std::optional<bool> include_global_rules;

  static constexpr std::string_view query_name = "ConfigExportQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &ConfigExportQuery::company_id),
                           records::field("include_global_rules", &ConfigExportQuery::include_global_rules));
  }
};

// ---- request bodies --------------------------------------------------------

struct UpsertTextBody {
  std::optional<std::string> company_id;
  // Key and value have the same shape as TemplateText, so a text from the template and one sent by
  // a client can be stored alike.
  std::string key;
  std::string value;

  static constexpr std::string_view record_name = "UpsertTextBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("company_id", &UpsertTextBody::company_id),
                           records::field("key", &UpsertTextBody::key), records::field("value", &UpsertTextBody::value));
  }
};

// Sending the same section and account again updates the mapping. Leaving out sub_label or
// sort_order then does not keep the old values: the handler writes no sub-label and a sort order
// of 0.
struct AddSectionAccountBody {
  std::optional<std::string> company_id;
  std::int64_t section_id = 0;
  // Blank text is refused by the handler; other text is used as sent, without trimming.
  std::string account_id;
  std::optional<std::string> sub_label;
  std::optional<std::int64_t> sort_order;

  static constexpr std::string_view record_name = "AddSectionAccountBody";
  static constexpr auto record_fields() {
    using B = AddSectionAccountBody;
    return std::make_tuple(records::field("company_id", &B::company_id), records::field("section_id", &B::section_id),
                           records::field("account_id", &B::account_id), records::field("sub_label", &B::sub_label),
                           records::field("sort_order", &B::sort_order));
  }
};

// Differs from the single-mapping body in what company_id means: here it overrides the company of
// the whole request for this one item.
struct BulkMappingItem {
  std::int64_t section_id = 0;
  // When absent, the item belongs to the company resolved for the body. One request can thus map
  // accounts of several companies.
  std::optional<std::string> company_id;
  std::string account_id;
  std::optional<std::string> sub_label;
  std::optional<std::int64_t> sort_order;

  static constexpr std::string_view record_name = "BulkMappingItem";
  static constexpr auto record_fields() {
    using B = BulkMappingItem;
    return std::make_tuple(records::field("section_id", &B::section_id), records::field("company_id", &B::company_id),
                           records::field("account_id", &B::account_id), records::field("sub_label", &B::sub_label),
                           records::field("sort_order", &B::sort_order));
  }
};

// The order of the mappings counts: they are applied one after the other, and for an account
// listed twice in one company the later item wins.
struct BulkMappingBody {
  std::optional<std::string> company_id;
  // An empty list is accepted by the handler, which writes nothing and answers a count of 0.
  std::vector<BulkMappingItem> mappings;

  static constexpr std::string_view record_name = "BulkMappingBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("company_id", &BulkMappingBody::company_id),
                           records::field("mappings", &BulkMappingBody::mappings));
  }
};

// Carries the company alone, so a caller cannot limit the assignment to some accounts or sections.
struct AutoAssignBody {
  std::optional<std::string> company_id;

  static constexpr std::string_view record_name = "AutoAssignBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("company_id", &AutoAssignBody::company_id));
  }
};

// Has no id member, so a client cannot choose the id through this record. The name is the one
// plain member, hence the one whose absence the struct cannot show.
struct CreateStakeholderBody {
  std::optional<std::string> company_id;
  std::string name;
  std::optional<std::string> role;
  // Percentages travel as decimal text, so a share such as "33.3333" does not pass through binary
  // floating point, which cannot hold most decimal fractions exactly.
  std::optional<std::string> share_pct;
  std::optional<std::string> capital_account_id;
  std::optional<std::string> current_account_id;
  std::optional<std::string> interest_rate_pct;
  std::optional<std::int64_t> sort_order;

  static constexpr std::string_view record_name = "CreateStakeholderBody";
  static constexpr auto record_fields() {
    using B = CreateStakeholderBody;
    return std::make_tuple(records::field("company_id", &B::company_id), records::field("name", &B::name),
                           records::field("role", &B::role), records::field("share_pct", &B::share_pct),
                           records::field("capital_account_id", &B::capital_account_id),
                           records::field("current_account_id", &B::current_account_id),
                           records::field("interest_rate_pct", &B::interest_rate_pct),
                           records::field("sort_order", &B::sort_order));
  }
};

// Everything but the id is optional, so a change can name just the fields it touches. An optional
// has a single empty state and cannot hold "left out" and "sent as null" as two different things.
struct UpdateStakeholderBody {
  std::string id;
  std::optional<std::string> company_id;
  // Optional here although it is plain when creating; an empty text is a given value and differs
  // from leaving the name out.
  std::optional<std::string> name;
  std::optional<std::string> role;
  std::optional<std::string> share_pct;
  std::optional<std::string> capital_account_id;
  std::optional<std::string> current_account_id;
  std::optional<std::string> interest_rate_pct;
  std::optional<std::int64_t> sort_order;

  static constexpr std::string_view record_name = "UpdateStakeholderBody";
  static constexpr auto record_fields() {
    using B = UpdateStakeholderBody;
    return std::make_tuple(records::field("id", &B::id), records::field("company_id", &B::company_id),
                           records::field("name", &B::name), records::field("role", &B::role),
                           records::field("share_pct", &B::share_pct),
                           records::field("capital_account_id", &B::capital_account_id),
                           records::field("current_account_id", &B::current_account_id),
                           records::field("interest_rate_pct", &B::interest_rate_pct),
                           records::field("sort_order", &B::sort_order));
  }
};

// Method, years and residual value are optional here but plain in FixedAsset, so a value for each
// has to be settled before the asset can be answered as a row.
struct CreateFixedAssetBody {
  std::optional<std::string> company_id;
  std::string description;
  std::optional<std::string> category;
  // Dates are carried as text; the type checks no format, so code that calculates with them has to
  // parse them first.
  std::string purchase_date;
  // Amounts are text for the same reason as the percentages: decimals stay exact until they are
  // parsed.
  std::string purchase_price;
  std::optional<std::string> depreciation_method;
  std::optional<std::int64_t> depreciation_years;
  std::optional<std::string> asset_account_id;
  std::optional<std::string> accumulated_depreciation_account_id;
  std::optional<std::string> expense_account_id;
  std::optional<std::string> disposed_date;
  std::optional<std::string> residual_value;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "CreateFixedAssetBody";
  static constexpr auto record_fields() {
    using B = CreateFixedAssetBody;
    return std::make_tuple(
        records::field("company_id", &B::company_id), records::field("description", &B::description),
        records::field("category", &B::category), records::field("purchase_date", &B::purchase_date),
        records::field("purchase_price", &B::purchase_price),
        records::field("depreciation_method", &B::depreciation_method),
        records::field("depreciation_years", &B::depreciation_years),
        records::field("asset_account_id", &B::asset_account_id),
        records::field("accumulated_depreciation_account_id", &B::accumulated_depreciation_account_id),
        records::field("expense_account_id", &B::expense_account_id),
        records::field("disposed_date", &B::disposed_date), records::field("residual_value", &B::residual_value),
        records::field("notes", &B::notes));
  }
};

// Repeats the fields of CreateFixedAssetBody, all optional, and adds the id. A new asset field
// usually has to be added to both bodies and to the FixedAsset row, in the members as well as in
// the tuples.
struct UpdateFixedAssetBody {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::optional<std::string> purchase_date;
  std::optional<std::string> purchase_price;
  std::optional<std::string> depreciation_method;
  // Optional, so a given 0 can be told from no change; the type itself sets no lower limit.
  std::optional<std::int64_t> depreciation_years;
  std::optional<std::string> asset_account_id;
  std::optional<std::string> accumulated_depreciation_account_id;
  std::optional<std::string> expense_account_id;
  std::optional<std::string> disposed_date;
  std::optional<std::string> residual_value;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "UpdateFixedAssetBody";
  static constexpr auto record_fields() {
    using B = UpdateFixedAssetBody;
    return std::make_tuple(
        records::field("id", &B::id), records::field("company_id", &B::company_id),
        records::field("description", &B::description), records::field("category", &B::category),
        records::field("purchase_date", &B::purchase_date), records::field("purchase_price", &B::purchase_price),
        records::field("depreciation_method", &B::depreciation_method),
        records::field("depreciation_years", &B::depreciation_years),
        records::field("asset_account_id", &B::asset_account_id),
        records::field("accumulated_depreciation_account_id", &B::accumulated_depreciation_account_id),
        records::field("expense_account_id", &B::expense_account_id),
        records::field("disposed_date", &B::disposed_date), records::field("residual_value", &B::residual_value),
        records::field("notes", &B::notes));
  }
};

// Parent and label are plain, the rest optional. The parent decides where the section appears: the
// multi-year figures show it only under an area with the same code.
struct CreateSectionBody {
  std::optional<std::string> company_id;
  std::string parent;
  std::string label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  // A calculated section is left out of the multi-year figures, and the printed report shows it in
  // the totals table but not in the account detail.
  std::optional<bool> calculated;
  std::optional<std::string> calculated_formula;

  static constexpr std::string_view record_name = "CreateSectionBody";
  static constexpr auto record_fields() {
    using B = CreateSectionBody;
    return std::make_tuple(records::field("company_id", &B::company_id), records::field("parent", &B::parent),
                           records::field("label", &B::label), records::field("sort_order", &B::sort_order),
                           records::field("show_detail", &B::show_detail), records::field("calculated", &B::calculated),
                           records::field("calculated_formula", &B::calculated_formula));
  }
};

// The flags are optional booleans, so switching one off (false) is distinct from leaving it alone
// (absent). Testing the optional without reading its value would mix up the two.
struct UpdateSectionBody {
  // A number, unlike the text ids of stakeholders and fixed assets.
  std::int64_t id = 0;
  std::optional<std::string> company_id;
  std::optional<std::string> parent;
  std::optional<std::string> label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  std::optional<bool> calculated;
  std::optional<std::string> calculated_formula;

  static constexpr std::string_view record_name = "UpdateSectionBody";
  static constexpr auto record_fields() {
    using B = UpdateSectionBody;
    return std::make_tuple(records::field("id", &B::id), records::field("company_id", &B::company_id),
                           records::field("parent", &B::parent), records::field("label", &B::label),
                           records::field("sort_order", &B::sort_order), records::field("show_detail", &B::show_detail),
                           records::field("calculated", &B::calculated),
                           records::field("calculated_formula", &B::calculated_formula));
  }
};

struct ReorderItem {
  std::int64_t id = 0;
  // Two sections may carry the same number. The multi-year query then orders by id, so sections 4
  // and 9 that both have 10 come out as 4, 9.
  std::int64_t sort_order = 0;

  static constexpr std::string_view record_name = "ReorderItem";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("id", &ReorderItem::id), records::field("sort_order", &ReorderItem::sort_order));
  }
};

// Holds explicit positions, so the order of the items in the list is not itself the new order: ids
// 9 and 4 with positions 20 and 10 mean 4 comes first.
struct ReorderBody {
  std::optional<std::string> company_id;
  std::vector<ReorderItem> items;

  static constexpr std::string_view record_name = "ReorderBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("company_id", &ReorderBody::company_id),
                           records::field("items", &ReorderBody::items));
  }
};

// The document travels untyped: the import reads it key by key.
struct ConfigImportBody {
  std::optional<std::string> company_id;
  std::string mode;
  // The ordered JSON type keeps object keys in the order in which they were inserted, where the
  // library's default type sorts them.
  nlohmann::ordered_json data;

  static constexpr std::string_view record_name = "ConfigImportBody";
  static constexpr auto record_fields() {
    // The defaults are spelled out for this record: no company, and the mode "merge". The data
    // field has none declared.
    return std::make_tuple(records::field("company_id", &ConfigImportBody::company_id, records::defaults_to_none),
                           records::field("mode", &ConfigImportBody::mode, records::defaults_to("merge")),
                           records::field("data", &ConfigImportBody::data));
  }
};

// ---- rows the lists answer -------------------------------------------------

struct AnnualReportSection {
  std::int64_t id = 0;
  std::string company_id;
  std::string parent;
  std::int64_t sort_order = 0;
  std::string label;
  // Starts as true while TemplateSection starts as false, so code that builds either by hand
  // should set the flag instead of relying on the initial value.
  bool show_detail = true;
  bool calculated = false;
  // Absent is distinct from an empty formula, and the type does not tie it to the calculated flag.
  std::optional<std::string> calculated_formula;

  static constexpr std::string_view record_name = "AnnualReportSection";
  static constexpr auto record_fields() {
    using R = AnnualReportSection;
    return std::make_tuple(records::field("id", &R::id), records::field("company_id", &R::company_id),
                           records::field("parent", &R::parent), records::field("sort_order", &R::sort_order),
                           records::field("label", &R::label), records::field("show_detail", &R::show_detail),
                           records::field("calculated", &R::calculated),
                           records::field("calculated_formula", &R::calculated_formula));
  }
};

// list_section_accounts selects the same five columns in the same order as the tuple below. Keep
// the SELECT and the tuple in step when a column is added or renamed.
struct SectionAccount {
  std::int64_t section_id = 0;
  std::string company_id;
  std::string account_id;
  // Absent when the mapping has no sub-label of its own.
  std::optional<std::string> sub_label;
  std::int64_t sort_order = 0;

  static constexpr std::string_view record_name = "SectionAccount";
  static constexpr auto record_fields() {
    using R = SectionAccount;
    return std::make_tuple(records::field("section_id", &R::section_id), records::field("company_id", &R::company_id),
                           records::field("account_id", &R::account_id), records::field("sub_label", &R::sub_label),
                           records::field("sort_order", &R::sort_order));
  }
};

// Role, share and sort order are plain here though optional in the create body, so a row carries a
// value for each. The two accounts and the interest rate can remain absent.
struct Stakeholder {
  std::string id;
  std::string company_id;
  std::string name;
  std::string role;
  std::string share_pct;
  std::optional<std::string> capital_account_id;
  std::optional<std::string> current_account_id;
  std::optional<std::string> interest_rate_pct;
  std::int64_t sort_order = 0;

  static constexpr std::string_view record_name = "Stakeholder";
  static constexpr auto record_fields() {
    using R = Stakeholder;
    return std::make_tuple(records::field("id", &R::id), records::field("company_id", &R::company_id),
                           records::field("name", &R::name), records::field("role", &R::role),
                           records::field("share_pct", &R::share_pct),
                           records::field("capital_account_id", &R::capital_account_id),
                           records::field("current_account_id", &R::current_account_id),
                           records::field("interest_rate_pct", &R::interest_rate_pct),
                           records::field("sort_order", &R::sort_order));
  }
};

// The row form of an asset holds what is stored about it. Figures that depend on a year are not
// here but in DepreciationLine.
struct FixedAsset {
  std::string id;
  std::string company_id;
  std::string description;
  std::optional<std::string> category;
  std::string purchase_date;
  std::string purchase_price;
  std::string depreciation_method;
  // The 5 is only the value of a freshly made struct; reading a row replaces it. DepreciationLine
  // starts its own copy at 0.
  std::int64_t depreciation_years = 5;
  // The three accounts are separate optionals, so an asset may have some of them and lack others;
  // test each before use.
  std::optional<std::string> asset_account_id;
  std::optional<std::string> accumulated_depreciation_account_id;
  std::optional<std::string> expense_account_id;
  std::optional<std::string> disposed_date;
  std::string residual_value;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "FixedAsset";
  static constexpr auto record_fields() {
    using R = FixedAsset;
    return std::make_tuple(
        records::field("id", &R::id), records::field("company_id", &R::company_id),
        records::field("description", &R::description), records::field("category", &R::category),
        records::field("purchase_date", &R::purchase_date), records::field("purchase_price", &R::purchase_price),
        records::field("depreciation_method", &R::depreciation_method),
        records::field("depreciation_years", &R::depreciation_years),
        records::field("asset_account_id", &R::asset_account_id),
        records::field("accumulated_depreciation_account_id", &R::accumulated_depreciation_account_id),
        records::field("expense_account_id", &R::expense_account_id),
        records::field("disposed_date", &R::disposed_date), records::field("residual_value", &R::residual_value),
        records::field("notes", &R::notes));
  }
};

// One asset's line of a year's depreciation schedule; the amounts are the
// schedule's decimal texts.
struct DepreciationLine {
  // Named asset_id because the line is about an asset and has no id of its own. It also has no
  // company, so the context has to supply that.
  std::string asset_id;
  std::string description;
  std::optional<std::string> category;
  std::string purchase_date;
  // Price, residual value, method and years are repeated from the asset, so a line can be read
  // without looking the asset up.
  std::string purchase_price;
  std::string residual_value;
  std::string depreciation_method;
  std::int64_t depreciation_years = 0;
  std::string depreciation_this_year;
  // This and the two amounts around it are text; parse them as decimals before adding or
  // comparing, since "900" sorts after "1000" as text.
  std::string accumulated_depreciation;
  std::string book_value_end_of_year;
  std::int64_t months_in_year = 0;
  bool fully_depreciated = false;

  static constexpr std::string_view record_name = "DepreciationLine";
  static constexpr auto record_fields() {
    using R = DepreciationLine;
    return std::make_tuple(
        records::field("asset_id", &R::asset_id), records::field("description", &R::description),
        records::field("category", &R::category), records::field("purchase_date", &R::purchase_date),
        records::field("purchase_price", &R::purchase_price), records::field("residual_value", &R::residual_value),
        records::field("depreciation_method", &R::depreciation_method),
        records::field("depreciation_years", &R::depreciation_years),
        records::field("depreciation_this_year", &R::depreciation_this_year),
        records::field("accumulated_depreciation", &R::accumulated_depreciation),
        records::field("book_value_end_of_year", &R::book_value_end_of_year),
        records::field("months_in_year", &R::months_in_year),
        records::field("fully_depreciated", &R::fully_depreciated));
  }
};

}  // namespace morvinta::annual_report
