// GET "/api/v1/exports/full": everything the database keeps for one company
// as a ZIP archive. Every table is streamed row by row into a part file and
// the archive is written to a temporary file, so memory stays flat however
// large the books are.
#include <array>
#include <fstream>

#include <SQLiteCpp/Statement.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "http/app_state.hpp"
#include "modules/companies/archive.hpp"
#include "modules/companies/export_handlers.hpp"
#include "modules/companies/records.hpp"
#include "modules/companies/sql_dump.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;
// Goes into both the README and the manifest, so the two agree within an archive.
constexpr const char* kVersion = "0.95.38";

// The order here is the order of the files in the archive and of the list in the README. The size
// must match the names: a spare slot would be a null pointer, which the std::string conversions
// below cannot take.
constexpr std::array<const char*, 30> kFullExportTables = {
    "relations", "relation_bank_accounts", "ledger_accounts", "vat_codes", "vat_rate_periods", "vat_return_mappings",
    "ob_rubriek_mapping", "fiscal_years", "fiscal_periods", "journals", "transactions", "transaction_lines",
    "documents", "booking_templates", "bank_profiles", "settings", "audit_log", "exchange_rates", "margin_goods",
    "margin_period_totals", "annual_report_sections", "annual_report_section_accounts", "annual_report_texts",
    "stakeholders", "fixed_assets", "account_suggestion_rules", "account_exclusion_rules", "partner_profit_shares",
    "ocr_supplier_rules", "budgets"};

// Anything not stored as text becomes null, numbers included.
Json text_or_null(const SQLite::Column& c) { return c.isText() ? Json(c.getString()) : Json(nullptr); }

// One table's rows of the company as a JSON array, streamed into `out`;
// blob columns are left out, and so is the lines' copy of their booking's
// date. Returns the row count. The names come from the fixed list and the
// schema catalogue only.
std::int64_t dump_table_json(storage::Lease& lease, const std::string& table, const std::string& company,
                             std::ostream& out) {
  // Works in two passes: the schema tells which columns to export, then one SELECT lets SQLite
  // build each row's JSON object.
  std::vector<std::string> columns;
  bool has_company = false;
  try {
    SQLite::Statement c(lease.db(), "SELECT name, type FROM pragma_table_info(?1)");
    c.bind(1, table);
    while (c.executeStep()) {
      const std::string name = c.getColumn(0).getString();
      std::string type = c.getColumn(1).getString();
      // The declared type keeps the letter case of the schema, so it is lowered before the
      // comparison. The cast to unsigned char is needed because tolower is undefined for negative
      // values.
      for (auto& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Besides the size, json_object raises an error on a blob value, so one such column would
      // fail the whole table.
      if (type == "blob") continue;
      // A line's copy of its booking's date is the schema's own, kept for
      // its index; the export carries the date once, on the booking.
      if (table == "transaction_lines" && name == "booking_date") continue;
      has_company = has_company || name == "company_id";
      columns.push_back(name);
    }
  } catch (const std::exception& e) {
    throw core::ApiError::storage("pragma " + table + ": " + e.what());
  }
  // Without a company_id column the rows cannot be limited to this company, so none are written.
  // The file still holds valid JSON and the manifest shows 0 rows.
  if (!has_company) {
    out << "[]";
    return 0;
  }
  std::string select;
  for (const auto& name : columns) {
    if (!select.empty()) select += ", ";
    // The column name doubles as the JSON key, written as an SQL string: a quote inside it is
    // doubled, so it's becomes 'it''s'.
    std::string literal = "'";
    for (const char ch : name) literal += ch == '\'' ? std::string("''") : std::string(1, ch);
    literal += "'";
    std::string value = sql_identifier(name);
    // Secrets of the settings never leave the server.
    if (table == "settings" && name == "value") {
      // The row stays in the export with its key; only the value is replaced. The keys are matched
      // exactly, so a new secret setting has to be added to this list.
      value = "CASE WHEN \"key\" IN ('smtp_password', 'mailbox_imap_password', 'backup_encryption_password', "
              "'kvk_api_key', 'integrations_master_key') THEN '' ELSE \"value\" END";
    }
    // Builds the argument pairs of json_object, key first and value second, in the order of the
    // schema.
    select += literal + ", " + value;
  }
  std::int64_t rows = 0;
  try {
    SQLite::Statement q(lease.db(),
                        "SELECT json_object(" + select + ") FROM " + sql_identifier(table) + " WHERE company_id = ?1");
    q.bind(1, company);
    out << '[';
    while (q.executeStep()) {
      // The counter is compared before it goes up: the first row sees 0 and gets no comma, and
      // three rows give two commas and a count of 3.
      if (rows++ > 0) out << ',';
      out << q.getColumn(0).getString();
    }
    out << ']';
  } catch (const std::exception& e) {
    throw core::ApiError::storage("dump " + table + ": " + e.what());
  }
  return rows;
}

// The table list is built from the same array as the export, so a table added there shows up here
// by itself.
std::string readme(const std::string& company) {
  std::string t;
  t += "Morvinta volledige administratie-export\n";
  t += std::string(40, '=') + "\n\n";
  t += "Bedrijf:    " + company + "\n";
  t += std::string("Versie:     Morvinta ") + kVersion + "\n";
  t += "Datum:      " + core::format_datetime(core::local_datetime(core::now()), "%Y-%m-%d %H:%M") + "\n\n";
  t += "Deze ZIP bevat alle gegevens van dit bedrijf in JSON-formaat,\n";
  t += "rechtstreeks gedumpt uit de database. Per tabel één bestand.\n";
  t += "Dit is de anti-vendor-lock-in export: combineer met de XAF voor\n";
  t += "een complete migratie naar een ander pakket.\n\n";
  t += "Inhoud\n------\n";
  t += "- company.json       Bedrijfsgegevens\n";
  t += "- manifest.json      Metadata + record-counts\n";
  for (const char* table : kFullExportTables) t += std::string("- ") + table + ".json\n";
  return t;
}

}  // namespace

