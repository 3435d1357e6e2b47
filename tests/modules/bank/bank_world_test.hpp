#pragma once
// The bank routes through the real server: companies "default" and "acme"
// with their groups, the installation administrator, a bookkeeper of acme
// and a read-only user, a chart with a bank and counter accounts, relation
// R1 with its bank account, and short ways to upload and look around.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::bank_test {

using harness::HeaderList;
using harness::HttpResult;
using Json = nlohmann::ordered_json;

// The error key of a JSON error reply, else the whole body.
inline std::string error_of(const HttpResult& r) {
  const auto j = Json::parse(r.body, nullptr, false);
  return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
}

// A camt.053 debit entry of 12.50 with only its additional entry text.
inline const std::string kDebitWithInfo =
    "<Ntry><Amt Ccy=\"EUR\">12.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-03-06</Dt></BookgDt>"
    "<AddtlNtryInf>Bankkosten maart</AddtlNtryInf></Ntry>";

inline const std::string kR1Iban = "NL91ABNA0417164300";

// A CAMT.053 document declaring `encoding`, one debit entry of 1.00 whose
// additional entry text is `text` (its bytes as given).
inline std::string camt_declaring(const std::string& encoding, const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding +
         "\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt><Stmt><Acct><Id>"
         "<IBAN>NL02RABO0123456789</IBAN></Id></Acct><Ntry><Amt Ccy=\"EUR\">1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>"
         "<BookgDt><Dt>2025-03-05</Dt></BookgDt><AddtlNtryInf>" + text +
         "</AddtlNtryInf></Ntry></Stmt></BkToCstmrStmt></Document>";
}

class BankWorld {
 public:
  BankWorld();

  harness::ApiHarness& api() { return api_; }
  std::string admin;
  std::string keeper;  // Boekhouder of acme

  HeaderList as(const std::string& user) { return api_.session_headers(user); }
  HttpResult upload(const std::string& query, const std::string& filename, const std::string& content,
                    const std::string& user = "");
  HttpResult get(const std::string& path, const std::string& user = "");
  HttpResult send(const std::string& method, const std::string& path, const Json& body, const std::string& user = "");

  std::int64_t count(const std::string& sql) { return api_.count(sql); }
  void exec(const std::string& sql) { api_.exec(sql); }
  std::string text(const std::string& sql);
  // Stages a row of company "default" as every build that staged rows wrote
  // one: the line's description as that build read it, its date, amount,
  // side and account, and the identity it gave the line (`reference` as the
  // identity took it, `occurrence` its place among identical lines), and
  // the encoding it read the text from where the build said (builds before
  // did not). No row is added where that identity is staged already (files
  // sharing statements).
  void stage_as_read(const std::string& date, const std::string& amount, const std::string& side,
                     const std::string& description, const std::string& own_iban, const std::string& reference,
                     std::size_t occurrence = 0, const std::optional<std::string>& text_encoding = std::nullopt);
  // Rows of the staging table, transactions and lines, to show a refusal changed nothing.
  std::string state();

 private:
  harness::ApiHarness api_;
  harness::HttpClient http_;
};

// A CAMT.053 document around the given entries and balances.
std::string camt(const std::string& entries, const std::string& balances = "",
                 const std::string& ns = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.02");

}  // namespace morvinta::bank_test
