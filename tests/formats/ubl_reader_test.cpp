// The UBL invoice reader: header, supplier, totals, lines, attachments and
// the three failure kinds, each shown behind its Dutch prefix.
#include <gtest/gtest.h>

#include "formats/ubl_reader.hpp"

using namespace morvinta;
using formats::parse_ubl_invoice;
using formats::UblParseError;

namespace {

// The reader refuses an invoice without a supplier name, so the helper below adds this block to
// let each test vary one other thing.
const char* kSupplier =
    "<cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Leverancier BV</cbc:Name></cac:PartyName>"
    "</cac:Party></cac:AccountingSupplierParty>";

// Wraps raw XML, inserted without escaping, between the invoice number and the supplier. Whatever
// a test passes is thus read after the ID F-1 and before the supplier; a currency code in it comes
// before any amounts only if the test puts it first.
std::string invoice(const std::string& inner, const std::string& root = "Invoice") {
  return "<?xml version=\"1.0\"?><" + root +
         " xmlns:cbc=\"urn:cbc\" xmlns:cac=\"urn:cac\"><cbc:ID>F-1</cbc:ID>" + inner + kSupplier + "</" + root + ">";
}

std::string ubl_failure(const std::string& xml) {
  try {
    parse_ubl_invoice(xml);
  } catch (const UblParseError& e) {
    // Other exception types are not caught, so a low-level error that escapes the parser fails the
    // test instead of passing for a parse failure.
    return e.what();
  }
  // An accepted invoice gives the empty string, which cannot start with any of the prefixes the
  // failure cases expect.
  return "";
}

TEST(UblReader, MinimalInvoiceHasTheStartingValues) {
  // With nothing between ID and supplier, the values checked here are defaults: EUR as currency,
  // zero for the amounts, and dates and note absent instead of empty.
  const auto r = parse_ubl_invoice(invoice(""));
  EXPECT_EQ(r.invoice_id, "F-1");
  EXPECT_FALSE(r.is_credit_note);
  EXPECT_EQ(r.currency, "EUR");
  EXPECT_EQ(r.supplier_name, "Leverancier BV");
  EXPECT_TRUE(r.payable_amount.is_zero() && r.tax_amount.is_zero() && r.tax_exclusive_amount.is_zero());
  EXPECT_FALSE(r.issue_date || r.due_date || r.note);
  EXPECT_TRUE(r.lines.empty() && r.attachments.empty());
}

TEST(UblReader, ReadsHeaderTotalsAndLines) {
  // Several names occur here at more than one level or more than once: ID, IssueDate, Note and
  // TaxTotal. The checks below show that the place of an element decides where its value goes, and
  // which one counts when it repeats.
  const auto r = parse_ubl_invoice(invoice(
      "<cbc:IssueDate>2024-01-15</cbc:IssueDate><cbc:DueDate>2024-02-14</cbc:DueDate>"
      "<cbc:Note>eerste</cbc:Note><cbc:Note>tweede</cbc:Note>"
      "<cbc:DocumentCurrencyCode>USD</cbc:DocumentCurrencyCode><cbc:BuyerReference>PO-7</cbc:BuyerReference>"
      "<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>F-0</cbc:ID>"
      "<cbc:IssueDate>2023-12-01</cbc:IssueDate></cac:InvoiceDocumentReference></cac:BillingReference>"
      "<cac:TaxTotal><cbc:TaxAmount>0.00</cbc:TaxAmount></cac:TaxTotal>"
      "<cac:TaxTotal><cbc:TaxAmount>21.00</cbc:TaxAmount></cac:TaxTotal>"
      "<cac:TaxTotal><cbc:TaxAmount>5.00</cbc:TaxAmount></cac:TaxTotal>"
      "<cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount>100.00</cbc:TaxExclusiveAmount>"
      "<cbc:PayableAmount> 121.00 </cbc:PayableAmount></cac:LegalMonetaryTotal>"
      "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:Note>regelnotitie</cbc:Note>"
      "<cbc:InvoicedQuantity unitCode=\"C62\">2</cbc:InvoicedQuantity>"
      "<cbc:LineExtensionAmount>100.00</cbc:LineExtensionAmount>"
      "<cac:Item><cbc:Description>Omschrijving</cbc:Description><cbc:Name>Naam</cbc:Name>"
      "<cac:ClassifiedTaxCategory><cbc:Percent>21</cbc:Percent></cac:ClassifiedTaxCategory></cac:Item>"
      "</cac:InvoiceLine>"
      "<cac:InvoiceLine><cbc:ID>2</cbc:ID><cac:Item><cbc:Name>Alleen naam</cbc:Name>"
      "<cac:ClassifiedTaxCategory><cbc:Percent>hoog</cbc:Percent></cac:ClassifiedTaxCategory></cac:Item>"
      "</cac:InvoiceLine>"));
  // The referenced invoice's IssueDate does not replace the document's own.
  EXPECT_EQ(r.issue_date->to_string(), "2024-01-15");
  EXPECT_EQ(r.due_date->to_string(), "2024-02-14");
  // The first header note is kept. Neither the second one nor the note inside the invoice line
  // replaces it.
  EXPECT_EQ(r.note, "eerste");
  EXPECT_EQ(r.currency, "USD");
  EXPECT_EQ(r.buyer_reference, "PO-7");
  // The ID of the referenced invoice, F-0, and the line IDs leave the document's own number alone.
  EXPECT_EQ(r.invoice_id, "F-1");
  // Tax totals are not added up, which would give 26.00. The zero in the first gives way to 21.00,
  // and once a non-zero amount is held the later 5.00 is ignored.
  EXPECT_EQ(r.tax_amount.to_string(), "21.00");
  // The spaces around the number in the XML are trimmed before it is parsed, and the two decimals
  // are kept.
  EXPECT_EQ(r.payable_amount.to_string(), "121.00");
  EXPECT_EQ(r.tax_exclusive_amount.to_string(), "100.00");
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].line_id, "1");
  // Description is preferred when an item has both; the second line falls back on Name.
  EXPECT_EQ(r.lines[0].description, "Omschrijving");
  EXPECT_EQ(r.lines[0].quantity.to_string(), "2");
  EXPECT_EQ(r.lines[0].net_amount.to_string(), "100.00");
  EXPECT_EQ(r.lines[0].vat_percent->to_string(), "21");
  EXPECT_EQ(r.lines[1].description, "Alleen naam");
  // A line without a quantity counts as one unit, not zero.
  EXPECT_EQ(r.lines[1].quantity.to_string(), "1");
  // A percentage that is not a number, here "hoog", is left absent. An unreadable quantity or
  // total is instead an error, as the failure cases show.
  EXPECT_FALSE(r.lines[1].vat_percent);
}