Response export_full(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  // Comes before the database work, so a refused request costs no export.
  ctx.app().action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "full_export",
      "error.export.rate_limited");
  const std::string company = ctx.company();
  auto& pool = *ctx.app().pool;
  const auto documents_root = documents_folder(pool, company);
  ArchiveBuilder archive;
  Json company_json;
  Json row_counts = Json::object();
  std::uint64_t attachment_bytes = 0;
  {
    // One lease serves the company row, the tables and the documents; it is given back at the end
    // of this block, before the manifest is written and the archive finished.
    auto lease = pool.acquire();
    try {
      storage::CachedQuery c(lease,
                             "SELECT id, name, tax_ident, tax_registration_country, street, city, postal_code, country, "
                             "created_at FROM companies WHERE id = ?1");
      c->bind(1, company);
      if (c->executeStep()) {
        company_json["id"] = c->getColumn(0).isText() ? c->getColumn(0).getString() : "";
        company_json["name"] = c->getColumn(1).isText() ? c->getColumn(1).getString() : "";
        const char* keys[] = {"tax_ident", "tax_registration_country", "street", "city", "postal_code", "country",
                              "created_at"};
        // The keys follow the SELECT list after id and name: i = 0 reads column 2, tax_ident, and
        // i = 6 reads column 8, created_at. A change to either list must keep them in step.
        for (int i = 0; i < 7; ++i) company_json[keys[i]] = text_or_null(c->getColumn(i + 2));
      } else {
        // An unknown company does not stop the export; company.json then holds the id alone.
        company_json["id"] = company;
      }
    } catch (const std::exception& e) {
      throw core::ApiError::storage(std::string("companies: ") + e.what());
    }
    archive.add_bytes("company.json", company_json.dump(2));
    for (const char* table : kFullExportTables) {
      const auto part = archive.new_part();
      std::ofstream out(part, std::ios::binary);
      row_counts[table] = dump_table_json(lease, table, company, out);
      // Closing flushes what is still buffered, so a full disk may only show now. The check has to
      // follow the close and come before the part joins the archive.
      out.close();
      if (!out) throw core::ApiError::storage("temp-file: cannot write a table file");
      archive.add_part(std::string(table) + ".json", part);
    }
    try {
      // The stored bytes only of documents kept in the database.
      storage::CachedQuery d(lease,
                             "SELECT id, filename, CASE WHEN storage_path IS NULL THEN data END, storage_path FROM "
                             "documents WHERE company_id = ?1 ORDER BY uploaded_at");
      d->bind(1, company);
      while (d->executeStep()) {
        // Reads from the row the statement stands on. It tests for NULL and not for text, so a
        // value of another type is converted, not dropped.
        const auto text = [&](int i) { return d->getColumn(i).isNull() ? std::string() : d->getColumn(i).getString(); };
        const std::string id = text(0);
        const auto path = d->getColumn(3).isText() ? std::optional(d->getColumn(3).getString()) : std::nullopt;
        const auto blob = d->getColumn(2);
        // The blob's memory belongs to the statement and is valid only until the next step, hence
        // the copy. The explicit length keeps zero bytes inside the file.
        const std::string bytes =
            blob.isNull() ? std::string()
                          : std::string(static_cast<const char*>(blob.getBlob()), static_cast<std::size_t>(blob.getBytes()));
        // The builder gets both the path and the bytes; for a document with a storage path the
        // bytes are empty. The byte total for the manifest is collected through the last argument.
        archive.add_document("documents/" + id, id, text(1), path, bytes,
                             documents_root ? documents_root->string() : std::string(), &attachment_bytes);
      }
    } catch (const core::ApiError&) {
      // Passed on as it is, since the handler below would turn it into a storage error with
      // another text.
      throw;
    } catch (const std::exception& e) {
      throw core::ApiError::storage(std::string("documents bytes: ") + e.what());
    }
  }
  // Written after the tables and documents because the row counts and the byte total are known
  // only now.
  Json manifest;
  manifest["format"] = "morvinta-full-export";
  manifest["format_version"] = 2;
  manifest["exported_at"] = core::format_rfc3339_utc(core::now());
  manifest["company_id"] = company;
  manifest["morvinta_version"] = kVersion;
  manifest["row_counts"] = std::move(row_counts);
  manifest["attachments_layout"] = "documents/<id>__<filename>";
  manifest["attachments_total_bytes"] = attachment_bytes;
  archive.add_bytes("manifest.json", manifest.dump(2));
  archive.add_bytes("README.txt", readme(company));
  auto file = archive.finish();
  const std::string name = "morvinta-full-" + company + "-" + core::local_date(core::now()).to_string() + ".zip";
  return file_download(std::move(file), name, "application/zip");
}

}  // namespace morvinta::companies
