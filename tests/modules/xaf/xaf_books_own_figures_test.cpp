// What the audit files the server writes and takes in keep of the books'
// own figures: the accountant package's audit file states the fiscal year's
// own days, a line that states its own currency is booked in it whatever
// the header names, a relation's items of both signs keep the account's
// debit and credit columns, and an opening whose items do not sum to their
// account is refused.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "round_trip_world.hpp"
#include "support/earlier_rows.hpp"
#include "support/zip_read.hpp"

namespace morvinta::xaf_test {
namespace {

const std::string D = "Debit";
const std::string C = "Credit";

std::string flat(const std::string& xml) { return std::regex_replace(xml, std::regex(">\\s+<"), "><"); }

std::string element(const std::string& xml, const std::string& name) {
  std::smatch m;
  return std::regex_search(xml, m, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? m[1].str() : "";
}

std::string section(const std::string& xml, const std::string& name) {
  const auto from = xml.find("<" + name + ">");
  if (from == std::string::npos) return {};
  return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

std::string package_audit_file(RoundTripWorld& w, const std::string& company, int year) {
  const auto r = w.get(fmt::format("/api/v1/exports/accountant?company_id={}&year={}&include_attachments=false",
                                   company, year));
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.status != 200) return {};
  for (auto& entry : harness::read_zip(r.body)) {
    if (entry.name == fmt::format("xaf-{}.xml", year)) return entry.content;
  }
  ADD_FAILURE() << "no audit file in the package";
  return {};
}

// A calendar year, a July-June year whose bookings run into the next
// calendar year, and a fifteen-month year after a change of start month:
// the package's audit file states each year's own first and last day, as
// the export's does, and every booking's date lies within them.
TEST(XafBooksOwnFigures, ThePackagesAuditFileStatesTheFiscalYearsOwnDays) {
  struct Case {
    std::string company;
    int start_month;
    std::optional<int> then_start_month;  // a change of start month before the year
    int year;
    std::string last_booking, start, end;
  };
  const std::vector<Case> cases{
      {"calendar", 1, std::nullopt, 2026, "2026-12-10", "2026-01-01", "2026-12-31"},
      {"july", 7, std::nullopt, 2026, "2027-06-10", "2026-07-01", "2027-06-30"},
      {"fifteen", 1, 4, 2027, "2028-03-10", "2027-01-01", "2028-03-31"},
  };
  RoundTripWorld w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.company);
    w.make_company(c.company, c.start_month);
    w.make_chart(c.company);
    w.make_periods(c.company, c.then_start_month ? c.year - 1 : c.year);
    if (c.then_start_month) {
      // A booking holds the year before, so it stands when the start month moves.
      const std::string held = std::to_string(c.year - 1) + "-06-10";
      w.book(c.company, held, "VERKOOP", "Verkoop " + held,
             {{"13000", "121.00", D, "K1", "F" + held}, {"80000", "100.00", C}, {"15010", "21.00", C}});
      w.make_company(c.company, *c.then_start_month);
      w.make_periods(c.company, c.year);
    }
    for (const auto& date : {c.start, c.last_booking}) {
      w.book(c.company, date, "VERKOOP", "Verkoop " + date,
             {{"13000", "121.00", D, "K1", "F" + date}, {"80000", "100.00", C}, {"15010", "21.00", C}});
    }
    const std::string exported = w.export_year(c.company, c.year);
    const std::string packaged = package_audit_file(w, c.company, c.year);
    expect_valid_audit_file(packaged, c.company + " package");
    for (const auto* file : {&exported, &packaged}) {
      EXPECT_EQ(element(*file, "startDate"), c.start);
      EXPECT_EQ(element(*file, "endDate"), c.end);
      const std::string text = flat(*file);
      std::smatch m;
      int dated = 0;
      for (auto at = text.cbegin(); std::regex_search(at, text.cend(), m, std::regex("<trDt>([^<]*)</trDt>"));
           at = m.suffix().first) {
        EXPECT_LE(c.start, m[1].str());
        EXPECT_LE(m[1].str(), c.end);
        ++dated;
      }
      EXPECT_EQ(dated, 2);
    }
  }
}

// A booking of the golden file's journal, of two lines on the debtors and
// the turnover, each line with `currency` (the curCode and curAmnt) where
// given.
std::string two_line_booking(const std::string& nr, const std::string& desc, const std::string& amount,
                             const std::optional<std::pair<std::string, std::string>>& currency) {
  const std::string own =
      currency ? "<currency><curCode>" + currency->first + "</curCode><curAmnt>" + currency->second +
                     "</curAmnt></currency>"
               : "";
  return "<transaction><nr>" + nr + "</nr><desc>" + desc + "</desc><periodNumber>1</periodNumber>"
         "<trDt>2024-01-20</trDt><trLine><nr>1</nr><accID>1300</accID><docRef>" + nr + "</docRef>"
         "<effDate>2024-01-20</effDate><desc>" + desc + "</desc><amnt>" + amount + "</amnt><amntTp>D</amntTp>"
         "<custSupID>D1001</custSupID>" + own + "</trLine><trLine><nr>2</nr><accID>8000</accID>"
         "<effDate>2024-01-20</effDate><desc>" + desc + "</desc><amnt>" + amount + "</amnt><amntTp>C</amntTp>" +
         own + "</trLine></transaction>\n";
}

// A file as the build before wrote one over foreign lines: the header
// names `header` (the company's default currency, then), the golden sale
// carries no currency, a sale in euro states its euro amount (`euro`) and a
// dollar sale its 100.00 dollars beside the 95.00 the books hold.
std::string file_under(const std::string& header, const std::string& euro = "121.00") {
  std::string file = replaced(kGoldenText, "<curCode>EUR</curCode>", "<curCode>" + header + "</curCode>");
  file = replaced(file, "      </journal>",
                  two_line_booking("43", "Verkoop in euro", "121.00", std::pair{"EUR", euro}) +
                      two_line_booking("44", "Export in dollars", "95.00", std::pair{"USD", "100.00"}) +
                      "      </journal>");
  file = replaced(file, "<linesCount>2</linesCount>", "<linesCount>6</linesCount>");
  file = replaced(file, "<totalDebit>121.00</totalDebit>", "<totalDebit>337.00</totalDebit>");
  return replaced(file, "<totalCredit>121.00</totalCredit>", "<totalCredit>337.00</totalCredit>");
}

// Each booking as stored: currency, rate, and its debtors' line's amount
// and base amount.
std::string stored(XafWorld& w, const std::string& company) {
  return query_text(w, "SELECT t.description || ': ' || t.currency || ' ' || COALESCE(t.exchange_rate, '-') || ' ' || "
                       "l.amount || ' ' || COALESCE(l.base_amount, '-') FROM transactions t JOIN transaction_lines l "
                       "ON l.company_id = t.company_id AND l.transaction_id = t.id AND l.line_nr = 1 WHERE "
                       "t.company_id = '" + company + "' ORDER BY t.description");
}

// Under every header the dollar lines keep their dollars, each booking's
// base amounts the file's amnt in the currency they are in. A line stating
// the euro at its amnt says the file's amounts are in euro, whatever the
// header names (the build before named the default currency over them):
// nothing is converted. A pound file stating its euro sale at its euro
// amount beside amnt in pounds has its amounts in pounds: every booking is
// converted at the pound's rate, the euro sale a booking of the base whose
// stated amounts the warnings name.
TEST(XafBooksOwnFigures, ALineStatingItsOwnCurrencyIsBookedInItWhateverTheHeaderSays) {
  XafWorld w;
  w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
             "('GBP', 'EUR', '1.17', '2024-01-01')");
  struct Case {
    std::string header, euro, expected, warning;
  };
  const std::vector<Case> cases{
      {"EUR", "121.00",
       "Export in dollars: USD 0.95 100.00 95.00;Factuur 2024-001: EUR - 121.00 -;Verkoop in euro: EUR - 121.00 -",
       ""},
      {"GBP", "121.00",
       "Export in dollars: USD 0.95 100.00 95.00;Factuur 2024-001: EUR - 121.00 -;Verkoop in euro: EUR - 121.00 -",
       ""},
      {"GBP", "141.57",
       "Export in dollars: USD 1.1115 100.00 111.15;Factuur 2024-001: GBP 1.17 121.00 141.57;"
       "Verkoop in euro: EUR - 141.57 -",
       "Booking VK 43 states its lines in EUR, this company's base currency: it is booked at the file's amounts in "
       "GBP converted to EUR, as the file's other bookings are; the amounts its lines state are not kept (line 1 "
       "EUR 141.57, line 2 EUR 141.57)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " " + c.euro);
    const std::string company = "under" + c.header + std::to_string(&c - cases.data());
    const auto r = w.upload("/api/v1/xaf/import?company_id=" + company, file_under(c.header, c.euro));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(stored(w, company), c.expected);
    EXPECT_EQ(r.json().value("warnings", Json::array()),
              c.warning.empty() ? Json::array() : Json::array({c.warning}));
  }
}

// 2026: K1 invoiced 121.00; beside it K2 paid 50.00 on account without an
// invoice (the relation's item of the other sign), or K3 invoiced 100.00
// (invoices only), or a line on the debtors' account that names no
// customer. The year closed or not, both years exported and imported: the
// copy's balances, debtors and ageing of 2027 are the source's, its
// debtors' account's columns show the items (K2's payment a credit), and
// where the items have one sign its 2027 file opens as the source's does,
// one line per account; written again and imported again, the figures
// hold.
TEST(XafBooksOwnFigures, ARelationsItemsOfBothSignsKeepTheAccountsBalance) {
  struct Case {
    std::string name;
    std::vector<TripLine> second;  // the second booking of 2026
    std::string opening_13000;     // the 2027 file's opening line of 13000
    std::string columns_13000;     // the copy's 2027 columns of 13000
    bool opens_as_source;          // the copy's 2027 file opens as the source's
  };
  const std::vector<Case> cases{
      {"a payment on account", {{"11000", "50.00", D}, {"13000", "50.00", C, "K2"}}, "71.00 D", "141 / 50", false},
      {"invoices only", {{"13000", "100.00", D, "K3", "F3"}, {"80000", "100.00", C}}, "221.00 D", "241 / 0", true},
      {"a line on no customer", {{"13000", "10.00", D}, {"11000", "10.00", C}}, "131.00 D", "151 / 0", true},
  };
  for (const auto& c : cases) {
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(c.name + (closed ? ", 2026 closed" : ", 2026 open"));
      RoundTripWorld w;
      w.make_company("src", 1);
      w.make_chart("src");
      for (const int year : {2026, 2027}) w.make_periods("src", year);
      w.book("src", "2026-11-10", "VERKOOP", "Factuur F1", {{"13000", "121.00", D, "K1", "F1"}, {"80000", "121.00", C}});
      w.book("src", "2026-12-01", "BANK", "Tweede", c.second);
      if (closed) w.close("src", 2026);
      w.book("src", "2027-01-05", "VERKOOP", "Factuur F4", {{"13000", "20.00", D, "K1", "F4"}, {"80000", "20.00", C}});
      const std::string first = w.export_year("src", 2026);
      const std::string later = w.export_year("src", 2027);
      const std::string opening = flat(section(later, "openingBalance"));
      const std::regex line_13000("<obLine><nr>[^<]*</nr><accID>13000</accID><amnt>([^<]*)</amnt><amntTp>(.)</amntTp>");
      std::vector<std::string> lines_13000;
      std::smatch m;
      for (auto at = opening.cbegin(); std::regex_search(at, opening.cend(), m, line_13000); at = m.suffix().first) {
        lines_13000.push_back(m[1].str() + " " + m[2].str());
      }
      EXPECT_EQ(lines_13000, std::vector<std::string>{c.opening_13000}) << opening;
      for (const auto* file : {&first, &later}) {
        const auto r = w.import_file("copy", *file);
        ASSERT_EQ(r.status, 200) << r.body;
      }
      for (const int year : {2026, 2027}) {
        auto source = w.figures("src", year);
        const auto copy = w.figures("copy", year);
        if (year == 2027) {
          EXPECT_EQ(copy.columns.at("13000"), c.columns_13000);
          source.columns["13000"] = c.columns_13000;
        }
        EXPECT_EQ(copy, source) << year << "\nsource:\n" << describe(source) << "copy:\n" << describe(copy);
      }
      const std::string again = w.export_year("copy", 2027);
      if (c.opens_as_source) {
        EXPECT_EQ(flat(section(again, "openingBalance")), opening);
      }
      ASSERT_EQ(w.import_file("again", first).status, 200);
      ASSERT_EQ(w.import_file("again", again).status, 200);
      EXPECT_EQ(w.figures("again", 2027), w.figures("copy", 2027));
    }
  }
}

