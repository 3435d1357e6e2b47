// An audit file brings back what the books hold: a booking in another
// currency with its own amounts and rate, an opening (stored or carried)
// without VAT elements, and the items open at a year's start by relation
// and invoice, so that debtors, creditors and ageing read the same in the
// company it is imported into.
#include <gtest/gtest.h>

#include <regex>

#include "round_trip_world.hpp"

namespace morvinta::xaf_test {
namespace {

const std::string D = "Debit";
const std::string C = "Credit";

// Every booking of a year with its lines, in a form two companies compare
// by: date, description, currency, rate, then each line's account, own
// amount, base amount, side, relation and invoice. The opening's lines are
// compared summed by account, relation and invoice (the file carries its
// start that way).
std::string booked_lines(XafWorld& w, const std::string& company, int year) {
  return query_text(
      w, "SELECT t.date || ' ' || t.description || ' ' || COALESCE(t.currency, 'EUR') || ' ' || "
         "COALESCE(CAST(t.exchange_rate AS REAL), '-') || ' ' || l.account_id || ' ' || l.amount || ' ' || "
         "COALESCE(l.base_amount, '-') || ' ' || l.debit_credit || ' ' || COALESCE(l.relation_id, '-') || ' ' || "
         "COALESCE(l.invoice_ref, '-') FROM transactions t JOIN transaction_lines l ON l.company_id = t.company_id "
         "AND l.transaction_id = t.id WHERE t.company_id = '" + company + "' AND t.fiscal_year = " +
             std::to_string(year) + " AND t.period_number <> 0 ORDER BY t.date, t.description, l.line_nr");
}

std::string opening_items(XafWorld& w, const std::string& company, int year) {
  return query_text(
      w, "SELECT l.account_id || ' ' || COALESCE(l.relation_id, '-') || ' ' || COALESCE(l.invoice_ref, '-') || ' ' || "
         "decimal_sum(CASE WHEN l.debit_credit = 'Debit' THEN l.amount ELSE '-' || l.amount END) FROM transactions t "
         "JOIN transaction_lines l ON l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = '" +
             company + "' AND t.fiscal_year = " + std::to_string(year) +
             " AND t.period_number = 0 GROUP BY l.account_id, l.relation_id, l.invoice_ref "
             "ORDER BY l.account_id, l.relation_id, l.invoice_ref");
}

std::string flat(const std::string& xml) { return std::regex_replace(xml, std::regex(">\\s+<"), "><"); }

std::string section(const std::string& xml, const std::string& element) {
  const auto from = xml.find("<" + element + ">");
  if (from == std::string::npos) return {};
  const auto to = xml.find("</" + element + ">", from);
  return xml.substr(from, to - from);
}

TEST(XafRoundTrip, AForeignBookingAndAStoredOpeningWithVatLinesComeBackLineByLine) {
  RoundTripWorld w;
  w.make_company("src", 1);
  w.make_chart("src");
  w.make_periods("src", 2026);
  w.book("src", "2026-01-01", "BEGIN", "Beginbalans 2026",
         {{"11000", "1000.00", D}, {"13000", "1000.00", D, "K1", "F1"}, {"15010", "316.12", C}, {"20000", "1683.88", C}},
         std::nullopt, 2026);
  w.book("src", "2026-02-10", "VERKOOP", "Export USA", {{"13000", "100.00", D, "K2", "U1"}, {"80000", "100.00", C}},
         std::pair{"USD", "0.90"});
  w.book("src", "2026-03-05", "VERKOOP", "Verkoop F2",
         {{"13000", "121.00", D, "K1", "F2"}, {"80000", "100.00", C}, {"15010", "21.00", C}});
  w.book("src", "2026-04-15", "BANK", "Ontvangst U1 deels", {{"11000", "50.00", D}, {"13000", "50.00", C, "K2", "U1"}},
         std::pair{"USD", "0.90"});

  const std::string file = w.export_year("src", 2026);
  const std::string opening = flat(section(file, "openingBalance"));
  // The opening's VAT line is a balance, with no VAT element wherever it stands.
  EXPECT_NE(opening.find("<accID>15010</accID><amnt>316.12</amnt><amntTp>C</amntTp>"), std::string::npos) << opening;
  EXPECT_EQ(opening.find("<vat>"), std::string::npos);
  EXPECT_EQ(flat(file).find("<periodNumber>0</periodNumber><trDt>"), std::string::npos);
  EXPECT_NE(opening.find("<custSupID>K1</custSupID><invRef>F1</invRef>"), std::string::npos) << opening;
  // The foreign lines: the file's amount in euro, the own amount in USD.
  EXPECT_NE(flat(file).find("<amnt>90.00</amnt><amntTp>D</amntTp><custSupID>K2</custSupID><invRef>U1</invRef>"
                            "<currency><curCode>USD</curCode><curAmnt>100.00</curAmnt></currency>"),
            std::string::npos);
  EXPECT_NE(flat(file).find("<currency><curCode>USD</curCode><curAmnt>50.00</curAmnt></currency>"),
            std::string::npos);
  // The sale in euro carries its VAT and no currency.
  EXPECT_NE(flat(file).find("<vatID>H</vatID><vatPerc>21</vatPerc><vatAmnt>21.00</vatAmnt>"), std::string::npos);

  const auto imported = w.import_file("copy", file);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(booked_lines(w, "copy", 2026), booked_lines(w, "src", 2026));
  EXPECT_NE(booked_lines(w, "copy", 2026).find("USD 0.9 13000 100.00 90.00 Debit K2 U1"), std::string::npos)
      << booked_lines(w, "copy", 2026);
  EXPECT_EQ(opening_items(w, "copy", 2026), opening_items(w, "src", 2026));
  EXPECT_EQ(w.figures("copy", 2026), w.figures("src", 2026)) << describe(w.figures("copy", 2026));
  // Written again, the copy's opening is the source's.
  EXPECT_EQ(flat(section(w.export_year("copy", 2026), "openingBalance")), opening);
}

// 2025 closed with invoice K1 1,000.00 unpaid; 2026 adds K1 250.00. Both
// years exported and imported into a new company: the 2026 debtors,
// ageing and trial balance show K1 1,250.00, as in the source. Read
// without the opening's subledgers (the control) the items start with
// nothing and K1 shows 250.00.
TEST(XafRoundTrip, DebtorsCarriedPastAClosedYearSurviveTheRoundTrip) {
  RoundTripWorld w;
  w.make_company("src", 1);
  w.make_chart("src");
  for (const int year : {2025, 2026}) w.make_periods("src", year);
  w.book("src", "2025-05-10", "VERKOOP", "Factuur K1-1", {{"13000", "1000.00", D, "K1", "K1-1"}, {"80000", "1000.00", C}});
  w.book("src", "2025-06-10", "INKOOP", "Factuur S1-1", {{"40000", "300.00", D}, {"16000", "300.00", C, "S1", "S1-1"}});
  w.book("src", "2025-07-01", "BANK", "Deel S1-1", {{"16000", "100.00", D, "S1", "S1-1"}, {"11000", "100.00", C}});
  w.close("src", 2025);
  w.book("src", "2026-02-10", "VERKOOP", "Factuur K1-2", {{"13000", "250.00", D, "K1", "K1-2"}, {"80000", "250.00", C}});
  const auto source = w.figures("src", 2026);
  ASSERT_EQ(source.debtors, (std::map<std::string, std::string>{{"K1", "1250"}})) << describe(source);
  ASSERT_EQ(source.creditors, (std::map<std::string, std::string>{{"S1", "200"}})) << describe(source);

  const std::string first = w.export_year("src", 2025);
  const std::string later = w.export_year("src", 2026);
  EXPECT_NE(flat(later).find("<sbType>CU</sbType>"), std::string::npos);
  EXPECT_NE(flat(later).find("<amnt>1000.00</amnt><amntTp>D</amntTp><custSupID>K1</custSupID><invRef>K1-1</invRef>"),
            std::string::npos)
      << section(later, "openingBalance");
  for (const auto* file : {&first, &later}) {
    const auto r = w.import_file("copy", *file);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  EXPECT_EQ(w.figures("copy", 2026), source) << describe(w.figures("copy", 2026));
  EXPECT_EQ(w.figures("copy", 2025), w.figures("src", 2025));

  // The control: the same files read without the opening's subledgers.
  w.import_without_opening_items("control", first);
  w.import_without_opening_items("control", later);
  const auto control = w.figures("control", 2026);
  EXPECT_EQ(control.debtors, (std::map<std::string, std::string>{{"K1", "250"}})) << describe(control);
  EXPECT_NE(control, source);
}

// Invoices of 2025 open at 2026's start: K1's of September unpaid, K2's of
// December paid in part through the bank, whose line names K2 too, and a
// supplier's invoice paid in part the same way. After the round trip every
// carried item ages from its invoice as in the source (read on days that
// put them in different bands), and only the debtors' and creditors'
// accounts carry items: the bank starts as one balance, as in the source.
TEST(XafRoundTrip, CarriedItemsAgeFromTheirInvoicesAndOnlyRelationsAccountsCarryThem) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "2025 closed" : "2025 open");
    RoundTripWorld w;
    w.make_company("src", 1);
    w.make_chart("src");
    for (const int year : {2025, 2026}) w.make_periods("src", year);
    w.book("src", "2025-09-15", "VERKOOP", "Factuur F1", {{"13000", "1250.00", D, "K1", "F1"}, {"80000", "1250.00", C}});
    w.book("src", "2025-11-05", "INKOOP", "Factuur I1", {{"40000", "300.00", D}, {"16000", "300.00", C, "S1", "I1"}});
    w.book("src", "2025-12-01", "BANK", "Betaling I1", {{"16000", "121.00", D, "S1", "I1"}, {"11000", "121.00", C, "S1"}});
    w.book("src", "2025-12-20", "VERKOOP", "Factuur F2", {{"13000", "1250.00", D, "K2", "F2"}, {"80000", "1250.00", C}});
    w.book("src", "2025-12-28", "BANK", "Ontvangst F2", {{"11000", "500.00", D, "K2"}, {"13000", "500.00", C, "K2", "F2"}});
    if (closed) w.close("src", 2025);
    w.book("src", "2026-01-05", "VERKOOP", "Factuur F3", {{"13000", "100.00", D, "K1", "F3"}, {"80000", "100.00", C}});

