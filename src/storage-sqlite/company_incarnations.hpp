#pragma once
// Which incarnation of a company id a row belongs to. A company purged and
// made again under the same id starts afresh (its booking numbers begin at
// 1 again), so a company id and a booking number do not name one booking
// across a purge; the id and its incarnation name one company for good.
// The database gives the number (company_incarnations, filled by a trigger
// on companies), so no way of making a company steps around it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvinta::storage {

class Lease;
struct UnfinishedWrite;

// The incarnation of the company stored under `company` now; none when no
// company of that id exists.
std::optional<std::int64_t> company_incarnation(Lease& conn, std::string_view company);

// Whether the company `write` acted on has gone since the write's record was
// made (purged, and perhaps made again under its id): what the write stored
// went with it, and an undo has nothing left to take back. False for a
// record that does not know its company's incarnation (made by an earlier
// version, or for a company that did not exist yet).
// REQUIRES: the write transaction of the undo on `conn`.
bool company_gone_since(Lease& conn, const UnfinishedWrite& write);

}  // namespace morvinta::storage
