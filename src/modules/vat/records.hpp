/*
 * Describes the query strings and request bodies of three route groups as plain structs, each
 * paired with a constexpr table that ties a key name to a member. Query structs offer query_name
 * and query_fields(), body structs record_name and record_fields(); core::VatCode, defined
 * elsewhere, gets its table through a RecordSpec specialisation. A handler asks the context for a
 * filled struct, as in ctx.query<VatReturnPeriodQuery>() or ctx.body<MarkFiledBody>(). The tables
 * hold no business checks: ranges, period types and amounts kept as text are left to the code that
 * uses the struct. A new member needs an entry in its table as well.
 */
#pragma once
// The records of the VAT, small-business-scheme and margin-scheme routes
// ("/api/v1/vat", "/api/v1/kor", "/api/v1/margin"), declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/records/company_query.hpp"
#include "core/bookkeeping.hpp"
#include "http/records/records.hpp"

namespace morvinta::http::records {

// A VAT code is read from the create and change bodies and written in the
// listing by the same table; an absent account is written as null.
template <>
struct RecordSpec<core::VatCode> {
  using V = core::VatCode;
  static constexpr std::string_view name = "VatCode";
  // The table can be a data member here because core::VatCode is already a complete type; the
  // structs below build theirs in a function instead.
  static constexpr auto fields =
      std::make_tuple(field("company_id", &V::company_id), field("id", &V::id),
                      field("description", &V::description), field("rate", &V::rate),
                      field("to_pay_account_id", &V::to_pay_account_id),
                      field("to_claim_account_id", &V::to_claim_account_id));
};

}  // namespace morvinta::http::records

namespace morvinta::vat {
using namespace morvinta::http;

namespace rec = morvinta::http::records;

// ---- query strings ----------------------------------------------------------

using CompanyQuery = http::records::CompanyQuery;
using IdCompanyQuery = http::records::IdCompanyQuery;

// Both members are optional, so the struct can tell a filter that was left out from one that was
// given.
struct VatRateListQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> vat_code_id;

  static constexpr std::string_view query_name = "VatRateListQuery";
  // A member function body is compiled as if the struct were complete, so the pointers may name
  // any member wherever it is declared. The key text is what a client sends; renaming a member
  // leaves it unchanged.
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &VatRateListQuery::company_id),
                           rec::field("vat_code_id", &VatRateListQuery::vat_code_id));
  }
};

// Unlike in the list query, the code and the date are plain strings: a single rate is asked for,
// and it depends on both.
struct EffectiveRateQuery {
  std::optional<std::string> company_id;
  std::string vat_code_id;
  // Kept as text, so the type does not promise that it names a calendar day; VatRatePeriod, in
  // contrast, holds core::Date.
  std::string date;

  static constexpr std::string_view query_name = "EffectiveRateQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &EffectiveRateQuery::company_id),
                           rec::field("vat_code_id", &EffectiveRateQuery::vat_code_id),
                           rec::field("date", &EffectiveRateQuery::date));
  }
};

// DELETE "/rates/delete": a rate by its number.
using NumericIdCompanyQuery = http::records::NumericIdCompanyQuery;

struct ObWorksheetQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  // The two bounds travel as given: the struct neither orders them nor ties them to a number of
  // months or quarters.
  std::int64_t from_period = 0;
  std::int64_t to_period = 0;

  static constexpr std::string_view query_name = "ObWorksheetQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &ObWorksheetQuery::company_id),
                           rec::field("fiscal_year", &ObWorksheetQuery::fiscal_year),
                           rec::field("from_period", &ObWorksheetQuery::from_period),
                           rec::field("to_period", &ObWorksheetQuery::to_period));
  }
};

struct CompanyYearQuarterQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  // Can hold 0 to 255, so the type does not confine it to 1 to 4, and the initial 0 is no quarter.
  std::uint8_t quarter = 0;

  static constexpr std::string_view query_name = "CompanyYearQuarterQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &CompanyYearQuarterQuery::company_id),
                           rec::field("year", &CompanyYearQuarterQuery::year),
                           rec::field("quarter", &CompanyYearQuarterQuery::quarter));
  }
};

// The return status and the margin period totals, which require the year.
using CompanyFiscalYearQuery = http::records::CompanyFiscalYearQuery;

// Names one filed return. Together with the company from the context, the last three members are
// the key unmark_vat_return_filed matches on, so they have to equal what was stored: a return
// filed as "quarter" 2 is not found under "month" 2.
struct VatReturnPeriodQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string period_type;
  std::int64_t period_number = 0;

  static constexpr std::string_view query_name = "VatReturnPeriodQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &VatReturnPeriodQuery::company_id),
                           rec::field("fiscal_year", &VatReturnPeriodQuery::fiscal_year),
                           rec::field("period_type", &VatReturnPeriodQuery::period_type),
                           rec::field("period_number", &VatReturnPeriodQuery::period_number));
  }
};

using CompanyYearQuery = http::records::CompanyYearQuery;

