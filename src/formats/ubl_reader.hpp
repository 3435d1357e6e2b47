#pragma once
// Reads an OASIS UBL 2.1 invoice or credit note (the Peppol / EN 16931 form)
// into a flat record: header, supplier, totals, lines and embedded files.
//
// One forward pass over the XML events with the stack of open element names;
// no schema validation, namespaces and prefixes are ignored (elements are
// matched by local name). Pure: no state between calls, no input or output.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::formats {

struct UblInvoiceLine {
  std::string line_id;
  std::string description;
  core::Decimal quantity{1};
  core::Decimal net_amount;
  std::optional<core::Decimal> vat_percent;
};

// A discount (allowance) or surcharge (charge) on the whole document, not on
// one line: the line amounts do not hold it.
struct UblAllowanceCharge {
  bool is_charge = false;
  std::optional<std::string> reason;
  core::Decimal amount;
  std::optional<core::Decimal> vat_percent;
};

struct UblAttachment {
  std::optional<std::string> filename;
  std::optional<std::string> mime_code;
  std::string data_base64;  // as found in the document, not decoded
};

struct ParsedUblInvoice {
  std::string invoice_id;
  bool is_credit_note = false;
  std::optional<core::Date> issue_date;
  std::optional<core::Date> due_date;
  std::string currency = "EUR";
  std::string supplier_name;
  std::optional<std::string> supplier_vat_id;
  std::optional<std::string> supplier_reg_number;
  std::optional<std::string> buyer_reference;
  core::Decimal payable_amount;
  core::Decimal tax_exclusive_amount;
  core::Decimal tax_amount;
  // The document's own sums of its lines and of the whole with VAT, where
  // it states them.
  std::optional<core::Decimal> line_extension_amount;
  std::optional<core::Decimal> tax_inclusive_amount;
  // What was paid before the invoice (a deposit) and the rounding that the
  // payable amount holds; zero when the document gives none.
  core::Decimal prepaid_amount;
  core::Decimal payable_rounding_amount;
  std::optional<std::string> note;
  std::vector<UblInvoiceLine> lines;
  std::vector<UblAllowanceCharge> allowance_charges;  // document level, in document order
  std::vector<UblAttachment> attachments;
};

// what() is the text shown to users: a fixed Dutch prefix and the detail.
class UblParseError : public std::runtime_error {
 public:
  enum class Kind {
    Xml,            // "XML-parsefout: " + the XML reader's description
    InvalidNumber,  // "Ongeldig getal: " + the text as found
    MissingField,   // "Ontbrekend veld: " + "ID" or "AccountingSupplierParty/Party/PartyName"
    InvalidCurrency,  // "Ongeldige valutacode: " + the text as found: no ISO 4217 code
    // "Bedrag in een andere valuta: " + the element, its currencyID and the
    // document's currency: an amount not in the document's currency (nor,
    // for a VAT total, in its tax currency)
    ForeignCurrency,
  };
  UblParseError(Kind kind, std::string detail);
  Kind kind() const noexcept { return kind_; }
  const std::string& detail() const noexcept { return detail_; }

 private:
  Kind kind_;
  std::string detail_;
};

// Throws UblParseError; no partial record escapes a failure.
ParsedUblInvoice parse_ubl_invoice(std::string_view xml);

}  // namespace morvinta::formats
