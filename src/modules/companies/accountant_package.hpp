#pragma once
// The accountant package of one fiscal year: the XAF audit file, trial
// balance, README and the documents of the year's posted bookings, as a ZIP
// archive in a temporary file. The audit file goes into the archive from a
// temporary file of its own, never whole in memory.
#include <cstdint>
#include <memory>
#include <string>

#include "core/decimal.hpp"
#include "core/temp_file.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::companies {

struct AccountantPackage {
  std::string file_name;  // "accountant-bundle-<company>-<year>.zip"
  std::shared_ptr<core::TempFile> file;
};

// Reads only. Throws ApiError.
AccountantPackage build_accountant_package(storage::Pool& pool, const std::string& company, std::int32_t year,
                                           bool include_attachments);

// Two decimals cut off (not rounded), a decimal comma, no thousands
// separator: 1234.5 as "1234,50", -0.567 as "-0,56", 10.005 as "10,00".
std::string format_amount_nl(const core::Decimal& amount);

}  // namespace morvinta::companies
