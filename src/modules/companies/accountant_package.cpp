/*
 * Builds the zip an accountant receives for one fiscal year: the XAF audit file, a trial balance
 * as CSV, a Dutch README and, if asked, the documents of posted bookings. build_accountant_package
 * drives it all over a single lease and hands each piece to an ArchiveBuilder. The audit file is
 * streamed to a part on disk, while the CSV and README are built as strings. Errors end the build,
 * except a failed booking count in the README.
 */
#include "modules/companies/accountant_package.hpp"

#include <SQLiteCpp/Statement.h>

#include "books/trial_balance.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "formats/csv_writer.hpp"
#include "modules/companies/archive.hpp"
#include "modules/xaf/export.hpp"
#include "modules/xaf/writer.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::companies {

namespace {

// The search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop. The searched text must not be empty, as an empty one is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string trial_balance_csv(storage::Lease& lease, const std::string& company, std::int32_t year) {
  std::string out = "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n";
  core::Decimal debit, credit;
  for (const auto& b : books::trial_balance(lease, company, year)) {
    // Skips accounts without movement. One with 100 debit and 100 credit stays, with a balance of
    // 0,00.
    if (b.debit.is_zero() && b.credit.is_zero()) continue;
    // Quotes and semicolons are replaced before the formula guard, so the row keeps its six
    // columns even for a reader that splits on every semicolon: Bank; "A" becomes Bank, ''A''.
    const std::string description =
        formats::formula_guarded(replace_all(replace_all(b.description, "\"", "''"), ";", ","));
    out += formats::formula_guarded(b.account_id) + ";\"" + description + "\";" +
           (b.account_type == core::AccountType::Balance ? "Balans" : "W&V") + ";" + format_amount_nl(b.debit) + ";" +
           format_amount_nl(b.credit) + ";" + format_amount_nl(b.debit - b.credit) + "\n";
    // The totals add the uncut amounts, whereas each cell is cut to cents. Two debits of 0.005
    // print as 0,00 each and total 0,01.
    debit += b.debit;
    credit += b.credit;
  }
  out += "TOTAAL;;;" + format_amount_nl(debit) + ";" + format_amount_nl(credit) + ";" +
         format_amount_nl(debit - credit) + "\n";
  return out;
}

// The company's id stands in for a missing name, and the VAT and KvK lines disappear when their
// settings are empty.
std::string readme(storage::Pool& pool, storage::Lease& lease, const std::string& company, std::int32_t year) {
  const std::string y = std::to_string(year);
  const std::string name = storage::get_setting(pool, company, "company_name", company);
  const std::string vat = storage::get_setting(pool, company, "company_vat", "");
  const std::string kvk = storage::get_setting(pool, company, "company_kvk", "");
  std::int64_t bookings = 0;
  try {
    // Counts every booking of the year, posted or not, while the attachments come from posted ones
    // only. If the read fails, the README says 0 and the package is still made.
    storage::CachedQuery q(lease, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2");
    q->bind(1, company);
    q->bind(2, year);
    if (q->executeStep()) bookings = q->getColumn(0).getInt64();
  } catch (const std::exception&) {
  }
  std::string t = "Accountants-export " + y + "\n" + std::string(50, '=') + "\n\n";
  t += "Gegenereerd op: " + core::format_datetime(core::local_datetime(core::now()), "%Y-%m-%d %H:%M") + "\n";
  t += "Bedrijf:        " + name + "\n";
  if (!vat.empty()) t += "BTW-nummer:     " + vat + "\n";
  if (!kvk.empty()) t += "KvK-nummer:     " + kvk + "\n";
  t += "Boekjaar:       " + y + "\n";
  t += "Boekingen:      " + std::to_string(bookings) + "\n\n";
  t += "Inhoud\n------\n";
  t += "- xaf-" + y + ".xml       XAF 3.2 audit file (primaire bron)\n";
  t += "- proefbalans-" + y + ".csv  Proefbalans (semicolon-separated, NL decimaal)\n";
  t += "- README.txt           Dit bestand\n\n";
  t += "De XAF is de authoritatieve bron voor de accountant.\n";
  t += "De CSV is bedoeld voor snelle controle in Excel.\n";
  return t;
}

// The package's audit file states the fiscal year's own days, as the export
// route's does (a July-June year, a fifteen-month one: its receivers check
// every booking's date against them), and names the company by its id with
// a Dutch tax registration and an empty address, whatever the export route
// would take from the company's own row. Written into the file at `path` as
// the bookings are read: a large year never sits in memory.
void write_package_xaf(storage::Lease& lease, const std::string& company, std::int32_t year,
                       const std::filesystem::path& path) {
  // The head is gathered first and then partly overwritten; the other way round, the gathered
  // values could replace the package's own.
  auto head = xaf::gather_xaf_export_head(lease, company, year, core::local_date(core::now()));
  head.company_ident = company;
  head.tax_registration_country = "NL";
  head.tax_reg_ident.clear();
  head.company_address = core::Address{"", "", "", "NL"};
  xaf::write_xaf_file(path, [&](xaf::ByteSink& sink) { xaf::write_xaf_export(lease, company, head, sink); });
}

}  // namespace

