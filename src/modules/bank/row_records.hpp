#pragma once
// The records the bank lists answer, mapped from their rows by name and
// written in the key order of their field tables.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/records.hpp"
#include "http/records/rows.hpp"
#include "modules/bank/records.hpp"

namespace morvinta::bank {

// A staged statement line; "date" and "credit_debit" are the keys of the
// parsed lines of an upload, not the column names.
struct BankStagingLineRow {
  std::int64_t id = 0;
  std::string date;
  std::string amount;
  std::string credit_debit;
  std::string description;
  std::optional<std::string> counterparty_name;
  std::optional<std::string> counterparty_iban;
  std::optional<std::string> bank_account_iban;
  std::optional<std::string> suggested_account_id;
  std::optional<std::string> suggested_relation_id;
  std::optional<std::string> suggested_invoice_ref;
  std::string imported_at;
  // The open invoices the line pays at once, as the booking takes its
  // splits; null when it pays no several.
  nlohmann::ordered_json suggested_splits;

  static constexpr std::string_view record_name = "BankStagingLineRow";
  static constexpr auto record_fields() {
    using R = BankStagingLineRow;
    return std::make_tuple(
        records::field("id", &R::id), records::field("date", &R::date, records::from_column("statement_date")),
        records::field("amount", &R::amount),
        records::field("credit_debit", &R::credit_debit, records::from_column("debit_credit")),
        records::field("description", &R::description), records::field("counterparty_name", &R::counterparty_name),
        records::field("counterparty_iban", &R::counterparty_iban),
        records::field("bank_account_iban", &R::bank_account_iban),
        records::field("suggested_account_id", &R::suggested_account_id),
        records::field("suggested_relation_id", &R::suggested_relation_id),
        records::field("suggested_invoice_ref", &R::suggested_invoice_ref),
        records::field("imported_at", &R::imported_at), records::field("suggested_splits", &R::suggested_splits));
  }
};

// A bank CSV profile as listed: the saved profile with its built-in flag
// (its creation time left out).
struct BankCsvProfileRow : SaveProfileBody {
  bool is_builtin = false;

  static constexpr std::string_view record_name = "BankCsvProfileRow";
  static constexpr auto record_fields() {
    using R = BankCsvProfileRow;
    return std::make_tuple(
        records::field("id", &R::id), records::field("name", &R::name), records::field("description", &R::description),
        records::field("delimiter", &R::delimiter), records::field("has_header", &R::has_header),
        records::field("date_column", &R::date_column), records::field("date_format", &R::date_format),
        records::field("amount_column", &R::amount_column),
        records::field("description_column", &R::description_column),
        records::field("counterparty_name_column", &R::counterparty_name_column),
        records::field("counterparty_iban_column", &R::counterparty_iban_column),
        records::field("reference_column", &R::reference_column),
        records::field("amount_is_signed", &R::amount_is_signed),
        records::field("credit_debit_column", &R::credit_debit_column), records::field("is_builtin", &R::is_builtin));
  }
};

// A stored match rule as listed: the rule's payload with its id and times,
// without the company. A value that cannot be read takes the column's
// default instead of failing the list; amounts and confidence stay the
// stored text.
struct BankMatchRuleRow : RulePayload {
  std::string id;
  std::string created_at;
  std::string updated_at;

  static constexpr std::string_view record_name = "BankMatchRuleRow";
  static constexpr auto record_fields() {
    using R = BankMatchRuleRow;
    constexpr auto none = records::on_read_failure(std::nullopt);
    return std::make_tuple(
        records::field("id", &R::id), records::field("name", &R::name),
        records::field("enabled", &R::enabled, records::on_read_failure(false)),
        records::field("priority", &R::priority, records::on_read_failure(std::int64_t{100})),
        records::field("counterparty_iban_pattern", &R::counterparty_iban_pattern, none),
        records::field("counterparty_name_pattern", &R::counterparty_name_pattern, none),
        records::field("description_pattern", &R::description_pattern, none),
        records::field("amount_min", &R::amount_min, none), records::field("amount_max", &R::amount_max, none),
        records::field("direction", &R::direction, records::on_read_failure("any")),
        records::field("target_account_id", &R::target_account_id),
        records::field("target_relation_id", &R::target_relation_id, none),
        records::field("target_vat_code", &R::target_vat_code, none),
        records::field("confidence_override", &R::confidence_override, records::on_read_failure("0.95")),
        records::field("match_mode", &R::match_mode, records::on_read_failure("like")),
        records::field("note", &R::note, none), records::field("created_at", &R::created_at, records::on_read_failure("")),
        records::field("updated_at", &R::updated_at, records::on_read_failure("")));
  }
};

}  // namespace morvinta::bank
