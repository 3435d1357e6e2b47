/*
 * Gives the bank routes typed structs in place of loose request text. Each struct pairs its wire
 * names with member pointers in a constexpr tuple, which the shared record code goes through to
 * fill it. Those with `query_fields` are read through ctx.query, those with `record_fields`
 * through ctx.body, and records nest: a BookRequest holds BookEntry items, which may hold
 * BookEntrySplit items. Only the shape is declared here; rules about values belong to the
 * handlers, as validate_profile shows. A member that is missing from its tuple is not tied to any
 * wire name.
 */
#pragma once
// The records of the bank routes ("/api/v1/bank" and its match rules),
// declared once: query strings and request bodies.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::bank {
namespace records = morvinta::http::records;

using CompanyQuery = http::records::CompanyQuery;
using IdQuery = http::records::IdQuery;

// Every parameter may be left out. `format` has the type prepare_statement_upload takes, which
// also weighs the content and the file name. Of the readers, only the CSV one is given an account
// by its caller.
struct StatementParseQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> format;
  std::optional<std::string> account_iban;

  static constexpr std::string_view query_name = "StatementParseQuery";
  // Pointers to members need no object, so the list can be built at compile time.
  static constexpr auto query_fields() {
    using Q = StatementParseQuery;
    return std::make_tuple(records::field("company_id", &Q::company_id), records::field("format", &Q::format),
                           records::field("account_iban", &Q::account_iban));
  }
};

// The amount stays text, as in the other records here, so that "0.10" reaches the decimal parser
// exactly and never passes through a binary fraction.
struct BookEntrySplit {
  std::string invoice_ref;
  std::string amount;

  static constexpr std::string_view record_name = "BookEntrySplit";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("invoice_ref", &BookEntrySplit::invoice_ref),
                           records::field("amount", &BookEntrySplit::amount));
  }
};

// Date, amount and side arrive as plain text, and filling the record proves nothing about them:
// whoever books the entry must still parse them.
struct BookEntry {
  std::string date;
  std::string amount;
  std::string credit_debit;
  std::string description;
  std::string counter_account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  // The optional around the list keeps "no splits given" apart from "an empty list given".
  std::optional<std::vector<BookEntrySplit>> splits;
  // The staged line the entry books (its id in the staging list): a resent
  // batch knows by it what it booked already, whatever the entry's text.
  std::optional<std::int64_t> staging_id;

  static constexpr std::string_view record_name = "BookEntry";
  static constexpr auto record_fields() {
    using R = BookEntry;
    // `relation_id` is optional in its type but, unlike the three fields after it, has no
    // `defaults_to_none`. Keep that difference in mind when copying a line for a new field.
    return std::make_tuple(records::field("date", &R::date), records::field("amount", &R::amount),
                           records::field("credit_debit", &R::credit_debit),
                           records::field("description", &R::description),
                           records::field("counter_account_id", &R::counter_account_id),
                           records::field("relation_id", &R::relation_id),
                           records::field("invoice_ref", &R::invoice_ref, records::defaults_to_none),
                           records::field("splits", &R::splits, records::defaults_to_none),
                           records::field("staging_id", &R::staging_id, records::defaults_to_none));
  }
};

// Journal, bank account and fiscal year stand once beside the list, so a batch has one of each for
// all its entries. Entries for another year or bank account need a request of their own.
struct BookRequest {
  std::optional<std::string> company_id;
  std::string journal_id;
  std::string bank_account_id;
  // The 0 only gives a struct made in code a definite value; the tuple below declares no default
  // for the year.
  std::int32_t fiscal_year = 0;
  std::vector<BookEntry> entries;

  static constexpr std::string_view record_name = "BookRequest";
  static constexpr auto record_fields() {
    using R = BookRequest;
    return std::make_tuple(records::field("company_id", &R::company_id), records::field("journal_id", &R::journal_id),
                           records::field("bank_account_id", &R::bank_account_id),
                           records::field("fiscal_year", &R::fiscal_year), records::field("entries", &R::entries));
  }
};

// The ids are 64 bits wide, like SQLite's row ids and BookEntry's `staging_id`; a narrower type
// could cut a large id down to that of another row.
struct DismissBody {
  std::optional<std::string> company_id;
  std::vector<std::int64_t> ids;

  static constexpr std::string_view record_name = "DismissBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("company_id", &DismissBody::company_id),
                           records::field("ids", &DismissBody::ids));
  }
};

