// An e-invoice whose tax currency differs from its own states its VAT
// total twice: the draft books the one in the document's currency,
// wherever it stands, through the real upload route.
#include <gtest/gtest.h>

#include "documents_world.hpp"
#include "support/ubl_fixture.hpp"

using namespace morvinta::documents_test;
using Json = nlohmann::json;

// Uploads one invoice twice, with a USD tax total placed before the EUR one and then after it, and
// expects the same outcome both times. The foreign total is inserted into the fixture's finished
// XML, so both variants share every other byte. Each reply must extract 21.00, warn of nothing and
// hold no line that books a difference.
TEST(UblTaxCurrency, TheVatTotalIsTheOneInTheDocumentsCurrencyWhereverItStands) {
  DocumentsWorld w;
  morvinta::harness::UblFixture doc;
  doc.lines = {{"Papier", "100.00"}};
  doc.tax = "21.00";
  doc.line_extension = "100.00";
  doc.tax_exclusive = "100.00";
  doc.tax_inclusive = "121.00";
  doc.payable = "121.00";
  const std::string eur = doc.xml();
  const auto with = [&](bool usd_first) {
    std::string x = eur;
    const std::string code = "</cbc:DocumentCurrencyCode>";
    x.insert(x.find(code) + code.size(), "<cbc:TaxCurrencyCode>USD</cbc:TaxCurrencyCode>");
    const std::string usd = "<cac:TaxTotal><cbc:TaxAmount currencyID=\"USD\">23.10</cbc:TaxAmount></cac:TaxTotal>";
    const std::string total = "<cac:LegalMonetaryTotal>";
    // Both places are looked up after the currency code went in, since that insertion shifts every
    // later offset.
    x.insert(usd_first ? x.find("<cac:TaxTotal>") : x.find(total), usd);
    return x;
  };
  for (const bool usd_first : {true, false}) {
    const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", with(usd_first), "f.xml"}}, w.clerk);
    ASSERT_EQ(r.status, 200) << usd_first << ": " << r.body;
    const Json reply = r.json();
    EXPECT_EQ(reply["extracted"]["tax_amount"], "21.00") << usd_first;
    EXPECT_EQ(reply["warnings"], Json::array()) << usd_first << ": " << reply["warnings"].dump();
    // Taking the USD 23.10 would put 100.00 plus VAT at 123.10 against 121.00 payable, a gap of
    // 2.10.
    for (const auto& line : reply["draft"]["lines"]) {
      EXPECT_NE(line["description"], "Verschil met factuurtotaal") << usd_first << ": " << line.dump();
    }
  }
}