TEST(UblReader, CreditNoteAlsoInsideAnEnvelope) {
  const std::string body =
      "<cac:CreditNoteLine><cbc:ID>1</cbc:ID><cbc:CreditedQuantity>3</cbc:CreditedQuantity>"
      "<cbc:LineExtensionAmount>-30</cbc:LineExtensionAmount></cac:CreditNoteLine>";
  // The root name sets the credit note flag, and lines are then read from CreditNoteLine and
  // CreditedQuantity.
  const auto bare = parse_ubl_invoice(invoice(body, "CreditNote"));
  EXPECT_TRUE(bare.is_credit_note);
  ASSERT_EQ(bare.lines.size(), 1u);
  EXPECT_EQ(bare.lines[0].quantity.to_string(), "3");

  // The document is found below a foreign root, past an unrelated header. The helper's XML
  // declaration ends up inside the envelope here, so the case also needs the reader to pass over a
  // declaration that does not open the input.
  const auto wrapped = parse_ubl_invoice("<Envelope><Header><x>1</x></Header>" +
                                         invoice("<cbc:IssueDate>2024-03-01</cbc:IssueDate>" + body, "CreditNote") +
                                         "</Envelope>");
  EXPECT_TRUE(wrapped.is_credit_note);
  EXPECT_EQ(wrapped.invoice_id, "F-1");
  EXPECT_EQ(wrapped.issue_date->to_string(), "2024-03-01");
}

TEST(UblReader, SupplierNameVatAndRegistration) {
  // The elements carry no prefix, so the reader must match on local names and cannot demand cbc or
  // cac.
  const auto r = parse_ubl_invoice(
      "<Invoice><ID>7</ID><AccountingSupplierParty><Party>"
      "<PartyTaxScheme><CompanyID>NL001</CompanyID></PartyTaxScheme>"
      "<PartyLegalEntity><RegistrationName>Juridisch BV</RegistrationName><CompanyID>123</CompanyID>"
      "</PartyLegalEntity><PartyName><Name>Later</Name></PartyName></Party></AccountingSupplierParty></Invoice>");
  // The PartyName that comes after the registration name does not overwrite it.
  EXPECT_EQ(r.supplier_name, "Juridisch BV");
  // CompanyID occurs twice, and its parent decides its meaning: under PartyTaxScheme it is the VAT
  // number, under PartyLegalEntity the registration number.
  EXPECT_EQ(r.supplier_vat_id, "NL001");
  EXPECT_EQ(r.supplier_reg_number, "123");
}

