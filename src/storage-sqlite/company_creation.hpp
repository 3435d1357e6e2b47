#pragma once
// Companies a long write is still creating (an audit-file import that makes
// its company): other writers stay out of them until it ends, so that its
// undo after a failure or a kill may remove the company whole.
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// REQUIRES (both): the creating write's transaction on `conn`.
void begin_company_creation(Lease& conn, std::string_view company);
// Also when the company is taken back; ending one not begun is no error.
void end_company_creation(Lease& conn, std::string_view company);

// Whether `company` is closed to requests, as the last commit left it: a
// write is still creating it, or its purge has begun and not ended; and
// whether it is there at all. One look-up for all three, as every request
// into a company asks.
struct CompanyClosure {
  bool being_created = false;
  bool being_purged = false;
  bool exists = true;
};
CompanyClosure company_closure(Pool& pool, std::string_view company);

}  // namespace morvinta::storage