// No member is required by its type, so a request can carry any mix of the filters, or none.
struct MarginGoodsQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> status;
  std::optional<std::string> category;
  // The two dates are separate optionals, which lets a range be open at either end.
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;

  static constexpr std::string_view query_name = "MarginGoodsQuery";
  static constexpr auto query_fields() {
    using Q = MarginGoodsQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("status", &Q::status),
                           rec::field("category", &Q::category), rec::field("date_from", &Q::date_from),
                           rec::field("date_to", &Q::date_to));
  }
};

using CompanyIdQuery = http::records::CompanyIdQuery;

struct MarginReportQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  // Empty means that no quarter was given. A plain number starting at 0, as in
  // CompanyYearQuarterQuery, could not tell that from a 0 that was sent.
  std::optional<std::uint8_t> quarter;

  static constexpr std::string_view query_name = "MarginReportQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &MarginReportQuery::company_id),
                           rec::field("fiscal_year", &MarginReportQuery::fiscal_year),
                           rec::field("quarter", &MarginReportQuery::quarter));
  }
};

// ---- request bodies ---------------------------------------------------------

struct VatRatePeriod {
  // Optional because the same shape can describe a period that has no number yet;
  // VatRatePeriodRow, filled from stored rows, holds a plain id.
  std::optional<std::int64_t> id;
  std::string company_id;
  std::string vat_code_id;
  // The rate and the dates are typed values in this body, so its user gets a Decimal and Dates
  // where the row record carries text.
  core::Decimal rate;
  core::Date valid_from;
  // Empty leaves the period without an end date.
  std::optional<core::Date> valid_to;
  std::optional<std::string> description;

  static constexpr std::string_view record_name = "VatRatePeriod";
  static constexpr auto record_fields() {
    using B = VatRatePeriod;
    return std::make_tuple(rec::field("id", &B::id), rec::field("company_id", &B::company_id),
                           rec::field("vat_code_id", &B::vat_code_id), rec::field("rate", &B::rate),
                           rec::field("valid_from", &B::valid_from), rec::field("valid_to", &B::valid_to),
                           rec::field("description", &B::description));
  }
};

// One rubriek with its accounts. An account stored under two rubrieken makes the company's mapping
// unreadable, and accounts_returns_read then answers none, so what is saved here bears on more
// than its own rubriek.
struct SaveObMappingBody {
  std::optional<std::string> company_id;
  std::string rubriek;
  std::vector<std::string> account_ids;
  std::optional<std::string> description;

  static constexpr std::string_view record_name = "SaveObMappingBody";
  static constexpr auto record_fields() {
    using B = SaveObMappingBody;
    return std::make_tuple(rec::field("company_id", &B::company_id), rec::field("rubriek", &B::rubriek),
                           rec::field("account_ids", &B::account_ids), rec::field("description", &B::description));
  }
};

struct MarkFiledBody {
  // mark_vat_return_filed stores under the company of the context and does not read this member
  // itself.
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  // The accepted values are exactly "month", "quarter" and "year", in lower case;
  // mark_vat_return_filed refuses others with a validation error.
  std::string period_type;
  std::int64_t period_number = 0;
  std::optional<std::string> reference;
  // JSON of any shape. ordered_json keeps the order in which keys were inserted, so the stored
  // snapshot does not get its keys sorted by name. An empty optional and an explicit null are
  // treated alike when the return is marked.
  std::optional<nlohmann::ordered_json> rubrieken;

  static constexpr std::string_view record_name = "MarkFiledBody";
  static constexpr auto record_fields() {
    using B = MarkFiledBody;
    return std::make_tuple(rec::field("company_id", &B::company_id), rec::field("fiscal_year", &B::fiscal_year),
                           rec::field("period_type", &B::period_type), rec::field("period_number", &B::period_number),
                           rec::field("reference", &B::reference, rec::defaults_to_none),
                           rec::field("rubrieken", &B::rubrieken, rec::defaults_to_none));
  }
};

// The amounts stay text until read_worksheet_amount reads them, so "1.234,56" and "1234.56" mean
// the same. An amount left out becomes empty text, which counts as zero.
struct SuppletieRow {
  std::string rubriek;
  std::string label;
  std::string aangegeven;
  std::string correct;
  std::string verschil;

  static constexpr std::string_view record_name = "SuppletieRow";
  static constexpr auto record_fields() {
    using B = SuppletieRow;
    return std::make_tuple(rec::field("rubriek", &B::rubriek), rec::field("label", &B::label),
                           rec::field("aangegeven", &B::aangegeven, rec::defaults_to_empty),
                           rec::field("correct", &B::correct, rec::defaults_to_empty),
                           rec::field("verschil", &B::verschil, rec::defaults_to_empty));
  }
};

