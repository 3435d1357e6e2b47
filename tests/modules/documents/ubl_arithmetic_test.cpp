// The written invoice adds up as its receiver checks it (EN 16931 BR-CO-10,
// BR-CO-13, BR-CO-15, BR-CO-16, BR-S-08, BR-S-09), carries its VAT code's
// rate and only codes the standards know; a booking that cannot be shown
// so is refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "core/decimal.hpp"
#include "core/iso_codes.hpp"
#include "documents_world.hpp"
#include "support/earlier_rows.hpp"

using namespace morvinta::documents_test;
using morvinta::core::Decimal;

namespace {

void books(DocumentsWorld& w) {
  w.api.exec(
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'VRK', 'Verkoop', 'Sales');"
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1300', 'Debiteuren', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss'), "
      "('acme', '1500', 'Te betalen btw', 'Balance'), ('acme', '1520', 'Te betalen btw verlegd', 'Balance');"
      // Two codes on one account: the VAT booked says which one a booking used.
      "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
      "('acme', 'H', 'Hoog', '21', '1500'), ('acme', 'L', 'Laag', '9', '1500'), ('acme', 'J', 'Japan', '8', '1520');"
      "UPDATE companies SET name = 'Acme BV', tax_ident = 'NL999999999B01', country = 'nl' WHERE id = 'acme';");
}

struct Relation {
  std::string country = "NL", tax_ident = "NL001", email = "inkoop@klant.nl", commerce_nr = "12345678";
};

void relation(DocumentsWorld& w, const Relation& r) {
  w.api.exec("INSERT INTO relations (company_id, id, name, tax_ident, commerce_nr, email, street_address_city, "
             "street_address_country) VALUES ('acme', 'K1', 'Klant', '" + r.tax_ident + "', '" + r.commerce_nr +
             "', '" + r.email + "', 'Utrecht', '" + r.country + "')");
}

// A stored booking as an older release may have kept it; a net of
// "1.25+1.25" is booked on two revenue lines.
void booking(DocumentsWorld& w, const std::string& currency, const std::string& note, const std::string& receivable,
             const std::string& net, const std::string& vat, const std::string& vat_account = "1500") {
  w.api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
             "currency) VALUES ('acme', 7, 'VRK', '" + note + "', 3, 2025, '2025-03-05', '" + currency + "')");
  const auto line = [&](int nr, const std::string& account, const std::string& amount, const std::string& side) {
    w.api.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
               "description, amount, debit_credit, relation_id) VALUES ('acme', 7, " + std::to_string(nr) + ", '" +
               account + "', '2025-03-05', 'r', '" + amount + "', '" + side + "', 'K1')");
  };
  // A receivable or net starting with "-" is booked on the other side: the
  // customer credited, a revenue line debited.
  const auto sided = [&](int nr, const std::string& account, const std::string& amount, const std::string& side) {
    if (amount.front() != '-') return line(nr, account, amount, side);
    line(nr, account, amount.substr(1), side == "Debit" ? "Credit" : "Debit");
  };
  sided(1, "1300", receivable, "Debit");
  int nr = 1;
  for (std::size_t from = 0;;) {
    const auto plus = net.find('+', from);
    sided(++nr, "8000", net.substr(from, plus == std::string::npos ? std::string::npos : plus - from), "Credit");
    if (plus == std::string::npos) break;
    from = plus + 1;
  }
  if (!vat.empty()) line(++nr, vat_account, vat, "Credit");
}