// An opening of the debtors' account 1300 (1,765.00) with its items on
// D1001, in a file of another package or of this program: summing to the
// account (invoices only, or an invoice beside a payment on account) the
// file imports, each item on the side of its sign. An item 0.01 off, or
// one edited to 99,999.00 with the subledger's totals edited to agree,
// refuses another package's file, naming the account, both sums and the
// difference, and nothing is written; this program's file (its earlier
// builds left the part on no relation out of the items) is read as its
// books were: what the items leave is on no relation, and the answer says
// so.
std::string opening_with_items(const std::vector<std::pair<std::string, std::string>>& items,
                               const std::string& software) {
  std::string lines;
  core::Decimal debit, credit;
  int nr = 0;
  for (const auto& [amount, side] : items) {
    (side == "D" ? debit : credit) += core::Decimal::parse(amount);
    lines += fmt::format("<obSbLine><nr>{0}</nr><obLineNr>1</obLineNr><desc>Beginbalans</desc><amnt>{1}</amnt>"
                         "<amntTp>{2}</amntTp><custSupID>D1001</custSupID><invRef>B{0}</invRef></obSbLine>",
                         ++nr, amount, side);
  }
  const std::string file =
      replaced(declaring_opening_accounts(kGoldenText), "    <transactions>\n",
               fmt::format("    <openingBalance><opBalDate>2024-01-01</opBalDate><opBalDesc>Beginbalans 2024"
                           "</opBalDesc><linesCount>2</linesCount><totalDebit>1765.00</totalDebit><totalCredit>"
                           "1765.00</totalCredit>"
                           "<obLine><nr>1</nr><accID>1300</accID><amnt>1765.00</amnt><amntTp>D</amntTp></obLine>"
                           "<obLine><nr>2</nr><accID>0500</accID><amnt>1765.00</amnt><amntTp>C</amntTp></obLine>"
                           "<obSubledgers><obSubledger><sbType>CU</sbType><sbDesc>Debiteuren</sbDesc>"
                           "<linesCount>{}</linesCount><totalDebit>{}</totalDebit><totalCredit>{}</totalCredit>"
                           "{}</obSubledger></obSubledgers></openingBalance>\n    <transactions>\n",
                           items.size(), debit.with_scale(2).to_string(), credit.with_scale(2).to_string(), lines));
  return replaced(file, "<softwareDesc>Morvinta</softwareDesc>", "<softwareDesc>" + software + "</softwareDesc>");
}

