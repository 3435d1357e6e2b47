// The ICP listing and its CSV file through a real server: customers in
// other member states per quarter, warnings for lines that cannot be
// placed, exact sums cut to cents, fiscal years that start in July, the
// year-end closing booking, and the file's quoting.
#include <gtest/gtest.h>

#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

// Each test gets a fresh VatWorld, so the relations, settings and bookings it makes are its own.
// The tests first store customers with relation(), then book sales through w.book(), and last read
// the result back through listing(), which asks the server over its public path. Quarters are
// asked for by calendar year, whatever fiscal year the bookings carry.
struct Icp : ::testing::Test {
  VatWorld w;

  // Writes the customer straight into the table, so values reach the listing as typed here, stray
  // spaces and lower case included. An empty vat becomes NULL rather than an empty string. The
  // values are pasted into the SQL text, so they must hold no single quote.
  void relation(const std::string& id, const std::string& name, const std::string& country, const std::string& vat) {
    w.api.exec("INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) "
               "VALUES ('acme', '" + id + "', '" + name + "', '" + country + "', " +
               (vat.empty() ? std::string("NULL") : "'" + vat + "'") + ")");
  }
  // Hands back the raw result without checking its status, so that refusals can be tested through
  // it too. The suffix goes between the path and the query: "/csv" asks for the file instead of
  // the JSON.
  HttpResult listing(int year, int quarter, const std::string& suffix = "") {
    return w.get("/api/v1/vat/icp" + suffix + "?company_id=acme&year=" + std::to_string(year) +
                 "&quarter=" + std::to_string(quarter));
  }
};

TEST_F(Icp, CustomersInOtherMemberStatesAreListedPerQuarter) {
  // Country and number are in lower case and spaced on purpose: the listing must give DE and
  // DE123456789.
  relation("K1", "Muster GmbH", "de", "de 123 456 789");
  // Greek numbers begin with EL although the country code is GR. GR999 therefore draws a warning,
  // but the customer stays in the listing.
  relation("K2", "Ellas AE", "GR", "GR999");
  relation("K3", "Thuis BV", "NL", "NL1");
  relation("K4", "Far Inc", "US", "US1");
  relation("K5", "Zonder nummer", "BE", "");
  w.book("acme", 2024, 7, {{"80003", "1000.00", C}, {"13000", "1000.00", D}}, "K1");
  // A debit on the sales account is a return and lowers the customer's amount: 1000.00 - 200.00 =
  // 800.00 over two months of the same quarter.
  w.book("acme", 2024, 8, {{"80003", "200.00", D}, {"13000", "200.00", C}}, "K1");
  w.book("acme", 2024, 9, {{"80003", "50.00", C}, {"13000", "50.00", D}}, "K2");
  w.book("acme", 2024, 9, {{"80003", "70.00", C}, {"13000", "70.00", D}}, "K3");
  w.book("acme", 2024, 9, {{"80003", "80.00", C}, {"13000", "80.00", D}}, "K4");
  w.book("acme", 2024, 9, {{"80003", "90.00", C}, {"13000", "90.00", D}}, "K5");
  w.book("acme", 2024, 10, {{"80003", "999.00", C}, {"13000", "999.00", D}}, "K1");  // next quarter

  const auto r = listing(2024, 3);
  ASSERT_EQ(r.status, 200) << r.body;
  // An ordered_json keeps the members in the order the server sent them, so the dumps below pin
  // that order as well as the values.
  const auto j = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(j["period_from"], "2024-07-01");
  EXPECT_EQ(j["period_to"], "2024-09-30");
  // K1 and K2 remain. K3 is at home, K4 lies outside the union, and K5 has no number, which moves
  // it to the warnings.
  ASSERT_EQ(j["items"].size(), 2u) << r.body;
  EXPECT_EQ(j["items"][0].dump(),
            R"({"relation_id":"K1","relation_name":"Muster GmbH","country_code":"DE","vat_number":"DE123456789",)"
            R"("amount_goods":"800.00","amount_services":"0.00","total":"800.00"})");
  EXPECT_EQ(j["items"][1]["country_code"], "GR");
  EXPECT_EQ(j["items"][1]["total"], "50.00");
  EXPECT_EQ(j["warnings"].dump(),
            R"([{"relation_id":"K2","issue":"vat_prefix_mismatch","expected":"EL","got":"GR999"},)"
            R"({"relation_id":"K5","issue":"missing_vat_number"}])");
  // 800.00 + 50.00. The 90.00 of K5 is not in the totals, since a customer without a number is not
  // listed.
  EXPECT_EQ(j["total_goods"], "850.00");
  EXPECT_EQ(j["grand_total"], "850.00");
}

