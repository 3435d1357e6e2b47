#pragma once
// The audit-file routes through the real server: an installation
// administrator, a read-only user of "acme", and short ways to upload.
#include <string>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "golden.hpp"
#include "support/api_harness.hpp"
#include "support/multipart_form.hpp"

namespace morvinta::xaf_test {

using Json = nlohmann::ordered_json;

// The text with the first `from` replaced (a test fault when it is absent).
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Another file of the same shape: the golden sale (and an opening booking
// numbered 1, when there is one) under other numbers, so importing it is no
// repeat of the first.
inline std::string other_copy(std::string text, int n) {
  const std::string opening = "<transaction><nr>1</nr>";
  if (text.find(opening) != std::string::npos) {
    text = replaced(text, opening, "<transaction><nr>1-" + std::to_string(n) + "</nr>");
  }
  return replaced(text, "<nr>       42</nr>", "<nr>42-" + std::to_string(n) + "</nr>");
}

// The file with the accounts its openings book on (0100, 0500 and 1000)
// declared in its general ledger, as an audit file declares every account
// its lines use.
inline std::string declaring_opening_accounts(const std::string& text) {
  return replaced(text, "    </generalLedger>\n",
                  "      <ledgerAccount><accID>0100</accID><accDesc>Inventaris</accDesc><accTp>B</accTp>"
                  "</ledgerAccount>\n"
                  "      <ledgerAccount><accID>0500</accID><accDesc>Eigen vermogen</accDesc><accTp>B</accTp>"
                  "</ledgerAccount>\n"
                  "      <ledgerAccount><accID>1000</accID><accDesc>Kas</accDesc><accTp>B</accTp></ledgerAccount>\n"
                  "    </generalLedger>\n");
}

// The golden file with an opening-balance section of three lines in front
// of its bookings, its general ledger declaring the accounts they book on.
inline std::string with_opening_section(const std::string& credit_amount = "1500.00") {
  return replaced(declaring_opening_accounts(kGoldenText), "    <transactions>\n",
                  "    <openingBalance><opBalDate>2024-01-01</opBalDate><opBalDesc>Beginbalans 2024</opBalDesc>"
                  "<linesCount>3</linesCount><totalDebit>1500.00</totalDebit><totalCredit>" + credit_amount +
                      "</totalCredit>"
                      "<obLine><nr>1</nr><accID>0100</accID><amnt>1000.00</amnt><amntTp>D</amntTp></obLine>"
                      "<obLine><nr>2</nr><accID>1000</accID><amnt>500.00</amnt><amntTp>D</amntTp></obLine>"
                      "<obLine><nr>3</nr><accID>0500</accID><amnt>" +
                      credit_amount +
                      "</amnt><amntTp>C</amntTp></obLine>"
                      "</openingBalance>\n    <transactions>\n");
}

struct XafWorld {
  harness::ApiHarness api;
  std::string admin;
  std::string reader;
  // One session: the rate limits count per caller.
  harness::HeaderList admin_session;

  XafWorld() {
    api.add_companies_with_groups({"default", "acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
    admin_session = api.session_headers(admin);
  }

  harness::HttpResult upload(const std::string& path, const std::string& file, const std::string& user = {}) {
    auto headers = user.empty() ? admin_session : api.session_headers(user);
    headers.emplace("Content-Type", harness::multipart_content_type());
    return api.client().request("POST", path,
                                harness::multipart_body({{"file", file, std::string("books.xaf"), std::nullopt}}),
                                headers);
  }
  harness::HttpResult get(const std::string& path) { return api.client().get(path, admin_session); }

  // Every row of the books of a company, to show a refusal changed nothing.
  std::string books_state(const std::string& company) {
    std::string out;
    for (const char* table : {"companies", "fiscal_periods", "relations", "relation_bank_accounts", "ledger_accounts",
                              "vat_codes", "journals", "transactions", "transaction_lines"}) {
      const std::string key = std::string(table) == "companies" ? "id" : "company_id";
      out += std::string(table) + "=" +
             std::to_string(api.count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE " + key + " = '" +
                                      company + "'")) +
             ";";
    }
    return out;
  }
};

// The first column of every row the query gives, joined by ";" (a null as "-").
inline std::string query_text(XafWorld& w, const std::string& sql) {
  auto lease = w.api.pool().acquire();
  SQLite::Statement q(lease.db(), sql);
  std::string out;
  while (q.executeStep()) out += (out.empty() ? "" : ";") + (q.getColumn(0).isNull() ? "-" : q.getColumn(0).getString());
  return out;
}

}  // namespace morvinta::xaf_test
