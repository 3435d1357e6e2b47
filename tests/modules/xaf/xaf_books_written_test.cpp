// Every book the server holds can be written as an audit file, and the file
// brings back what it wrote: each VAT line's code and rate (the file's code
// list has no place for a rate), so invoices of an imported company are
// written as before; bookings in a journal the company lacks, or under a
// journal id longer than the file carries, are written in a form the file
// can carry; and the import holds what it stores to the checks of the
// routes.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "golden.hpp"
#include "schema_check.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

const std::string kBook = "/api/v1/journals/book?force=true&company_id=demo";

Json sale(const std::string& net, const std::string& vat) {
  const auto gross = (core::Decimal::parse(net) + core::Decimal::parse(vat)).to_string();
  const auto line = [](int nr, const char* account, const std::string& amount, const char* side) {
    return Json{{"line_nr", nr},         {"account_id", account}, {"doc_ref", nullptr}, {"effective_date", "2024-01-20"},
                {"description", "Verkoop"}, {"amount", amount},      {"debit_credit", side}, {"relation_id", "D1001"},
                {"invoice_ref", nullptr}};
  };
  return {{"company_id", "demo"}, {"id", 0}, {"journal_id", "VK"}, {"description", "Verkoop " + vat},
          {"period_number", 1},   {"fiscal_year", 2024}, {"date", "2024-01-20"},
          {"lines", Json::array({line(1, "1300", gross, "Debit"), line(2, "8000", net, "Credit"),
                                 line(3, "1500", vat, "Credit")})}};
}

std::string ubl_percent(XafWorld& w, const std::string& company, const std::string& id) {
  const auto r = w.get("/api/v1/ubl?company_id=" + company + "&id=" + id);
  EXPECT_EQ(r.status, 200) << company << " " << id << ": " << r.body;
  std::smatch m;
  return std::regex_search(r.body, m, std::regex("<cbc:Percent>([^<]*)</cbc:Percent>")) ? m[1].str() : "";
}

TEST(XafBooksWritten, RatesSurviveTheAuditFileAndInvoicesAreWrittenAfterTheImport) {
  XafWorld w;
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText).status, 200);
  // Two codes on one account: the VAT booked says which one a line is.
  w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('demo', '1500', 'Te betalen btw', 'Balance')");
  w.api.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
             "('demo', 'H', 'Hoog', '21', '1500'), ('demo', 'L', 'Laag', '9', '1500')");
  const std::vector<std::pair<std::string, std::string>> sales{{"100.00", "21.00"}, {"100.00", "9.00"}, {"2.50", "0.52"}};
  for (const auto& [net, vat] : sales) {
    const auto r = w.api.client().request("POST", kBook, sale(net, vat).dump(), [&] {
      auto h = w.admin_session;
      h.emplace("Content-Type", "application/json");
      return h;
    }());
    ASSERT_EQ(r.status, 200) << r.body;
  }
  for (const auto& company : {"demo", "copy"}) {
    w.api.exec(std::string("INSERT OR IGNORE INTO companies (id, name) VALUES ('") + company + "', 'x')");
    w.api.exec(std::string("UPDATE companies SET tax_ident = 'NL999999999B01' WHERE id = '") + company + "'");
  }

  const auto exported = w.get("/api/v1/xaf/export?company_id=demo&year=2024");
  ASSERT_EQ(exported.status, 200) << exported.body;
  expect_valid_audit_file(exported.body, "rates");
  for (const char* vat : {"<vatID>H</vatID><vatPerc>21</vatPerc><vatAmnt>21.00</vatAmnt><vatAmntTp>C</vatAmntTp>",
                          "<vatID>L</vatID><vatPerc>9</vatPerc><vatAmnt>9.00</vatAmnt><vatAmntTp>C</vatAmntTp>",
                          "<vatID>H</vatID><vatPerc>21</vatPerc><vatAmnt>0.52</vatAmnt><vatAmntTp>C</vatAmntTp>"}) {
    std::string flat = std::regex_replace(exported.body, std::regex(">\\s+<"), "><");
    EXPECT_NE(flat.find(vat), std::string::npos) << vat;
  }

  // The copy is a company made by the import, then given its VAT number.
  w.api.exec("DELETE FROM companies WHERE id = 'copy'");
  const auto imported = w.upload("/api/v1/xaf/import?company_id=copy", exported.body);
  ASSERT_EQ(imported.status, 200) << imported.body;
  w.api.exec("UPDATE companies SET tax_ident = 'NL999999999B01' WHERE id = 'copy'");
  EXPECT_EQ(query_text(w, "SELECT id || ' ' || rate FROM vat_codes WHERE company_id = 'copy' ORDER BY id"),
            "H 21;L 9");
  for (const auto& company : {"demo", "copy"}) {
    SCOPED_TRACE(company);
    const auto sold = query_text(w, std::string("SELECT id FROM transactions WHERE company_id = '") + company +
                                        "' AND description LIKE 'Verkoop%' ORDER BY description");
    std::vector<std::string> found;
    std::stringstream in(sold);
    for (std::string id; std::getline(in, id, ';');) found.push_back(ubl_percent(w, company, id));
    // By description: "Verkoop 0.52", "Verkoop 21.00", "Verkoop 9.00".
    EXPECT_EQ(found, (std::vector<std::string>{"21.00", "21.00", "9.00"}));
  }
}

