#pragma once
// The accounts whose lines the company's VAT returns read: those the OB
// worksheet sums (every rubriek of the company's mapping, the settlement
// rubrieken too) and those of the ICP listing. Which period a booking
// lies in can change what a return holds only through a line on one of
// them; the books judge a filed return's bookings by them (books/
// return_lines.hpp).
#include <optional>
#include <set>
#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::vat {

// None where the company's mapping does not read (an account stored in two
// rubrieken): what its returns read cannot then be told. A failing query
// throws Storage. REQUIRES: reads only, on `lease`.
std::optional<std::set<std::string>> accounts_returns_read(storage::Lease& lease, const std::string& company_id);

// Installs accounts_returns_read as the books' reader; once, at start-up.
void install_return_accounts_reader();

}  // namespace morvinta::vat
