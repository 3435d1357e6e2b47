#pragma once
// The annual reports of many companies as one ZIP archive in a private
// temporary file: one PDF per company that has one, in the order asked,
// then "_summary.json" saying what became of every id.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/temp_file.hpp"
#include "http/app_state.hpp"

namespace morvinta::workbench {

// Renders one company's annual report: (file name, PDF bytes). Throws
// core::ApiError when the report cannot be built.
using AnnualReportPdfProducer = std::function<std::pair<std::string, std::string>(
    const http::AppState& state, const std::string& company_id, std::int32_t fiscal_year,
    bool post_result_destination, bool exclude_result_accounts)>;

// At most this many companies per archive.
inline constexpr std::size_t kMaxArchiveCompanies = 50;
// The PDFs of one archive together, before compression; a report that
// would pass it is listed as failed.
inline constexpr std::uint64_t kMaxArchivePdfBytes = 512ull << 20;

struct AnnualReportRequest {
  std::vector<std::string> company_ids;
  std::int32_t fiscal_year = 0;
  bool post_result_destination = false;
  bool exclude_result_accounts = false;
  std::uint64_t max_pdf_bytes = kMaxArchivePdfBytes;
};

struct AnnualReportArchive {
  std::shared_ptr<core::TempFile> file;
  nlohmann::ordered_json items;  // the summary's items
};

// Builds the archive; the caller has checked access to every company.
// Throws ApiError::Storage ("zip finish: ...") when the archive cannot be
// completed, or when no temporary file can be made.
AnnualReportArchive build_annual_report_archive(const http::AppState& state, const AnnualReportRequest& request,
                                                const AnnualReportPdfProducer& produce);

}  // namespace morvinta::workbench
