#pragma once
// Gathers one company's books of one fiscal year into the writer's input:
// master data, the year's periods and its posted bookings grouped by
// journal. Shared by the export route and the accountant package.
//
//   auto file = gather_xaf_export(lease, "demo", 2024, today);
//   StringSink sink;  write_xaf32_auditfile(sink, file);
#include <cstdint>
#include <string_view>

#include "core/dates.hpp"
#include "core/version.hpp"
#include "modules/xaf/writer.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

inline constexpr std::string_view kSoftwareDesc = "Morvinta";
inline constexpr std::string_view kSoftwareVersion = core::kProgramVersion;

// Reads on `conn`; pass a lease inside a read transaction for one
// consistent view. The company block comes from its `companies` row, the
// header dates from the year's first and last period (else 1 January and
// 31 December; Validation "error.invalid_date|..." when the year has none),
// and a booking in another currency than the file's is written with its
// base-currency amounts.
XafExportFile gather_xaf_export(storage::Lease& conn, std::string_view company_id, std::int32_t year,
                                const core::Date& today);

}  // namespace morvinta::xaf
