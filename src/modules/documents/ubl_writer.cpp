/*
 * Turns the figures of one invoice into UBL text by appending lines to a single string, from the
 * root element down to its closing tag. Seller and buyer go through the same party routine, and
 * small helpers add the indentation, the tags and the currency attribute. The UBL schema fixes the
 * order of sibling elements, so the calls cannot be swapped freely. Text from the caller is
 * escaped on its way into the output, while markup is appended as it stands. No state is kept
 * between calls.
 */
#include "modules/documents/ubl_writer.hpp"

#include <unicode/utf8.h>

#include "formats/ubl_namespaces.hpp"

namespace morvinta::documents {

namespace {

using core::Decimal;

// Two places even for round figures: 12.5 prints as 12.50.
std::string amount(const Decimal& d) { return d.with_scale(2).to_string(); }

// A rate with more places than two keeps them, so that the receiver
// recomputes the VAT from the rate the booking used.
std::string percent(const Decimal& d) { return d.normalized().scale() > 2 ? d.normalized().to_string() : amount(d); }

// Appends the text unescaped, so a caller must escape any value it puts in. The indent must not be
// negative, because the cast would turn it into a huge count.
void line(std::string& out, int indent, std::string_view text) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
  out += '\n';
}

// Only the value is escaped; the name is trusted to be a valid tag, so pass literals.
void element(std::string& out, int indent, std::string_view name, std::string_view value) {
  line(out, indent, "<" + std::string(name) + ">" + escape_xml_text(value) + "</" + std::string(name) + ">");
}

// The currency ends up inside a quoted attribute, which is why the escaping has to cover quotes as
// well as angle brackets.
void money(std::string& out, int indent, std::string_view name, const std::string& currency, const Decimal& value) {
  line(out, indent,
       "<" + std::string(name) + " currencyID=\"" + escape_xml_text(currency) + "\">" + amount(value) + "</" +
           std::string(name) + ">");
}

constexpr std::string_view kTaxScheme = "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>";

}  // namespace

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // U8_NEXT works on unsigned bytes, whereas plain char may be signed.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // The header has no increment because U8_NEXT moves i past the sequence it read; start remembers
  // where that sequence began.
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // ICU gives a negative value for an ill-formed sequence, which is dropped while the rest goes
    // on: the bytes 'a', 0xFF, '&' come out as "a&amp;".
    if (c < 0) continue;
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) continue;
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Copies the original bytes rather than encoding c again, so a two-byte character such as é
      // is carried over whole.
      default: out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

void write_ubl_party(std::string& out, const UblParty& p) {
  line(out, 4, "<cac:Party>");
  if (p.email) line(out, 6, "<cbc:EndpointID schemeID=\"EM\">" + escape_xml_text(*p.email) + "</cbc:EndpointID>");
  line(out, 6, "<cac:PartyName><cbc:Name>" + escape_xml_text(p.name) + "</cbc:Name></cac:PartyName>");
  // The address block is always written, since the country is printed even when street, city and
  // postal code are absent or empty.
  line(out, 6, "<cac:PostalAddress>");
  if (p.street && !p.street->empty()) element(out, 8, "cbc:StreetName", *p.street);
  if (p.city && !p.city->empty()) element(out, 8, "cbc:CityName", *p.city);
  if (p.postal_code && !p.postal_code->empty()) element(out, 8, "cbc:PostalZone", *p.postal_code);
  line(out, 8,
       "<cac:Country><cbc:IdentificationCode>" + escape_xml_text(p.country) + "</cbc:IdentificationCode></cac:Country>");
  line(out, 6, "</cac:PostalAddress>");
  // Without a VAT number the whole block is left out, tax scheme included, rather than written
  // with an empty identifier.
  if (p.vat_number) {
    line(out, 6, "<cac:PartyTaxScheme>");
    element(out, 8, "cbc:CompanyID", *p.vat_number);
    line(out, 8, kTaxScheme);
    line(out, 6, "</cac:PartyTaxScheme>");
  }
  line(out, 6, "<cac:PartyLegalEntity>");
  element(out, 8, "cbc:RegistrationName", p.name);
  if (p.registration_number) {
    line(out, 8, "<cbc:CompanyID schemeID=\"0106\">" + escape_xml_text(*p.registration_number) + "</cbc:CompanyID>");
  }
  line(out, 6, "</cac:PartyLegalEntity>");
  line(out, 4, "</cac:Party>");
}