// The values of every element of that name, in document order.
std::vector<std::string> values(const std::string& xml, const std::string& name) {
  std::vector<std::string> out;
  const std::regex element("<" + name + "(?: [^>]*)?>([^<]*)</" + name + ">");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

Decimal amount(const std::string& xml, const std::string& name, std::size_t nth = 0) {
  const auto all = values(xml, name);
  if (nth >= all.size()) {
    ADD_FAILURE() << "no " << name << " #" << nth;
    return Decimal();
  }
  return Decimal::parse(all[nth]);
}

// What a receiver's validator checks of the one-line invoice.
void expect_receivable(const std::string& xml, const std::string& name, std::size_t booked_lines) {
  SCOPED_TRACE(name);
  // Every amount in cents, in the document's currency.
  const std::regex money(R"re(currencyID="([^"]*)">([^<]*)<)re");
  const auto currency = values(xml, "cbc:DocumentCurrencyCode");
  ASSERT_EQ(currency.size(), 1u);
  EXPECT_TRUE(morvinta::core::is_currency_code(currency[0])) << currency[0];
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), money); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1], currency[0]);
    EXPECT_LE(Decimal::parse((*it)[2].str()).scale(), 2u) << (*it)[2];
  }
  for (const auto& country : values(xml, "cbc:IdentificationCode")) {
    EXPECT_TRUE(morvinta::core::is_country_code(country)) << country;
  }
  // Empty elements are refused by the receivers' rules.
  EXPECT_FALSE(std::regex_search(xml, std::regex(R"(<(cbc:[A-Za-z]+)(?: [^>]*)?></\1>)"))) << xml;
  // BR-CO-09: a VAT identifier starts with its country's prefix.
  const std::regex vat_id(R"re(<cac:PartyTaxScheme>\s*<cbc:CompanyID>([^<]*)<)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), vat_id); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[A-Z]{2}.+"))) << (*it)[1];
  }
  const Decimal line_net = amount(xml, "cbc:LineExtensionAmount", 1);
  const Decimal total_net = amount(xml, "cbc:LineExtensionAmount", 0);
  const Decimal exclusive = amount(xml, "cbc:TaxExclusiveAmount");
  const Decimal inclusive = amount(xml, "cbc:TaxInclusiveAmount");
  const Decimal payable = amount(xml, "cbc:PayableAmount");
  const Decimal tax_total = amount(xml, "cbc:TaxAmount", 0);
  const Decimal taxable = amount(xml, "cbc:TaxableAmount");
  const Decimal category_tax = amount(xml, "cbc:TaxAmount", 1);
  const Decimal percent = amount(xml, "cbc:Percent", 0);
  EXPECT_EQ(line_net, total_net) << "BR-CO-10";
  EXPECT_EQ(exclusive, total_net) << "BR-CO-13";
  EXPECT_EQ(inclusive, exclusive + tax_total) << "BR-CO-15";
  EXPECT_EQ(payable, inclusive) << "BR-CO-16";
  EXPECT_EQ(tax_total, category_tax) << "BR-CO-14";
  if (values(xml, "cbc:ID")[1] == "S") {
    EXPECT_EQ(taxable, line_net) << "BR-S-08";
    // The standard's own test of BR-S-09 (and BR-CO-17) takes the VAT
    // within less than a unit of the rounded product; what is written here
    // is also within half a cent per booked line of the product itself.
    const Decimal rounded = (taxable * percent / Decimal(100)).round_dp(2, morvinta::core::RoundingMode::HalfAwayFromZero);
    EXPECT_LT((category_tax - rounded).abs(), Decimal(1)) << "BR-S-09";
    EXPECT_LE((category_tax - taxable * percent / Decimal(100)).abs(),
              Decimal::parse("0.005") * Decimal(static_cast<std::int64_t>(booked_lines)))
        << "BR-S-09";
  }
  EXPECT_EQ(values(xml, "cbc:Percent")[0], values(xml, "cbc:Percent")[1]);
}

// `count` revenue lines of `net` each, as the booking helper takes them.
std::string lines_of(const std::string& net, int count) {
  std::string out = net;
  for (int i = 1; i < count; ++i) out += "+" + net;
  return out;
}