// The whole listing of a quarter with a line of every kind: sales to and
// returns from customers abroad, goods and services, every warning, the
// customers that are not listed and those whose lines cancel out.
TEST_F(Icp, EveryKindOfLineInOneListing) {
  struct Relation {
    const char *id, *name, *country, *vat;
  };
  // K2 is the counterpart of the Greek case above: "el 42" becomes EL42 and draws no warning
  // although the country is GR. K6 has a number but no country, and its number must not be used to
  // fill the gap.
  for (const auto& r : std::vector<Relation>{{"K1", "Muster GmbH", "de", " de 123 456 789 "},
                                             {"K2", "Ellas AE", "GR", "el 42"},
                                             {"K3", "Thuis BV", "NL", "NL1"},
                                             {"K4", "Far Inc", "US", "US1"},
                                             {"K5", "Zonder nummer", "BE", ""},
                                             {"K6", "Zonder land", "", "FR1"},
                                             {"K7", "Banque SA", "FR", "BE77"},
                                             {"K8", "Annulé SARL", "FR", "FR8"},
                                             {"K9", "Aarde AB", "SE", "SE9"},
                                             {"K10", "Lang land", "DEU", "DE10"}}) {
    relation(r.id, r.name, r.country, r.vat);
  }
  // Splits the two kinds of sales: lines on 80004 count as services, those on 80003 as goods.
  w.api.set_setting("acme", "icp_services_accounts", "80004");
  struct Sale {
    int period;
    const char* account;
    const char* amount;
    core::DebitCredit side;  // of the sale's line; the debtor takes the other
    const char* relation;    // "" for none
  };
  // K1 has goods of 1000.00 - 100.00 = 900.00 and services of 250.50, together 1150.50. The goods
  // total is 900.00 + 60.00 + 12.34 = 972.34 and the services total 250.50 + 33.33 = 283.83, which
  // makes 1256.17. The 15.00 without a relation is in no total and is reported by its account
  // instead.
  for (const auto& sale : std::vector<Sale>{{4, "80003", "1000.00", C, "K1"},
                                            {5, "80004", "250.50", C, "K1"},
                                            {5, "80003", "100.00", D, "K1"},
                                            {4, "80003", "60.00", C, "K2"},
                                            {4, "80003", "70.00", C, "K3"},
                                            {4, "80003", "80.00", C, "K4"},
                                            {5, "80003", "90.00", C, "K5"},
                                            {5, "80004", "95.00", C, "K6"},
                                            {6, "80004", "33.33", C, "K7"},
                                            {6, "80003", "40.00", C, "K8"},
                                            {6, "80003", "40.00", D, "K8"},
                                            {6, "80003", "12.34", C, "K9"},
                                            {6, "80003", "5.00", C, "K10"},
                                            {6, "80003", "15.00", C, ""},
                                            {7, "80003", "999.00", C, "K9"}}) {  // the last in the next quarter
    // The debtor line takes the opposite side, so each booking balances for sales and returns
    // alike.
    w.book("acme", 2025, sale.period, {{sale.account, sale.amount, sale.side},
                                       {"13000", sale.amount, sale.side == C ? D : C}}, sale.relation);
  }

  const auto r = listing(2025, 2);
  ASSERT_EQ(r.status, 200) << r.body;
  // K3 at home, K4 outside the union and K10's three-letter country are not
  // listed; K8's lines cancel out; K7 is listed despite its warning.
  EXPECT_EQ(nlohmann::ordered_json::parse(r.body).dump(),
            R"({"year":2025,"quarter":2,"period_from":"2025-04-01","period_to":"2025-06-30","items":[)"
            R"({"relation_id":"K1","relation_name":"Muster GmbH","country_code":"DE","vat_number":"DE123456789",)"
            R"("amount_goods":"900.00","amount_services":"250.50","total":"1150.50"},)"
            R"({"relation_id":"K7","relation_name":"Banque SA","country_code":"FR","vat_number":"BE77",)"
            R"("amount_goods":"0.00","amount_services":"33.33","total":"33.33"},)"
            R"({"relation_id":"K2","relation_name":"Ellas AE","country_code":"GR","vat_number":"EL42",)"
            R"("amount_goods":"60.00","amount_services":"0.00","total":"60.00"},)"
            R"({"relation_id":"K9","relation_name":"Aarde AB","country_code":"SE","vat_number":"SE9",)"
            R"("amount_goods":"12.34","amount_services":"0.00","total":"12.34"}],"warnings":[)"
            R"({"relation_id":"K5","issue":"missing_vat_number"},{"account_id":"80003","issue":"no_relation"},)"
            R"({"relation_id":"K6","issue":"missing_country"},)"
            R"({"relation_id":"K7","issue":"vat_prefix_mismatch","expected":"FR","got":"BE77"}],)"
            R"("total_goods":"972.34","total_services":"283.83","grand_total":"1256.17"})");
}

