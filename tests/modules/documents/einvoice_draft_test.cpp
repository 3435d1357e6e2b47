// The booking proposal of an uploaded e-invoice, through a real server: a
// document's allowances and charges, prepaid amount, payable rounding,
// negative lines and credit notes booked as an accountant books them, and
// every proposal balancing.
#include <gtest/gtest.h>

#include "core/decimal.hpp"
#include "documents_world.hpp"
#include "support/ubl_fixture.hpp"

using namespace morvinta::documents_test;
using morvinta::core::Decimal;
using Json = nlohmann::json;

namespace {

using Fixture = morvinta::harness::UblFixture;

// "account|description|amount|side" per draft line.
std::vector<std::string> describe(const Json& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    out.push_back(l["account_id"].get<std::string>() + "|" + l["description"].get<std::string>() + "|" +
                  l["amount"].get<std::string>() + "|" + l["debit_credit"].get<std::string>());
  }
  return out;
}

// Debit total minus credit total; no amount below zero.
Decimal imbalance(const Json& lines) {
  Decimal debit, credit;
  for (const auto& l : lines) {
    const auto amount = Decimal::parse(l["amount"].get<std::string>());
    EXPECT_FALSE(amount.is_sign_negative()) << l.dump();
    (l["debit_credit"] == "Debit" ? debit : credit) += amount;
  }
  return debit - credit;
}

}  // namespace

TEST(EinvoiceDraft, BookedAsAnAccountantBooksItAndAlwaysBalanced) {
  DocumentsWorld w;
  struct Case {
    const char* name;
    Fixture doc;
    std::vector<std::string> expected;
  };
  Fixture plain;
  plain.lines = {{"Papier", "100.00"}};
  plain.tax = "21.00";
  plain.payable = "121.00";

  Fixture no_vat = plain;
  no_vat.tax = "0.00";
  no_vat.payable = "100.00";

  Fixture allowances;
  // The line's own allowance is in its amount already: it is not booked again.
  allowances.lines = {{"Papier", "100.00", "10.00"}, {"Inkt", "50.00"}};
  allowances.allowance_charges = {{false, "Actie", "15.00"}, {true, "Vracht", "5.00"}};
  allowances.tax = "29.40";
  allowances.payable = "169.40";

  Fixture prepaid = plain;
  prepaid.prepaid = "21.00";
  prepaid.payable = "100.00";

  Fixture rounding_up;
  rounding_up.lines = {{"Papier", "99.98"}};
  rounding_up.tax = "20.99";
  rounding_up.rounding = "0.03";
  rounding_up.payable = "121.00";

  Fixture rounding_down;
  rounding_down.lines = {{"Papier", "10.01"}};
  rounding_down.tax = "2.10";
  rounding_down.rounding = "-0.01";
  rounding_down.payable = "12.10";

  Fixture negative_line;
  negative_line.lines = {{"Papier", "200.00"}, {"Retour", "-50.00"}};
  negative_line.tax = "31.50";
  negative_line.payable = "181.50";

  Fixture negative_invoice;
  negative_invoice.lines = {{"Papier", "-100.00"}};
  negative_invoice.tax = "-21.00";
  negative_invoice.payable = "-121.00";

  Fixture credit_note = plain;
  credit_note.root = "CreditNote";
  credit_note.id = "C-1";

  Fixture credit_allowance;
  credit_allowance.root = "CreditNote";
  credit_allowance.id = "C-2";
  credit_allowance.lines = {{"Papier", "100.00"}};
  credit_allowance.allowance_charges = {{false, "", "10.00"}};
  credit_allowance.tax = "18.90";
  credit_allowance.payable = "108.90";

  Fixture totals_disagree = plain;
  totals_disagree.payable = "120.00";

  const std::vector<Case> cases{
      {"an invoice as the document writes it", plain,
       {"47990|Papier|100.00|Debit", "15030|BTW voorbelasting|21.00|Debit", "16000|Crediteur: Kantoor & Co|121.00|Credit"}},
      {"no VAT, no VAT line", no_vat, {"47990|Papier|100.00|Debit", "16000|Crediteur: Kantoor & Co|100.00|Credit"}},
      {"allowance and charge as lines of their own", allowances,
       {"47990|Papier|100.00|Debit", "47990|Inkt|50.00|Debit", "47990|Korting: Actie|15.00|Credit",
        "47990|Toeslag: Vracht|5.00|Debit", "15030|BTW voorbelasting|29.40|Debit",
        "16000|Crediteur: Kantoor & Co|169.40|Credit"}},
      {"prepaid amount against the creditor", prepaid,
       {"47990|Papier|100.00|Debit", "15030|BTW voorbelasting|21.00|Debit",
        "16000|Vooruitbetaald: Kantoor & Co|21.00|Credit", "16000|Crediteur: Kantoor & Co|100.00|Credit"}},
      {"payable rounded up", rounding_up,
       {"47990|Papier|99.98|Debit", "15030|BTW voorbelasting|20.99|Debit", "47990|Afronding|0.03|Debit",
        "16000|Crediteur: Kantoor & Co|121.00|Credit"}},
      {"payable rounded down", rounding_down,
       {"47990|Papier|10.01|Debit", "15030|BTW voorbelasting|2.10|Debit", "47990|Afronding|0.01|Credit",
        "16000|Crediteur: Kantoor & Co|12.10|Credit"}},
      {"a negative line on the other side", negative_line,
       {"47990|Papier|200.00|Debit", "47990|Retour|50.00|Credit", "15030|BTW voorbelasting|31.50|Debit",
        "16000|Crediteur: Kantoor & Co|181.50|Credit"}},
      {"an invoice of negative amounts", negative_invoice,
       {"47990|Papier|100.00|Credit", "15030|BTW voorbelasting|21.00|Credit",
        "16000|Crediteur: Kantoor & Co|121.00|Debit"}},
      {"a credit note keeps its VAT line", credit_note,
       {"47990|Papier|100.00|Credit", "15030|BTW voorbelasting|21.00|Credit",
        "16000|Crediteur: Kantoor & Co|121.00|Debit"}},
      {"a credit note's allowance", credit_allowance,
       {"47990|Papier|100.00|Credit", "47990|Korting|10.00|Debit", "15030|BTW voorbelasting|18.90|Credit",
        "16000|Crediteur: Kantoor & Co|108.90|Debit"}},
      {"totals that do not add up leave a line of their own", totals_disagree,
       {"47990|Papier|100.00|Debit", "15030|BTW voorbelasting|21.00|Debit",
        "47990|Verschil met factuurtotaal|1.00|Credit", "16000|Crediteur: Kantoor & Co|120.00|Credit"}},
  };
  for (const auto& c : cases) {
    const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", c.doc.xml(), "f.xml"}}, w.clerk);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto draft = r.json()["draft"];
    EXPECT_EQ(describe(draft["lines"]), c.expected) << c.name;
    EXPECT_TRUE(imbalance(draft["lines"]).is_zero()) << c.name;
    int nr = 1;
    for (const auto& l : draft["lines"]) EXPECT_EQ(l["line_nr"], nr++) << c.name;
    const auto& creditor = draft["lines"].back();
    EXPECT_EQ(creditor["invoice_ref"], c.doc.id) << c.name;
    EXPECT_EQ(creditor["relation_id"], nullptr) << c.name;
  }
}