// Supplies the variable content of the PDF worksheet. render_suppletie_pdf prints the totals as
// sent and does not add up the rows.
struct SuppletiePdfBody {
  std::string company_name;
  // For this member and btw_nr an empty optional and an empty text have the same effect: the line
  // is left out of the heading.
  std::optional<std::string> kvk;
  std::optional<std::string> btw_nr;
  std::int32_t fiscal_year = 0;
  // Has no default marker, unlike the totals. An empty list still renders, as a table with its
  // headings and the total row.
  std::vector<SuppletieRow> rows;
  std::string total_aangegeven;
  std::string total_correct;
  // Its sign picks the closing sentence of the PDF: positive is money to receive back, negative is
  // money still to pay, and zero means that no suppletie is needed.
  std::string total_verschil;
  // Printed as sent, not taken from the clock; an empty text leaves the line out.
  std::string generated_on;

  static constexpr std::string_view record_name = "SuppletiePdfBody";
  static constexpr auto record_fields() {
    using B = SuppletiePdfBody;
    return std::make_tuple(rec::field("company_name", &B::company_name, rec::defaults_to_empty),
                           rec::field("kvk", &B::kvk, rec::defaults_to_none),
                           rec::field("btw_nr", &B::btw_nr, rec::defaults_to_none),
                           rec::field("fiscal_year", &B::fiscal_year), rec::field("rows", &B::rows),
                           rec::field("total_aangegeven", &B::total_aangegeven, rec::defaults_to_empty),
                           rec::field("total_correct", &B::total_correct, rec::defaults_to_empty),
                           rec::field("total_verschil", &B::total_verschil, rec::defaults_to_empty),
                           rec::field("generated_on", &B::generated_on, rec::defaults_to_empty));
  }
};

struct EnableBody {
  std::optional<std::string> company_id;
  // This and the threshold default to none, so whoever reads the body can tell "not given" from a
  // value and must handle both.
  std::optional<std::string> start_date;
  std::optional<std::string> threshold;

  static constexpr std::string_view record_name = "EnableBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &EnableBody::company_id),
                           rec::field("start_date", &EnableBody::start_date, rec::defaults_to_none),
                           rec::field("threshold", &EnableBody::threshold, rec::defaults_to_none));
  }
};

// The reason is marked as defaulting to none; the company carries no such marker.
struct DisableBody {
  std::optional<std::string> company_id;
  std::optional<std::string> reason;

  static constexpr std::string_view record_name = "DisableBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &DisableBody::company_id),
                           rec::field("reason", &DisableBody::reason, rec::defaults_to_none));
  }
};

// The purchase side of a margin good. The sale is posted separately as SellGoodBody, which refers
// back to the good by its id.
struct CreateGoodBody {
  std::optional<std::string> company_id;
  std::string description;
  std::string purchase_date;
  // Text and not a Decimal, so a value that is no amount is not ruled out by the type.
  std::string purchase_price;
  std::optional<std::string> purchase_relation_id;
  std::optional<std::string> category;
  // Has three states: true, false and not given. A plain bool would make a sent false look the
  // same as a missing key.
  std::optional<bool> auto_book;
  std::optional<std::string> payment_account;
  std::optional<std::string> journal_id;

  static constexpr std::string_view record_name = "CreateGoodBody";
  static constexpr auto record_fields() {
    using B = CreateGoodBody;
    return std::make_tuple(rec::field("company_id", &B::company_id), rec::field("description", &B::description),
                           rec::field("purchase_date", &B::purchase_date),
                           rec::field("purchase_price", &B::purchase_price),
                           rec::field("purchase_relation_id", &B::purchase_relation_id),
                           rec::field("category", &B::category), rec::field("auto_book", &B::auto_book),
                           rec::field("payment_account", &B::payment_account),
                           rec::field("journal_id", &B::journal_id));
  }
};

struct SellGoodBody {
  std::optional<std::string> company_id;
  // Text, matching the type of MarginGood::id; the transaction ids of a good are numbers instead.
  std::string good_id;
  std::string sale_date;
  std::string sale_price;
  // Optional, as are the account and the journal below: the type demands just the good, the date
  // and the price of a sale.
  std::optional<std::string> sale_relation_id;
  std::optional<std::string> payment_account;
  std::optional<std::string> journal_id;

  static constexpr std::string_view record_name = "SellGoodBody";
  static constexpr auto record_fields() {
    using B = SellGoodBody;
    return std::make_tuple(rec::field("company_id", &B::company_id), rec::field("good_id", &B::good_id),
                           rec::field("sale_date", &B::sale_date), rec::field("sale_price", &B::sale_price),
                           rec::field("sale_relation_id", &B::sale_relation_id),
                           rec::field("payment_account", &B::payment_account),
                           rec::field("journal_id", &B::journal_id));
  }
};

// Carries neither a date nor a price, unlike SellGoodBody: a write-off names the good and, if
// wanted, a reason.
struct WriteOffBody {
  std::optional<std::string> company_id;
  std::string good_id;
  std::optional<std::string> reason;

  static constexpr std::string_view record_name = "WriteOffBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &WriteOffBody::company_id),
                           rec::field("good_id", &WriteOffBody::good_id),
                           rec::field("reason", &WriteOffBody::reason));
  }
};

}  // namespace morvinta::vat
