/*
 * Describes what the booking routes accept and answer as plain structs, each with a name and a
 * table that pairs an outside field name with a member. Handlers read a body into such a struct
 * through ctx.body, work on its members, fill an answer struct and hand it to to_json. The structs
 * do no checking of their own: allowed words, ranges and lengths are tested in the handlers.
 * Reversal, review, bulk actions and quick-book take the company from the request context, not
 * from the body's company_id member.
 */
#pragma once
// The records of the booking routes under "/api/v1/transactions" and the
// core booking records they share with "/api/v1/journals", declared once.
// A booking (and its lines) is read from request bodies and written back by
// the same field table; currency, exchange rate, reversal link and base
// amount are left out of the written form when the booking has none.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"
#include "core/bookkeeping.hpp"

namespace morvinta::http::records {

// Amount and side are separate fields: a reversal flips debit_credit and leaves the amount as it
// is.
template <>
struct RecordSpec<core::TransactionLine> {
  using L = core::TransactionLine;
  static constexpr std::string_view name = "TransactionLine";
  static constexpr auto fields = std::make_tuple(
      field("line_nr", &L::line_nr), field("account_id", &L::account_id), field("doc_ref", &L::doc_ref),
      field("effective_date", &L::effective_date), field("description", &L::description),
      field("amount", &L::amount), field("debit_credit", &L::debit_credit), field("relation_id", &L::relation_id),
      field("invoice_ref", &L::invoice_ref), field("base_amount", &L::base_amount, defaults_to_none, omit_when_none));
};

// A set reverses_id marks a booking as a reversal. Ordinary bookings are written without that key,
// so a reader must take a missing key as "not a reversal".
template <>
struct RecordSpec<core::Transaction> {
  using T = core::Transaction;
  static constexpr std::string_view name = "Transaction";
  static constexpr auto fields = std::make_tuple(
      field("company_id", &T::company_id), field("id", &T::id), field("journal_id", &T::journal_id),
      field("description", &T::description), field("period_number", &T::period_number),
      field("fiscal_year", &T::fiscal_year), field("date", &T::date), field("lines", &T::lines),
      field("currency", &T::currency, defaults_to_none, omit_when_none),
      field("exchange_rate", &T::exchange_rate, defaults_to_none, omit_when_none),
      field("reverses_id", &T::reverses_id, defaults_to_none, omit_when_none));
};

}  // namespace morvinta::http::records

namespace morvinta::journal {
using namespace morvinta::http;

namespace rec = morvinta::http::records;

// ---- query strings ----------------------------------------------------------

// GET "/" : one page of a company's bookings.
struct TransactionListQuery {
  // Every part is optional and none has a default here, so the code that reads the query must
  // settle page, page size and sort order for itself.
  std::optional<std::string> company_id;
  std::optional<std::string> journal_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint8_t> period_number;
  std::optional<std::string> search;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_dir;

  static constexpr std::string_view query_name = "TransactionListQuery";
  static constexpr auto query_fields() {
    using Q = TransactionListQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("journal_id", &Q::journal_id),
                           rec::field("fiscal_year", &Q::fiscal_year), rec::field("period_number", &Q::period_number),
                           rec::field("search", &Q::search), rec::field("page", &Q::page),
                           rec::field("per_page", &Q::per_page), rec::field("sort_by", &Q::sort_by),
                           rec::field("sort_dir", &Q::sort_dir));
  }
};

// One booking by number ("/get", "/delete", "/pdf").
using NumericIdCompanyQuery = http::records::NumericIdCompanyQuery;
// One journal by its code.
using IdCompanyQuery = http::records::IdCompanyQuery;
using CompanyQuery = http::records::CompanyQuery;

// ---- request bodies ---------------------------------------------------------

struct ReverseBody {
  std::optional<std::string> company_id;
  std::int64_t id = 0;
  // Becomes the description of the reversal. Absent or blank gives "Storno van boeking #12" for
  // booking 12.
  std::optional<std::string> reason;

  static constexpr std::string_view record_name = "ReverseBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &ReverseBody::company_id), rec::field("id", &ReverseBody::id),
                           rec::field("reason", &ReverseBody::reason, rec::defaults_to_none));
  }
};

struct ReviewBody {
  std::optional<std::string> company_id;
  std::int64_t id = 0;
  // One of "open", "question" and "approved"; review_transaction refuses other words before it
  // writes.
  std::string status;
  // Replaces the stored note each time, so a request without one leaves the booking without a
  // note.
  std::optional<std::string> note;

  static constexpr std::string_view record_name = "ReviewBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &ReviewBody::company_id), rec::field("id", &ReviewBody::id),
                           rec::field("status", &ReviewBody::status), rec::field("note", &ReviewBody::note));
  }
};

// One action on many bookings (another module has a BulkBody of its own).
struct BulkBody {
  std::optional<std::string> company_id;
  // At least 1 and at most 500. An id given twice is handled twice and shows up twice in the
  // result.
  std::vector<std::int64_t> ids;
  // Verbs, not states: "approve", "question", "open" or "delete". The first is stored as
  // "approved".
  std::string action;
  // Used by the review actions; deletion does not read it.
  std::optional<std::string> note;

