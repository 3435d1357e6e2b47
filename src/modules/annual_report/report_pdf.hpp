#pragma once
// The annual report (jaarrekening) printed as an A4 PDF in Dutch from its
// data set. No HTTP types: the workbench's bulk reports call the renderer.
#include <cstdint>
#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

struct ReportPdf {
  std::string bytes;
  std::string file_name;  // "jaarrekening-{year}-{company_id}.pdf", the company id as given
};

// Builds the data set (its errors pass unchanged) and prints it.
ReportPdf render_annual_report_pdf(storage::Pool& pool, const std::string& company_id, std::int32_t fiscal_year,
                                   bool post_result_destination, bool exclude_result_accounts);

// The Content-Disposition value of a report: inline, the plain name keeping
// only [A-Za-z0-9._-] (others "_"), and the exact name as UTF-8 beside it.
std::string report_pdf_disposition(const std::string& file_name);

}  // namespace morvinta::annual_report
