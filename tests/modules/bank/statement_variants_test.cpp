// Every statement file of the bank tests written every other way its sender
// could write the same content, and damaged: the shared variants tool makes
// the copies and says what each must give (the same reading, the reading
// twice over, a refusal, or one of the two); each copy is read as the
// upload reads it, in this process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/api_error.hpp"
#include "core/child_process.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "modules/bank/readers.hpp"
#include "statement_files_test.hpp"
#include "storage-sqlite/seeds.hpp"

namespace morvinta::bank_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The tool lies beside the project (../shared/tools, in CI too); a work
// tree one floor further down finds it one floor further up.
fs::path variants_tool() {
  if (const char* set = std::getenv("MORVINTA_STATEMENT_VARIANTS")) return set;
  const fs::path configured = fs::path(MORVINTA_STATEMENT_VARIANTS_TOOL).lexically_normal();
  if (fs::exists(configured)) return configured;
  const fs::path above = configured.parent_path().parent_path().parent_path().parent_path() / "shared" / "tools" /
                         configured.filename();
  return fs::exists(above) ? above : configured;
}

// The variants whose expectation does not hold for a named reason: the
// tool guesses which line breaks are the sender's, and these files make it
// guess wrong.
struct Exception {
  std::string file;
  std::string variants;  // separated by blanks
  const std::string& reason;
};

