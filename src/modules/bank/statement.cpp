#include "modules/bank/statement.hpp"

#include "modules/bank/readers.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"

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

namespace {

// The line, counted from 1, that the byte at `at` stands on, and that line.
std::pair<std::size_t, std::string_view> line_of(std::string_view text, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  const auto before = text.find_last_of("\r\n", at);
  const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
  return {line, text.substr(begin, end - begin)};
}

}  // namespace

// A statement file says nothing of its encoding: the one judge of uploaded
// text tells UTF-8 from Windows-1252, and damaged UTF-8, or bytes that are
// no Windows-1252 either, are refused naming the line rather than read as
// the other encoding.
std::string_view statement_file_text(std::string_view bytes, std::string& decoded) {
  const core::TextEncodingVerdict verdict = core::judge_text_encoding(bytes);
  if (verdict.encoding == core::TextEncoding::Utf8) return bytes;
  if (verdict.encoding == core::TextEncoding::Windows1252) {
    decoded = core::cp1252_file_to_utf8(bytes);
    return decoded;
  }
  throw core::ApiError::import_error("Invalid UTF-8: " + encoding_refusal(bytes, verdict));
}

std::string encoding_refusal(std::string_view bytes, const core::TextEncodingVerdict& verdict) {
  if (verdict.encoding == core::TextEncoding::DamagedUtf8) {
    const auto [line, shown] = line_of(bytes, verdict.first_bad);
    return fmt::format("invalid utf-8 sequence in the uploaded file on line {}: {}", line,
                       core::excerpt(core::utf8_lossy(shown)));
  }
  return "the uploaded file is not UTF-8, and " + byte_refusal(bytes, verdict.first_bad, "Windows-1252");
}

std::string byte_refusal(std::string_view bytes, std::size_t at, std::string_view encoding) {
  const auto [line, shown] = line_of(bytes, at);
  return fmt::format("byte 0x{:02X} on line {} is no {} character: {}", static_cast<unsigned char>(bytes[at]), line,
                     encoding, core::excerpt(core::utf8_lossy(shown)));
}

void prepare_statement_upload(std::string_view content, const std::optional<std::string>& format,
                              std::string_view name, PreparedStatement& out) {
  using core::ApiError;
  if (content.empty()) throw ApiError::import_error("No file uploaded");
  out.text = content;
  out.decoded.clear();
  out.text_encoding = kUtf8;
  // UTF-16, as some Windows programs save a statement: read as the UTF-8 it
  // holds, before a format is chosen. UTF-32 is refused by name.
  try {
    if (auto text = core::saved_text_as_utf8(content)) {
      out.decoded = std::move(*text);
      out.text = out.decoded;
    }
  } catch (const core::UnreadUnicodeForm& e) {
    throw ApiError::import_error(e.what());
  }
  // A NUL would be staged into a line that can then be neither booked nor
  // corrected: refused here, in every format, before anything is read.
  core::refuse_nul(out.text);
  const std::string_view text = out.text;
  out.kind = StatementKind::Csv;
  out.profile_id = "csv";
  if (format) {
    if (*format == "mt940") {
      out.kind = StatementKind::Mt940;
    } else if (*format == "camt053") {
      out.kind = StatementKind::Camt;
    } else {
      out.profile_id = format->starts_with("csv_") ? format->substr(4) : *format;
    }
  } else if (looks_like_xml_document(text)) {
    // The content decides before the name: an MT940 file saved as ".xml" is
    // MT940, an XML document called ".sta" is CAMT.053.
    out.kind = StatementKind::Camt;
  } else if (text.starts_with("{1:") || text.starts_with(":20:") || looks_like_mt940(text)) {
    out.kind = StatementKind::Mt940;
  } else if (name.ends_with(".xml")) {
    out.kind = StatementKind::Camt;
  } else if (name.ends_with(".sta") || name.ends_with(".mt940")) {
    out.kind = StatementKind::Mt940;
  }
  // (Text saved as UTF-16 says its letters itself: no pair of it is
  // Windows-1252.)
  if (out.kind == StatementKind::Camt || !out.decoded.empty()) return;
  std::string decoded;
  const std::string_view read = statement_file_text(text, decoded);
  if (read.data() == text.data()) return;
  out.text_encoding = kWindows1252;
  out.decoded = std::move(decoded);
  out.text = out.decoded;
}

}  // namespace morvinta::bank
