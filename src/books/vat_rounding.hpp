#pragma once
// Whether the VAT booked is the taxable amount at a VAT code's rate as the
// receivers of invoices round it: the whole at the rate rounded to cents,
// or each line's VAT rounded to cents and added. A booking of n taxable
// lines rounded line by line differs from the exact product by at most
// half a cent per line; that bound grows with the lines, while receivers
// take a VAT only when it lies less than one unit from the taxable amount
// at the rate rounded to cents (EN 16931 BR-CO-17 and BR-S-09 are checked
// so). A VAT counts as rounding only within both, so every invoice this
// allows passes them. Safe from any thread.
#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// `taxable` at `rate` (a percentage), as the receivers compute it: the
// product of the amounts' sizes rounded half up to cents.
std::optional<core::Decimal> receivers_vat(const core::Decimal& taxable, const core::Decimal& rate);

// The receivers' margin: a VAT is taken when it lies less than this from
// `receivers_vat`.
const core::Decimal& receivers_margin();

// True when the receivers take `vat` on `taxable` at `rate`.
bool within_receivers_margin(const core::Decimal& vat, const core::Decimal& taxable, const core::Decimal& rate);

// True when rounding line by line explains `vat` on `taxable` at `rate`,
// booked on `taxable_lines` lines, whether or not the receivers take it.
bool rounding_explains(const core::Decimal& vat, const core::Decimal& taxable, const core::Decimal& rate,
                       std::size_t taxable_lines);

// True when `vat` on `taxable`, booked on `taxable_lines` lines, is their
// amount at `rate` (a percentage) rounded as a whole or line by line, and
// the receivers take it.
bool vat_explained_at_rate(const core::Decimal& vat, const core::Decimal& taxable, const core::Decimal& rate,
                           std::size_t taxable_lines);

// Of `rates`, the one the VAT is at: the rate whose whole rounding gives it
// exactly, else the nearest that rounding line by line explains; none when
// no rate explains it.
std::optional<core::Decimal> rate_of_vat(const core::Decimal& vat, const core::Decimal& taxable,
                                         const std::set<core::Decimal>& rates, std::size_t taxable_lines);

// VAT that no rate of the booking's VAT codes explains.
struct UnexplainedVat {
  core::Decimal vat;
  core::Decimal taxable;
  std::string rates;  // the codes' rates, comma-separated
};

// For a booking that credits the to-pay account of a VAT code against
// revenue (profit-and-loss credits), or debits a to-claim account against
// costs: the VAT, each account net of its lines on the other side (a
// revenue line debited in a sale lowers what is taxed), when no rate of
// the codes on the accounts booked explains it; none otherwise, and none
// for a booking without such VAT or with nothing taxed on its side. Reads the
// company's VAT codes and accounts on `conn`.
std::optional<UnexplainedVat> unexplained_vat(storage::Lease& conn, const core::Transaction& booking);

}  // namespace morvinta::books