// Goods and services of 0.005 each are cut to 0.00, yet the item's total is 0.01, because it is
// cut only after the exact sum 0.005 + 0.005 = 0.010. The grand total is expected to agree with
// the two totals beside it, 0.00 and 0.00, and not with the item's 0.01.
TEST_F(Icp, AmountsAreCutToCentsAfterExactSums) {
  relation("K1", "Muster GmbH", "DE", "DE1");
  // Spaces and empty entries in the list must not matter. If 80004 were not recognised here, both
  // lines would count as goods and amount_goods would be 0.01.
  w.api.set_setting("acme", "icp_services_accounts", " 80004 ,, ");
  w.book("acme", 2024, 1, {{"80003", "0.005", C}, {"13000", "0.005", D}}, "K1");
  w.book("acme", 2024, 1, {{"80004", "0.005", C}, {"13000", "0.005", D}}, "K1");
  const auto j = listing(2024, 1).json();
  ASSERT_EQ(j["items"].size(), 1u);
  EXPECT_EQ(j["items"][0]["amount_goods"], "0.00");
  EXPECT_EQ(j["items"][0]["amount_services"], "0.00");
  EXPECT_EQ(j["items"][0]["total"], "0.01");
  EXPECT_EQ(j["total_goods"], "0.00");
  EXPECT_EQ(j["total_services"], "0.00");
  EXPECT_EQ(j["grand_total"], "0.00");
}

TEST_F(Icp, AQuarterOutsideOneToFourIsRefused) {
  // The nearest values on either side of the range, tried on both the JSON and the file, which
  // must refuse alike.
  for (const int quarter : {0, 5}) {
    for (const std::string suffix : {"", "/csv"}) {
      const auto r = listing(2024, quarter, suffix);
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.json()["error_key"], "error.invalid_quarter");
      // The refused quarter comes back as a string, not as a number.
      EXPECT_EQ(r.json()["error_params"]["quarter"], std::to_string(quarter));
    }
  }
  // One more than eight bits can hold: a large number must be refused as well, not only the
  // neighbours of the range.
  EXPECT_EQ(listing(2024, 256).status, 400);
}

