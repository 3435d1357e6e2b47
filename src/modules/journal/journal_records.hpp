/*
 * Ties the JSON names of the journal routes to C++ members, so that one field list serves both
 * reading a body and writing a reply. Types declared elsewhere get a RecordSpec or EnumSpec
 * specialization in the records namespace, while the structs declared here carry their own names
 * and field lists. An import arrives as ImportEntriesBody, which nests entries and their lines,
 * and its problems go back as ImportError values that point into those arrays by position. Import
 * dates and amounts stay text at this stage, which lets the handler report a bad one beside its
 * entry.
 */
#pragma once
// The records of the routes under "/api/v1/journals", declared once: the
// journal itself, the booking query, the batch and import bodies, and the
// records of their answers.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/records.hpp"
#include "modules/journal/records.hpp"
#include "modules/checks/booking_checks.hpp"
#include "core/bookkeeping.hpp"

namespace morvinta::http::records {

// The create and update handlers read this record from the body and the list handler writes it, so
// renaming a field here changes requests and replies together.
template <>
struct RecordSpec<core::Journal> {
  using J = core::Journal;
  static constexpr std::string_view name = "Journal";
  static constexpr auto fields = std::make_tuple(field("company_id", &J::company_id), field("id", &J::id),
                                                 field("description", &J::description),
                                                 field("journal_type", &J::journal_type));
};

template <>
struct EnumSpec<checks::Severity> {
  static constexpr std::string_view name = "Severity";
  // A reply shows the lowercase text on the right; changing one changes what clients receive, not
  // just a label.
  static constexpr EnumName<checks::Severity> variants[] = {{checks::Severity::Info, "info"},
                                                            {checks::Severity::Warning, "warning"},
                                                            {checks::Severity::Critical, "critical"}};
};

// Written only: the findings of the booking checks.
template <>
struct RecordSpec<checks::Warning> {
  using W = checks::Warning;
  static constexpr std::string_view name = "Warning";
  static constexpr auto fields = std::make_tuple(field("check_name", &W::check_name), field("severity", &W::severity),
                                                 field("message_key", &W::message_key), field("params", &W::params));
};

}  // namespace morvinta::http::records

namespace morvinta::journal {
using namespace morvinta::http;

// POST "/book": "force" confirms a booking that looks like an earlier one.
struct BookQuery {
  bool force = false;

  static constexpr std::string_view query_name = "BookQuery";
  static constexpr auto query_fields() {
    // The member initializer covers a BookQuery built in code, defaults_to a request without the
    // parameter; both must stay false so that confirming takes an explicit request.
    return std::make_tuple(rec::field("force", &BookQuery::force, rec::defaults_to(false)));
  }
};

// One row of a batch: a simple purchase or sale, amount including VAT.
struct BatchRow {
  std::string date;
  std::string journal_id;
  std::string description;
  std::string expense_account_id;
  std::string counter_account_id;
  std::string amount;
  // Whole numbers from 0 to 255 only: 21 fits, a rate such as 5.5 does not. None stays distinct
  // from a rate of 0.
  std::optional<std::uint8_t> vat_rate;
  std::optional<std::string> vat_account_id;
  std::optional<std::string> kind;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;

  static constexpr std::string_view record_name = "BatchRow";
  static constexpr auto record_fields() {
    using R = BatchRow;
    // The first six fields are plain strings with no default; the five optional ones may be left
    // out of a row and then read as none.
    return std::make_tuple(
        rec::field("date", &R::date), rec::field("journal_id", &R::journal_id),
        rec::field("description", &R::description), rec::field("expense_account_id", &R::expense_account_id),
        rec::field("counter_account_id", &R::counter_account_id), rec::field("amount", &R::amount),
        rec::field("vat_rate", &R::vat_rate, rec::defaults_to_none),
        rec::field("vat_account_id", &R::vat_account_id, rec::defaults_to_none),
        rec::field("kind", &R::kind, rec::defaults_to_none),
        rec::field("relation_id", &R::relation_id, rec::defaults_to_none),
        rec::field("invoice_ref", &R::invoice_ref, rec::defaults_to_none));
  }
};

struct BatchBody {
  std::optional<std::string> company_id;
  std::vector<BatchRow> items;

