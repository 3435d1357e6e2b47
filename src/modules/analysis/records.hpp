/*
 * Declares the shapes of requests and answers as plain structs, each with a static tuple that ties
 * an outer name to a member. Handlers name a struct as the type argument of ctx.query or ctx.body
 * to get a filled request, and of rec::map_rows to turn result rows into structs that rec::to_json
 * writes out. Query strings describe themselves through query_name and query_fields, bodies and
 * rows through record_name and record_fields. A type owned by another module is described from
 * outside, by a RecordSpec specialization at the end. Rules that need the database or compare
 * fields, such as a month's upper limit, are left to the handlers.
 */
#pragma once
// The records of the analysis, budget and scenario routes, declared once:
// request bodies, query strings and the rows they answer with.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "books/budget_variance.hpp"
#include "http/records/company_query.hpp"
#include "http/records/id_payload.hpp"
#include "http/records/records.hpp"
#include "http/records/rows.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;
namespace rec = morvinta::http::records;

// Keeps apart three cases that a plain optional folds into two: field not given, given without a
// value, and given with one. The update handlers read its `given` and `value` to choose between
// keeping, clearing and replacing a column.
template <class T>
using Tristate = rec::Tristate<T>;

// ---- query strings ----------------------------------------------------------

using CompanyQuery = http::records::CompanyQuery;

// Filter of list_values. There an empty dimension_id has the same effect as an absent one.
struct DimensionValuesQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> dimension_id;
  // While false, list_values adds a condition that lets through only values whose status is
  // "active".
  bool include_archived = false;
  static constexpr std::string_view query_name = "DimensionValuesQuery";
  static constexpr auto query_fields() {
    using Q = DimensionValuesQuery;
    // The tuple is the link between outer names and members: a member added above without an entry
    // here stays at its initial value. The strings are part of the route's interface, so renaming
    // a member must not change them.
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("dimension_id", &Q::dimension_id),
                           rec::field("include_archived", &Q::include_archived, rec::defaults_to(false)));
  }
};

// A line is addressed by two numbers together, the transaction and the line within it. TagPayload
// and UntagPayload carry the same pair.
struct TransactionLineQuery {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  static constexpr std::string_view query_name = "TransactionLineQuery";
  static constexpr auto query_fields() {
    using Q = TransactionLineQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("transaction_id", &Q::transaction_id),
                           rec::field("line_nr", &Q::line_nr));
  }
};

using CompanyTransactionIdQuery = http::records::CompanyTransactionIdQuery;

// The value's id is a plain string, like the "av_" ids that create_value hands out, so no number
// is parsed from it.
struct ValueIdQuery {
  std::optional<std::string> company_id;
  std::string value_id;
  static constexpr std::string_view query_name = "ValueIdQuery";
  static constexpr auto query_fields() {
    using Q = ValueIdQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("value_id", &Q::value_id));
  }
};

using CompanyYearQuery = http::records::CompanyYearQuery;

// Together with the company this is the whole key of one budget cell, the same four columns on
// which the upsert detects a conflict. delete_budget uses it as it comes: a month outside the year
// matches no row and ends in the not-found answer.
struct BudgetKeyQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string account_id;
  // The type alone admits 0 to 255, so it is no check of the month. Twelve cannot be the fixed
  // limit, because a year may have more months, for example 15.
  std::uint8_t month = 0;
  static constexpr std::string_view query_name = "BudgetKeyQuery";
  static constexpr auto query_fields() {
    using Q = BudgetKeyQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("fiscal_year", &Q::fiscal_year),
                           rec::field("account_id", &Q::account_id), rec::field("month", &Q::month));
  }
};

// The year is a plain number while the account is optional, so a request without an account stays
// distinct from one that names an empty account.
struct VarianceQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::optional<std::string> account_id;
  static constexpr std::string_view query_name = "VarianceQuery";
  static constexpr auto query_fields() {
    using Q = VarianceQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("year", &Q::year),
                           rec::field("account_id", &Q::account_id));
  }
};

