// Whatever is stored, the exported audit file is valid against the XAF 3.2
// schema: texts cut at their element's length, optional codes that are no
// codes left out, and a value that can be neither refuses the export,
// naming it, instead of writing an invalid file.
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "schema_check.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

const std::string kExport = "/api/v1/xaf/export?company_id=acme&year=2024";
// An ordinary foundation's name, over custSupName's 50 characters.
const std::string kFoundation = "Stichting Vrienden van het Openluchtmuseum Arnhem en Omstreken";

// Books as an older release let them be stored.
void long_and_invalid_books(XafWorld& w) {
  // Lower case on purpose: the export is expected to write it as EUR, not to refuse it.
  w.api.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', 'base_currency', 'eur')");
  // Lengths lie just past the limits where a cut is expected: a city of 51 characters, a postal
  // code of 11. The country is a name rather than a code.
  w.api.exec("UPDATE companies SET name = '" + std::string(1000, 'N') + "', tax_registration_country = 'nl', "
             "tax_ident = 'NL" + std::string(30, '9') + "', city = '" + std::string(51, 'C') + "', postal_code = "
             "'1234 AB 567', country = 'Nederland' WHERE id = 'acme'");
  // R1 has texts one character too long (contact 51, telephone 31, tax ident 31) and a country
  // name in its postal address. R2 has a short name with multi-byte letters and an ampersand, and
  // addresses that are empty strings in one half and NULL in the other, so both forms of "nothing"
  // pass through the export.
  w.api.exec("INSERT INTO relations (company_id, id, name, contact, telephone, fax, email, commerce_nr, "
             "tax_registration_country, tax_ident, street_address_street, street_address_city, "
             "street_address_postal_code, street_address_country, postal_address_street, postal_address_city, "
             "postal_address_postal_code, postal_address_country) VALUES ('acme', 'R1', '" + kFoundation + "', '" +
             std::string(51, 'c') + "', '" + std::string(31, '0') + "', '" + std::string(31, '1') + "', '', '" +
             std::string(1000, '7') + "', '', '" + std::string(31, 'V') + "', 'Straat', 'Ede', '6711 AA 123', 'nl', "
             "'Postbus 1', 'Ede', '6710AA', 'Holland'), "
             "('acme', 'R2', 'Één & twee', NULL, NULL, NULL, NULL, NULL, 'Nederland', NULL, '', '', '', '', NULL, NULL, "
             "NULL, NULL)");
  // A bank id is a code, so at 36 characters it is expected to be dropped, not cut.
  w.api.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr, bank_id) VALUES "
             "('acme', 'R1', 'NL91ABNA0417164300', '" + std::string(36, 'B') + "')");
  w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('acme', '1300', '" + std::string(1000, 'd') + "', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss')");
  // Account 1599 is not among the accounts inserted above while 1300 is, so one VAT reference
  // dangles and the other holds.
  w.api.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
             "VALUES ('acme', 'H', 'Hoog', '21', '1599', '1300')");
  w.api.exec("INSERT OR REPLACE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
             "end_date) VALUES ('acme', 2024, 3, '" + std::string(51, 'p') + "', '2024-03-01', '2024-03-31')");
  w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'VRK', 'Verkoop', "
             "'Sales')");
  w.api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
             "is_posted) VALUES ('acme', 5, 'VRK', 'Factuur', 3, 2024, '2024-03-05', 1)");
  // One value at two scales, 12.500 and 12.5: the booking balances, and both must come out as
  // 12.50.
  w.api.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, effective_date, "
             "description, amount, debit_credit, relation_id, invoice_ref) VALUES "
             "('acme', 5, 1, '1300', '" + std::string(1000, 'r') + "', '2024-03-05', 'r', '12.500', 'Debit', 'R1', '" +
             std::string(1000, 'i') + "'), ('acme', 5, 2, '8000', NULL, '2024-03-05', 'r', '12.5', 'Credit', NULL, NULL)");
}

