/*
 * Declares the data that requests carry in and reports carry out, each record listing its own
 * fields in record_fields so that the shared record code can map them by name. A request combines
 * a filter with one action held in a variant, and code that handles the action dispatches on the
 * alternative. A member missing from record_fields is not part of that mapping, so a new field has
 * to be added in both places.
 */
#pragma once
// The records of the bulk edit and number control, declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::bulk {

namespace rec = morvinta::http::records;

// Which lines a bulk edit touches; every field narrows, none selects every
// line of the company. Values are used exactly as sent.
struct BulkFilter {
  // Not applied with the other filter fields: the code for each action turns it into an account
  // condition where it needs one. The margin recompute and its count look at neither this nor the
  // journal and relation.
  std::optional<std::string> account_id;
  std::optional<std::string> journal_id;
  // Both bounds are inclusive and compared as text, so they order correctly only in the YYYY-MM-DD
  // form of the stored dates.
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  // For booking lines this is the fiscal year stored on the booking; for margin goods it is
  // compared with the calendar year of the dates.
  std::optional<std::int32_t> fiscal_year;
  // Matches whole bookings: one line with this relation brings in the booking's other lines too,
  // subject to the account condition.
  std::optional<std::string> relation_id;

  static constexpr std::string_view record_name = "BulkFilter";
  static constexpr auto record_fields() {
    using F = BulkFilter;
    return std::make_tuple(rec::field("account_id", &F::account_id),
                           rec::field("journal_id", &F::journal_id),
                           rec::field("date_from", &F::date_from),
                           rec::field("date_to", &F::date_to),
                           rec::field("fiscal_year", &F::fiscal_year),
                           rec::field("relation_id", &F::relation_id));
  }
};

// Names just the target; the source account comes from the filter, which is why a move needs an
// account there.
struct MoveAccount {
  std::string new_account_id;
  static constexpr std::string_view record_name = "MoveAccount";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("new_account_id", &MoveAccount::new_account_id));
  }
};

struct ChangeVatCode {
  std::string from_vat_code_id;
  std::string to_vat_code_id;
  static constexpr std::string_view record_name = "ChangeVatCode";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("from_vat_code_id", &ChangeVatCode::from_vat_code_id),
                           rec::field("to_vat_code_id", &ChangeVatCode::to_vat_code_id));
  }
};

// The file travels inside the JSON as base64 text, about a third larger than its bytes.
struct AddAttachment {
  std::string filename;
  std::string mime_type;
  std::string data_base64;
  static constexpr std::string_view record_name = "AddAttachment";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("filename", &AddAttachment::filename),
                           rec::field("mime_type", &AddAttachment::mime_type),
                           rec::field("data_base64", &AddAttachment::data_base64));
  }
};

// Carries no fields, hence the empty tuple; the filter's dates and year alone decide the months.
struct RecomputeMargin {
  static constexpr std::string_view record_name = "RecomputeMargin";
  static constexpr auto record_fields() { return std::tuple<>(); }
};

// Tagged by "type": "move_account", "change_vat_code", "add_attachment",
// "recompute_margin".
struct BulkAction {
  std::variant<MoveAccount, ChangeVatCode, AddAttachment, RecomputeMargin> value;
  static constexpr std::string_view tagged_name = "BulkAction";
};

struct BulkRequest {
  // The bulk-edit handlers take the company from the request context, not from this member.
  std::optional<std::string> company_id;
  BulkFilter filter;
  BulkAction action;

  static constexpr std::string_view record_name = "BulkRequest";
  static constexpr auto record_fields() {
    using R = BulkRequest;
    // A request without "filter" gets an empty one, which for bookings means no narrowing at all.
    return std::make_tuple(rec::field("company_id", &R::company_id),
                           rec::field("filter", &R::filter, rec::defaults_to_empty),
                           rec::field("action", &R::action));
  }
};

// One selected line as the preview shows it.
struct BulkLine {
  std::int64_t transaction_id = 0;
  std::string date;
  std::string journal_id;
  std::string description;
  std::string line_account_id;
  // Kept as the text read from the database, so no floating-point conversion touches the amount.
  std::string line_amount;
  std::string debit_credit;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  // True only for the status 'Closed'; a booking whose period has no row counts as open.
  bool period_closed = false;

  static constexpr std::string_view record_name = "BulkLine";
  static constexpr auto record_fields() {
    using L = BulkLine;
    return std::make_tuple(rec::field("transaction_id", &L::transaction_id), rec::field("date", &L::date),
                           rec::field("journal_id", &L::journal_id), rec::field("description", &L::description),
                           rec::field("line_account_id", &L::line_account_id),
                           rec::field("line_amount", &L::line_amount), rec::field("debit_credit", &L::debit_credit),
                           rec::field("fiscal_year", &L::fiscal_year), rec::field("period_number", &L::period_number),
                           rec::field("period_closed", &L::period_closed));
  }
};

// ---- number control ---------------------------------------------------------------

using CompanyQuery = http::records::CompanyQuery;

// The invoice-reference control, which requires the year.
using CompanyFiscalYearQuery = http::records::CompanyFiscalYearQuery;

// One run of missing booking numbers: its first and last missing id and how
// many ids it spans.
struct NumberGapRow {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t count = 0;

  static constexpr std::string_view record_name = "NumberGapRow";
  static constexpr auto record_fields() {
    using R = NumberGapRow;
    // The query's columns are named gap_start and gap_end, so these two members name their source
    // column; count matches its column already.
    return std::make_tuple(rec::field("from", &R::from, rec::from_column("gap_start")),
                           rec::field("to", &R::to, rec::from_column("gap_end")), rec::field("count", &R::count));
  }
};

}  // namespace morvinta::bulk
