#pragma once
// Which bookings hold a line that a VAT return reads. A booking that would
// leave or enter a return marked filed changes what that return holds only
// where it holds such a line. What the returns read is the VAT module's
// knowledge, and that module sits above the books: so the books offer a
// hook and the server installs the module's reader at start-up. Without an
// installed reader every booking counts as holding such a line (the state
// of a bare test of the books).
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// The accounts whose lines some VAT return of the company reads; none
// where that cannot be told (every booking then counts as holding one).
// REQUIRES: reads on `conn` only, inside the caller's transaction, so it
// sees what that transaction wrote.
using ReturnAccountsReader =
    std::function<std::optional<std::set<std::string>>(storage::Lease& conn, const std::string& company_id)>;

// Installed once at start-up, before the server takes requests.
void install_return_accounts_reader(ReturnAccountsReader reader);

// Judges the bookings of one company: the accounts are read once, when
// the first booking is judged, and each booking costs one seek of its
// lines. Serves one write on `conn` and no longer; not for sharing between
// threads.
class ReturnLineJudge {
 public:
  ReturnLineJudge(storage::Lease& conn, std::string company_id);
  // Whether booking `id` holds a line on an account some VAT return reads,
  // posted or not (a booking held for approval counts once approved);
  // true where the accounts cannot be told.
  bool holds_return_line(std::int64_t id);

 private:
  storage::Lease& conn_;
  std::string company_;
  bool read_ = false;
  std::optional<std::set<std::string>> accounts_;
};

}  // namespace morvinta::books