// Cuts to two decimals toward zero instead of rounding: 1234.567 gives 1234,56. An amount of
// -0.009 is zero after the cut and gives 0,00 without a minus sign.
std::string format_amount_nl(const core::Decimal& amount) {
  const auto cut = amount.with_scale(2, core::RoundingMode::TowardZero);
  if (cut.is_zero()) return "0,00";
  return replace_all(cut.to_string(), ".", ",");
}

AccountantPackage build_accountant_package(storage::Pool& pool, const std::string& company, std::int32_t year,
                                           bool include_attachments) {
  const std::string y = std::to_string(year);
  ArchiveBuilder archive;
  const auto documents_root = documents_folder(pool, company);
  {
    // The lease belongs to this block, so the connection is back in the pool before
    // archive.finish() runs.
    auto lease = storage::with_storage_errors([&] { return pool.acquire(); });
    const auto xaf = archive.new_part();
    {
      // One read transaction, as the export route reads: the audit file's
      // lists see the same books, and its sorts spill to files.
      xaf::XafExportRead read(lease);
      write_package_xaf(lease, company, year, xaf);
    }
    const std::string balance =
        storage::with_storage_errors([&] { return trial_balance_csv(lease, company, year); });
    const std::string text = readme(pool, lease, company, year);
    archive.add_part("xaf-" + y + ".xml", xaf);
    archive.add_bytes("proefbalans-" + y + ".csv", balance);
    archive.add_bytes("README.txt", text);
    if (include_attachments) {
      try {
        // The blob is selected only for documents without a storage path, so files kept on disk
        // are not also loaded from the database. The join drops documents that have no booking in
        // this company.
        storage::CachedQuery d(
            lease,
            "SELECT d.id, d.transaction_id, d.filename, CASE WHEN d.storage_path IS NULL THEN d.data END, "
            "d.storage_path FROM documents d JOIN transactions t ON t.id = d.transaction_id AND t.company_id = "
            "d.company_id WHERE d.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 ORDER BY "
            "d.transaction_id, d.uploaded_at");
        d->bind(1, company);
        d->bind(2, year);
        while (d->executeStep()) {
          const std::string id = d->getColumn(0).isNull() ? std::string() : d->getColumn(0).getString();
          const std::int64_t tx = d->getColumn(1).isInteger() ? d->getColumn(1).getInt64() : 0;
          const std::string file_name = d->getColumn(2).isText() ? d->getColumn(2).getString() : std::string();
          const auto blob = d->getColumn(3);
          // Copied because SQLite's blob pointer is valid only until the next step.
          const std::string bytes = blob.isNull() ? std::string()
                                                  : std::string(static_cast<const char*>(blob.getBlob()),
                                                                static_cast<std::size_t>(blob.getBytes()));
          const auto path = d->getColumn(4).isText() ? std::optional(d->getColumn(4).getString()) : std::nullopt;
          // Documents are grouped per booking: those of transaction 42 go under documents/42.
          archive.add_document("documents/" + std::to_string(tx), id, file_name, path, bytes,
                               documents_root ? documents_root->string() : std::string());
        }
      } catch (const core::ApiError&) {
        // Passed on unchanged, so that the handler below does not turn it into a general storage
        // error. Either way the build stops, and no package goes out with some attachments
        // silently left out.
        throw;
      } catch (const std::exception& e) {
        throw core::ApiError::storage(std::string("attachments: ") + e.what());
      }
    }
  }
  return {"accountant-bundle-" + company + "-" + y + ".zip", archive.finish()};
}

}  // namespace morvinta::companies
