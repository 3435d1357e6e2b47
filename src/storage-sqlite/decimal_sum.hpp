#pragma once
// The SQL aggregate decimal_sum(x): the exact sum of decimal texts, as
// core::Decimal adds them. SQL's own SUM goes through doubles and is not
// exact, so every amount total is summed with this one.
// - the text of the sum, its scale the largest scale summed ("100.00" +
//   "50.5" gives "150.50");
// - "0" over no rows or only NULLs (NULLs are skipped, as SUM skips them);
// - a value that does not read as a decimal counts as zero;
// - a sum beyond the decimal's range is an SQL error ("decimal_sum: ...").
#include <sqlite3.h>

namespace morvinta::storage {

// Registers decimal_sum on one connection; the pool calls it on every
// connection it opens. Throws SQLite::Exception when SQLite refuses.
void register_decimal_sum(sqlite3* db);

}  // namespace morvinta::storage