TEST(XafBooksWritten, StoredBooksAnEarlierBuildLeftAreWrittenInAFormTheFileCarries) {
  const std::string long_id = "JOURNAL-OF-A-FORMER-BUILD-WITH-41-CHARS-X";
  ASSERT_EQ(long_id.size(), 41u);
  struct Case {
    std::string name;
    std::vector<std::string> changes;  // as an earlier build stored them
    std::vector<std::string> written;  // parts of the file
  };
  const std::vector<Case> cases{
      {"a booking in a journal the company lacks",
       {"UPDATE transactions SET journal_id = 'GONE' WHERE company_id = 'demo'"},
       {"<jrnID>GONE</jrnID>", "which is not among the company&apos;s journals", "<linesCount>2</linesCount>"}},
      {"a journal id of 41 characters",
       {"UPDATE journals SET id = '" + long_id + "' WHERE company_id = 'demo'",
        "UPDATE transactions SET journal_id = '" + long_id + "' WHERE company_id = 'demo'"},
       {"<jrnID>JOURNAL-OF-A-FORMER-BUILD-~", "(journal &apos;" + long_id + "&apos; in the books)", "<linesCount>2</linesCount>"}},
      {"a blank country and a VAT prefix",
       {"UPDATE relations SET street_address_country = '', tax_registration_country = 'EL' WHERE company_id = 'demo'"},
       {"<taxRegistrationCountry>GR</taxRegistrationCountry>"}},
      {"Northern Ireland", {"UPDATE relations SET tax_registration_country = 'XI' WHERE company_id = 'demo'"},
       {"<taxRegistrationCountry>GB</taxRegistrationCountry>"}},
      {"a relation id of 36 characters",
       {"DELETE FROM relation_bank_accounts WHERE company_id = 'demo'",
        "UPDATE relations SET id = '" + std::string(36, 'D') + "' WHERE company_id = 'demo'",
        "UPDATE transaction_lines SET relation_id = '" + std::string(36, 'D') + "' WHERE company_id = 'demo' AND "
        "relation_id IS NOT NULL"},
       {"<custSupID>" + std::string(26, 'D') + "~"}},
      // Two ids a reader cannot tell apart once the file drops what it
      // cannot carry: kept apart.
      {"relation ids holding control characters",
       {"DELETE FROM relation_bank_accounts WHERE company_id = 'demo'",
        "UPDATE relations SET id = 'D' || char(1) WHERE company_id = 'demo'",
        "UPDATE transaction_lines SET relation_id = 'D' || char(1) WHERE company_id = 'demo' AND relation_id IS NOT NULL",
        "INSERT INTO relations (company_id, id, name) VALUES ('demo', 'D' || char(2), 'Tweede')"},
       {"<custSupID>D_~", "<custSupName>Tweede</custSupName>"}},
      {"a line on a relation the company lacks",
       {"DELETE FROM relation_bank_accounts WHERE company_id = 'demo'", "DELETE FROM relations WHERE company_id = 'demo'"},
       {"<custSupID>D1001</custSupID>", "<custSupName>Unknown relation D1001</custSupName>"}},
      // Each keeps its bank account, though the ids as written sort apart
      // from the stored ones.
      {"relation ids holding control characters, with bank accounts",
       {"INSERT INTO relations (company_id, id, name) VALUES ('demo', 'D' || char(2), 'Bakkerij Jansen'), "
        "('demo', 'D' || char(1), 'Eerste')",
        "UPDATE relation_bank_accounts SET relation_id = 'D' || char(2) WHERE company_id = 'demo'",
        "UPDATE transaction_lines SET relation_id = 'D' || char(2) WHERE company_id = 'demo' AND relation_id IS NOT NULL",
        "DELETE FROM relations WHERE company_id = 'demo' AND id = 'D1001'",
        "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES "
        "('demo', 'D' || char(1), 'NL91ABNA0417164300')"},
       {"<bankAccNr>NL00BANK0123456789</bankAccNr>", "<bankAccNr>NL91ABNA0417164300</bankAccNr>"}},
      // C1 controls (U+0085 here) and DEL are control characters too.
      {"relation and journal ids holding a C1 control or DEL",
       {"DELETE FROM relation_bank_accounts WHERE company_id = 'demo'",
        "UPDATE relations SET id = 'D' || char(133) WHERE company_id = 'demo'",
        "UPDATE transaction_lines SET relation_id = 'D' || char(133) WHERE company_id = 'demo' AND relation_id IS NOT NULL",
        "INSERT INTO relations (company_id, id, name) VALUES ('demo', 'D' || char(127), 'Tweede')",
        "UPDATE journals SET id = 'VK' || char(133) WHERE company_id = 'demo'",
        "UPDATE transactions SET journal_id = 'VK' || char(133) WHERE company_id = 'demo'"},
       {"<custSupID>D_~", "<jrnID>VK_~", "<custSupName>Tweede</custSupName>"}},
      // Two accounts (and two VAT codes) that the file would otherwise
      // write alike, which its import would merge into one.
      {"account and VAT code ids holding control characters",
       {"INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('demo', 'A' || char(1), 'Debiteuren', 'Balance'), ('demo', 'A' || char(2), 'Omzet', 'ProfitLoss')",
        "UPDATE transaction_lines SET account_id = 'A' || char(1) WHERE company_id = 'demo' AND account_id = '1300'",
        "UPDATE transaction_lines SET account_id = 'A' || char(2) WHERE company_id = 'demo' AND account_id = '8000'",
        "DELETE FROM ledger_accounts WHERE company_id = 'demo' AND id IN ('1300', '8000')",
        "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
        "('demo', 'H' || char(9), 'Hoog', '21', 'A' || char(2)), ('demo', 'L' || char(133), 'Laag', '9', NULL), "
        "('demo', ' N', 'Nul', '0', NULL)"},
       {"<accID>A_~", "(account &apos;A", "<vatID>H_~", "<vatID>L_~", "<vatID>N~", "<vatToPayAccID>A_~"}},
      {"an account id of 36 characters",
       {"INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('demo', '" +
            std::string(36, '8') + "', 'Omzet', 'ProfitLoss')",
        "UPDATE transaction_lines SET account_id = '" + std::string(36, '8') + "' WHERE company_id = 'demo' AND "
        "account_id = '8000'",
        "DELETE FROM ledger_accounts WHERE company_id = 'demo' AND id = '8000'"},
       {"<accID>" + std::string(26, '8') + "~", "(account &apos;" + std::string(36, '8') + "&apos; in the books)"}},
      // The import takes a relation's country from its VAT number only where
      // that begins with a country's prefix.
      {"a VAT number beginning with no country and no tax country",
       {"UPDATE relations SET tax_registration_country = '', tax_ident = 'VV123' WHERE company_id = 'demo'"},
       {"<taxRegIdent>VV123</taxRegIdent>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XafWorld w;
    ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText).status, 200);
    for (const auto& sql : c.changes) w.api.exec(sql);
    const auto exported = w.get("/api/v1/xaf/export?company_id=demo&year=2024");
    ASSERT_EQ(exported.status, 200) << exported.body;
    expect_valid_audit_file(exported.body, c.name);
    for (const auto& part : c.written) EXPECT_NE(exported.body.find(part), std::string::npos) << part;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(exported.body, id, std::regex("<jrnID>([^<]*)</jrnID>")));
    EXPECT_LE(id[1].length(), 35u) << id[1];
    // The accountant's package holds the same file.
    const auto package = w.get("/api/v1/exports/accountant?company_id=demo&year=2024");
    EXPECT_EQ(package.status, 200) << package.body;
    // And the file comes back whole.
    const auto imported = w.upload("/api/v1/xaf/import?company_id=copy", exported.body);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'copy'"), 2);
    // Nothing merged: as many accounts and codes as the books hold, each
    // account with its own lines.
    for (const char* table : {"ledger_accounts", "vat_codes"}) {
      const auto rows = [&](const char* company) {
        return w.api.count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE company_id = '" + company + "'");
      };
      EXPECT_EQ(rows("copy"), rows("demo")) << table;
    }
    const auto lines_by_account = [&](const std::string& company) {
      return query_text(w, "SELECT x FROM (SELECT group_concat(debit_credit || ' ' || amount, ',') AS x FROM "
                           "transaction_lines WHERE company_id = '" + company + "' GROUP BY account_id) ORDER BY x");
    };
    EXPECT_EQ(lines_by_account("copy"), lines_by_account("demo"));
  }
}