TEST(UblArithmetic, InvoicesAddUpOrAreRefusedWithTheirReason) {
  // 300 lines of 0.02 are 6.00, at 21 % 1.26: rounding line by line could
  // explain up to 1.50 either way, the receivers take less than 1.00. The
  // VAT goes to an account of the high rate alone (at 9 % the shared
  // account's other code would explain it).
  const std::string many = lines_of("0.02", 300);
  struct Case {
    std::string name;
    std::string currency = "EUR", note = "Advies";
    std::string receivable, net, vat;
    std::string vat_account = "1500";
    Relation buyer{};
    std::string refusal{};  // error key; "" when written
    std::string percent{}, document_currency = "EUR", buyer_vat = "NL001";
    std::string seller_vat = "NL999999999B01", seller_kvk = "";
    std::string base = "EUR";  // the installation's base currency
    bool stored_before = false;  // by an earlier build, named by this one's first start
  };
  const std::vector<Case> cases = {
      {"at 21 %", "EUR", "Advies", "121.00", "100.00", "21.00", "1500", {}, "", "21.00"},
      {"net 33.33 at 21 % rounds to 7.00", "EUR", "Advies", "40.33", "33.33", "7.00", "1500", {}, "", "21.00"},
      {"the low code on a shared account", "EUR", "Boeken", "109.00", "100.00", "9.00", "1500", {}, "", "9.00"},
      {"no VAT is zero rated", "EUR", "Export", "100.00", "100.00", "", "1500", {}, "", "0.00"},
      {"parts of a cent", "EUR", "Advies", "12.250", "10.125", "2.125", "1500", {}, "error.ubl.amount_places"},
      {"VAT that is not net at the rate", "EUR", "Advies", "60503.00", "50000.00", "10503.00", "1500", {},
       "error.ubl.vat_not_at_rate"},
      {"33.33 with 7.01 is no rate anyone charges", "EUR", "Advies", "40.34", "33.33", "7.01", "1500", {},
       "error.ubl.vat_not_at_rate"},
      {"a lower-case currency is its code", "usd", "Advies", "121.00", "100.00", "21.00", "1500", {}, "", "21.00",
       "USD"},
      {"a currency that is no code", "EURO", "Advies", "121.00", "100.00", "21.00", "1500", {},
       "error.ubl.invalid_currency"},
      {"yen", "JPY", "Advies", "1080", "1000", "80", "1520", {}, "", "8.00", "JPY"},
      {"a lower-case country, a VAT number without prefix, empty optional texts", "EUR", "", "121.00", "100.00",
       "21.00", "1500", {"nl", "123456789B01", "", ""}, "", "21.00", "EUR", "NL123456789B01"},
      {"an empty country is the Netherlands", "EUR", "Advies", "121.00", "100.00", "21.00", "1500",
       {"", "NL001", "a@b.nl", ""}, "", "21.00"},
      {"a country that is no code", "EUR", "Advies", "121.00", "100.00", "21.00", "1500",
       {"Nederland", "NL001", "a@b.nl", ""}, "error.ubl.invalid_country"},
      // 1.25 at 21 % is 0.2625: each line's 0.26, added, is 0.52 where the
      // whole would round to 0.53.
      {"two lines whose VAT is rounded line by line", "EUR", "Advies", "3.02", "1.25+1.25", "0.52", "1500", {}, "",
       "21.00"},
      // 0.30 at 9 % is 0.027: 0.03 a line, 0.09 for three, where the whole
      // would round to 0.08.
      {"three lines at the low rate rounded line by line", "EUR", "Boeken", "0.99", "0.30+0.30+0.30", "0.09", "1500",
       {}, "", "9.00"},
      {"more than half a cent a line is no rounding", "EUR", "Advies", "3.04", "1.25+1.25", "0.54", "1500", {},
       "error.ubl.vat_not_at_rate"},
      {"VAT on an account no code books on", "EUR", "Advies", "121.00", "100.00", "21.00", "15010", {},
       "error.ubl.vat_account_without_code"},
      {"a seller with neither VAT nor Chamber of Commerce number", "EUR", "Advies", "121.00", "100.00", "21.00",
       "1500", {}, "error.ubl.seller_without_numbers", "", "EUR", "NL001", "", ""},
      {"a seller with a Chamber of Commerce number only, at a rate", "EUR", "Advies", "121.00", "100.00", "21.00",
       "1500", {}, "error.ubl.seller_without_vat_number", "", "EUR", "NL001", "", "12345678"},
      {"a seller with a Chamber of Commerce number only, zero rated", "EUR", "Advies", "100.00", "100.00", "", "1500",
       {}, "", "0.00", "EUR", "NL001", "", "12345678"},
      {"300 lines of 0.02 with VAT 0.01", "EUR", "Advies", "6.01", many, "0.01", "1510", {},
       "error.ubl.vat_beyond_receivers_margin"},
      {"300 lines, VAT a unit below", "EUR", "Advies", "6.26", many, "0.26", "1510", {},
       "error.ubl.vat_beyond_receivers_margin"},
      {"300 lines, VAT just within a unit below", "EUR", "Advies", "6.27", many, "0.27", "1510", {}, "", "21.00"},
      {"300 lines, VAT just within a unit above", "EUR", "Advies", "8.25", many, "2.25", "1510", {}, "", "21.00"},
      {"300 lines, VAT a unit above", "EUR", "Advies", "8.26", many, "2.26", "1510", {},
       "error.ubl.vat_beyond_receivers_margin"},
      {"300 lines at the rate", "EUR", "Advies", "7.26", many, "1.26", "1510", {}, "", "21.00"},
      // A booking without a currency of its own is in the base currency,
      // however it was stored: as the base's name, or as "EUR" without a
      // rate, as earlier builds stored every booking (named by the base once
      // this build starts on the file); one booked in euro before the base
      // changed stays in euro.
      {"books kept in dollars, a booking in dollars", "USD", "Advies", "121.00", "100.00", "21.00", "1500", {}, "",
       "21.00", "USD", "NL001", "NL999999999B01", "", "USD"},
      {"books kept in dollars, a booking stored as euro without a rate", "EUR", "Advies", "121.00", "100.00", "21.00",
       "1500", {}, "", "21.00", "USD", "NL001", "NL999999999B01", "", "USD", true},
      // Booked in euro by this build, the base set to dollars since.
      {"books kept in dollars, a booking in euro from before", "EUR", "Advies", "121.00", "100.00", "21.00", "1500",
       {}, "", "21.00", "EUR", "NL001", "NL999999999B01", "", "USD"},
      {"books kept in euro, a booking in dollars", "USD", "Advies", "121.00", "100.00", "21.00", "1500", {}, "",
       "21.00", "USD"},
  };
  for (const auto& c : cases) {
    DocumentsWorld w;
    books(w);
    relation(w, c.buyer);
    w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('acme', '15010', 'Btw zonder code', 'Balance'), ('acme', '1510', 'Te betalen btw hoog', 'Balance');"
               "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
               "('acme', 'H2', 'Hoog apart', '21', '1510')");
    if (c.seller_vat.empty()) w.api.exec("UPDATE companies SET tax_ident = NULL WHERE id = 'acme'");
    if (!c.seller_kvk.empty()) {
      w.api.exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'company_kvk', '" + c.seller_kvk + "')");
    }
    w.api.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', 'base_currency', '" +
               c.base + "')");
    booking(w, c.currency, c.note, c.receivable, c.net, c.vat, c.vat_account);
    if (c.stored_before) harness::upgrade_booking_currency_names(w.api.pool());
    const auto r = w.get("/api/v1/ubl?company_id=acme&id=7", w.clerk);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
      EXPECT_EQ(error_key_of(r), c.refusal) << c.name << ": " << r.body;
      // A sentence for the person, the key beside it.
      const auto error = nlohmann::json::parse(r.body)["error"].get<std::string>();
      EXPECT_EQ(error.rfind("error.", 0), std::string::npos) << c.name << ": " << error;
      EXPECT_EQ(error.find('|'), std::string::npos) << c.name << ": " << error;
      if (c.refusal == "error.ubl.vat_beyond_receivers_margin") {
        // The figures: what was booked, what the receivers would take.
        const auto params = nlohmann::json::parse(r.body)["error_params"];
        EXPECT_EQ(params, (nlohmann::json{{"vat", c.vat}, {"taxable", "6.00"}, {"rate", "21"}, {"expected", "1.26"},
                                          {"margin", "1.00"}}))
            << c.name;
        EXPECT_NE(error.find("The VAT " + c.vat + " "), std::string::npos) << error;
        EXPECT_NE(error.find("(1.26)"), std::string::npos) << error;
      }
      continue;
    }
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    expect_receivable(r.body, c.name, static_cast<std::size_t>(std::count(c.net.begin(), c.net.end(), '+')) + 1);
    EXPECT_EQ(values(r.body, "cbc:Percent")[0], c.percent) << c.name;
    EXPECT_EQ(values(r.body, "cbc:DocumentCurrencyCode")[0], c.document_currency) << c.name;
    EXPECT_EQ(values(r.body, "cbc:CompanyID")[1], c.buyer_vat) << c.name;
    // The seller's stored "nl" is written as its code.
    EXPECT_EQ(values(r.body, "cbc:IdentificationCode")[0], "NL") << c.name;
    if (c.note.empty()) EXPECT_TRUE(values(r.body, "cbc:Note").empty()) << c.name;
  }
}