// The key is parent_company_id and not company_id as in the other query records here, so code that
// looks for company_id will not find it.
struct ScenarioListQuery {
  std::optional<std::string> parent_company_id;
  static constexpr std::string_view query_name = "ScenarioListQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("parent_company_id", &ScenarioListQuery::parent_company_id));
  }
};

// ---- dimensions and values --------------------------------------------------

struct DimensionPayload {
  // May be absent; create_dimension passes it to write_company, which settles the company and
  // checks the permission before anything is stored.
  std::optional<std::string> company_id;
  // Code and name are not optional, and create_dimension also refuses them when nothing is left
  // after trimming.
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  // The default stands twice, here and in record_fields; the same goes for `active`. Change both
  // together, or a struct built in code and one read from a body will differ.
  std::int64_t sort_order = 0;
  bool active = true;
  static constexpr std::string_view record_name = "DimensionPayload";
  static constexpr auto record_fields() {
    using P = DimensionPayload;
    // The zero for sort_order is spelled as std::int64_t{0} so that it has the member's type and
    // not int.
    return std::make_tuple(rec::field("company_id", &P::company_id, rec::defaults_to_none),
                           rec::field("code", &P::code), rec::field("name", &P::name),
                           rec::field("description", &P::description, rec::defaults_to_none),
                           rec::field("icon", &P::icon, rec::defaults_to_none),
                           rec::field("sort_order", &P::sort_order, rec::defaults_to(std::int64_t{0})),
                           rec::field("active", &P::active, rec::defaults_to(true)));
  }
};

// The choice of member type decides what an update can do to a column: optional means change or
// keep, Tristate means change, clear or keep. The id selects the row and is itself never changed.
struct UpdateDimensionPayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> code;
  std::optional<std::string> name;
  // Tristate, because the description may be emptied again. With a plain optional, "clear it" and
  // "leave it" would look the same to the handler.
  Tristate<std::string> description;
  Tristate<std::string> icon;
  std::optional<std::int64_t> sort_order;
  // An optional bool, so that an absent field is not read as false; otherwise renaming a dimension
  // would also switch it off.
  std::optional<bool> active;
  static constexpr std::string_view record_name = "UpdateDimensionPayload";
  static constexpr auto record_fields() {
    using P = UpdateDimensionPayload;
    return std::make_tuple(
        rec::field("id", &P::id), rec::field("company_id", &P::company_id, rec::defaults_to_none),
        rec::field("code", &P::code, rec::defaults_to_none), rec::field("name", &P::name, rec::defaults_to_none),
        rec::field("description", &P::description, rec::defaults_to_none),
        rec::field("icon", &P::icon, rec::defaults_to_none),
        rec::field("sort_order", &P::sort_order, rec::defaults_to_none),
        rec::field("active", &P::active, rec::defaults_to_none));
  }
};

// Carries no status, since create_value does not write one; the status can be set later through
// UpdateValuePayload.
struct ValuePayload {
  std::optional<std::string> company_id;
  std::string dimension_id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> parent_id;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> lead_user_id;
  // Kept as text from the body to the bind, so the amount does not pass through floating point and
  // keeps its digits as written.
  std::optional<std::string> budget_amount;
  static constexpr std::string_view record_name = "ValuePayload";
  static constexpr auto record_fields() {
    using P = ValuePayload;
    return std::make_tuple(
        rec::field("company_id", &P::company_id, rec::defaults_to_none), rec::field("dimension_id", &P::dimension_id),
        rec::field("code", &P::code), rec::field("name", &P::name),
        rec::field("description", &P::description, rec::defaults_to_none),
        rec::field("parent_id", &P::parent_id, rec::defaults_to_none),
        rec::field("start_date", &P::start_date, rec::defaults_to_none),
        rec::field("end_date", &P::end_date, rec::defaults_to_none),
        rec::field("lead_user_id", &P::lead_user_id, rec::defaults_to_none),
        rec::field("budget_amount", &P::budget_amount, rec::defaults_to_none));
  }
};

