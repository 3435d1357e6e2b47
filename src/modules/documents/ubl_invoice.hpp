#pragma once
// A sales booking as a UBL invoice: the figures, parties and file name of
// the export. No HTTP types here.
#include <cstdint>
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::documents {

struct UblExport {
  std::string filename;  // "invoice-" + the invoice number made safe + ".xml"
  std::string xml;
};

// Throws NotFound (Transaction, Journal, Relation), Validation
// ("error.ubl.not_sales_journal", "error.ubl.reversal_not_supported",
// "error.ubl.no_revenue", "error.ubl.mixed_vat_rates",
// "error.ubl.totals_disagree") or Storage.
UblExport gather_ubl_invoice_data(storage::Pool& pool, std::string_view company_id, std::int64_t transaction_id);

// ASCII letters, digits and "-" kept; every other character one "_".
std::string sanitize_invoice_number(std::string_view number);

}  // namespace morvinta::documents
