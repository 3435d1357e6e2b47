// The e-invoice upload through a real server: an invoice and a credit note
// read into a purchase proposal, relation matching, and refusals.
#include <gtest/gtest.h>

#include "documents_world.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "formats/ubl_namespaces.hpp"

using namespace morvinta::documents_test;
using Json = nlohmann::json;

namespace {

// The tests build a small UBL invoice or credit note, upload it whole or with one part spoilt, and
// check the purchase proposal or the refusal that comes back. The root, line and quantity tags
// must belong together, as an invoice and a credit note name them differently. Later tests edit
// the finished text by searching for exact pieces of it, so a change to the XML declaration or the
// currency element here must be followed there.
std::string ubl(const std::string& root, const std::string& id, const std::string& tax, const std::string& line_tag,
                const std::string& qty_tag) {
  // An empty id leaves the ID element out altogether. The tax text goes in unescaped and
  // unchecked, which lets a test send a bad number. The other amounts are fixed, and they add up
  // only for a tax of 21.00: 100.00 plus 21.00 is 121.00.
  return "<?xml version=\"1.0\"?><" + root + morvinta::formats::ubl_namespace_attributes(root) + ">" +
         (id.empty() ? "" : "<cbc:ID>" + id + "</cbc:ID>") +
         "<cbc:IssueDate>2024-03-05</cbc:IssueDate><cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>"
         "<cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Kantoor &amp; Co</cbc:Name></cac:PartyName>"
         "<cac:PartyTaxScheme><cbc:CompanyID>NL123B01</cbc:CompanyID></cac:PartyTaxScheme></cac:Party>"
         "</cac:AccountingSupplierParty>"
         "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">" + tax + "</cbc:TaxAmount></cac:TaxTotal>"
         "<cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount currencyID=\"EUR\">100.00</cbc:TaxExclusiveAmount>"
         "<cbc:PayableAmount currencyID=\"EUR\">121.00</cbc:PayableAmount></cac:LegalMonetaryTotal>"
         "<cac:" + line_tag + "><cbc:ID>1</cbc:ID><cbc:" + qty_tag + ">2.50</cbc:" + qty_tag +
         "><cbc:LineExtensionAmount currencyID=\"EUR\">100.00</cbc:LineExtensionAmount>"
         "<cac:Item><cbc:Name>Papier</cbc:Name><cac:ClassifiedTaxCategory><cbc:Percent>21</cbc:Percent>"
         "</cac:ClassifiedTaxCategory></cac:Item></cac:" + line_tag + "></" + root + ">";
}

}  // namespace

// The invoice is uploaded before the relation exists and the credit note after it, so one test
// covers both the suggestion of a new relation and the match with a known one.
TEST(PeppolUpload, InvoiceAndCreditNote) {
  DocumentsWorld w;
  const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme",
                             {{"file", ubl("Invoice", "F-1", "21.00", "InvoiceLine", "InvoicedQuantity"), "f.xml"}},
                             w.clerk);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json();
  EXPECT_EQ(j["document_type"], "invoice");
  EXPECT_EQ(j["filename"], "f.xml");
  EXPECT_EQ(j["extracted"]["lines"][0]["quantity"], "2.50");
  EXPECT_EQ(j["matched_relation"], nullptr);
  EXPECT_EQ(j["new_relation_suggestion"]["vat_number"], "NL123B01");
  EXPECT_EQ(j["new_relation_suggestion"]["kind"], "creditor");
  // The name is sent as "Kantoor &amp; Co", so the plain ampersand shows that the entity was
  // decoded.
  EXPECT_EQ(j["draft"]["description"], "Factuur: Kantoor & Co \u2014 F-1");
  const auto& lines = j["draft"]["lines"];
  // The three lines are the cost and the input VAT, both debit, and the amount owed to the
  // supplier, credit.
  ASSERT_EQ(lines.size(), 3u);
  // The seeded default debit account of the installation.
  EXPECT_EQ(lines[0]["account_id"], "47990");
  EXPECT_EQ(lines[0]["debit_credit"], "Debit");
  EXPECT_EQ(lines[1]["description"], "BTW voorbelasting");
  EXPECT_EQ(lines[2]["debit_credit"], "Credit");
  EXPECT_EQ(lines[2]["invoice_ref"], "F-1");

  // The stored name is in capitals and the row has no VAT number, so the match has to be made on
  // the name without regard to case.
  w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R9', 'KANTOOR & CO')");
  const auto credit = w.post_form(
      "/api/v1/peppol/upload?company_id=acme",
      {{"file", ubl("CreditNote", "C-1", "21.00", "CreditNoteLine", "CreditedQuantity")}}, w.clerk);
  ASSERT_EQ(credit.status, 200) << credit.body;
  const auto c = credit.json();
  EXPECT_EQ(c["document_type"], "credit_note");
  EXPECT_EQ(c["matched_relation"], (Json{{"id", "R9"}, {"name", "KANTOOR & CO"}}));
  const auto& credit_lines = c["draft"]["lines"];
  ASSERT_EQ(credit_lines.size(), 3u);
  // A credit note turns the sides round: cost and VAT are credited and the supplier is debited.
  EXPECT_EQ(credit_lines[0]["debit_credit"], "Credit");
  EXPECT_EQ(credit_lines[1]["debit_credit"], "Credit");
  EXPECT_EQ(credit_lines[2]["debit_credit"], "Debit");
  EXPECT_EQ(credit_lines[2]["relation_id"], "R9");
  EXPECT_EQ(c["draft"]["description"].get<std::string>().rfind("Creditnota: ", 0), 0u);
}