// Follows the pattern of UpdateDimensionPayload. The order of members here has no bearing on the
// SQL parameter numbers, which update_value assigns by hand.
struct UpdateValuePayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> code;
  std::optional<std::string> name;
  Tristate<std::string> description;
  Tristate<std::string> parent_id;
  // A plain optional: the status can be replaced but not cleared, as the statement's COALESCE
  // takes NULL to mean "keep".
  std::optional<std::string> status;
  Tristate<std::string> start_date;
  Tristate<std::string> end_date;
  Tristate<std::string> lead_user_id;
  Tristate<std::string> budget_amount;
  static constexpr std::string_view record_name = "UpdateValuePayload";
  static constexpr auto record_fields() {
    using P = UpdateValuePayload;
    return std::make_tuple(
        rec::field("id", &P::id), rec::field("company_id", &P::company_id, rec::defaults_to_none),
        rec::field("code", &P::code, rec::defaults_to_none), rec::field("name", &P::name, rec::defaults_to_none),
        rec::field("description", &P::description, rec::defaults_to_none),
        rec::field("parent_id", &P::parent_id, rec::defaults_to_none),
        rec::field("status", &P::status, rec::defaults_to_none),
        rec::field("start_date", &P::start_date, rec::defaults_to_none),
        rec::field("end_date", &P::end_date, rec::defaults_to_none),
        rec::field("lead_user_id", &P::lead_user_id, rec::defaults_to_none),
        rec::field("budget_amount", &P::budget_amount, rec::defaults_to_none));
  }
};

// The delete routes of dimensions and values.
using IdPayload = http::records::IdPayload;

// The outer names equal the column names that list_dimensions selects, so no from_column is
// needed. A field added here needs its column in that SELECT too. The company is not selected, so
// the answer does not repeat it.
struct AnalysisDimensionRow {
  std::string id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::int64_t sort_order = 0;
  bool active = true;
  std::string created_at;
  std::string updated_at;
  static constexpr std::string_view record_name = "AnalysisDimensionRow";
  static constexpr auto record_fields() {
    using R = AnalysisDimensionRow;
    // Description and icon carry nullopt as the result of a failed read, so they can come out as
    // absent. The other fields have no such fallback.
    return std::make_tuple(rec::field("id", &R::id), rec::field("code", &R::code), rec::field("name", &R::name),
                           rec::field("description", &R::description, rec::on_read_failure(std::nullopt)),
                           rec::field("icon", &R::icon, rec::on_read_failure(std::nullopt)),
                           rec::field("sort_order", &R::sort_order), rec::field("active", &R::active),
                           rec::field("created_at", &R::created_at), rec::field("updated_at", &R::updated_at));
  }
};

// One row of list_values, with field names equal to the selected columns. Dates, amount and both
// timestamps stay text, so the answer shows them as stored.
struct AnalysisValueRow {
  std::string id;
  std::string dimension_id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> parent_id;
  // Needed in the answer because a request with include_archived gets active and other values
  // mixed in one list, ordered by code.
  std::string status;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> lead_user_id;
  std::optional<std::string> budget_amount;
  std::string created_at;
  std::string updated_at;
  static constexpr std::string_view record_name = "AnalysisValueRow";
  static constexpr auto record_fields() {
    using R = AnalysisValueRow;
    // The nullable columns again carry nullopt for a failed read; ids, code, name, status and
    // timestamps do not.
    return std::make_tuple(
        rec::field("id", &R::id), rec::field("dimension_id", &R::dimension_id), rec::field("code", &R::code),
        rec::field("name", &R::name), rec::field("description", &R::description, rec::on_read_failure(std::nullopt)),
        rec::field("parent_id", &R::parent_id, rec::on_read_failure(std::nullopt)), rec::field("status", &R::status),
        rec::field("start_date", &R::start_date, rec::on_read_failure(std::nullopt)),
        rec::field("end_date", &R::end_date, rec::on_read_failure(std::nullopt)),
        rec::field("lead_user_id", &R::lead_user_id, rec::on_read_failure(std::nullopt)),
        rec::field("budget_amount", &R::budget_amount, rec::on_read_failure(std::nullopt)),
        rec::field("created_at", &R::created_at), rec::field("updated_at", &R::updated_at));
  }
};