  static constexpr std::string_view record_name = "BulkBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &BulkBody::company_id), rec::field("ids", &BulkBody::ids),
                           rec::field("action", &BulkBody::action), rec::field("note", &BulkBody::note));
  }
};

struct QuickBookBody {
  std::optional<std::string> company_id;
  // Either "income" or "expense"; it picks the journal, the VAT account column and the sides of
  // the lines.
  std::string kind;
  // Text that the handler parses to a Decimal, so an amount such as 0.10 does not pass through
  // binary floating point. Must be above zero.
  std::string amount_inc_vat;
  // Whole percent from 0 to 30. With 0 there is no VAT line.
  std::uint8_t vat_rate = 0;
  std::string date;
  std::optional<std::string> description;
  // Carries the net amount, or the gross when there is VAT but no account for it.
  std::string category_account_id;
  std::string payment_account_id;
  // Set on each line of the booking, not on the booking itself.
  std::optional<std::string> relation_id;

  static constexpr std::string_view record_name = "QuickBookBody";
  static constexpr auto record_fields() {
    using B = QuickBookBody;
    return std::make_tuple(rec::field("company_id", &B::company_id), rec::field("kind", &B::kind),
                           rec::field("amount_inc_vat", &B::amount_inc_vat), rec::field("vat_rate", &B::vat_rate),
                           rec::field("date", &B::date), rec::field("description", &B::description),
                           rec::field("category_account_id", &B::category_account_id),
                           rec::field("payment_account_id", &B::payment_account_id),
                           rec::field("relation_id", &B::relation_id));
  }
};

// ---- answers ----------------------------------------------------------------

// The review state appended to the detail of one booking.
struct ReviewState {
  // The defaults match what review_write gives for "open": no reviewer and no time.
  std::string review_status = "open";
  std::optional<std::string> review_note;
  std::optional<std::string> reviewed_at;
  std::optional<std::string> reviewed_by;
  std::optional<std::string> reviewed_by_name;

  static constexpr std::string_view record_name = "ReviewState";
  static constexpr auto record_fields() {
    using R = ReviewState;
    return std::make_tuple(rec::field("review_status", &R::review_status), rec::field("review_note", &R::review_note),
                           rec::field("reviewed_at", &R::reviewed_at), rec::field("reviewed_by", &R::reviewed_by),
                           rec::field("reviewed_by_name", &R::reviewed_by_name));
  }
};

struct ReversalAnswer {
  std::string status = "reversed";
  std::int64_t original_id = 0;
  std::int64_t reversal_id = 0;
  // The day of the reversal in UTC, which near midnight can differ from the local day.
  core::Date date;
  // The description actually booked, so it holds the generated text when no reason was sent.
  std::string reason;

  static constexpr std::string_view record_name = "ReversalAnswer";
  static constexpr auto record_fields() {
    using R = ReversalAnswer;
    return std::make_tuple(rec::field("status", &R::status), rec::field("original_id", &R::original_id),
                           rec::field("reversal_id", &R::reversal_id), rec::field("date", &R::date),
                           rec::field("reason", &R::reason));
  }
};

struct QuickBookAnswer {
  std::string status = "created";
  std::int64_t id = 0;
  core::Decimal vat_amount;
  core::Decimal net_amount;
  // Empty when the VAT came to zero or when no code with that rate has an account; a vat_amount
  // above zero then points to the second case.
  std::optional<std::string> vat_account_used;

  static constexpr std::string_view record_name = "QuickBookAnswer";
  static constexpr auto record_fields() {
    using A = QuickBookAnswer;
    return std::make_tuple(rec::field("status", &A::status), rec::field("id", &A::id),
                           rec::field("vat_amount", &A::vat_amount), rec::field("net_amount", &A::net_amount),
                           rec::field("vat_account_used", &A::vat_account_used));
  }
};

// A booking a bulk action could not act on, and why.
struct BulkFailure {
  std::int64_t id = 0;
  // Either "not_found" or the text that failure_text makes of the error.
  std::string error;

  static constexpr std::string_view record_name = "BulkFailure";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("id", &BulkFailure::id), rec::field("error", &BulkFailure::error));
  }
};

struct BulkResult {
  // Stays "ok" even if every id failed; callers have to look at failed or failed_count.
  std::string status = "ok";
  std::string action;
  std::vector<std::int64_t> succeeded;
  std::vector<BulkFailure> failed;
  // Both counts are taken from the sizes of the two lists after the last id has been handled.
  std::uint64_t succeeded_count = 0;
  std::uint64_t failed_count = 0;

  static constexpr std::string_view record_name = "BulkResult";
  static constexpr auto record_fields() {
    using R = BulkResult;
    return std::make_tuple(rec::field("status", &R::status), rec::field("action", &R::action),
                           rec::field("succeeded", &R::succeeded), rec::field("failed", &R::failed),
                           rec::field("succeeded_count", &R::succeeded_count),
                           rec::field("failed_count", &R::failed_count));
  }
};

}  // namespace morvinta::journal
