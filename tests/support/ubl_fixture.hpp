/*
 * Builds the XML text of an invoice or credit note by joining strings from public fields that a
 * test sets before calling xml(). Nothing is calculated or checked: totals, tax and line amounts
 * go out exactly as given, so a document whose figures disagree can be written too. Values are
 * inserted without escaping, so each must already be valid XML text, as the default supplier
 * shows.
 */
#pragma once
// A small UBL 2.1 invoice or credit note written by hand for a test: lines,
// document-level allowances and charges and the monetary totals, with the
// elements in the schema's order.
#include <string>
#include <vector>

#include "formats/ubl_namespaces.hpp"

namespace morvinta::harness {

struct UblFixture {
  struct Line {
    std::string description;
    std::string amount;
    std::string line_allowance = "";  // an allowance inside the line, already in its amount
  };
  struct AllowanceCharge {
    bool charge = false;
    std::string reason;
    std::string amount;
  };
  std::string root = "Invoice";  // or "CreditNote"
  std::string id = "F-1";
  std::string supplier = "Kantoor &amp; Co";
  std::vector<Line> lines;
  std::vector<AllowanceCharge> allowance_charges;
  std::string currency = "EUR";
  std::string tax = "0.00";
  std::string line_extension;  // the monetary totals the document states; each left out when empty
  std::string tax_exclusive;
  std::string tax_inclusive;
  std::string prepaid;   // left out when empty
  std::string rounding;  // left out when empty
  // Written even when empty, unlike the other monetary totals.
  std::string payable;

  std::string xml() const {
    // Only the exact text "CreditNote" selects the credit note names; any other root keeps the
    // invoice names for its lines.
    const bool credit = root == "CreditNote";
    const std::string line_tag = credit ? "CreditNoteLine" : "InvoiceLine";
    const std::string qty_tag = credit ? "CreditedQuantity" : "InvoicedQuantity";
    const auto amount = [&](const std::string& tag, const std::string& value) {
      return "<cbc:" + tag + " currencyID=\"" + currency + "\">" + value + "</cbc:" + tag + ">";
    };
    // An empty value drops the whole element, while "0.00" is still written.
    const auto stated = [&](const std::string& tag, const std::string& value) {
      return value.empty() ? std::string() : amount(tag, value);
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + formats::ubl_namespace_attributes(root) +
                    "><cbc:ID>" + id + "</cbc:ID><cbc:IssueDate>2024-03-05</cbc:IssueDate>"
                    "<cbc:DocumentCurrencyCode>" + currency + "</cbc:DocumentCurrencyCode>"
                    "<cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>" + supplier +
                    "</cbc:Name></cac:PartyName></cac:Party></cac:AccountingSupplierParty>";
    // The explicit std::string starts the concatenation, since two character pointers cannot be
    // added.
    for (const auto& a : allowance_charges) {
      x += std::string("<cac:AllowanceCharge><cbc:ChargeIndicator>") + (a.charge ? "true" : "false") +
           "</cbc:ChargeIndicator><cbc:AllowanceChargeReason>" + a.reason + "</cbc:AllowanceChargeReason>" +
           amount("Amount", a.amount) +
           "<cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>21</cbc:Percent></cac:TaxCategory></cac:AllowanceCharge>";
    }
    x += "<cac:TaxTotal>" + amount("TaxAmount", tax) + "</cac:TaxTotal><cac:LegalMonetaryTotal>" +
         stated("LineExtensionAmount", line_extension) + stated("TaxExclusiveAmount", tax_exclusive) +
         stated("TaxInclusiveAmount", tax_inclusive) + stated("PrepaidAmount", prepaid) +
         stated("PayableRoundingAmount", rounding) + amount("PayableAmount", payable) +
         "</cac:LegalMonetaryTotal>";
    // Line IDs follow the vector's order from 1, so two lines get 1 and 2.
    int n = 1;
    for (const auto& l : lines) {
      x += "<cac:" + line_tag + "><cbc:ID>" + std::to_string(n++) + "</cbc:ID><cbc:" + qty_tag + ">1</cbc:" + qty_tag +
           ">" + amount("LineExtensionAmount", l.amount);
      // The amount is not reduced here: with amount "90.00" and allowance "10.00" the line states
      // 90.00, meaning 100.00 before the allowance.
      if (!l.line_allowance.empty()) {
        x += "<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator>" +
             amount("Amount", l.line_allowance) + "</cac:AllowanceCharge>";
      }
      x += "<cac:Item><cbc:Name>" + l.description +
           "</cbc:Name><cac:ClassifiedTaxCategory><cbc:Percent>21</cbc:Percent></cac:ClassifiedTaxCategory></cac:Item>"
           "</cac:" + line_tag + ">";
    }
    return x + "</" + root + ">";
  }
};

}  // namespace morvinta::harness
