#pragma once
// The journals the server's own bookings go into (the year-end close, the
// margin sale) are made where the company lacks them, as a chart template
// makes its journals, so that every booking stored names a journal the
// company holds. A journal that exists is left as it is.
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

struct SystemJournal {
  std::string_view description;
  std::string_view journal_type;  // a JournalType name: "Memorial", "Opening", "Sales", ...
};

// The close's result booking (setting memo_journal), as the templates'
// MEMO.
inline constexpr SystemJournal kMemorialJournal{"Memoriaal", "Memorial"};
// The opening the close books (setting opening_journal).
inline constexpr SystemJournal kOpeningJournal{"Opening balance", "Opening"};
// The margin sale's journal when the sale names none, a sales journal as
// the templates' VERKOOP.
inline constexpr SystemJournal kMarginSalesJournal{"Verkoop", "Sales"};

// REQUIRES: inside the caller's write transaction, so that the journal goes
// with the booking or not at all. Throws Storage.
void ensure_system_journal(storage::Lease& lease, std::string_view company_id, std::string_view journal_id,
                           const SystemJournal& journal);

}  // namespace morvinta::books
