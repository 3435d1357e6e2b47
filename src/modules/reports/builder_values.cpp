/*
 * Adds one statement's lines into per-group sums in a single pass: each line finds or opens its
 * group, then its mask columns pick the sums that take its cents.
 */
#include "modules/reports/builder_values.hpp"

namespace morvinta::reports {

void CentSums::add_all(SQLite::Statement& q) {
  if (!q.executeStep()) return;
  // Taken once: a Column per line would share the statement anew each time.
  std::vector<SQLite::Column> columns;
  for (int i = 0; i < static_cast<int>(4 + masks_); ++i) columns.push_back(q.getColumn(i));
  const SQLite::Column& value = columns.back();
  do {
    const KeyView key{text_of(columns[0]), text_of(columns[1]),
                      columns[2].isNull() ? std::nullopt : std::optional<std::int64_t>(columns[2].getInt64())};
    // Looked up by views, so strings are copied only for a new group. This precedes the NULL test,
    // so a group whose values are all NULL still exists, uncounted.
    auto at = groups_.find(key);
    if (at == groups_.end()) {
      at = groups_.emplace(Key{std::string(key.code), std::string(key.label), key.bucket},
                           Sums{std::vector<std::int64_t>(width_, 0), std::vector<bool>(width_, false)})
               .first;
    }
    if (value.isNull()) continue;
    const std::int64_t cents = value.getInt64();
    Sums& sums = at->second;
    for (std::size_t m = 0; m < masks_; ++m) {
      // Each pass takes the lowest set bit and clears it: 0b101 in mask 1 gives k = 62, then 64.
      for (auto bits = static_cast<std::uint64_t>(columns[3 + m].getInt64()); bits != 0; bits &= bits - 1) {
        const std::size_t k = m * kMaskBits + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (k >= width_) break;
        add_cents(sums.cents[k], cents);
        sums.counted[k] = true;
      }
    }
  } while (q.executeStep());
}

}  // namespace morvinta::reports