    const std::string first = w.export_year("src", 2025);
    const std::string later = w.export_year("src", 2026);
    const std::string opening = flat(section(later, "openingBalance"));
    EXPECT_NE(opening.find("<custSupID>K1</custSupID><invRef>F1</invRef><invDt>2025-09-15</invDt>"
                           "<invDueDt>2025-10-15</invDueDt>"),
              std::string::npos)
        << opening;
    EXPECT_NE(opening.find("<invRef>F2</invRef><invDt>2025-12-20</invDt>"), std::string::npos) << opening;
    EXPECT_EQ(opening.find("<sbType>ZZ</sbType>"), std::string::npos) << opening;
    EXPECT_NE(opening.find("<accID>11000</accID><amnt>379.00</amnt><amntTp>D</amntTp>"), std::string::npos)
        << opening;
    for (const auto* file : {&first, &later}) {
      const auto r = w.import_file("copy", *file);
      ASSERT_EQ(r.status, 200) << r.body;
    }
    for (const auto* day : {"2026-01-10", "2026-03-20", "2026-04-30"}) {
      auto source = w.figures("src", 2026, core::Date::parse(day));
      auto copy = w.figures("copy", 2026, core::Date::parse(day));
      if (std::string(day) == "2026-01-10") {
        // The source ages each line of an item from its own booking: S1's
        // invoice of November (61-90 days) apart from its payment of
        // December (31-60). The item carried ages from its invoice.
        EXPECT_EQ(source.ageing["creditors S1 bucket_31_60"], "-121");
        EXPECT_EQ(source.ageing["creditors S1 bucket_61_90"], "300");
        EXPECT_EQ(copy.ageing["creditors S1 bucket_61_90"], "179");
        for (auto* f : {&source, &copy}) {
          std::erase_if(f->ageing, [](const auto& entry) { return entry.first.rfind("creditors S1 bucket", 0) == 0; });
        }
      }
      EXPECT_EQ(copy, source) << day << "\nsource:\n" << describe(source) << "copy:\n" << describe(copy);
    }
    // K1's September invoice is past 90 days on 10 January, K2's rest within 30.
    const Json aged = w.ageing_on("copy", 2026, "debtors", core::Date::parse("2026-01-10"));
    EXPECT_EQ(aged["totals"]["bucket_90_plus"], "1250.00") << aged.dump();
    EXPECT_EQ(canonical(aged["totals"]["bucket_0_30"]), "850") << aged.dump();
    EXPECT_EQ(query_text(w, "SELECT COUNT(*) FROM transaction_lines l JOIN transactions t ON t.company_id = "
                            "l.company_id AND t.id = l.transaction_id WHERE t.company_id = 'copy' AND "
                            "t.fiscal_year = 2026 AND t.period_number = 0 AND l.account_id = '11000'"),
              "1");
  }
}