// A booking an earlier build stored with a part of a cent refuses the audit
// file and the accountant's package, and the refusal names the booking and
// the route that corrects it (reopening its year first when its period is
// closed); done as it says, the file is written and valid.
TEST(XafBooksWritten, APartOfACentRefusesTheFileSayingHowToCorrectIt) {
  struct Case {
    std::string name;
    bool closed;
  };
  for (const Case& c : {Case{"in an open period", false}, Case{"in a closed period", true}}) {
    SCOPED_TRACE(c.name);
    XafWorld w;
    ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText).status, 200);
    const std::string id = query_text(w, "SELECT id FROM transactions WHERE company_id = 'demo'");
    w.api.exec("UPDATE transaction_lines SET amount = '121.005' WHERE company_id = 'demo'");
    if (c.closed) w.api.exec("UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = 'demo' AND period_number = 1");
    const auto json_request = [&](const std::string& method, const std::string& path, const Json& body) {
      auto h = w.admin_session;
      h.emplace("Content-Type", "application/json");
      return w.api.client().request(method, path, body.dump(), h);
    };

    const std::string change_route = "PUT /api/v1/transactions/update (booking id " + id + ")";
    const std::string reopen_route = "POST /api/v1/yearend/2024/reopen";
    const std::string expected =
        "The audit file cannot carry amnt '121.005': more than two decimals. It is line 1 of booking " + id +
        " in journal VK, dated 2024-01-15: " +
        (c.closed ? "its period 1 of 2024 is closed, so reopen the year with " + reopen_route + ", then " : "") +
        "correct its amounts to cents with " + change_route;
    const auto refused = w.get("/api/v1/xaf/export?company_id=demo&year=2024");
    ASSERT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(refused.json()["error_key"], "error.export");
    EXPECT_EQ(refused.json()["error"], expected);
    const auto package = w.get("/api/v1/exports/accountant?company_id=demo&year=2024");
    EXPECT_EQ(package.status, 400) << package.body;
    EXPECT_NE(package.body.find(change_route), std::string::npos) << package.body;

    // Done as the refusal says.
    if (c.closed) {
      const auto reopened = json_request("POST", "/api/v1/yearend/2024/reopen?company_id=demo", Json::object());
      ASSERT_EQ(reopened.status, 200) << reopened.body;
    }
    auto booking = w.get("/api/v1/transactions/get?company_id=demo&id=" + id).json();
    for (auto& line : booking["lines"]) line["amount"] = "121.01";
    for (const char* key : {"review_status", "review_note", "reviewed_at", "reviewed_by", "reviewed_by_name"}) {
      booking.erase(key);
    }
    const auto changed = json_request("PUT", "/api/v1/transactions/update?company_id=demo", booking);
    ASSERT_EQ(changed.status, 200) << changed.body;
    const auto exported = w.get("/api/v1/xaf/export?company_id=demo&year=2024");
    ASSERT_EQ(exported.status, 200) << exported.body;
    expect_valid_audit_file(exported.body, c.name);
    EXPECT_NE(exported.body.find("<amnt>121.01</amnt>"), std::string::npos);
    EXPECT_EQ(w.get("/api/v1/exports/accountant?company_id=demo&year=2024").status, 200);
  }
}

