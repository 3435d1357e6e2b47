/*
 * Builds the ZIP company by company: look up the company's kind, have the producer render the PDF,
 * write it to a temporary file and add that file to the archive. A company that drops out at one
 * of these steps becomes an item with a reason and the loop goes on. Failing to make a temporary
 * file, or to open or finish the ZIP, ends the whole call with a storage ApiError instead. The
 * items collected on the way are used twice, in the summary entry and in the returned value.
 */
#include "modules/workbench/annual_report_archive.hpp"

#include <fstream>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "formats/zip_writer.hpp"
#include "modules/workbench/selection.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::workbench {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kLogTarget = "morvinta::workbench";
// Room for "_summary.json" beyond the PDFs' own limit.
constexpr std::uint64_t kSummaryRoom = 16ull << 20;

// The call inside the company loop stands outside the per-company catches, so a failure there ends
// the whole archive, not just one item.
std::unique_ptr<core::TempFile> temp_file(const char* stem) {
  try {
    return std::make_unique<core::TempFile>(stem);
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("temp-file: ") + e.what());
  }
}

Json item(const std::string& company_id, const char* status) {
  Json out;
  out["company_id"] = company_id;
  out["status"] = status;
  return out;
}

Json reason_item(const std::string& company_id, const char* status, std::string reason) {
  Json out = item(company_id, status);
  out["reason"] = std::move(reason);
  return out;
}

// What a failed report says in the summary: the error's display text; a
// database failure only by its kind, its text going to the log.
std::string failure_reason(const std::string& company_id, const ApiError& e) {
  if (e.kind() != core::ApiErrorKind::Storage) return e.display();
  core::log::warnf(kLogTarget, "annual report of company {} failed: {}", company_id, e.display());
  return "Storage error: error.storage";
}

}  // namespace

AnnualReportArchive build_annual_report_archive(const http::AppState& state, const AnnualReportRequest& request,
                                                const AnnualReportPdfProducer& produce) {
  AnnualReportArchive archive;
  archive.file = temp_file("annual-reports");
  // Each PDF waits in a file of its own until the archive is finished, so
  // that no more than one report is held in memory at a time.
  std::vector<std::unique_ptr<core::TempFile>> parts;
  // Declared after the archive's file and the parts, so it is destroyed before them, and the files
  // it works with outlive it on every way out.
  std::unique_ptr<formats::ZipWriter> zip;
  try {
    // With the default request the writer's limit is 512 MiB + 16 MiB = 528 MiB, so PDFs that use
    // up their own limit still leave room for the summary.
    zip = std::make_unique<formats::ZipWriter>(archive.file->path(), request.max_pdf_bytes + kSummaryRoom);
  } catch (const formats::ZipError& e) {
    throw ApiError::storage(e.what());
  }
  Json items = Json::array();

  for (const auto& id : request.company_ids) {
    CompanyKind kind;
    try {
      // The lease ends with this lambda, so none is held here while the producer renders the
      // report.
      kind = storage::with_storage_errors([&] {
        auto lease = state.pool->acquire();
        return company_kind(lease, id);
      });
    } catch (const ApiError& e) {
      items.push_back(reason_item(id, "failed", failure_reason(id, e)));
      continue;
    }
    if (kind == CompanyKind::Scenario) {
      items.push_back(reason_item(id, "skipped", "scenario"));
      continue;
    }
    if (kind == CompanyKind::Missing) {
      items.push_back(reason_item(id, "skipped", "not_found"));
      continue;
    }
    std::pair<std::string, std::string> pdf;
    try {
      pdf = produce(state, id, request.fiscal_year, request.post_result_destination, request.exclude_result_accounts);
    } catch (const ApiError& e) {
      items.push_back(reason_item(id, "failed", failure_reason(id, e)));
      continue;
    }
    const std::string name = formats::sanitize_file_name(pdf.first);
    // The first report to take a name keeps it. An id listed twice whose reports get the same name
    // ends up as one included and one failed item.
    if (zip->contains(name)) {
      items.push_back(reason_item(id, "failed", "zip-entry: duplicate entry " + name));
      continue;
    }
    // Checked before anything is written. A sum exactly at the limit still fits, and a smaller
    // report later in the list may fit after a larger one was refused.
    if (zip->entry_bytes() + pdf.second.size() > request.max_pdf_bytes) {
      items.push_back(reason_item(id, "failed", "zip-write: archive size limit"));
      continue;
    }
    parts.push_back(temp_file("annual-report"));
    {
      std::ofstream out(parts.back()->path(), std::ios::binary | std::ios::trunc);
      out.write(pdf.second.data(), static_cast<std::streamsize>(pdf.second.size()));
      // Closing flushes the buffer, so a full disk may show only now; the stream is therefore
      // tested after the close, not after the write.
      out.close();
      if (!out) {
        items.push_back(reason_item(id, "failed", "zip-write: cannot write the temporary file"));
        continue;
      }
    }
    try {
      zip->add_file(name, parts.back()->path());
    } catch (const formats::ZipError& e) {
      items.push_back(reason_item(id, "failed", std::string("zip-entry: ") + e.what()));
      continue;
    }
    Json included = item(id, "included");
    included["filename"] = name;
    included["bytes"] = pdf.second.size();
    items.push_back(std::move(included));
  }

  Json summary;
  summary["fiscal_year"] = request.fiscal_year;
  summary["generated_at"] = core::format_rfc3339_utc(core::now());
  summary["items"] = items;
  // Losing the summary is only logged, as the same items also go back to the caller; a failing
  // finish is fatal.
  try {
    zip->add_bytes("_summary.json", summary.dump(2));
  } catch (const formats::ZipError& e) {
    core::log::warnf(kLogTarget, "the archive's summary was left out: {}", e.what());
  }
  try {
    zip->finish();
  } catch (const formats::ZipError& e) {
    throw ApiError::storage(e.what());
  }
  archive.items = std::move(items);
  return archive;
}

}  // namespace morvinta::workbench