// ---- line tags ----------------------------------------------------------------

struct TagBatchItem {
  // An item has no company of its own; the batch names one for all its items, so a single batch
  // cannot mix companies.
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string dimension_id;
  std::string value_id;
  static constexpr std::string_view record_name = "TagBatchItem";
  static constexpr auto record_fields() {
    using P = TagBatchItem;
    return std::make_tuple(rec::field("transaction_id", &P::transaction_id), rec::field("line_nr", &P::line_nr),
                           rec::field("dimension_id", &P::dimension_id), rec::field("value_id", &P::value_id));
  }
};

// The fields of TagBatchItem plus the company. The two are separate structs, so a change to what a
// tag consists of has to be made in both.
struct TagPayload {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string dimension_id;
  std::string value_id;
  static constexpr std::string_view record_name = "TagPayload";
  static constexpr auto record_fields() {
    using P = TagPayload;
    return std::make_tuple(rec::field("company_id", &P::company_id, rec::defaults_to_none),
                           rec::field("transaction_id", &P::transaction_id), rec::field("line_nr", &P::line_nr),
                           rec::field("dimension_id", &P::dimension_id), rec::field("value_id", &P::value_id));
  }
};

// Wraps the items in an object because the company has to travel beside them. The vector can be
// empty, so a handler must not assume a first item.
struct TagBatchPayload {
  std::optional<std::string> company_id;
  std::vector<TagBatchItem> tags;
  static constexpr std::string_view record_name = "TagBatchPayload";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &TagBatchPayload::company_id, rec::defaults_to_none),
                           rec::field("tags", &TagBatchPayload::tags));
  }
};

// Has no value_id: the tag to remove is named by its line and dimension alone, whatever value it
// holds.
struct UntagPayload {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string dimension_id;
  static constexpr std::string_view record_name = "UntagPayload";
  static constexpr auto record_fields() {
    using P = UntagPayload;
    return std::make_tuple(rec::field("company_id", &P::company_id, rec::defaults_to_none),
                           rec::field("transaction_id", &P::transaction_id), rec::field("line_nr", &P::line_nr),
                           rec::field("dimension_id", &P::dimension_id));
  }
};

// Several outer names differ from the column names, so the query that fills this row must deliver
// its columns as dim_code, dim_name, val_code and val_name.
struct LineAnalysisTagRow {
  std::string dimension_id;
  std::string dimension_code;
  std::string dimension_name;
  std::string value_id;
  std::string value_code;
  std::string value_name;
  static constexpr std::string_view record_name = "LineAnalysisTagRow";
  static constexpr auto record_fields() {
    using R = LineAnalysisTagRow;
    // dimension_id and value_id have no from_column and are read under their own names; the other
    // four are renamed. For example, the column dim_code is answered as "dimension_code".
    return std::make_tuple(rec::field("dimension_id", &R::dimension_id),
                           rec::field("dimension_code", &R::dimension_code, rec::from_column("dim_code")),
                           rec::field("dimension_name", &R::dimension_name, rec::from_column("dim_name")),
                           rec::field("value_id", &R::value_id),
                           rec::field("value_code", &R::value_code, rec::from_column("val_code")),
                           rec::field("value_name", &R::value_name, rec::from_column("val_name")));
  }
};

