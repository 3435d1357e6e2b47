/*
 * Describes the input of the annual report's routes as plain structs, each with a constexpr tuple
 * that ties a name in the query or JSON to a member. The handlers get a filled struct from
 * ctx.query or ctx.body, and the list of profit shares goes through the same kind of tuple on its
 * way out. A member that is not in its tuple is neither read nor written, so a new one has to be
 * added in both places. Amounts and percentages travel as text, which keeps their decimals exact.
 */
#pragma once
// The records of the annual report's figures, profit shares and correction
// bookings, declared once: query strings, request bodies and the
// profit-share row that is both a body and a list entry.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "modules/annual_report/records.hpp"
#include "http/records/records.hpp"

namespace morvinta::annual_report {
namespace rec = morvinta::http::records;

// GET /generate and GET /pdf.
struct GenerateReportQuery {
  // The handlers ask query_company for the company and do not read this member.
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  // Unset and false have the same effect, because the handlers read both switches with
  // value_or(false).
  std::optional<bool> post_result_destination;
  std::optional<bool> exclude_result_accounts;

  static constexpr std::string_view query_name = "GenerateReportQuery";
  static constexpr auto query_fields() {
    using Q = GenerateReportQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("fiscal_year", &Q::fiscal_year),
                           rec::field("post_result_destination", &Q::post_result_destination),
                           rec::field("exclude_result_accounts", &Q::exclude_result_accounts));
  }
};

// One partner's share of one fiscal year's result: the body of the save
// and an entry of the list.
struct ProfitShareRow {
  // Filled in list entries. On a save it plays no part, since the row is found by company,
  // stakeholder and year.
  std::optional<std::int64_t> id;
  std::optional<std::string> company_id;
  std::string stakeholder_id;
  std::int32_t fiscal_year = 0;
  // Decimal text, tested by require_number before it is stored. It has no default in the tuple,
  // unlike the interest amount.
  std::string share_pct;
  // The "0" is written here and again in record_fields: this one serves rows built in code, the
  // other serves bodies without the field. Keep the two equal.
  std::string fixed_interest_amount = "0";
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "ProfitShareRow";
  static constexpr auto record_fields() {
    using R = ProfitShareRow;
    // The strings are the names that clients send and receive. Renaming a member is free as long
    // as its string stays; changing a string changes the interface.
    return std::make_tuple(rec::field("id", &R::id, rec::defaults_to_none),
                           rec::field("company_id", &R::company_id, rec::defaults_to_none),
                           rec::field("stakeholder_id", &R::stakeholder_id),
                           rec::field("fiscal_year", &R::fiscal_year), rec::field("share_pct", &R::share_pct),
                           rec::field("fixed_interest_amount", &R::fixed_interest_amount, rec::defaults_to("0")),
                           rec::field("notes", &R::notes, rec::defaults_to_none, rec::omit_when_none));
  }
};

// POST /capital-mutations/book-voorraadmutation.
struct BookVoorraadMutationBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string voorraad_account_id;
  std::string kostprijs_account_id;
  // Both amounts are optional and the record does not demand either. The whole body goes to
  // book_inventory_correction, which is where a rule about the two belongs.
  std::optional<std::string> target_closing_balance;
  std::optional<std::string> mutation_amount;
  // Eight bits without a sign, so the type itself holds 0 to 255 and says nothing about which
  // periods a fiscal year has.
  std::optional<std::uint8_t> period_number;
  std::optional<std::string> journal_id;
  std::optional<std::string> description;

  static constexpr std::string_view record_name = "BookVoorraadMutationBody";
  static constexpr auto record_fields() {
    using B = BookVoorraadMutationBody;
    return std::make_tuple(
        rec::field("company_id", &B::company_id, rec::defaults_to_none), rec::field("fiscal_year", &B::fiscal_year),
        rec::field("voorraad_account_id", &B::voorraad_account_id),
        rec::field("kostprijs_account_id", &B::kostprijs_account_id),
        rec::field("target_closing_balance", &B::target_closing_balance, rec::defaults_to_none),
        rec::field("mutation_amount", &B::mutation_amount, rec::defaults_to_none),
        rec::field("period_number", &B::period_number, rec::defaults_to_none),
        rec::field("journal_id", &B::journal_id, rec::defaults_to_none),
        rec::field("description", &B::description, rec::defaults_to_none));
  }
};

// POST /capital-mutations/book-correction.
struct BookCorrectionBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string stakeholder_id;
  // The balance wanted at the start of the year, as text and without a default, so it is not
  // silently taken as zero.
  std::string target_opening_balance;
  // The target account may be left out, while the offset account below has no default in the
  // tuple.
  std::optional<std::string> target_account_id;
  std::string offset_account_id;
  std::optional<std::string> description;
  std::optional<std::string> journal_id;

  static constexpr std::string_view record_name = "BookCorrectionBody";
  static constexpr auto record_fields() {
    using B = BookCorrectionBody;
    return std::make_tuple(rec::field("company_id", &B::company_id, rec::defaults_to_none),
                           rec::field("fiscal_year", &B::fiscal_year),
                           rec::field("stakeholder_id", &B::stakeholder_id),
                           rec::field("target_opening_balance", &B::target_opening_balance),
                           rec::field("target_account_id", &B::target_account_id, rec::defaults_to_none),
                           rec::field("offset_account_id", &B::offset_account_id),
                           rec::field("description", &B::description, rec::defaults_to_none),
                           rec::field("journal_id", &B::journal_id, rec::defaults_to_none));
  }
};

}  // namespace morvinta::annual_report
