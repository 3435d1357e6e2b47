// The export through the real server: headers, what is exported, the query
// refusals, and a round trip into an empty company.
#include <gtest/gtest.h>

#include "golden.hpp"
#include "schema_check.hpp"
#include "support/books_balance.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

// Every row of the books tables of one company, in a fixed order, without
// the company id and the booking numbers the import draws anew.
std::string books_rows(harness::ApiHarness& api, const std::string& company) {
  // Each query folds its table into one string, reading from an ordered subquery so that two
  // companies with the same rows give the same text. The nullable columns go through ifnull
  // because in SQLite a NULL operand makes the whole || chain NULL, and group_concat leaves NULL
  // values out: the row would silently vanish from the comparison.
  const char* const queries[] = {
      "SELECT group_concat(id || '|' || name || '|' || ifnull(contact,'-') || '|' || tax_registration_country || '|' "
      "|| ifnull(tax_ident,'-') || '|' || street_address_street || '|' || street_address_country, ';') FROM (SELECT * "
      "FROM relations WHERE company_id = ?1 ORDER BY id)",
      "SELECT group_concat(relation_id || '|' || account_nr || '|' || ifnull(bank_id,'-'), ';') FROM (SELECT * FROM "
      "relation_bank_accounts WHERE company_id = ?1 ORDER BY relation_id, account_nr)",
      "SELECT group_concat(id || '|' || description || '|' || account_type, ';') FROM (SELECT * FROM ledger_accounts "
      "WHERE company_id = ?1 ORDER BY id)",
      "SELECT group_concat(id || '|' || description || '|' || rate || '|' || ifnull(to_pay_account_id,'-'), ';') FROM "
      "(SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id)",
      "SELECT group_concat(id || '|' || description || '|' || journal_type, ';') FROM (SELECT * FROM journals WHERE "
      "company_id = ?1 ORDER BY id)",
      "SELECT group_concat(x, ';') FROM (SELECT t.journal_id || '|' || t.description || '|' || t.date || '|' || "
      "t.period_number || '|' || t.fiscal_year || '|' || l.line_nr || '|' || l.account_id || '|' || l.debit_credit || "
      "'|' || l.amount || '|' || l.effective_date || '|' || ifnull(l.relation_id,'-') || '|' || ifnull(l.doc_ref,'-') "
      "|| '|' || ifnull(l.invoice_ref,'-') AS x FROM transactions t JOIN transaction_lines l ON l.company_id = "
      "t.company_id AND l.transaction_id = t.id WHERE t.company_id = ?1 ORDER BY t.date, t.description, l.line_nr)",
  };
  std::string out;
  for (const char* q : queries) {
    std::string sql = q;
    // The company's name is put into the SQL text as it stands, between single quotes, so pass
    // plain identifiers such as 'demo'. The search starts over after each replacement and ends
    // once no ?1 is left.
    for (auto at = sql.find("?1"); at != std::string::npos; at = sql.find("?1")) sql.replace(at, 2, "'" + company + "'");
    // Declared before the statement, so the statement is destroyed first and never outlives its
    // connection.
    auto lease = api.pool().acquire();
    SQLite::Statement st(lease.db(), sql);
    // group_concat over no rows still returns one row, holding NULL. That becomes an empty string,
    // so an empty table is compared as such.
    out += st.executeStep() && !st.getColumn(0).isNull() ? st.getColumn(0).getString() : "";
    // The line break is added for an empty table too, which keeps each table on its own line of
    // the result.
    out += "\n";
  }
  return out;
}