TEST_F(Icp, FiscalYearStartingInJulyTakesTheQuartersOwnMonths) {
  relation("K1", "Muster GmbH", "DE", "DE1");
  w.api.set_setting("acme", "fiscal_year_start_month", "7");
  // The start month is set before the periods are made, so that the year gets periods that begin
  // in July.
  ASSERT_EQ(w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", w.as(w.keeper)).status, 200);
  // Fiscal 2024 runs from July 2024: August is its period 2, February 2025 its period 8.
  w.book("acme", 2024, 2, {{"80003", "100.00", C}, {"13000", "100.00", D}}, "K1", "2024-08-15");
  // Period 8 is the trap: if quarter 3 were read as periods 7 to 9 of fiscal 2024, it would find
  // these 700.00 and miss the 100.00 of August.
  w.book("acme", 2024, 8, {{"80003", "700.00", C}, {"13000", "700.00", D}}, "K1", "2025-02-15");
  EXPECT_EQ(listing(2024, 3).json()["grand_total"], "100.00");
  // The calendar year 2025 is asked for, although the booking belongs to fiscal year 2024.
  EXPECT_EQ(w.get("/api/v1/vat/icp?company_id=acme&year=2025&quarter=1").json()["grand_total"], "700.00");
}

TEST_F(Icp, YearEndClosingBookingIsLeftOut) {
  relation("K1", "Muster GmbH", "DE", "DE1");
  w.book("acme", 2024, 11, {{"80003", "300.00", C}, {"13000", "300.00", D}}, "K1");
  // A year is made before it is closed.
  ASSERT_EQ(w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", w.as(w.keeper)).status, 200);
  const auto closed = w.api.client().request("POST", "/api/v1/yearend/2024/close?company_id=acme", "", w.as(w.keeper));
  ASSERT_EQ(closed.status, 200) << closed.body;
  // Only the sale counts; the close clears 80003 against equity.
  w.api.exec("UPDATE transaction_lines SET relation_id = 'K1' WHERE company_id = 'acme' AND account_id = '80003'");
  // The update above gives the closing line the same customer as the sale, so a missing relation
  // cannot be what keeps it out. If it counted, its 300.00 on the debit side would bring the
  // quarter to 0.00.
  EXPECT_EQ(listing(2024, 4).json()["grand_total"], "300.00");
}

TEST_F(Icp, CsvFileQuotesNamesAndWritesDecimalCommas) {
  // The semicolon separates the columns, so the file writes it as a comma within the name, on top
  // of the quotes.
  relation("K1", "Bakker; Zn", "BE", "BE1");
  relation("K2", "Het \"Anker\"", "DE", "DE2");
  relation("K3", "@SUM(A1)+cmd", "FR", "FR3");  // a name a spreadsheet would run
  w.book("acme", 2024, 8, {{"80003", "1234.50", C}, {"13000", "1234.50", D}}, "K1");
  w.book("acme", 2024, 8, {{"80003", "10.00", C}, {"13000", "10.00", D}}, "K2");
  w.book("acme", 2024, 8, {{"80003", "1.00", C}, {"13000", "1.00", D}}, "K3");
  // Same quarter and query as the JSON listing, only the path differs.
  const auto r = listing(2024, 3, "/csv");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"icp-2024-Q3.csv\"");
  // Quotes within a name are doubled, and a name that starts with @ gets an apostrophe in front so
  // that a spreadsheet takes it as text. Amounts have a decimal comma and no thousands separator.
  // The last row adds up the columns: 1234.50 + 10.00 + 1.00 = 1245.50.
  EXPECT_EQ(r.body,
            "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\n"
            "BE;BE1;\"Bakker, Zn\";1234,50;0,00;1234,50\n"
            "DE;DE2;\"Het \"\"Anker\"\"\";10,00;0,00;10,00\n"
            "FR;FR3;\"'@SUM(A1)+cmd\";1,00;0,00;1,00\n"
            "TOTAAL;;;1245,50;0,00;1245,50\n");
  // A quarter without sales still gives a file with its heading and a row of zero totals, not an
  // error or an empty body.
  EXPECT_EQ(listing(2023, 3, "/csv").body,
            "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\nTOTAAL;;;0,00;0,00;0,00\n");
}

}  // namespace