// A debited revenue line is one of negative amount: the invoice states the
// sale net of it. A booking after which the customer owes nothing, or is
// owed, is no invoice and is refused with its figures (a credit note is not
// written); one whose receivable is not the revenue plus the VAT is refused
// whatever that receivable.
TEST(UblArithmetic, DebitedRevenueLinesAndReceivablesThatAreNoInvoice) {
  struct Case {
    std::string name, receivable, net, vat;
    std::string refusal;  // "" when written
    nlohmann::json params = nullptr;
    std::string taxable = "";
  };
  const std::vector<Case> cases = {
      {"three credited lines and one debited", "30.25", "10.00+10.00+10.00+-5.00", "5.25", "", nullptr, "25.00"},
      {"the VAT of the credits alone", "36.30", "10.00+10.00+10.00+-5.00", "6.30", "error.ubl.totals_disagree",
       {{"receivable", "36.30"}, {"revenue", "25.00"}, {"vat", "6.30"}}},
      {"the VAT of the credits, the receivable of the net", "31.30", "10.00+10.00+10.00+-5.00", "6.30",
       "error.ubl.vat_not_at_rate", {{"vat", "6.30"}, {"taxable", "25.00"}, {"rate", "9,21"}}},
      {"the books owe the customer", "-10.00", "10.00+-20.00", "", "error.ubl.receivable_not_positive",
       {{"receivable", "-10.00"}, {"revenue", "-10.00"}, {"vat", "0"}}},
      {"a receivable of zero", "0.00", "10.00", "", "error.ubl.receivable_not_positive",
       {{"receivable", "0.00"}, {"revenue", "10.00"}, {"vat", "0"}}},
      {"a receivable of zero beside VAT", "0.00", "10.00", "2.10", "error.ubl.receivable_not_positive",
       {{"receivable", "0.00"}, {"revenue", "10.00"}, {"vat", "2.10"}}},
      {"a receivable below the invoice", "5.00", "10.00", "2.10", "error.ubl.totals_disagree",
       {{"receivable", "5.00"}, {"revenue", "10.00"}, {"vat", "2.10"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentsWorld w;
    books(w);
    relation(w, {});
    booking(w, "EUR", "Advies", c.receivable, c.net, c.vat);
    const auto r = w.get("/api/v1/ubl?company_id=acme&id=7", w.clerk);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(error_key_of(r), c.refusal) << r.body;
      const auto body = nlohmann::json::parse(r.body);
      EXPECT_EQ(body["error_params"], c.params) << r.body;
      EXPECT_EQ(body["error"].get<std::string>().rfind("error.", 0), std::string::npos) << r.body;
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    expect_receivable(r.body, c.name, static_cast<std::size_t>(std::count(c.net.begin(), c.net.end(), '+')) + 1);
    EXPECT_EQ(values(r.body, "cbc:TaxableAmount")[0], c.taxable);
    EXPECT_EQ(values(r.body, "cbc:PayableAmount")[0], c.receivable);
    EXPECT_EQ(values(r.body, "cbc:Percent")[0], "21.00");
  }
}

}  // namespace