  static constexpr std::string_view record_name = "BatchBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &BatchBody::company_id), rec::field("items", &BatchBody::items));
  }
};

// One line of an imported entry, its amount in a debit or a credit column.
struct ImportLine {
  std::string account_id;
  // An absent column counts as "0", and exactly one of the two must be positive. Debit "100.00"
  // without a credit becomes a Debit line of 100.00; two positive columns, or two zeros, make a
  // problem line.
  std::optional<std::string> debit;
  std::optional<std::string> credit;
  // When absent or blank, the line takes the description of its entry.
  std::optional<std::string> description;
  // Only none skips the check against the company's relations; a value that is present must match
  // an id there.
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;

  static constexpr std::string_view record_name = "ImportLine";
  static constexpr auto record_fields() {
    using L = ImportLine;
    return std::make_tuple(rec::field("account_id", &L::account_id), rec::field("debit", &L::debit),
                           rec::field("credit", &L::credit), rec::field("description", &L::description),
                           rec::field("relation_id", &L::relation_id), rec::field("invoice_ref", &L::invoice_ref));
  }
};

struct ImportEntry {
  // Absent or blank means "MEMO", and that journal must then exist in the company like one named
  // outright.
  std::optional<std::string> journal_id;
  std::string date;
  std::string description;
  // Must not be empty, and its debits must equal its credits: debits of 100 and 21 balance one
  // credit of 121.
  std::vector<ImportLine> lines;

  static constexpr std::string_view record_name = "ImportEntry";
  static constexpr auto record_fields() {
    using E = ImportEntry;
    return std::make_tuple(rec::field("journal_id", &E::journal_id), rec::field("date", &E::date),
                           rec::field("description", &E::description), rec::field("lines", &E::lines));
  }
};

struct ImportEntriesBody {
  // import_entries books under ctx.company() and does not consult this member itself.
  std::optional<std::string> company_id;
  std::vector<ImportEntry> entries;

  static constexpr std::string_view record_name = "ImportEntriesBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &ImportEntriesBody::company_id),
                           rec::field("entries", &ImportEntriesBody::entries));
  }
};

// ---- answers ----------------------------------------------------------------

// An earlier booking that looks like the one being booked.
struct DuplicateCandidate {
  // The members follow the column order of kDuplicateCandidatesSql. That query returns a row per
  // Debit line, so a booking with two Debit lines appears there twice under one id.
  std::int64_t id = 0;
  std::string date;
  std::string description;
  std::string journal_id;
  std::string amount;

  static constexpr std::string_view record_name = "DuplicateCandidate";
  static constexpr auto record_fields() {
    using C = DuplicateCandidate;
    return std::make_tuple(rec::field("id", &C::id), rec::field("date", &C::date),
                           rec::field("description", &C::description), rec::field("journal_id", &C::journal_id),
                           rec::field("amount", &C::amount));
  }
};

// One problem of an import, at an entry and, for a line's problem, a line.
struct ImportError {
  // Counted from zero in the order sent. An import without entries is also reported at 0, although
  // no entry stands there.
  std::uint64_t entry_index = 0;
  // None for a problem of the whole entry, and the key is then left out of the reply. An
  // unbalanced third entry gives entry_index 2 and no line_index.
  std::optional<std::uint64_t> line_index;
  std::string message;

  static constexpr std::string_view record_name = "ImportError";
  static constexpr auto record_fields() {
    using E = ImportError;
    return std::make_tuple(rec::field("entry_index", &E::entry_index),
                           rec::field("line_index", &E::line_index, rec::omit_when_none),
                           rec::field("message", &E::message));
  }
};

}  // namespace morvinta::journal