// Carried into the next year's opening, the part of a cent is named by its
// account, and the bookings to correct are those of the year before.
TEST(XafBooksWritten, APartOfACentCarriedIntoTheOpeningNamesItsAccount) {
  XafWorld w;
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText).status, 200);
  w.api.exec("UPDATE transaction_lines SET amount = '121.005' WHERE company_id = 'demo'");
  const auto refused = w.get("/api/v1/xaf/export?company_id=demo&year=2025");
  ASSERT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.json()["error"],
            "The audit file cannot carry amnt '121.005': more than two decimals. It is the balance of account 1300 "
            "carried from the years before into the year's opening: correct the earlier bookings on that account "
            "that hold a part of a cent to cents with PUT /api/v1/transactions/update (the audit file of their year "
            "names each)");
  w.api.exec("UPDATE transaction_lines SET amount = '121.01' WHERE company_id = 'demo'");
  const auto exported = w.get("/api/v1/xaf/export?company_id=demo&year=2025");
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_NE(exported.body.find("<amnt>121.01</amnt>"), std::string::npos);
}

// The year after the books' first starts from an opening carried from it,
// whose result of the years before stands on the capital account, off the
// chart here: the file lists that account, and its import starts the year
// where the books do.
TEST(XafBooksWritten, AYearWhoseOpeningIsCarriedComesBackWhole) {
  XafWorld w;
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText).status, 200);
  ASSERT_EQ(w.api.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'demo' AND id = '99997'"), 0);
  const auto exported = w.get("/api/v1/xaf/export?company_id=demo&year=2025");
  ASSERT_EQ(exported.status, 200) << exported.body;
  expect_valid_audit_file(exported.body, "carried opening");
  const std::string flat = std::regex_replace(exported.body, std::regex(">\\s+<"), "><");
  EXPECT_NE(flat.find("<ledgerAccount><accID>99997</accID>"), std::string::npos) << flat;
  const auto imported = w.upload("/api/v1/xaf/import?company_id=copy", exported.body);
  ASSERT_EQ(imported.status, 200) << imported.body;
  const auto trial = [&](const std::string& company) {
    const auto r = w.get("/api/v1/reports/trial-balance?company_id=" + company + "&fiscal_year=2025");
    EXPECT_EQ(r.status, 200) << r.body;
    const auto body = r.json();
    std::string out;
    for (const auto& line : body["lines"]) {
      out += line["account_id"].get<std::string>() + " " + line["balance"].get<std::string>() + ";";
    }
    return out;
  };
  EXPECT_EQ(trial("copy"), trial("demo"));
  EXPECT_NE(trial("demo").find("99997 -121.00"), std::string::npos) << trial("demo");
}