// The wire form of a CsvProfile, with looser types on purpose of checking: a delimiter of "||" or
// a column of -1 can arrive whole and be refused by validate_profile. A field added here also
// needs a column and a bind in save_bank_profile, or it is read and then dropped.
struct SaveProfileBody {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string delimiter;
  bool has_header = true;
  std::int32_t date_column = 0;
  std::string date_format;
  std::int32_t amount_column = 0;
  std::int32_t description_column = 0;
  // Empty means the export has no such column; 0 is a real value, the first column.
  std::optional<std::int32_t> counterparty_name_column;
  std::optional<std::int32_t> counterparty_iban_column;
  std::optional<std::int32_t> reference_column;
  // When this is false, `credit_debit_column` must be given, or validate_profile refuses the
  // profile.
  bool amount_is_signed = true;
  std::optional<std::int32_t> credit_debit_column;

  static constexpr std::string_view record_name = "SaveProfileBody";
  static constexpr auto record_fields() {
    using R = SaveProfileBody;
    // Several neighbours share a type, so a name paired with the wrong member would still compile
    // and would swap two columns without an error.
    return std::make_tuple(
        records::field("id", &R::id), records::field("name", &R::name),
        records::field("description", &R::description),
        records::field("delimiter", &R::delimiter), records::field("has_header", &R::has_header),
        records::field("date_column", &R::date_column), records::field("date_format", &R::date_format),
        records::field("amount_column", &R::amount_column), records::field("description_column", &R::description_column),
        records::field("counterparty_name_column", &R::counterparty_name_column),
        records::field("counterparty_iban_column", &R::counterparty_iban_column),
        records::field("reference_column", &R::reference_column),
        records::field("amount_is_signed", &R::amount_is_signed),
        records::field("credit_debit_column", &R::credit_debit_column));
  }
};

// Three of the text fields, `direction`, `confidence_override` and `match_mode`, get their
// defaults only from the tuple below. A RulePayload made in code starts with them empty and must
// set them itself.
struct RulePayload {
  std::optional<std::string> company_id;
  std::string name;
  bool enabled = true;
  // This default and the one in the tuple are written separately; change both together, or a rule
  // made in code and one read from a request will differ. The same holds for `enabled`.
  std::int64_t priority = 100;
  std::optional<std::string> counterparty_iban_pattern;
  std::optional<std::string> counterparty_name_pattern;
  std::optional<std::string> description_pattern;
  // The two bounds are optional one by one, so a payload can carry a minimum without a maximum.
  std::optional<std::string> amount_min;
  std::optional<std::string> amount_max;
  std::string direction;
  std::string target_account_id;
  std::optional<std::string> target_relation_id;
  std::optional<std::string> target_vat_code;
  std::string confidence_override;
  std::string match_mode;
  std::optional<std::string> note;

  static constexpr std::string_view record_name = "RulePayload";
  static constexpr auto record_fields() {
    using R = RulePayload;
    // Only `name` and `target_account_id` have no default. A body with just those two gives an
    // enabled rule of priority 100, direction "any", confidence "0.95" and mode "like". The 100 is
    // written as std::int64_t to have the member's own type.
    return std::make_tuple(
        records::field("company_id", &R::company_id, records::defaults_to_none), records::field("name", &R::name),
        records::field("enabled", &R::enabled, records::defaults_to(true)),
        records::field("priority", &R::priority, records::defaults_to(std::int64_t{100})),
        records::field("counterparty_iban_pattern", &R::counterparty_iban_pattern, records::defaults_to_none),
        records::field("counterparty_name_pattern", &R::counterparty_name_pattern, records::defaults_to_none),
        records::field("description_pattern", &R::description_pattern, records::defaults_to_none),
        records::field("amount_min", &R::amount_min, records::defaults_to_none),
        records::field("amount_max", &R::amount_max, records::defaults_to_none),
        records::field("direction", &R::direction, records::defaults_to("any")),
        records::field("target_account_id", &R::target_account_id),
        records::field("target_relation_id", &R::target_relation_id, records::defaults_to_none),
        records::field("target_vat_code", &R::target_vat_code, records::defaults_to_none),
        records::field("confidence_override", &R::confidence_override, records::defaults_to("0.95")),
        records::field("match_mode", &R::match_mode, records::defaults_to("like")),
        records::field("note", &R::note, records::defaults_to_none));
  }
};

// Shared by the list and the summary, so a filter added here and applied in compute_open_items
// works for both. `amount` and `min_open` stay text because that function parses them itself and
// falls back when they are no numbers.
struct OpenItemsQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> kind;
  std::optional<std::string> amount;
  std::optional<std::string> min_open;

  static constexpr std::string_view query_name = "OpenItemsQuery";
  static constexpr auto query_fields() {
    using Q = OpenItemsQuery;
    return std::make_tuple(records::field("company_id", &Q::company_id), records::field("relation_id", &Q::relation_id),
                           records::field("kind", &Q::kind), records::field("amount", &Q::amount),
                           records::field("min_open", &Q::min_open));
  }
};

}  // namespace morvinta::bank