// Like LineAnalysisTagRow, with the line number added so that tags of different lines of a
// transaction can be told apart in one list, and with the dimension's icon.
struct TransactionLineAnalysisRow {
  std::int64_t line_nr = 0;
  std::string dimension_id;
  std::string dimension_code;
  std::string dimension_name;
  // Optional because a dimension may have no icon: create_dimension accepts one without it and
  // update_dimension can clear it.
  std::optional<std::string> dimension_icon;
  std::string value_id;
  std::string value_code;
  std::string value_name;
  static constexpr std::string_view record_name = "TransactionLineAnalysisRow";
  static constexpr auto record_fields() {
    using R = TransactionLineAnalysisRow;
    // dimension_icon is the one field here with two options, the column it is read from and
    // nullopt for a failed read. The remaining fields have no fallback value.
    return std::make_tuple(rec::field("line_nr", &R::line_nr), rec::field("dimension_id", &R::dimension_id),
                           rec::field("dimension_code", &R::dimension_code, rec::from_column("dim_code")),
                           rec::field("dimension_name", &R::dimension_name, rec::from_column("dim_name")),
                           rec::field("dimension_icon", &R::dimension_icon, rec::from_column("dim_icon"),
                                      rec::on_read_failure(std::nullopt)),
                           rec::field("value_id", &R::value_id),
                           rec::field("value_code", &R::value_code, rec::from_column("val_code")),
                           rec::field("value_name", &R::value_name, rec::from_column("val_name")));
  }
};

// ---- budgets ------------------------------------------------------------------

struct UpsertBody {
  // Goes through budget_company, which hands it to write_company without a further permission.
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string account_id;
  // upsert_budget refuses a month the year lacks, whereas the bulk route passes over such an item.
  // In a twelve-month year 13 is refused; in one of 15 months it is saved.
  std::uint8_t month = 0;
  // Parsed only to prove that it is a decimal; the text itself is stored. "1.50" therefore stays
  // "1.50" in the grid.
  std::string amount;
  // Saving replaces the note together with the amount, so a save without a note clears the one the
  // cell had.
  std::optional<std::string> note;
  static constexpr std::string_view record_name = "UpsertBody";
  static constexpr auto record_fields() {
    using B = UpsertBody;
    return std::make_tuple(rec::field("company_id", &B::company_id),
                           rec::field("fiscal_year", &B::fiscal_year), rec::field("account_id", &B::account_id),
                           rec::field("month", &B::month), rec::field("amount", &B::amount),
                           rec::field("note", &B::note, rec::defaults_to_none));
  }
};

// One cell of the bulk save; company and year come from the surrounding BulkBody.
struct BulkItem {
  std::string account_id;
  std::uint8_t month = 0;
  // A blank amount is an instruction to remove the cell, not an error. Items for months 1, 2 and 3
  // with "100", " " and "50" save two cells, delete the one of month 2 and answer a count of 2.
  std::string amount;
  std::optional<std::string> note;
  static constexpr std::string_view record_name = "BulkItem";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("account_id", &BulkItem::account_id), rec::field("month", &BulkItem::month),
                           rec::field("amount", &BulkItem::amount),
                           rec::field("note", &BulkItem::note, rec::defaults_to_none));
  }
};

// The items are written in one transaction, in their order, so of two items for the same cell the
// later one wins. An amount that does not parse throws before the commit. An empty list is
// accepted and answers a count of 0.
struct BulkBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::vector<BulkItem> items;
  static constexpr std::string_view record_name = "BulkBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &BulkBody::company_id),
                           rec::field("fiscal_year", &BulkBody::fiscal_year), rec::field("items", &BulkBody::items));
  }
};

