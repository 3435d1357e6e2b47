#pragma once
// One UBL 2.1 Invoice (EN 16931 with NLCIUS, Peppol BIS Billing 3.0) of one
// invoice line, written as text. Pure; cannot fail.
#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::documents {

struct UblParty {
  std::string name;
  std::string country;
  std::optional<std::string> vat_number;
  std::optional<std::string> registration_number;
  std::optional<std::string> street, city, postal_code;
  std::optional<std::string> email;
  std::optional<std::string> iban;
};

struct UblInvoiceData {
  std::string invoice_number;
  std::string currency;
  std::string note;
  std::string tax_category;  // "S" or "Z"
  UblParty seller;
  std::optional<UblParty> buyer;
  core::Decimal taxable_amount;
  core::Decimal tax_amount;
  core::Decimal payable_amount;
  core::Decimal tax_percent;
  core::Date issue_date;
  core::Date due_date;
};

std::string write_ubl_invoice_xml(const UblInvoiceData& data);
void write_ubl_party(std::string& out, const UblParty& party);
// The five XML specials as entities; characters XML 1.0 does not allow
// (most control characters, unpaired surrogates, U+FFFE/U+FFFF, bytes that
// are not UTF-8) are left out, so the document always parses.
std::string escape_xml_text(std::string_view text);

}  // namespace morvinta::documents