TEST(PeppolUpload, Refusals) {
  DocumentsWorld w;
  // The empty id drops the ID element, and the refusal names the missing field.
  const auto missing = w.post_form("/api/v1/peppol/upload?company_id=acme",
                                   {{"file", ubl("Invoice", "", "0", "InvoiceLine", "InvoicedQuantity")}}, w.clerk);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json()["error_key"], "error.peppol.parse");
  EXPECT_EQ(missing.json()["error_params"]["reason"], "Ontbrekend veld: ID");
  // The closing tag does not match the open one, so this fails in the XML parser, before any field
  // is looked up. Only the start of the reason is compared, as the rest is the parser's own
  // wording.
  const auto broken = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", "<Invoice><a>&amp;|</b>"}}, w.clerk);
  EXPECT_EQ(broken.json()["error_key"], "error.peppol.parse");
  EXPECT_EQ(broken.json()["error_params"]["reason"].get<std::string>().rfind("XML-parsefout: ", 0), 0u);
  // The part is called "upload" where the endpoint expects "file", so it counts as no file at all.
  EXPECT_EQ(w.post_form("/api/v1/peppol/upload?company_id=acme", {{"upload", "<x/>"}}, w.clerk).json()["error_key"],
            "error.peppol.no_file");
  const std::string reader = w.api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
  const auto denied = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", "<x/>"}}, reader);
  EXPECT_EQ(denied.status == 400 || denied.status == 403, true);
}