// copy_budgets refuses equal years before it touches the database; with overwrite set, the target
// year is emptied before the source is read, so equal years would delete the very cells to be
// copied.
struct CopyFromBody {
  std::optional<std::string> company_id;
  std::int32_t source_year = 0;
  std::int32_t target_year = 0;
  // Absent or blank means a factor of 1. Each product is rounded to two decimals before it is
  // stored: "1.1" on an amount of "33.33" gives 36.663 and stores 36.66.
  std::optional<std::string> multiplier;
  // When true, the target year is emptied first, including cells the source has no counterpart
  // for. When false, existing target cells stay as they are and are not counted: 24 source cells
  // with 10 already present in the target give a source_count of 24 and a copied of 14.
  bool overwrite = false;
  static constexpr std::string_view record_name = "CopyFromBody";
  static constexpr auto record_fields() {
    using B = CopyFromBody;
    return std::make_tuple(rec::field("company_id", &B::company_id), rec::field("source_year", &B::source_year),
                           rec::field("target_year", &B::target_year),
                           rec::field("multiplier", &B::multiplier, rec::defaults_to_none),
                           rec::field("overwrite", &B::overwrite, rec::defaults_to(false)));
  }
};

// One cell of list_budgets. The year is not repeated per row, because the reply states it once
// beside the items.
struct BudgetLineRow {
  std::string account_id;
  // Wider than the eight-bit month of the request records, and it may exceed 12 in a year with
  // more months.
  std::int64_t month = 0;
  std::string amount;
  std::optional<std::string> note;
  static constexpr std::string_view record_name = "BudgetLineRow";
  static constexpr auto record_fields() {
    // Account and month are also the sort order of the query, so the cells of one account arrive
    // together, month by month.
    return std::make_tuple(rec::field("account_id", &BudgetLineRow::account_id),
                           rec::field("month", &BudgetLineRow::month), rec::field("amount", &BudgetLineRow::amount),
                           rec::field("note", &BudgetLineRow::note));
  }
};

// Company, through_month and the `to` text may each be absent, while the year is a plain number.
// An optional through_month lets "not given" differ from a month of 0.
struct AlertParams {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::optional<std::uint8_t> through_month;
  std::optional<std::string> to;
  bool dry_run = false;
  static constexpr std::string_view record_name = "AlertParams";
  static constexpr auto record_fields() {
    using P = AlertParams;
    // Only dry_run states a default here; it repeats the member's initial false, and the two must
    // stay equal.
    return std::make_tuple(rec::field("company_id", &P::company_id), rec::field("year", &P::year),
                           rec::field("through_month", &P::through_month), rec::field("to", &P::to),
                           rec::field("dry_run", &P::dry_run, rec::defaults_to(false)));
  }
};

// ---- scenarios ------------------------------------------------------------------

struct CreateScenarioBody {
  std::optional<std::string> company_id;
  // Not optional, unlike the note, so the struct cannot tell a missing label from an empty one.
  std::string label;
  std::optional<std::string> note;
  static constexpr std::string_view record_name = "CreateScenarioBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &CreateScenarioBody::company_id),
                           rec::field("label", &CreateScenarioBody::label),
                           rec::field("note", &CreateScenarioBody::note));
  }
};

}  // namespace morvinta::analysis

namespace morvinta::http::records {

// The alert items as the budget routes answer them; the decimals as text.
template <>
struct RecordSpec<books::BudgetAlertItem> {
  using R = books::BudgetAlertItem;
  // The record's name differs from the C++ type it describes. It is a string of its own, so
  // renaming the type in books leaves it alone, and changing it here changes what the record is
  // called outside.
  static constexpr std::string_view name = "BudgetComparisonItem";
  // Described from outside, so that the books type needs no knowledge of the HTTP records. The
  // members are named through pointers, so removing or renaming one in books breaks the build here
  // instead of dropping a field from the answer unnoticed.
  static constexpr auto fields =
      std::make_tuple(field("account_id", &R::account_id), field("description", &R::description),
                      field("budget", &R::budget), field("actual", &R::actual), field("pct_used", &R::pct_used));
};

}  // namespace morvinta::http::records
