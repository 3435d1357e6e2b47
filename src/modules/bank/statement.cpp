#include "modules/bank/statement.hpp"

#include "modules/bank/readers.hpp"

#include <algorithm>
#include <cmath>

namespace morvinta::bank {

using Json = nlohmann::ordered_json;

namespace {

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json optional_date(const std::optional<core::Date>& value) { return value ? Json(value->to_string()) : Json(nullptr); }

}  // namespace

const char* side_name(CreditDebit side) { return side == CreditDebit::Credit ? "Credit" : "Debit"; }

const char* format_name(SourceFormat format) {
  switch (format) {
    case SourceFormat::Camt053: return "Camt053";
    case SourceFormat::Mt940: return "Mt940";
    case SourceFormat::Csv: return "Csv";
  }
  return "Csv";
}

Json to_json(const BankEntry& e) {
  Json out;
  out["entry_id"] = optional_text(e.entry_id);
  out["date"] = e.date.to_string();
  out["value_date"] = optional_date(e.value_date);
  out["amount"] = e.amount.to_string();
  out["credit_debit"] = side_name(e.credit_debit);
  out["counterparty_name"] = optional_text(e.counterparty_name);
  out["counterparty_iban"] = optional_text(e.counterparty_iban);
  out["counterparty_bic"] = optional_text(e.counterparty_bic);
  out["description"] = e.description;
  out["reference"] = optional_text(e.reference);
  out["transaction_type"] = optional_text(e.transaction_type);
  out["matched_relation_id"] = optional_text(e.matched_relation_id);
  out["matched_account_id"] = optional_text(e.matched_account_id);
  // Confidences are single precision; the widened value is what clients see.
  const double confidence = static_cast<double>(e.match_confidence);
  out["match_confidence"] = std::isfinite(confidence) ? Json(confidence) : Json(nullptr);
  out["booked"] = e.booked;
  if (e.matched_invoice_ref) out["matched_invoice_ref"] = *e.matched_invoice_ref;
  if (e.match_open_item_reason) out["match_open_item_reason"] = *e.match_open_item_reason;
  if (!e.matched_splits.empty()) {
    Json splits = Json::array();
    for (const auto& split : e.matched_splits) {
      splits.push_back({{"invoice_ref", split.invoice_ref}, {"amount", split.amount.to_string()}});
    }
    out["matched_splits"] = std::move(splits);
  }
  return out;
}

Json to_json(const BankStatement& s) {
  Json st;
  st["account_iban"] = s.account_iban;
  st["account_name"] = optional_text(s.account_name);
  st["currency"] = s.currency;
  st["opening_balance"] = s.opening_balance.to_string();
  st["closing_balance"] = s.closing_balance.to_string();
  st["from_date"] = optional_date(s.from_date);
  st["to_date"] = optional_date(s.to_date);
  Json entries = Json::array();
  for (const auto& e : s.entries) entries.push_back(to_json(e));
  st["entries"] = std::move(entries);
  return st;
}

Json to_json(const BankStatementFile& file) {
  Json statements = Json::array();
  for (const auto& s : file.statements) statements.push_back(to_json(s));
  Json out;
  out["statements"] = std::move(statements);
  out["source_format"] = format_name(file.source_format);
  return out;
}

void set_date_span(BankStatement& statement) {
  for (const auto& e : statement.entries) {
    if (!statement.from_date || e.date < *statement.from_date) statement.from_date = e.date;
    if (!statement.to_date || e.date > *statement.to_date) statement.to_date = e.date;
  }
}

void CollectingSink::line(std::size_t run, const OwnAccount&, BankEntry&& entry) {
  if (runs_.empty() || runs_.back().first != run) runs_.emplace_back(run, std::vector<BankEntry>{});
  runs_.back().second.push_back(std::move(entry));
}

BankStatementFile CollectingSink::finish(StatementHeads heads) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < heads.file.statements.size(); ++i) {
    const auto& run = heads.runs.at(i);
    if (!run) continue;
    while (next < runs_.size() && runs_[next].first != *run) ++next;
    if (next == runs_.size()) break;
    heads.file.statements[i].entries = std::move(runs_[next].second);
  }
  runs_.clear();
  return std::move(heads.file);
}

}  // namespace morvinta::bank