// Bookings stored before their year's periods were made (booked without
// them, or by an earlier build) name periods the company lacks: the file
// lists them as the company's start month makes them, for its keys hold
// each booking's period to one of its list.
TEST(XafBooksWritten, PeriodsTheBookingsNameAreListed) {
  struct Case {
    std::string name, start_month, period;  // the period as written
  };
  for (const Case& c : {Case{"calendar year", "1", "<periodNumber>1</periodNumber><periodDesc>Periode 1</periodDesc>"
                                                   "<startDatePeriod>2024-01-01</startDatePeriod>"
                                                   "<endDatePeriod>2024-01-31</endDatePeriod>"},
                        Case{"a year starting in July", "7", "<periodNumber>1</periodNumber><periodDesc>Periode 1"
                                                             "</periodDesc><startDatePeriod>2024-07-01</startDatePeriod>"
                                                             "<endDatePeriod>2024-07-31</endDatePeriod>"}}) {
    SCOPED_TRACE(c.name);
    XafWorld w;
    ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText).status, 200);
    w.api.exec("DELETE FROM fiscal_periods WHERE company_id = 'demo'");
    const auto set = w.api.client().post_json(
        "/api/v1/settings?company_id=demo",
        {{"company_id", "demo"}, {"key", "fiscal_year_start_month"}, {"value", c.start_month}}, w.admin_session);
    ASSERT_EQ(set.status, 200) << set.body;
    const auto exported = w.get("/api/v1/xaf/export?company_id=demo&year=2024");
    ASSERT_EQ(exported.status, 200) << exported.body;
    expect_valid_audit_file(exported.body, c.name);
    const std::string flat = std::regex_replace(exported.body, std::regex(">\\s+<"), "><");
    EXPECT_NE(flat.find("<periods><period>" + c.period + "</period></periods>"), std::string::npos) << flat;
  }
}

