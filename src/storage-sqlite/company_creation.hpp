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

// Whether a write is creating `company` as the last commit left it.
bool company_in_creation(Lease& conn, std::string_view company);
bool company_in_creation(Pool& pool, std::string_view company);

}  // namespace morvinta::storage
