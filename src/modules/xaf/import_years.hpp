#pragma once
// The fiscal year an audit file brings, laid as the file states its
// periods where the company's year holds nothing (books/empty_years.hpp).
#include <string>

#include "modules/xaf/audit_file.hpp"
#include "modules/xaf/import_record.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

// Where the company holds nothing in the file's fiscal year (stored or
// not: no booking of the company names it), nor in any stored year sharing
// a day with the file's periods, the file's periods become the year's (numbered and dated as the file states them, noted in
// `written`), and each stored year that held nothing and shared a day with
// them is laid again beside them from `start_month`, as the periods route
// makes a year (the periods those years had, and which were laid again,
// noted in `written`). Nothing changes where the file's periods do not form its
// year (none, a number outside 1..255 or given twice, a period ending
// before it starts, a day between two or shared by two, or days before or
// after the first and last its header states), or where a year
// holding anything shares a day with them: that year stands, and the
// import places the file's bookings among the company's periods as
// before. REQUIRES: the import's write transaction on `lease`.
void lay_file_year(storage::Lease& lease, const std::string& company_id, const ParsedAuditFile& file,
                   unsigned start_month, Written& written);

}  // namespace morvinta::xaf