TEST(UblReader, Attachments) {
  const auto r = parse_ubl_invoice(invoice(
      "<cac:AdditionalDocumentReference><cac:Attachment>"
      "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\" filename=\"f.pdf\">\n  QUJD\n"
      "</cbc:EmbeddedDocumentBinaryObject>"
      "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\"/>"
      "<cbc:EmbeddedDocumentBinaryObject>REVG</cbc:EmbeddedDocumentBinaryObject>"
      "</cac:Attachment></cac:AdditionalDocumentReference>"));
  // Three objects go in and two come out, because the empty one is dropped even though it has a
  // MIME code. Asserting the count first also keeps the indexing below within bounds.
  ASSERT_EQ(r.attachments.size(), 2u);
  EXPECT_EQ(r.attachments[0].filename, "f.pdf");
  EXPECT_EQ(r.attachments[0].mime_code, "application/pdf");
  // The line breaks and indentation around the content are removed, but the base64 itself is
  // passed on undecoded.
  EXPECT_EQ(r.attachments[0].data_base64, "QUJD");
  // Attributes that are missing stay absent; no file name or MIME type is made up.
  EXPECT_FALSE(r.attachments[1].filename || r.attachments[1].mime_code);
  EXPECT_EQ(r.attachments[1].data_base64, "REVG");
}

TEST(UblReader, DatesThatDoNotReadAreAbsent) {
  // The day-first date is neither reinterpreted nor reported, so a caller must be ready for an
  // invoice without an issue date.
  const auto r = parse_ubl_invoice(invoice("<cbc:IssueDate>15-01-2024</cbc:IssueDate>"));
  EXPECT_FALSE(r.issue_date);
}

// Amounts in the document's currency, and a VAT total in the tax currency
// the document names beside it, are read.
TEST(UblReader, AmountsInTheDocumentsOwnCurrency) {
  // EUR is accepted on a tax total because TaxCurrencyCode names it. The same mismatch without
  // that element is refused, as the TaxAmount case in Failures shows.
  const auto r = parse_ubl_invoice(invoice(
      "<cbc:DocumentCurrencyCode>USD</cbc:DocumentCurrencyCode><cbc:TaxCurrencyCode>EUR</cbc:TaxCurrencyCode>"
      "<cac:TaxTotal><cbc:TaxAmount currencyID=\"USD\">2.10</cbc:TaxAmount></cac:TaxTotal>"
      "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">1.95</cbc:TaxAmount></cac:TaxTotal>"
      "<cac:LegalMonetaryTotal><cbc:PayableAmount currencyID=\"USD\">12.10</cbc:PayableAmount>"
      "</cac:LegalMonetaryTotal>"));
  EXPECT_EQ(r.currency, "USD");
  EXPECT_EQ(r.payable_amount.to_string(), "12.10");
  // The second total is readable but does not replace or add to the one in the document's
  // currency.
  EXPECT_EQ(r.tax_amount.to_string(), "2.10");
}