namespace {

// The text as a Windows program saves it in UTF-16, with its mark.
std::string utf16(const std::string& utf8, bool big_endian) {
  // The conversion gives big-endian units without a mark. For little-endian each pair of bytes is
  // swapped, so "<" goes from 00 3C to 3C 00, and the mark in front is chosen to agree.
  std::string units = morvinta::core::utf8_to_utf16be(utf8);
  if (!big_endian) {
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
  }
  return (big_endian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + units;
}

}  // namespace

// An invoice saved as UTF-16 is read as the text it holds, as statements
// are; one in UTF-32 is refused naming its form.
TEST(PeppolUpload, Utf16IsReadAsItsTextAndUtf32IsRefused) {
  DocumentsWorld w;
  std::string invoice = ubl("Invoice", "F-7", "21.00", "InvoiceLine", "InvoicedQuantity");
  // The number 21 is the length of the declaration being replaced; a wrong count would eat into
  // the root element or leave part of the old declaration behind.
  invoice.replace(invoice.find("<?xml version=\"1.0\"?>"), 21, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
  // This copy is still UTF-8 although it declares UTF-16, so it also shows that the bytes outweigh
  // the declaration. Its answer is the reference for the two real UTF-16 files.
  const auto expected = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", invoice, "f.xml"}}, w.clerk);
  ASSERT_EQ(expected.status, 200) << expected.body;
  for (const bool big_endian : {false, true}) {
    const auto r =
        w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", utf16(invoice, big_endian), "f.xml"}}, w.clerk);
    ASSERT_EQ(r.status, 200) << big_endian << ": " << r.body;
    // The whole answers are compared, so the file name has to be the same in each upload.
    EXPECT_EQ(r.json(), expected.json()) << big_endian;
  }
  // The little-endian UTF-32 mark begins with FF FE, the UTF-16 mark, so a check for UTF-16 alone
  // would take this file for the wrong form. The explicit length of 8 keeps the zero bytes, at
  // which a plain literal would end.
  const std::pair<std::string, std::string> utf32[] = {
      {std::string("\xFF\xFE\0\0<\0\0\0", 8), "little-endian"},
      {std::string("\0\0\xFE\xFF\0\0\0<", 8), "big-endian"},
  };
  for (const auto& [file, form] : utf32) {
    const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", file, "f.xml"}}, w.clerk);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error_key"], "error.peppol.parse");
    EXPECT_EQ(r.json()["error_params"]["reason"],
              "XML-parsefout: The file is in UTF-32 (" + form + "), which is not read: save it as UTF-8");
  }
}

// A bad amount is quoted cut short and escaped; a NUL in the file name,
// which the answer would echo, is refused as every upload refuses one.
TEST(PeppolUpload, BadValuesAreNotEchoed) {
  DocumentsWorld w;
  const std::pair<std::string, std::string> values[] = {
      {std::string(100000, '7') + "x", "Ongeldig getal: " + std::string(40, '7') + "\u2026"},
      {"21\x01\x1b[2;5", "Ongeldig getal: 21\\u{1}\\u{1b}[2;5"},
  };
  for (const auto& [value, reason] : values) {
    const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme",
                               {{"file", ubl("Invoice", "F-8", value, "InvoiceLine", "InvoicedQuantity"), "f.xml"}},
                               w.clerk);
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
    // The size limit catches the long value being echoed in any other field of the answer as well.
    EXPECT_LT(r.body.size(), 400u) << r.body.substr(0, 300);
    EXPECT_EQ(r.json()["error_params"]["reason"], reason);
  }
  // Any text but an ISO 4217 code is no currency: refused, not echoed.
  const std::pair<std::string, std::string> currencies[] = {
      {std::string(100000, 'E'), "Ongeldige valutacode: " + std::string(40, 'E') + "\u2026"},
      {"EURO", "Ongeldige valutacode: EURO"},
  };
  for (const auto& [currency, reason] : currencies) {
    std::string invoice = ubl("Invoice", "F-8", "21.00", "InvoiceLine", "InvoicedQuantity");
    // The search includes the closing tag, so it finds the currency element and not a currencyID
    // attribute. Only the four characters ">EUR" are replaced, and the tag stays in place.
    invoice.replace(invoice.find(">EUR</cbc:DocumentCurrencyCode>"), 4, ">" + currency);
    const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", invoice, "f.xml"}}, w.clerk);
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
    EXPECT_LT(r.body.size(), 400u) << r.body.substr(0, 300);
    EXPECT_EQ(r.json()["error_params"]["reason"], reason);
  }
  // The invoice itself is valid, so the file name alone causes the refusal. The length of 6 keeps
  // the NUL and what follows it in the name.
  const auto nul = w.post_form(
      "/api/v1/peppol/upload?company_id=acme",
      {{"file", ubl("Invoice", "F-9", "21.00", "InvoiceLine", "InvoicedQuantity"), std::string("f\0.xml", 6)}}, w.clerk);
  EXPECT_EQ(nul.status, 400) << nul.body;
  EXPECT_EQ(nul.json()["error"], morvinta::core::kNulRefusal);
  EXPECT_EQ(nul.body.find("f\\u0000"), std::string::npos) << nul.body;
}
