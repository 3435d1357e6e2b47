#pragma once
// A sales booking as a UBL invoice: the figures, parties and file name of
// the export. No HTTP types here.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::documents {

struct UblExport {
  std::string filename;  // "invoice-" + the invoice number made safe + ".xml"
  std::string xml;
};

// The invoice carries the rate of the booking's VAT code, and its amounts
// add up as its receiver checks them: the revenue and the VAT are the
// credits less the debits of their accounts, the receivable the debits of
// the other balance accounts less the credits of the debtors' accounts. Throws NotFound (Transaction,
// Journal, Relation), Validation ("error.ubl.not_sales_journal",
// "error.ubl.reversal_not_supported", "error.ubl.invalid_currency|currency=",
// "error.ubl.no_revenue", "error.ubl.amount_places|amount=&currency=",
// "error.ubl.mixed_vat_rates", "error.ubl.vat_account_without_code|
// account=&amount=", "error.ubl.receivable_not_positive|receivable=&revenue=
// &vat=" (the customer owes nothing after the booking, or is owed: no
// invoice), "error.ubl.totals_disagree|receivable=&revenue=&vat=",
// "error.ubl.vat_not_at_rate|vat=&taxable=&rate=",
// "error.ubl.vat_beyond_receivers_margin|vat=&taxable=&rate=&expected=&margin=",
// "error.ubl.invalid_country|country=", "error.ubl.seller_without_numbers",
// "error.ubl.seller_without_vat_number") or Storage.
UblExport gather_ubl_invoice_data(storage::Pool& pool, std::string_view company_id, std::int64_t transaction_id);

// ASCII letters, digits and "-" kept; every other character one "_".
std::string sanitize_invoice_number(std::string_view number);

}  // namespace morvinta::documents