TEST(XafSchema, LongAndInvalidValuesAreCutOrLeftOut) {
  XafWorld w;
  long_and_invalid_books(w);
  const auto r = w.get(kExport);
  // An assertion that stops the test, since searching an error body below would only add
  // misleading failures.
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string& xml = r.body;
  expect_valid_audit_file(xml, "long and invalid values");
  // Cut at the element's length, by whole characters.
  ASSERT_GT(kFoundation.size(), 50u);
  // substr counts bytes, which equal characters here because the name is plain ASCII. The 50th
  // character is the space after "Arnhem", so the expected text ends in a space: the cut does not
  // trim.
  EXPECT_NE(xml.find("<custSupName>" + kFoundation.substr(0, 50) + "</custSupName>"), std::string::npos);
  // Under the limit, so nothing is cut: the accented letters stay whole and only the ampersand is
  // escaped.
  EXPECT_NE(xml.find("<custSupName>Één &amp; twee</custSupName>"), std::string::npos);
  EXPECT_NE(xml.find("<contact>" + std::string(50, 'c') + "</contact>"), std::string::npos);
  EXPECT_NE(xml.find("<telephone>" + std::string(30, '0') + "</telephone>"), std::string::npos);
  EXPECT_NE(xml.find("<postalCode>6711 AA 12</postalCode>"), std::string::npos);
  EXPECT_NE(xml.find("<taxRegIdent>" + std::string(30, 'V') + "</taxRegIdent>"), std::string::npos);
  EXPECT_NE(xml.find("<periodDesc>" + std::string(50, 'p') + "</periodDesc>"), std::string::npos);
  // Codes as the standards write them; what is none is left out.
  EXPECT_NE(xml.find("<curCode>EUR</curCode>"), std::string::npos);
  EXPECT_NE(xml.find("<taxRegistrationCountry>NL</taxRegistrationCountry>"), std::string::npos);
  EXPECT_EQ(xml.find("<country>Nederland</country>"), std::string::npos);
  EXPECT_EQ(xml.find("<country>Holland</country>"), std::string::npos);
  // Leaving a code out means no element at all; an empty one would not be a country code either.
  EXPECT_EQ(xml.find("<country></country>"), std::string::npos);
  // Searched by its first characters without an end tag, so a shortened id is caught as well as
  // the full one.
  EXPECT_EQ(xml.find("<bankIdCd>BBB"), std::string::npos);
  EXPECT_EQ(xml.find("<vatToPayAccID>1599</vatToPayAccID>"), std::string::npos);
  EXPECT_NE(xml.find("<vatToClaimAccID>1300</vatToClaimAccID>"), std::string::npos);
  // Cents, whatever places the amount was stored with.
  EXPECT_NE(xml.find("<amnt>12.50</amnt>"), std::string::npos);
  EXPECT_NE(xml.find("<totalDebit>12.50</totalDebit>"), std::string::npos);
  // Comes last because GTEST_SKIP returns from the test: the checks above have run by then, and
  // the skip shows that the schema itself was not applied.
  if (const auto why = schema_check_unavailable()) GTEST_SKIP() << "cut and left out, but not checked: " << *why;
}

TEST(XafSchema, WhatCannotBeCutRefusesTheExportNamingIt) {
  // Each case makes one value unacceptable, expects the exact refusal and then puts an acceptable
  // value back.
  struct Case {
    std::string name, change, undo, reason;
  };
  // A relation id over 35, once refused here, is written in a form the
  // file carries (xaf_books_written_test.cpp).
  const Case cases[] = {
      {"an amount of a part of a cent",
       "UPDATE transaction_lines SET amount = '12.125' WHERE transaction_id = 5",
       "UPDATE transaction_lines SET amount = '12.50' WHERE transaction_id = 5",
       "The audit file cannot carry amnt '12.125': more than two decimals. It is line 1 of booking 5 in journal VRK, "
       "dated 2024-03-05: correct its amounts to cents with PUT /api/v1/transactions/update (booking id 5)"},
      {"a currency that is no code", "UPDATE settings SET value = 'euro' WHERE key = 'base_currency'",
       "UPDATE settings SET value = 'EUR' WHERE key = 'base_currency'",
       "The audit file cannot carry curCode 'euro': not an ISO 4217 currency code"},
      {"a company country that is no code",
       "UPDATE companies SET tax_registration_country = 'Nederland' WHERE id = 'acme'",
       "UPDATE companies SET tax_registration_country = 'NL' WHERE id = 'acme'",
       "The audit file cannot carry taxRegistrationCountry 'Nederland': not an ISO 3166-1 alpha-2 country code"},
  };
  // One world serves all cases, so a case that was not undone would make the next one fail with
  // the wrong reason.
  XafWorld w;
  // These books export with status 200 despite their odd values, so a refusal below comes from the
  // case's own change.
  long_and_invalid_books(w);
  for (const auto& c : cases) {
    w.api.exec(c.change);
    const auto r = w.get(kExport);
    // EXPECT rather than ASSERT, so the undo below still runs after a mismatch.
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    // A body without an error member yields an empty string, which fails the comparison instead of
    // throwing.
    EXPECT_EQ(r.json().value("error", ""), c.reason) << c.name;
    w.api.exec(c.undo);
  }
  // With the last change undone the same books export again, so the refusals left nothing behind
  // that blocks a later export.
  EXPECT_EQ(w.get(kExport).status, 200);
}

}  // namespace
}  // namespace morvinta::xaf_test