TEST(UblReader, Failures) {
  struct Case {
    std::string xml;
    std::string expected_prefix;
  };
  // The first case lacks both the ID and the supplier name, and the ID is the one reported.
  // Currency codes are case-sensitive, in the header and in currencyID alike. A refused value is
  // quoted as an excerpt, so 100000 letters come back as 40 and an ellipsis. Where no currency is
  // named, amounts are held against the default EUR.
  const Case cases[] = {
      {"<Invoice><AccountingSupplierParty/></Invoice>", "Ontbrekend veld: ID"},
      {"<Invoice><ID>1</ID></Invoice>", "Ontbrekend veld: AccountingSupplierParty/Party/PartyName"},
      {invoice("<cac:LegalMonetaryTotal><cbc:PayableAmount>1.234,56</cbc:PayableAmount></cac:LegalMonetaryTotal>"),
       "Ongeldig getal: 1.234,56"},
      {invoice("<cac:InvoiceLine><cbc:InvoicedQuantity>twee</cbc:InvoicedQuantity></cac:InvoiceLine>"),
       "Ongeldig getal: twee"},
      {invoice("<cbc:DocumentCurrencyCode>EURO</cbc:DocumentCurrencyCode>"), "Ongeldige valutacode: EURO"},
      {invoice("<cbc:DocumentCurrencyCode>eur</cbc:DocumentCurrencyCode>"), "Ongeldige valutacode: eur"},
      {invoice("<cbc:DocumentCurrencyCode>" + std::string(100000, 'X') + "</cbc:DocumentCurrencyCode>"),
       "Ongeldige valutacode: " + std::string(40, 'X') + "\u2026"},
      // An amount in another currency than the document's, named.
      {invoice("<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode><cac:LegalMonetaryTotal>"
               "<cbc:PayableAmount currencyID=\"USD\">10.00</cbc:PayableAmount></cac:LegalMonetaryTotal>"),
       "Bedrag in een andere valuta: PayableAmount currencyID=\"USD\" in een document in EUR"},
      {invoice("<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode><cac:InvoiceLine><cbc:ID>1</cbc:ID>"
               "<cbc:LineExtensionAmount currencyID=\"eur\">10.00</cbc:LineExtensionAmount></cac:InvoiceLine>"),
       "Bedrag in een andere valuta: LineExtensionAmount currencyID=\"eur\" in een document in EUR"},
      {invoice("<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode><cac:TaxTotal>"
               "<cbc:TaxAmount currencyID=\"978\">2.10</cbc:TaxAmount></cac:TaxTotal>"),
       "Bedrag in een andere valuta: TaxAmount currencyID=\"978\" in een document in EUR"},
      // Before the document names its currency, and without one (EUR).
      {invoice("<cac:LegalMonetaryTotal><cbc:PayableAmount currencyID=\"USD\">10.00</cbc:PayableAmount>"
               "</cac:LegalMonetaryTotal>"),
       "Bedrag in een andere valuta: PayableAmount currencyID=\"USD\" in een document in EUR"},
      {"<Invoice><ID>1</ID></Factuur>", "XML-parsefout: ill-formed document: expected `</Invoice>`"},
      {"<Invoice><ID>&bogus;</ID></Invoice>", "XML-parsefout: "},
      {"<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Invoice><ID>&e;</ID></Invoice>",
       "XML-parsefout: "},
  };
  for (const auto& c : cases) {
    const std::string text = ubl_failure(c.xml);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It leaves the parser's own wording after the Dutch prefix free to change.
    EXPECT_EQ(text.rfind(c.expected_prefix, 0), 0u) << c.xml << " -> " << text;
  }
}

}  // namespace

// The VAT total in the document's currency, wherever it stands: a TaxTotal
// in the tax currency may come first; one without a currency is the
// document's; a zero one in the document's currency gives way to a later
// one in it, not to one in the tax currency.
TEST(UblReader, TheVatTotalIsInTheDocumentsCurrency) {
  // Each case begins with this pair, so both currencies are known before the first TaxTotal is
  // read.
  const std::string eur_usd =
      "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode><cbc:TaxCurrencyCode>USD</cbc:TaxCurrencyCode>";
  // In the first three cases, simply taking the first non-zero total would give 23.10. Expecting
  // 21.00 shows that currency is weighed before position.
  const std::pair<std::string, std::string> cases[] = {
      {eur_usd + "<cac:TaxTotal><cbc:TaxAmount currencyID=\"USD\">23.10</cbc:TaxAmount></cac:TaxTotal>"
                 "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">21.00</cbc:TaxAmount></cac:TaxTotal>",
       "21.00"},
      {eur_usd + "<cac:TaxTotal><cbc:TaxAmount currencyID=\"USD\">23.10</cbc:TaxAmount></cac:TaxTotal>"
                 "<cac:TaxTotal><cbc:TaxAmount>21.00</cbc:TaxAmount></cac:TaxTotal>",
       "21.00"},
      {eur_usd + "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">0.00</cbc:TaxAmount></cac:TaxTotal>"
                 "<cac:TaxTotal><cbc:TaxAmount currencyID=\"USD\">23.10</cbc:TaxAmount></cac:TaxTotal>"
                 "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">21.00</cbc:TaxAmount></cac:TaxTotal>",
       "21.00"},
      // Only one in the tax currency: the first of any, as before.
      {eur_usd + "<cac:TaxTotal><cbc:TaxAmount currencyID=\"USD\">23.10</cbc:TaxAmount></cac:TaxTotal>", "23.10"},
  };
  for (const auto& [xml, tax] : cases) {
    EXPECT_EQ(parse_ubl_invoice(invoice(xml)).tax_amount.to_string(), tax) << xml;
  }
}
