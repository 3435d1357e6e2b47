#pragma once
// A received e-invoice (UBL invoice or credit note) turned into what a
// booking screen needs: the values read, the supplier among the company's
// relations, and a purchase booking proposal that balances. Shared by the
// upload route and the mailbox intake; no HTTP types. Reads the database,
// never writes it.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "formats/ubl_reader.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::documents {

struct EinvoiceAccounts {
  std::string expense;    // the invoice lines, allowances and charges
  std::string vat_input;  // the input VAT
  std::string creditor;   // what is owed to the supplier, and what was paid before
  std::string rounding;   // the payable rounding and any difference of the document's own totals
};

// The proposal's lines, booked as an accountant books the document: expense
// lines at their net amounts, the document's allowances and charges as lines
// of their own, input VAT, payable rounding, the prepaid amount against the
// creditor and the creditor line last with the amount payable. A credit note
// has every side reversed; a negative amount goes on the other side as a
// positive one. The debit lines always add up to the credit lines: a
// difference the document's totals leave is a line of its own on the
// rounding account. An invoice without negative amounts, allowances,
// charges, prepaid amount or rounding gives its expense lines, the VAT line
// (VAT not zero) and the creditor line, amounts as the document writes them.
nlohmann::ordered_json einvoice_draft_lines(const formats::ParsedUblInvoice& inv, const EinvoiceAccounts& accounts,
                                            const std::optional<std::string>& relation_id);

// The upload's answer for a read document: "filename", "document_type",
// "extracted", "matched_relation", "new_relation_suggestion", "attachments",
// "draft", "warnings" and "raw_xml". Relation and settings look-ups that
// fail count as no match and as the fallback accounts. The draft carries the
// document's currency; in a currency other than the books' it carries the
// rate of the issue date and each line's base amount, or, without a rate,
// none and a warning. The warnings name each rule of the norm that the
// document's own totals break, with both figures. A failing rate look-up
// throws Storage.
nlohmann::ordered_json einvoice_proposal(storage::Pool& pool, const std::string& company,
                                         const formats::ParsedUblInvoice& inv, const std::optional<std::string>& filename,
                                         std::string raw_xml);

// A file that may hold an e-invoice by its name, type or content: an XML
// media type ("application/xml", "text/xml", "...+xml"), a name ending in
// ".xml", or content that opens as XML does (after a byte-order mark and
// white space, "<"), whatever the name and type say.
bool may_be_einvoice_file(std::string_view content_type, std::string_view filename, std::string_view bytes);

// The text of an uploaded e-invoice: a file saved as UTF-16 as the UTF-8 it
// holds, any other bytes as UTF-8 with invalid sequences replaced. Throws
// formats::UblParseError (an XML fault) naming UTF-32, which is not read.
std::string einvoice_text(std::string_view bytes);

// The document when the bytes read as a UBL invoice or credit note (invalid
// UTF-8 replaced), else none. Never throws.
std::optional<formats::ParsedUblInvoice> read_einvoice(std::string_view bytes);

}  // namespace morvinta::documents