// Items that fall short of their account on its own side leave a part of
// its start on no relation, as the file holds it: that part is booked on no
// relation, and the warning says what the file holds, whoever the header
// says wrote it. Items beyond their account, or on its other side, are
// refused naming the account and both sums.
TEST(XafBooksOwnFigures, AnOpeningWhoseItemsExceedTheirAccountOrLieOnItsOtherSideIsRefusedWhoeverWroteIt) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> items;
    std::string lines;       // the opening's lines on 1300 where imported
    std::string difference;  // empty where the items sum to the account
    bool refused = false;
  };
  const std::vector<Case> cases{
      {"items summing to the account", {{"1000.00", "D"}, {"765.00", "D"}},
       "1000.00 Debit D1001 B1;765.00 Debit D1001 B2", ""},
      {"an invoice beside a payment on account", {{"1815.00", "D"}, {"50.00", "C"}},
       "1815.00 Debit D1001 B1;50.00 Credit D1001 B2", ""},
      {"an item left out", {{"1000.00", "D"}, {"700.00", "D"}},
       "1000.00 Debit D1001 B1;700.00 Debit D1001 B2;65.00 Debit - -",
       "sum to 1700.00 debit, the account's opening lines to 1765.00 debit: |65.00|65.00 debit"},
      {"a payment on account 0.01 off", {{"1815.00", "D"}, {"50.01", "C"}},
       "1815.00 Debit D1001 B1;50.01 Credit D1001 B2;0.01 Debit - -",
       "sum to 1764.99 debit, the account's opening lines to 1765.00 debit: |0.01|0.01 debit"},
      {"an item 0.01 over", {{"1000.00", "D"}, {"765.01", "D"}}, "",
       "sum to 1765.01 debit, the account's opening lines to 1765.00 debit: |0.01|", true},
      {"an item edited with its subledger's totals", {{"1000.00", "D"}, {"99999.00", "D"}}, "",
       "sum to 100999.00 debit, the account's opening lines to 1765.00 debit: |99234.00|", true},
      {"items on the account's other side", {{"50.00", "C"}}, "",
       "sum to 50.00 credit, the account's opening lines to 1765.00 debit: |1815.00|", true},
  };
  XafWorld w;
  for (const auto& c : cases) {
    for (const std::string software : {"Ander pakket", "Morvinta"}) {
      SCOPED_TRACE(c.name + ", written by " + software);
      const std::string company = fmt::format("co{}{}", &c - cases.data(), software.substr(0, 1));
      const auto before = w.books_state(company);
      const auto r = w.upload("/api/v1/xaf/import?company_id=" + company, opening_with_items(c.items, software));
      // The pieces of the difference: both sums, then the difference as
      // the refusal and as the warning give it.
      std::vector<std::string> said;
      std::stringstream pieces(c.difference);
      for (std::string piece; std::getline(pieces, piece, '|');) said.push_back(piece);
      const std::string prefix = "The opening balance's subledger items on account 1300 ";
      if (c.refused) {
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json().value("error", ""), prefix + said[0] + "they differ by " + said[1]) << r.body;
        EXPECT_EQ(w.books_state(company), before);
        continue;
      }
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(query_text(w, "SELECT l.amount || ' ' || l.debit_credit || ' ' || COALESCE(l.relation_id, '-') || ' ' "
                              "|| COALESCE(l.invoice_ref, '-') FROM transaction_lines l JOIN transactions t ON "
                              "t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = '" +
                                  company + "' AND t.period_number = 0 AND l.account_id = '1300' ORDER BY l.line_nr"),
                c.lines);
      const Json warnings = r.json().value("warnings", Json::array());
      if (said.empty()) {
        EXPECT_TRUE(warnings.empty()) << r.body;
      } else {
        EXPECT_EQ(warnings, Json::array({prefix + said[0] + "the " + said[2] +
                                         " they leave out is booked on no relation, as the file holds it"}))
            << r.body;
      }
    }
  }
}

