#pragma once
// The list request and the page that the transaction, ledger-account and
// relation lists share.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace morvinta::storage {

struct Pagination {
  std::optional<std::string> sort_by;   // matched exactly against each list's own columns
  std::optional<std::string> sort_dir;  // "asc" / "desc", per list
  std::uint32_t page = 1;               // counted from 1
  std::uint32_t per_page = 50;
};

template <class T>
struct PaginatedResult {
  std::vector<T> items;
  std::int64_t total = 0;  // matching rows over all pages
  std::uint32_t page = 1;  // as requested
  std::uint32_t per_page = 0;
};

// Rows to skip before `page`. A page below 1 reads as page 1, and the
// product is taken in 64 bits and capped, so no request wraps round to
// another page.
inline std::int64_t page_offset(const Pagination& p) {
  const std::uint64_t page = p.page == 0 ? 1 : p.page;
  const std::uint64_t skip = (page - 1) * static_cast<std::uint64_t>(p.per_page);  // < 2^64
  return static_cast<std::int64_t>(std::min<std::uint64_t>(skip, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace morvinta::storage