std::string write_ubl_invoice_xml(const UblInvoiceData& d) {
  std::string out;
  out.reserve(2048);
  // The start tag stays open here so that the namespace attributes can follow; the next literal
  // begins with the bracket that closes it.
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Invoice";
  out += formats::ubl_namespace_attributes("Invoice");
  out +=
      ">\n"
      "  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:fdc:nen.nl:nlcius:v1.0</cbc:CustomizationID>\n"
      "  <cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>\n";
  element(out, 2, "cbc:ID", d.invoice_number);
  element(out, 2, "cbc:IssueDate", d.issue_date.to_string());
  element(out, 2, "cbc:DueDate", d.due_date.to_string());
  element(out, 2, "cbc:InvoiceTypeCode", "380");
  if (!d.note.empty()) element(out, 2, "cbc:Note", d.note);
  element(out, 2, "cbc:DocumentCurrencyCode", d.currency);
  line(out, 2, "<cac:AccountingSupplierParty>");
  write_ubl_party(out, d.seller);
  line(out, 2, "</cac:AccountingSupplierParty>");
  line(out, 2, "<cac:AccountingCustomerParty>");
  if (d.buyer) {
    write_ubl_party(out, *d.buyer);
  } else {
    // The customer party element is written even without a known buyer. The placeholder borrows
    // the seller's country because the party routine prints a country for every party; its other
    // optional fields stay unset and produce nothing.
    UblParty placeholder;
    placeholder.name = "Onbekende afnemer";
    placeholder.country = d.seller.country;
    write_ubl_party(out, placeholder);
  }
  line(out, 2, "</cac:AccountingCustomerParty>");
  // Payment details depend on the seller's IBAN alone; an IBAN on the buyer is not printed. The
  // invoice number doubles as the payment reference.
  if (d.seller.iban) {
    line(out, 2, "<cac:PaymentMeans>");
    element(out, 4, "cbc:PaymentMeansCode", "30");
    element(out, 4, "cbc:PaymentID", d.invoice_number);
    line(out, 4, "<cac:PayeeFinancialAccount>");
    element(out, 6, "cbc:ID", *d.seller.iban);
    line(out, 4, "</cac:PayeeFinancialAccount>");
    line(out, 2, "</cac:PaymentMeans>");
  }
  line(out, 2, "<cac:TaxTotal>");
  money(out, 4, "cbc:TaxAmount", d.currency, d.tax_amount);
  line(out, 4, "<cac:TaxSubtotal>");
  // The same taxable amount serves the subtotal, the document totals, the invoice line and the
  // price, so those figures cannot drift apart.
  money(out, 6, "cbc:TaxableAmount", d.currency, d.taxable_amount);
  money(out, 6, "cbc:TaxAmount", d.currency, d.tax_amount);
  line(out, 6, "<cac:TaxCategory>");
  element(out, 8, "cbc:ID", d.tax_category);
  line(out, 8, "<cbc:Percent>" + percent(d.tax_percent) + "</cbc:Percent>");
  line(out, 8, kTaxScheme);
  line(out, 6, "</cac:TaxCategory>");
  line(out, 4, "</cac:TaxSubtotal>");
  line(out, 2, "</cac:TaxTotal>");
  line(out, 2, "<cac:LegalMonetaryTotal>");
  money(out, 4, "cbc:LineExtensionAmount", d.currency, d.taxable_amount);
  money(out, 4, "cbc:TaxExclusiveAmount", d.currency, d.taxable_amount);
  // The inclusive total is the sum of the two amounts as printed, so that
  // the document adds up for its reader.
  money(out, 4, "cbc:TaxInclusiveAmount", d.currency,
        d.taxable_amount.with_scale(2) + d.tax_amount.with_scale(2));
  // Printed from its own field and not derived from the total above, so the caller must supply a
  // matching amount.
  money(out, 4, "cbc:PayableAmount", d.currency, d.payable_amount);
  line(out, 2, "</cac:LegalMonetaryTotal>");
  line(out, 2, "<cac:InvoiceLine>");
  element(out, 4, "cbc:ID", "1");
  line(out, 4, "<cbc:InvoicedQuantity unitCode=\"C62\">1</cbc:InvoicedQuantity>");
  money(out, 4, "cbc:LineExtensionAmount", d.currency, d.taxable_amount);
  line(out, 4, "<cac:Item>");
  element(out, 6, "cbc:Name", d.note.empty() ? std::string("Diensten/goederen volgens factuur") : d.note);
  // Category and rate repeat those of the tax subtotal; change both places together, or the line
  // no longer belongs to the subtotal that taxes it.
  line(out, 6, "<cac:ClassifiedTaxCategory>");
  element(out, 8, "cbc:ID", d.tax_category);
  line(out, 8, "<cbc:Percent>" + percent(d.tax_percent) + "</cbc:Percent>");
  line(out, 8, kTaxScheme);
  line(out, 6, "</cac:ClassifiedTaxCategory>");
  line(out, 4, "</cac:Item>");
  line(out, 4, "<cac:Price>");
  // With a quantity of 1, the unit price equals the line amount.
  money(out, 6, "cbc:PriceAmount", d.currency, d.taxable_amount);
  line(out, 4, "</cac:Price>");
  line(out, 2, "</cac:InvoiceLine>");
  out += "</Invoice>\n";
  return out;
}

}  // namespace morvinta::documents
