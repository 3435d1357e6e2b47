#pragma once
// The OB return worksheet: the boxes of the Dutch VAT return for a range of
// periods of one fiscal year, from the posted bookings on the mapped
// accounts. Bookings that settle VAT with the tax authority (a line on an
// "afdracht" or "rc" account) count only in those two rubrieken, and the
// year-end closing booking counts nowhere. Boxes keep their sign: a box of
// credit notes is negative, and 5g (negative: to reclaim) equals the
// movement of the VAT accounts less the small-business reduction.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::vat {

struct ObWorksheet {
  core::Decimal r1a_rev, r1a_vat, r1b_rev, r1b_vat, r1e_rev, r2a_vat, r3a_rev, r3b_rev, r3c_vat, r3d_vat, r5b_vat,
      r5d_kor, r5ef, r5a, r5c, r5g, rc, afdracht;
  bool kor_enabled = false;
};

// Sums are exact; a failing query throws Storage.
ObWorksheet compute_ob_worksheet(storage::Pool& pool, std::string_view company_id, std::int32_t fiscal_year,
                                 std::int64_t from_period, std::int64_t to_period);

// The boxes as JSON numbers in the return's order, "kor_enabled" last.
nlohmann::ordered_json ob_worksheet_json(const ObWorksheet& sheet);

}  // namespace morvinta::vat