TEST(XafBooksWritten, TheImportHoldsWhatItStoresToTheChecksOfTheRoutes) {
  const std::string golden = kGoldenText;
  struct Case {
    std::string name, file, refusal;
  };
  auto sub_cent = replaced(replaced(golden, "<amnt>121.00</amnt>\n            <amntTp>D", "<amnt>121.005</amnt>\n            <amntTp>D"),
                           "<amnt>121.00</amnt>\n            <amntTp>C", "<amnt>121.005</amnt>\n            <amntTp>C");
  sub_cent = replaced(replaced(sub_cent, "<totalDebit>121.00", "<totalDebit>121.005"), "<totalCredit>121.00",
                      "<totalCredit>121.005");
  const std::vector<Case> cases{
      {"an amount with a part of a cent", sub_cent, "amount 121.005 has more decimals than EUR has (2)"},
      {"a name holding a control character",
       replaced(golden, "<custSupName>Bakkerij Jansen</custSupName>", "<custSupName>Bakkerij&#x1;Jansen</custSupName>"),
       "holds a control character"},
      {"a relation id holding a control character",
       replaced(replaced(golden, "<custSupID>D1001</custSupID>", "<custSupID>D1001&#x2;</custSupID>"),
                "<custSupID>D1001</custSupID>", "<custSupID>D1001&#x2;</custSupID>"),
       "holds a control character"},
      {"a line on a relation the file lacks",
       replaced(replaced(golden, "<custSupID>D1001</custSupID>", "<custSupID>D1002</custSupID>"),
                "<custSupID>D1001</custSupID>", "<custSupID>D9999</custSupID>"),
       "booking VK 42 names relation D9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XafWorld w;
    const auto before = w.books_state("demo");
    const auto r = w.upload("/api/v1/xaf/import?company_id=demo", c.file);
    EXPECT_GE(r.status, 400) << r.body;
    EXPECT_LT(r.status, 500) << r.body;
    EXPECT_NE(r.body.find(c.refusal), std::string::npos) << r.body;
    EXPECT_EQ(w.books_state("demo"), before);
  }
}

}  // namespace
}  // namespace morvinta::xaf_test