const std::map<std::pair<std::string, std::string>, std::string>& known_exceptions() {
  static const std::string kBomline =
      "the two exports are joined without a line end, the second's byte-order mark inside a line: the tool's copies put the mark where no file begins";
  static const std::string kCsvleft =
      "a record whose empty trailing fields are left out while the file's other records fill them cannot be told from one with a field dropped in the middle (bunq's balance read as the amount): refused naming its line";
  static const std::string kIngblank =
      "ING writes a blank after every line: the tool keeps it as text, so its copies hold a blank inside cut words";
  static const std::string kLatin1 =
      "the document declares ISO-8859-1: the tool reads it as UTF-8, so its copies hold U+FFFD where the letters were";
  static const std::string kLongest =
      "the tool takes the field's longest line for a cut where the reader reads the sender's line end (Rabobank does not count the tag)";
  static const std::string kNumbered =
      "a blank after every line of 27-character numbered subfields: a full subfield line ending in the blank reads as ended";
  static const std::string kQuote =
      "a quoted field holds a line end: the tool's line-wise edits (a separator at each line's end, another line end, a field dropped from the first line) change that field's own text";
  static const std::string kRabo68 =
      "the tool takes Rabobank's one line of 68 for the width, so the lines of 65 Rabobank cut become line ends of the sender in its copies";
  static const std::string kSingle =
      "one :86: line goes on in the account: no length is shared, so a cut at a width other than SWIFT's is not told from a line end its sender made (the tool takes the lone line for a cut)";
  static const std::string kUnwrapped =
      "the export is not wrapped: the tool takes a line of 65 that its sender ended for a cut and joins it to the next without a blank";
  static const std::string kPairs =
      "Windows-1252 whose pairs happen to be valid UTF-8 is valid UTF-8, read as such; a byte dropped from one of its pairs leaves a lone capital between capitals, which is sound Windows-1252";
  static const std::string kPadAtCut =
      "every line padded to 65 with blanks: a line cut at 65 inside blanks of the text cannot be told from a shorter one padded";
  static const std::string kUtf16 =
      "the source is UTF-16: the tool reads its bytes as UTF-8 or Windows-1252 and writes copies with a NUL between the characters";
  static const Exception listed[] = {
      {"camt: declared Latin-1", "one-line pretty prefix utf16-bom crlf", kLatin1},
      {"mt940 width: Rabobank name across the joint", "wrap-61-with-tag wrap-61-text wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-text", kSingle},
      {"mt940 width: Rabobank line of 61 ending at a word", "wrap-61-with-tag wrap-64-with-tag wrap-64-text wrap-65-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag", kSingle},
      {"mt940 width: ING name across the joint", "wrap-61-text wrap-64-with-tag wrap-66-with-tag wrap-66-text wrap-70-text", kSingle},
      {"mt940 width: ING IBAN across the joint", "wrap-80-text", kSingle},
      {"mt940 width: ABN AMRO counting the tag", "wrap-61-text", kSingle},
      {"mt940 width: Triodos unwrapped", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-65-with-tag wrap-65-text wrap-66-with-tag wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text unwrapped", kUnwrapped},
      {"mt940 width: ING lines of 65 to 68", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-65-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag", kUnwrapped},
      {"mt940 width: a letter of two bytes ending a line of 64", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-65-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 width: a letter of two bytes ending a line of 64", "unwrapped", kLongest},
      {"mt940 width: a letter of two bytes ending a line of 65", "wrap-61-with-tag wrap-64-text wrap-66-with-tag wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 width: a Latin-1 letter ending a line of 64", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-65-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 width: a Latin-1 letter ending a line of 64", "unwrapped", kLongest},
      {"mt940 width: Rabobank name on two lines", "wrap-61-with-tag wrap-61-text wrap-64-text wrap-65-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 width: Rabobank name on two lines", "unwrapped", kLongest},
      {"mt940 width: Rabobank end-to-end id across the joint", "wrap-61-with-tag wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag", kSingle},
      {"mt940: ING with header lines", "wrap-66-text wrap-70-text wrap-80-text", kSingle},
      {"mt940: ABN AMRO with bank headers", "wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text", kSingle},
      {"mt940: Rabobank SEPA IBAN line", "wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940: Triodos subfields", "wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940: ING IBP named beneficiary", "wrap-61-with-tag wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text", kSingle},
      {"mt940: ING IBP beneficiary by position", "wrap-64-text wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940: ABN AMRO published example", "wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text", kSingle},
      {"mt940: blocks, balances and continuations", "wrap-61-with-tag", kSingle},
      {"mt940 numbered: German subfields", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag", kSingle},
      {"mt940 counterparty: Triodos SEPA, name beside the IBAN", "wrap-61-with-tag wrap-66-with-tag", kSingle},
      {"mt940 counterparty: Triodos SEPA, name beside the IBAN", "trailing-blank", kNumbered},
      {"mt940 counterparty: Triodos SEPA, BIC in a line of its own", "wrap-64-with-tag wrap-66-with-tag", kSingle},
      {"mt940 counterparty: ABN AMRO iDEAL", "wrap-66-with-tag wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 counterparty: ING SEPA unstructured", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 counterparty: ING return AC04", "wrap-61-with-tag", kSingle},
      {"mt940 counterparty: ING return, reason after a marker", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag", kSingle},
      {"mt940 counterparty: ING return MS03", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 counterparty: Knab", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text", kSingle},
      {"mt940 triodos: text through every line", "wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-text", kSingle},
      {"mt940 triodos: a word cut at the first line", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text", kSingle},
      {"mt940 triodos: a line beginning with its space", "wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-text wrap-70-text wrap-80-with-tag", kSingle},
      {"mt940 ING 2012: IBAN and BIC ending the first line", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-65-text wrap-66-with-tag", kSingle},
      {"mt940 ING 2012: iDEAL without a name", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text", kSingle},
      {"mt940 Knab: a name holding a colon", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-66-with-tag", kSingle},
      {"mt940 subfields: Rabobank account with its bank", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"by content: CSV in UTF-16", "trailing-sep-records field-dropped stray-quote bom eol-crlf eol-lf eol-cr windows-1252 utf8-byte-dropped utf8-letter-cut-at-line-end utf8-stray-ff", kUtf16},
      {"by content: MT940 in UTF-16 without a mark", "padded-64 padded-65 trailing-blank bom eol-crlf", kUtf16},
      {"csv: payments", "trailing-empty-left-out", kCsvleft},
      {"line ends: mt940 LF", "wrap-80-with-tag wrap-80-text", kSingle},
      {"line ends: mt940 CR LF", "wrap-80-with-tag wrap-80-text", kSingle},
      {"line ends: mt940 CR", "wrap-80-with-tag wrap-80-text", kSingle},
      {"open quote: Triodos text over two lines", "trailing-sep-both trailing-sep-records eol-lf eol-cr", kQuote},
      {"joined: ING MT940 exports", "wrap-80-with-tag wrap-80-text", kSingle},
      {"joined: ING MT940 exports without a line end between", "wrap-80-with-tag wrap-80-text", kSingle},
      {"joined: ING MT940 exports without a line end between", "joined-twice envelope-each envelope-one", kBomline},
      {"mt940 shape: ABN AMRO iDEAL, one field", "wrap-66-with-tag wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 shape: iDEAL field, bank unknown", "wrap-66-with-tag wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 shape: ABN AMRO name cut, two lines", "wrap-61-with-tag wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 shape: name cut, three lines, bank unknown", "wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 shape: Rabobank line of 61 ending at a word, one field", "wrap-61-with-tag wrap-64-with-tag wrap-64-text wrap-65-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag", kSingle},
      {"mt940 shape: ASN pieces of 65", "wrap-61-with-tag wrap-64-with-tag", kSingle},
      {"mt940 shape: SNS pieces of 65", "wrap-61-with-tag wrap-64-with-tag", kSingle},
      {"mt940 shape: Rabobank SEPA with a line of 68", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-65-with-tag wrap-66-with-tag wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text unwrapped", kRabo68},
      {"mt940 shape: ING with a blank after every line", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-65-with-tag wrap-65-text wrap-66-with-tag wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text unwrapped", kIngblank},
      {"mt940 shape: ING business, one field", "wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 shape: ING unwrapped", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-65-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text unwrapped", kUnwrapped},
      {"mt940 shape: joined: ABN AMRO counting the tag and Rabobank", "wrap-61-with-tag wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text unwrapped", kRabo68},
      {"mt940 shape: joined: ING unwrapped and ING with blanks", "wrap-61-with-tag wrap-61-text wrap-64-with-tag wrap-64-text wrap-65-with-tag wrap-66-with-tag wrap-66-text wrap-70-with-tag wrap-70-text wrap-80-with-tag wrap-80-text unwrapped", kIngblank},
      {"mt940 shape: envelope, then a plain statement", "wrap-61-with-tag wrap-61-text wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 shape: envelope, then a plain statement on its line", "wrap-61-with-tag wrap-61-text wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 shape: plain statement, then an envelope", "wrap-61-with-tag wrap-61-text wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 shape: envelope not closed, then a plain statement", "wrap-61-with-tag wrap-61-text wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 widths: ING business BIC cut at 61", "wrap-64-text wrap-66-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 1252 as valid UTF-8: one pair", "utf8-byte-dropped", kPairs},
      {"mt940 1252 as valid UTF-8: two pairs", "utf8-byte-dropped", kPairs},
      {"mt940 1252 as valid UTF-8: three pairs", "utf8-byte-dropped", kPairs},
      {"csv 1252 as valid UTF-8: one pair", "utf8-byte-dropped", kPairs},
      {"mt940 blanks: blanks at a cut at 65", "padded-65", kPadAtCut},
      {"mt940 codes: a BIC cut inside /BIC/", "wrap-61-text wrap-64-with-tag wrap-64-text wrap-66-with-tag wrap-66-text wrap-70-text wrap-80-with-tag wrap-80-text", kSingle},
      {"mt940 Knab: an IBAN across a line end", "wrap-80-text", kSingle},
      {"mt940 widths: one wrapped field beside an unwrapped one", "wrap-80-text", kSingle},
  };
  static const std::map<std::pair<std::string, std::string>, std::string> known = [] {
    std::map<std::pair<std::string, std::string>, std::string> out;
    for (const auto& e : listed) {
      std::stringstream in(e.variants);
      for (std::string variant; in >> variant;) out[{e.file, variant}] = e.reason;
    }
    return out;
  }();
  return known;
}

bank::CsvProfile profile_of(const std::string& id) {
  for (const auto& b : storage::BUILTIN_BANK_PROFILES) {
    if (b.id != id) continue;
    bank::CsvProfile p;
    p.delimiter = b.delimiter.empty() ? ',' : b.delimiter.front();
    p.has_header = b.has_header != 0;
    p.date_column = static_cast<std::size_t>(b.date_column);
    p.date_format = std::string(b.date_format);
    p.amount_column = static_cast<std::size_t>(b.amount_column);
    p.description_column = static_cast<std::size_t>(b.description_column);
    const auto column = [](const std::optional<int>& c) -> std::optional<std::size_t> {
      if (!c || *c < 0) return std::nullopt;
      return static_cast<std::size_t>(*c);
    };
    p.counterparty_name_column = column(b.counterparty_name_column);
    p.counterparty_iban_column = column(b.counterparty_iban_column);
    p.reference_column = column(b.reference_column);
    p.amount_is_signed = b.amount_is_signed != 0;
    p.credit_debit_column = column(b.credit_debit_column);
    return p;
  }
  return bank::default_csv_profile();
}

std::optional<std::string> query_value(const std::string& query, const std::string& key) {
  std::string q = query.starts_with("?") ? query.substr(1) : query;
  std::stringstream in(q);
  for (std::string pair; std::getline(in, pair, '&');) {
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) return eq == std::string::npos ? "" : pair.substr(eq + 1);
  }
  return std::nullopt;
}

// What the tool compares of a reading.
const char* const kStatementFields[] = {"account_iban", "currency", "opening_balance", "closing_balance",
                                        "from_date", "to_date"};
const char* const kEntryFields[] = {"date", "value_date", "amount", "credit_debit", "counterparty_iban",
                                    "counterparty_name", "counterparty_bic", "description", "reference",
                                    "entry_id", "transaction_type"};

struct Reading {
  std::optional<Json> statements;  // none: refused
  std::string refusal;
  bank::StatementKind kind = bank::StatementKind::Csv;
};

Reading read_as_uploaded(const std::string& bytes, const StatementFile& file, const std::string& filename) {
  Reading out;
  try {
    bank::PreparedStatement prepared;
    bank::prepare_statement_upload(bytes, query_value(file.query, "format"), filename, prepared);
    out.kind = prepared.kind;
    bank::BankStatementFile read;
    switch (prepared.kind) {
      case bank::StatementKind::Camt:
        read = bank::parse_camt053_statement(prepared.text, core::Date::from_ymd(2025, 6, 30).value());
        break;
      case bank::StatementKind::Mt940:
        read = bank::parse_mt940_statement(prepared.text);
        break;
      case bank::StatementKind::Csv:
        read = bank::parse_csv_bank_statement(prepared.text, profile_of(prepared.profile_id),
                                              query_value(file.query, "account_iban").value_or(""));
        break;
    }
    const Json whole = bank::to_json(read);
    Json statements = Json::array();
    for (const auto& s : whole["statements"]) {
      Json kept;
      for (const char* k : kStatementFields) kept[k] = s[k];
      kept["entries"] = Json::array();
      for (const auto& e : s["entries"]) {
        Json entry;
        for (const char* k : kEntryFields) entry[k] = e[k];
        kept["entries"].push_back(std::move(entry));
      }
      statements.push_back(std::move(kept));
    }
    out.statements = std::move(statements);
  } catch (const core::ApiError& e) {
    out.refusal = e.what();
  }
  return out;
}

std::string first_difference(const Json& want, const Json& got) {
  if (want.size() != got.size()) {
    return "statements: " + std::to_string(want.size()) + ", read " + std::to_string(got.size());
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    for (const char* k : kStatementFields) {
      if (want[i][k] != got[i][k]) {
        return "statement " + std::to_string(i + 1) + " " + k + ": " + want[i][k].dump() + ", read " + got[i][k].dump();
      }
    }
    const auto& we = want[i]["entries"];
    const auto& ge = got[i]["entries"];
    if (we.size() != ge.size()) {
      return "statement " + std::to_string(i + 1) + " entries: " + std::to_string(we.size()) + ", read " +
             std::to_string(ge.size());
    }
    for (std::size_t j = 0; j < we.size(); ++j) {
      for (const char* k : kEntryFields) {
        if (we[j][k] != ge[j][k]) {
          return "statement " + std::to_string(i + 1) + " entry " + std::to_string(j + 1) + " " + k + ": " +
                 we[j][k].dump() + ", read " + ge[j][k].dump();
        }
      }
    }
  }
  return {};
}

// The reading a variant of the names or repeats kinds must give, built
// from the source's as the manifest's fourth column says: a name replaced
// by another (a description may hold the old or the new one), or entries
// copied after themselves with other amounts (their references open) and
// the balances moved by them.
struct Target {
  Json statements;
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string>> descriptions;  // also allowed
};

std::string replaced(std::string text, const std::vector<std::string>& olds, const std::string& to) {
  for (const auto& old : olds) {
    for (std::size_t at = text.find(old); !old.empty() && at != std::string::npos; at = text.find(old, at + to.size())) {
      text.replace(at, old.size(), to);
    }
  }
  return text;
}

const Json kOpen = "\x01open";  // a field the change leaves open

std::string cents_text(long long cents) {
  const long long whole = std::llabs(cents) / 100, part = std::llabs(cents) % 100;
  return (cents < 0 ? "-" : "") + std::to_string(whole) + "." + (part < 10 ? "0" : "") + std::to_string(part);
}

Target target_reading(const Json& source, const std::string& expect, const Json& change) {
  Target out;
  out.statements = source;
  if (expect == "twice") {
    for (const auto& s : source) out.statements.push_back(s);
  }
  if (change.contains("names")) {
    std::vector<std::string> olds = change["names"].get<std::vector<std::string>>();
    std::sort(olds.begin(), olds.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    const std::string to = change["to"];
    for (std::size_t i = 0; i < out.statements.size(); ++i) {
      auto& entries = out.statements[i]["entries"];
      for (std::size_t j = 0; j < entries.size(); ++j) {
        auto& e = entries[j];
        if (e["counterparty_name"].is_string()) e["counterparty_name"] = replaced(e["counterparty_name"], olds, to);
        const std::string description = e["description"];
        const std::string renamed = replaced(description, olds, to);
        if (renamed != description) out.descriptions[{i, j}] = {description, renamed};
      }
    }
  }
  if (change.contains("inserts")) {
    for (std::size_t i = 0; i < out.statements.size(); ++i) {
      auto& s = out.statements[i];
      const auto& moves = change["balances"][i];
      const char* balances[] = {"opening_balance", "closing_balance"};
      for (std::size_t b = 0; b < 2; ++b) {
        const long long moved = moves[b];
        if (moved != 0 && s[balances[b]].is_string()) {
          s[balances[b]] = (core::Decimal::parse(s[balances[b]].get<std::string>()) + core::Decimal::parse(cents_text(moved))).to_string();
        }
      }
      Json entries = Json::array();
      for (std::size_t j = 0; j < s["entries"].size(); ++j) {
        entries.push_back(s["entries"][j]);
        for (const auto& insert : change["inserts"][i]) {
          if (insert[0].get<std::size_t>() != j) continue;
          Json copy = s["entries"][j];
          copy["amount"] = cents_text(std::llabs(insert[1].get<long long>()));
          copy["reference"] = kOpen;
          copy["entry_id"] = kOpen;
          entries.push_back(std::move(copy));
        }
      }
      s["entries"] = std::move(entries);
    }
  }
  return out;
}

bool same_value(const std::string& key, const Json& want, const Json& got, const std::vector<std::string>* also) {
  if (want == kOpen) return true;
  if (also && got.is_string() && std::find(also->begin(), also->end(), got.get<std::string>()) != also->end()) return true;
  if ((key == "opening_balance" || key == "closing_balance" || key == "amount") && want.is_string() && got.is_string()) {
    const auto a = core::Decimal::try_parse(want.get<std::string>()), b = core::Decimal::try_parse(got.get<std::string>());
    if (a && b) return *a == *b;
  }
  if ((key == "counterparty_name" || key == "description") && want.is_string() && got.is_string()) {
    const auto blanks = [](std::string t) { return replaced(std::move(t), {"\u00a0"}, " "); };
    return blanks(want) == blanks(got);
  }
  return want == got;
}

// Every field read otherwise than the target (the first few).
std::string target_differences(const Target& target, const Json& got) {
  const Json& want = target.statements;
  if (want.size() != got.size()) return "statements: " + std::to_string(want.size()) + ", read " + std::to_string(got.size());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < want.size(); ++i) {
    for (const char* k : kStatementFields) {
      if (!same_value(k, want[i][k], got[i][k], nullptr)) {
        out.push_back("statement " + std::to_string(i + 1) + " " + k + ": " + want[i][k].dump() + ", read " + got[i][k].dump());
      }
    }
    const auto& we = want[i]["entries"];
    const auto& ge = got[i]["entries"];
    if (we.size() != ge.size()) {
      out.push_back("statement " + std::to_string(i + 1) + " entries: " + std::to_string(we.size()) + ", read " +
                    std::to_string(ge.size()));
      continue;
    }
    for (std::size_t j = 0; j < we.size(); ++j) {
      for (const char* k : kEntryFields) {
        const auto also = target.descriptions.find({i, j});
        const bool described = std::string_view(k) == "description" && also != target.descriptions.end();
        if (!same_value(k, we[j][k], ge[j][k], described ? &also->second : nullptr)) {
          out.push_back("statement " + std::to_string(i + 1) + " entry " + std::to_string(j + 1) + " " + k + ": " +
                        we[j][k].dump() + ", read " + ge[j][k].dump());
        }
      }
    }
  }
  std::string joined;
  for (std::size_t k = 0; k < out.size() && k < 4; ++k) joined += (k ? "; " : "") + out[k];
  if (out.size() > 4) joined += "; and " + std::to_string(out.size() - 4) + " more";
  return joined;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Made {
  std::string error;
  fs::path dir;
  std::vector<std::array<std::string, 4>> rows;  // file, variant, expectation, what the variant changed
};

Made make_variants(const fs::path& tool, const fs::path& root, std::size_t index, const StatementFile& file,
                   bank::StatementKind kind) {
  Made out;
  out.dir = root / std::to_string(index);
  fs::create_directories(out.dir / "src");
  // The file's own extension names the copies (the tool keeps it); a file
  // without one gets its reader's.
  std::string filename = fs::path(file.filename).filename().string();
  const char* kind_name = kind == bank::StatementKind::Camt ? "camt" : kind == bank::StatementKind::Mt940 ? "mt940" : "csv";
  if (filename.empty()) filename = std::string("statement.") + kind_name;
  const fs::path source = out.dir / "src" / filename;
  {
    std::ofstream f(source, std::ios::binary);
    f << file.content;
    std::ofstream(out.dir / "name.txt") << file.name << "\n";
  }
  const auto run = core::run_program({"python3", tool.string(), "make", source.string(), (out.dir / "v").string(),
                                      "--kind", kind_name, "--with", "names,repeats"},
                                     std::chrono::seconds(120));
  if (run.exit_code != 0) {
    out.error = "make failed (" + std::to_string(run.exit_code) + "): " + run.err.substr(0, 400);
    return out;
  }
  std::ifstream manifest(out.dir / "v" / "manifest.tsv");
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    std::array<std::string, 4> row;
    std::stringstream in(line);
    for (auto& column : row) std::getline(in, column, '\t');
    out.rows.push_back(std::move(row));
  }
  return out;
}

TEST(StatementVariants, EveryFixtureReadsTheSameHoweverItsSenderWritesIt) {
  const fs::path tool = variants_tool();
  ASSERT_TRUE(fs::exists(tool)) << "the statement variants tool is missing: " << tool;
  const fs::path root = fs::temp_directory_path() / ("morvinta-variants-" + std::to_string(::getpid()));
  fs::remove_all(root);

  struct Job {
    const StatementFile* file;
    bank::StatementKind kind;
    Json source;
  };
  std::vector<Job> jobs;
  for (const auto& file : statement_files()) {
    if (file.name.starts_with("refused: ")) continue;  // a refused file has no reading to hold its copies to
    const Reading source = read_as_uploaded(file.content, file, file.filename);
    if (!source.statements) {
      ADD_FAILURE() << file.name << ": the source is refused: " << source.refusal;
      continue;
    }
    jobs.push_back({&file, source.kind, *source.statements});
  }
  // The copies are made a few files at a time.
  std::vector<Made> made(jobs.size());
  constexpr std::size_t kAtOnce = 4;
  for (std::size_t begin = 0; begin < jobs.size(); begin += kAtOnce) {
    std::vector<std::future<Made>> running;
    for (std::size_t i = begin; i < std::min(jobs.size(), begin + kAtOnce); ++i) {
      running.push_back(std::async(std::launch::async, make_variants, tool, root, i, *jobs[i].file, jobs[i].kind));
    }
    for (std::size_t i = begin; i < std::min(jobs.size(), begin + kAtOnce); ++i) made[i] = running[i - begin].get();
  }

  static const std::regex kNamesLine(R"(\bline \d+)", std::regex::icase);
  std::set<std::pair<std::string, std::string>> excepted_seen;
  std::size_t variants = 0, held = 0;
  std::map<std::string, std::size_t> by_expectation;
  std::map<std::string, std::pair<std::size_t, std::size_t>> by_kind;  // variants, held
  const auto kind_of = [](const std::string& variant) -> std::string {
    if (variant.starts_with("name-")) return "names";
    if (variant.starts_with("repeat-")) return "repeats";
    return "other";
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const StatementFile& file = *jobs[i].file;
    ASSERT_TRUE(made[i].error.empty()) << file.name << ": " << made[i].error;
    for (const auto& [name, variant, expect, change] : made[i].rows) {
      if (expect == "source") continue;
      ++variants;
      ++by_expectation[expect];
      const std::string bytes = slurp(made[i].dir / "v" / name);
      const Reading got = read_as_uploaded(bytes, file, name);
      std::string fault;
      if (got.statements) {
        Json want = jobs[i].source;
        if (expect == "twice") {
          for (const auto& s : jobs[i].source) want.push_back(s);
        }
        const std::string diff = change.empty() ? first_difference(want, *got.statements)
                                                : target_differences(target_reading(jobs[i].source, expect,
                                                                                    Json::parse(change)),
                                                                     *got.statements);
        if (expect == "refuse") {
          fault = "read, not refused" + (diff.empty() ? "" : " (" + diff + ")");
        } else if (!diff.empty()) {
          fault = diff;
        }
      } else if (expect == "same" || expect == "twice") {
        fault = "refused: " + got.refusal.substr(0, 300);
      } else if (!std::regex_search(got.refusal, kNamesLine)) {
        fault = "refused naming no line: " + got.refusal.substr(0, 300);
      }
      const auto key = std::make_pair(file.name, variant);
      if (const auto known = known_exceptions().find(key); known != known_exceptions().end()) {
        excepted_seen.insert(key);
        EXPECT_FALSE(fault.empty()) << file.name << " [" << variant << "] now holds: take it off the list ("
                                    << known->second << ")";
        continue;
      }
      ++by_kind[kind_of(variant)].first;
      if (fault.empty()) {
        ++held;
        ++by_kind[kind_of(variant)].second;
      } else {
        ADD_FAILURE() << file.name << " [" << variant << ", " << expect << ", " << name << "]: " << fault;
      }
    }
  }
  for (const auto& [key, reason] : known_exceptions()) {
    EXPECT_TRUE(excepted_seen.count(key)) << key.first << " [" << key.second << "] is no longer made";
  }
  // Every kind of expectation was put to the readers.
  for (const char* expect : {"same", "twice", "refuse", "same-or-refuse"}) EXPECT_GT(by_expectation[expect], 0u) << expect;
  EXPECT_GT(variants, 10 * jobs.size());
  EXPECT_GT(by_kind["names"].first, 0u);
  EXPECT_GT(by_kind["repeats"].first, 0u);
  std::cout << "variants: " << variants << ", held: " << held;
  for (const auto& [kind, counts] : by_kind) std::cout << "; " << kind << " " << counts.second << " of " << counts.first;
  std::cout << " (known exceptions not counted as held)" << std::endl;
  std::error_code ignored;
  if (std::getenv("MORVINTA_KEEP_VARIANTS") == nullptr) fs::remove_all(root, ignored);
  RecordProperty("variants", static_cast<int>(variants));
  RecordProperty("held", static_cast<int>(held));
}

// Every fixture to MORVINTA_DUMP_DIR (for comparing builds by hand):
// N.bin and a line "N, name, query, file name" in index.tsv.
TEST(StatementVariants, DISABLED_DumpFixtures) {
  const char* dir = std::getenv("MORVINTA_DUMP_DIR");
  ASSERT_NE(dir, nullptr);
  fs::create_directories(dir);
  std::ofstream index(fs::path(dir) / "index.tsv");
  std::size_t i = 0;
  for (const auto& file : statement_files()) {
    std::ofstream(fs::path(dir) / (std::to_string(i) + ".bin"), std::ios::binary) << file.content;
    index << i++ << "\t" << file.name << "\t" << file.query << "\t" << file.filename << "\n";
  }
}

// For looking into one copy by hand: MORVINTA_READ_FILE names it,
// MORVINTA_READ_QUERY the upload's query.
TEST(StatementVariants, DISABLED_ReadOne) {
  const char* path = std::getenv("MORVINTA_READ_FILE");
  ASSERT_NE(path, nullptr);
  StatementFile file{"", std::getenv("MORVINTA_READ_QUERY") ? std::getenv("MORVINTA_READ_QUERY") : "", path, ""};
  const Reading got = read_as_uploaded(slurp(path), file, fs::path(path).filename().string());
  std::cout << (got.statements ? got.statements->dump(1) : got.refusal) << std::endl;
}

}  // namespace
}  // namespace morvinta::bank_test