// The installation's base currency the euro or the dollar: a sale booked
// without a currency of its own, one naming the base currency, and one
// stored by an earlier build as "EUR" without a rate (named by its base
// once this build starts on the file) are all in the base currency, stored under its name, invoiced in it and written in the audit
// file without a currency of their own under a header naming it; beside
// them a sale in another currency keeps its currency, rate and own amounts
// in every file. The file imported again holds the same.
TEST(XafBooksOwnFigures, ABookingWithoutACurrencyOfItsOwnIsInTheBaseCurrencyInEveryFile) {
  struct Case {
    std::string base, other, rate;
  };
  for (const auto& c : {Case{"EUR", "USD", "0.90"}, Case{"USD", "EUR", "1.10"}}) {
    SCOPED_TRACE("base " + c.base);
    RoundTripWorld w;
    w.api.set_setting("default", "base_currency", c.base);
    w.make_company("src", 1);
    w.make_chart("src");
    w.make_periods("src", 2026);
    w.api.exec("UPDATE companies SET tax_ident = 'NL999999999B01' WHERE id = 'src'");
    const std::vector<TripLine> sale{{"13000", "121.00", D, "K1", "F1"}, {"80000", "100.00", C}, {"15010", "21.00", C}};
    w.book("src", "2026-02-10", "VERKOOP", "A plain sale", sale);
    w.book("src", "2026-02-11", "VERKOOP", "A sale naming the base", sale, std::pair{c.base, "1"});
    w.book("src", "2026-02-12", "VERKOOP", "A sale as stored before", sale);
    w.api.exec("UPDATE transactions SET currency = 'EUR', exchange_rate = NULL WHERE company_id = 'src' AND "
               "description = 'A sale as stored before'");
    // The first start of this build on such a file names the booking by
    // its base currency.
    harness::upgrade_booking_currency_names(w.api.pool());
    w.book("src", "2026-02-13", "VERKOOP", "A foreign sale", sale, std::pair{c.other, c.rate});
    const std::string foreign_base = (core::Decimal::parse("121.00") * core::Decimal::parse(c.rate)).with_scale(2).to_string();
    const auto expected = [&](const std::string& stored_before) {
      return "A foreign sale: " + c.other + " " + c.rate.substr(0, 3) + " 121.00 " + foreign_base +
             ";A plain sale: " + c.base + " - 121.00 -;A sale as stored before: " + stored_before +
             " - 121.00 -;A sale naming the base: " + c.base + " - 121.00 -";
    };
    const auto rate_shown = [&](const std::string& company) {
      return query_text(w, "SELECT t.description || ': ' || t.currency || ' ' || COALESCE(CAST(t.exchange_rate AS "
                           "REAL), '-') || ' ' || l.amount || ' ' || COALESCE(l.base_amount, '-') FROM transactions t "
                           "JOIN transaction_lines l ON l.company_id = t.company_id AND l.transaction_id = t.id AND "
                           "l.line_nr = 1 WHERE t.company_id = '" + company + "' ORDER BY t.description");
    };
    EXPECT_EQ(rate_shown("src"), expected(c.base));

    // The invoices: each in its booking's currency, the base where it has none.
    for (const auto& [description, currency] :
         std::vector<std::pair<std::string, std::string>>{{"A plain sale", c.base},
                                                          {"A sale naming the base", c.base},
                                                          {"A sale as stored before", c.base},
                                                          {"A foreign sale", c.other}}) {
      const auto id = query_text(w, "SELECT id FROM transactions WHERE company_id = 'src' AND description = '" +
                                        description + "'");
      const auto invoice = w.get("/api/v1/ubl?company_id=src&id=" + id);
      ASSERT_EQ(invoice.status, 200) << description << ": " << invoice.body;
      EXPECT_EQ(element(invoice.body, "cbc:DocumentCurrencyCode"), currency) << description;
      EXPECT_NE(invoice.body.find("<cbc:PayableAmount currencyID=\"" + currency + "\">121.00</cbc:PayableAmount>"),
                std::string::npos)
          << description << ": " << invoice.body;
    }

    // The audit file: the header names the base; only the foreign sale's
    // lines state a currency, their own.
    const std::string file = w.export_year("src", 2026);
    EXPECT_EQ(element(file, "curCode"), c.base);
    const std::string text = flat(file);
    EXPECT_EQ(text.find("<curCode>" + c.base + "</curCode><curAmnt>"), std::string::npos);
    EXPECT_NE(text.find("<amnt>" + foreign_base + "</amnt><amntTp>D</amntTp><custSupID>K1</custSupID><invRef>F1"
                        "</invRef><currency><curCode>" + c.other + "</curCode><curAmnt>121.00</curAmnt>"),
              std::string::npos)
        << text;
    std::smatch m;
    int stated = 0;
    for (auto at = text.cbegin(); std::regex_search(at, text.cend(), m, std::regex("<currency>")); at = m.suffix().first) {
      ++stated;
    }
    EXPECT_EQ(stated, 3);  // the foreign sale's three lines

    const auto r = w.import_file("copy", file);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(rate_shown("copy"), expected(c.base));
    EXPECT_EQ(w.figures("copy", 2026), w.figures("src", 2026)) << describe(w.figures("copy", 2026));
  }
}

}  // namespace
}  // namespace morvinta::xaf_test