TEST(EinvoiceDraft, LineKeysAndTheRoundingAccountSetting) {
  DocumentsWorld w;
  w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Kantoor & Co')");
  const auto saved = w.api.client().post_json("/api/v1/settings?company_id=acme",
                                              Json{{"key", "default_rounding_account"}, {"value", "88000"}},
                                              w.session(w.admin));
  ASSERT_EQ(saved.status, 200) << saved.body;
  Fixture doc;
  doc.lines = {{"Papier", "99.98"}};
  doc.allowance_charges = {{true, "Vracht", "1.00"}};
  doc.tax = "21.20";
  doc.rounding = "-0.18";
  doc.prepaid = "50.00";
  doc.payable = "72.00";
  const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", doc.xml()}}, w.clerk);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto lines = r.json()["draft"]["lines"];
  ASSERT_EQ(lines.size(), 6u) << lines.dump();
  EXPECT_EQ(lines[0], (Json{{"line_nr", 1}, {"account_id", "47990"}, {"description", "Papier"}, {"amount", "99.98"},
                            {"debit_credit", "Debit"}, {"vat_percent", "21"}}));
  EXPECT_EQ(lines[1]["vat_percent"], "21");
  EXPECT_EQ(lines[3], (Json{{"line_nr", 4}, {"account_id", "88000"}, {"description", "Afronding"}, {"amount", "0.18"},
                            {"debit_credit", "Credit"}}));
  EXPECT_EQ(lines[4], (Json{{"line_nr", 5}, {"account_id", "16000"}, {"description", "Vooruitbetaald: Kantoor & Co"},
                            {"amount", "50.00"}, {"debit_credit", "Credit"}, {"relation_id", "R1"},
                            {"invoice_ref", nullptr}}));
  EXPECT_EQ(lines[5]["relation_id"], "R1");
  EXPECT_TRUE(imbalance(lines).is_zero());
  // The figures read stay those of the document.
  EXPECT_EQ(r.json()["extracted"]["payable_amount"], "72.00");

  // Sums beyond the decimal range cannot be balanced: the lines stay as written.
  Fixture huge;
  huge.lines = {{"Een", "79228162514264337593543950335"}, {"Twee", "79228162514264337593543950335"}};
  huge.payable = "1.00";
  const auto big = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", huge.xml()}}, w.clerk);
  ASSERT_EQ(big.status, 200) << big.body;
  EXPECT_EQ(big.json()["draft"]["lines"].size(), 3u);
}