// Rows the golden file lacks are added by SQL first, so that the export has to carry a bank
// account, a VAT code and awkward characters as well. The second import then reads what the export
// wrote, and books_rows compares both companies as text.
TEST(XafExport, RoundTripIntoAnEmptyCompany) {
  XafWorld w;
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText).status, 200);
  // The name holds the five characters XML treats specially: & < > ' and ". The doubled '' is
  // SQL's way of writing one quote. The id has an ampersand too, so an identifier must survive
  // escaping and reading back just as a text does.
  w.api.exec(
      "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) VALUES "
      "('demo', 'K&1', 'A & B <c> ''d'' \"e\"', 'BE', 'BE0123456789')");
  w.api.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr, bank_id) VALUES "
             "('demo', 'K&1', 'BE71096123456769', 'GKCCBEBB')");
  // The code's account is in the chart, as the audit file's keys require.
  w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('demo', '1600', 'Te betalen btw', 'Balance')");
  w.api.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
             "('demo', 'H21', 'Hoog', '0', '1600')");

  const auto exported = w.get("/api/v1/xaf/export?company_id=demo&year=2024");
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_EQ(exported.header("content-type"), "application/xml; charset=utf-8");
  EXPECT_EQ(exported.header("content-disposition"), "attachment; filename=\"demo_2024.xaf\"");
  // A raw ampersand would make the file malformed XML, so the name has to appear with its entity.
  EXPECT_NE(exported.body.find("<companyName>Demo &amp; Zn</companyName>"), std::string::npos);
  expect_valid_audit_file(exported.body, "round trip");

  const auto peek = w.upload("/api/v1/xaf/peek", exported.body);
  ASSERT_EQ(peek.status, 200) << peek.body;
  // The counts include the rows added above: K&1 is one of the two relations and 1600 one of the
  // three accounts, while the single booking comes from the golden file.
  EXPECT_EQ(peek.json()["transactions"], 1);
  EXPECT_EQ(peek.json()["relations"], 2);
  EXPECT_EQ(peek.json()["ledger_accounts"], 3);

  const auto imported = w.upload("/api/v1/xaf/import?company_id=copy", exported.body);
  ASSERT_EQ(imported.status, 200) << imported.body;
  // Equality is possible because books_rows leaves out the company id and the transaction ids,
  // which differ between the two companies.
  EXPECT_EQ(books_rows(w.api, "copy"), books_rows(w.api, "demo"));
  // Both companies' books balance, every line on an account of the chart.
  const auto faults = harness::books_balance_faults(w.api, w.admin_session);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(XafExport, ExportsPostedBookingsOfTheYearNewestFirst) {
  XafWorld w;
  // Each copy has to differ from the others in its bookings, as importing the same bookings again
  // into one company is refused as a repeat.
  for (int copy = 1; copy <= 3; ++copy) {
    ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", other_copy(kGoldenText, copy)).status, 200);
  }
  // Takes the lowest booking number out of the posted ones, leaving two of the three copies for
  // the export.
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'demo' AND id = (SELECT MIN(id) FROM "
             "transactions WHERE company_id = 'demo')");
  const auto body = w.get("/api/v1/xaf/export?company_id=demo&year=2024").body;
  // Booking numbers are padded with spaces to nine characters, so the search text must hold
  // exactly eight spaces before a single digit.
  const auto second = body.find("<nr>        2</nr>");
  const auto third = body.find("<nr>        3</nr>");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);
  // A smaller offset means earlier in the file: booking 3 has to be written before booking 2.
  EXPECT_LT(third, second);
  EXPECT_EQ(body.find("<nr>        1</nr>"), std::string::npos);
  // Two posted copies of 121.00 make 242.00; counting the unposted one would give 363.00.
  EXPECT_NE(body.find("<totalDebit>242.00</totalDebit>"), std::string::npos);
  EXPECT_NE(body.find("<startDate>2024-01-01</startDate>"), std::string::npos);
  expect_valid_audit_file(body, "three copies");

  const auto empty_year = w.get("/api/v1/xaf/export?company_id=demo&year=2023").body;
  // A year without bookings is still exported as a valid file: the chart of accounts is there, but
  // no journal element is written.
  EXPECT_EQ(empty_year.find("<journal>"), std::string::npos);
  EXPECT_NE(empty_year.find("<ledgerAccount>"), std::string::npos);
  expect_valid_audit_file(empty_year, "empty year");
}

// Two stages refuse a year. "abc" is no number and fails while the query string is read, with a
// plain text answer; 300000 is read as a number but makes no valid date, and gets an error key
// with parameters.
TEST(XafExport, QueryRefusals) {
  XafWorld w;
  const auto abc = w.get("/api/v1/xaf/export?company_id=acme&year=abc");
  EXPECT_EQ(abc.status, 400);
  // rfind with position 0 can match only at the very start, which makes this a test of the prefix.
  EXPECT_EQ(abc.body.rfind("Failed to deserialize query string: ", 0), 0u) << abc.body;
  const auto far = w.get("/api/v1/xaf/export?company_id=acme&year=300000");
  EXPECT_EQ(far.status, 400);
  EXPECT_EQ(far.json().value("error_key", ""), "error.invalid_date");
  // The parentheses around the JSON value are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces. The parameters are strings, and name the
  // first of January of the refused year.
  EXPECT_EQ(far.json()["error_params"], (nlohmann::json{{"year", "300000"}, {"month", "1"}, {"day", "1"}}));
}

// The audit file and the accountant package of a company that does not
// exist are answered 404, as every company route answers, beside the same
// routes of a company that does; a company only named by some bookings'
// rows (left by an earlier build) is no company either.
TEST(XafExport, ACompanyThatDoesNotExistIsNotFound) {
  XafWorld w;
  w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEMO', 'Memoriaal', "
             "'Memorial')");
  struct Case {
    std::string company;
    int status;
  };
  for (const auto& c : {Case{"acme", 200}, Case{"default", 200}, Case{"ghost", 404}, Case{"system", 404}}) {
    for (const std::string route : {"/api/v1/xaf/export?year=2024&company_id=",
                                    "/api/v1/exports/accountant?year=2024&company_id="}) {
      // Names the route and company in any failure below, as eight combinations run through the
      // same checks.
      SCOPED_TRACE(route + c.company);
      const auto r = w.get(route + c.company);
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.status == 404) {
        EXPECT_EQ(r.json().value("error_key", ""), "error.not_found") << r.body;
        // The answer repeats the id that was asked for, so each refused company is checked against
        // its own name.
        EXPECT_EQ(r.json()["error_params"], (nlohmann::json{{"entity", "Company"}, {"id", c.company}})) << r.body;
      }
    }
  }
  // Asking for an unknown company must not create it as a side effect.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'ghost'"), 0);
}

}  // namespace
}  // namespace morvinta::xaf_test