// The company's default currency is what its invoices are made out in, not
// what its books are kept in: the file states the books' own amounts in
// euro and says so, and the copy holds the same trial balance, with the
// dollar booking in dollars, though a rate of the pound is known.
TEST(XafRoundTrip, BooksWhoseDefaultCurrencyIsNotTheEuroComeBackWhole) {
  RoundTripWorld w;
  w.make_company("src", 1);
  w.make_chart("src");
  w.make_periods("src", 2026);
  const auto setting = w.post("/api/v1/settings?company_id=src",
                              {{"company_id", "src"}, {"key", "default_currency"}, {"value", "GBP"}});
  ASSERT_EQ(setting.status, 200) << setting.body;
  const auto rate = w.post("/api/v1/currency/rates",
                           {{"from_currency", "GBP"}, {"to_currency", "EUR"}, {"rate", "1.17"}, {"date", "2026-01-01"}});
  ASSERT_EQ(rate.status, 200) << rate.body;
  w.book("src", "2026-02-10", "VERKOOP", "Verkoop F1",
         {{"13000", "216.00", D, "K1", "F1"}, {"80000", "178.51", C}, {"15010", "37.49", C}});
  w.book("src", "2026-02-11", "VERKOOP", "Export U1", {{"13000", "100.00", D, "K2", "U1"}, {"80000", "100.00", C}},
         std::pair{"USD", "0.90"});
  const std::string file = w.export_year("src", 2026);
  EXPECT_NE(flat(file).find("<curCode>EUR</curCode><dateCreated>"), std::string::npos) << file.substr(0, 600);
  EXPECT_EQ(flat(file).find("<curCode>GBP</curCode>"), std::string::npos);
  EXPECT_EQ(flat(file).find("<curCode>EUR</curCode><curAmnt>"), std::string::npos);
  const auto r = w.import_file("copy", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(booked_lines(w, "copy", 2026), booked_lines(w, "src", 2026));
  EXPECT_EQ(w.figures("copy", 2026), w.figures("src", 2026)) << describe(w.figures("copy", 2026));
  EXPECT_NE(booked_lines(w, "copy", 2026).find("EUR - 13000 216.00 - Debit K1 F1"), std::string::npos)
      << booked_lines(w, "copy", 2026);
}

// A carried item's invoice date is the day the books age it from: a sale
// booked 30 November whose debtors line is effective the 15th ages from the
// 30th, beside a sale whose line is effective on its booking's day and an
// item of a typed opening, which ages from its own line's day. On 20
// January the first is 51 days old in the source; from the 15th it would be
// 66 and fall in the next band. Every band of the copy is the source's.
TEST(XafRoundTrip, ACarriedItemIsDatedTheDayItsBookingAgesItFrom) {
  RoundTripWorld w;
  w.make_company("src", 1);
  w.make_chart("src");
  for (const int year : {2026, 2027}) w.make_periods("src", year);
  w.book("src", "2026-01-01", "BEGIN", "Opening", {{"13000", "80.00", D, "K3", "O1"}, {"99997", "80.00", C}},
         std::nullopt, 2026);
  w.api.exec("UPDATE transaction_lines SET effective_date = '2025-12-05' WHERE company_id = 'src' AND invoice_ref = 'O1'");
  w.book("src", "2026-10-10", "VERKOOP", "Factuur F1", {{"13000", "200.00", D, "K1", "F1"}, {"80000", "200.00", C}});
  w.book("src", "2026-11-30", "VERKOOP", "Factuur F2", {{"13000", "300.00", D, "K2", "F2"}, {"80000", "300.00", C}});
  w.api.exec("UPDATE transaction_lines SET effective_date = '2026-11-15' WHERE company_id = 'src' AND invoice_ref = 'F2'");

  const std::string first = w.export_year("src", 2026);
  const std::string later = w.export_year("src", 2027);
  const std::string opening = flat(section(later, "openingBalance"));
  for (const auto* dated : {"<invRef>O1</invRef><invDt>2025-12-05</invDt><invDueDt>2026-01-04</invDueDt>",
                            "<invRef>F1</invRef><invDt>2026-10-10</invDt><invDueDt>2026-11-09</invDueDt>",
                            "<invRef>F2</invRef><invDt>2026-11-30</invDt><invDueDt>2026-12-30</invDueDt>"}) {
    EXPECT_NE(opening.find(dated), std::string::npos) << dated << "\n" << opening;
  }
  for (const auto* file : {&first, &later}) {
    const auto r = w.import_file("copy", *file);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  const auto day = core::Date::parse("2027-01-20");
  const auto source = w.figures("src", 2027, day);
  EXPECT_EQ(source.ageing.at("debtors K2 bucket_31_60"), "300") << describe(source);
  EXPECT_EQ(w.figures("copy", 2027, day), source) << describe(w.figures("copy", 2027, day));
}

}  // namespace
}  // namespace morvinta::xaf_test
