#pragma once
// A bank statement file as the readers give it and the matcher fills it in:
// statements with their lines, and the JSON form the upload answers with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::bank {

enum class CreditDebit { Credit, Debit };
enum class SourceFormat { Camt053, Mt940, Csv };

const char* side_name(CreditDebit side);
const char* format_name(SourceFormat format);

// The encodings a line's description is read from, as a reader tells them
// and a staged row names them.
inline constexpr std::string_view kUtf8 = "UTF-8";
inline constexpr std::string_view kWindows1252 = "windows-1252";

// One invoice of a payment that settles several: its part of the amount.
struct InvoiceSplit {
  std::string invoice_ref;
  core::Decimal amount;
};

struct BankEntry {
  std::optional<std::string> entry_id;
  core::Date date;
  std::optional<core::Date> value_date;
  core::Decimal amount;
  CreditDebit credit_debit = CreditDebit::Debit;
  std::optional<std::string> counterparty_name;
  std::optional<std::string> counterparty_iban;
  std::optional<std::string> counterparty_bic;
  std::string description;
  std::optional<std::string> reference;
  std::optional<std::string> transaction_type;
  std::optional<std::string> matched_relation_id;
  std::optional<std::string> matched_account_id;
  float match_confidence = 0;
  bool booked = false;
  std::optional<std::string> matched_invoice_ref;
  std::optional<std::string> match_open_item_reason;
  // A payment of several open invoices at once, in the form the booking
  // route takes as its splits; written only when there are any.
  std::vector<InvoiceSplit> matched_splits;
  // The currency the file gives the amount in, when it gives one (not in
  // the JSON form: the upload compares it with the statement's).
  std::optional<std::string> amount_currency;
  // The descriptions earlier versions of the reader gave the same line,
  // where they differ from the one it gives now (not in the JSON form): a
  // line staged under one of them is known again by it.
  std::vector<std::string> former_descriptions;
  // Likewise the references they gave it (none among them: no reference).
  std::vector<std::optional<std::string>> former_references;
};

struct BankStatement {
  std::string account_iban;
  std::optional<std::string> account_name;
  std::string currency = "EUR";
  core::Decimal opening_balance;
  core::Decimal closing_balance;
  std::optional<core::Date> from_date;
  std::optional<core::Date> to_date;
  std::vector<BankEntry> entries;
  // Whether the file gave the two balances and the currency (a CSV export
  // gives none of them); not in the JSON form, which shows an absent
  // balance as 0 and an absent currency as EUR.
  bool opening_balance_given = false;
  bool closing_balance_given = false;
  bool currency_given = false;
};

struct BankStatementFile {
  std::vector<BankStatement> statements;
  SourceFormat source_format = SourceFormat::Camt053;
};

nlohmann::ordered_json to_json(const BankEntry& entry);
nlohmann::ordered_json to_json(const BankStatement& statement);
nlohmann::ordered_json to_json(const BankStatementFile& file);

// Lowest and highest entry date, for readers whose statements span their lines.
void set_date_span(BankStatement& statement);

}  // namespace morvinta::bank
