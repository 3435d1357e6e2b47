#pragma once
// Which bookings a year-end close booked itself. The close remembers the
// number of each booking it makes in the company's named counters: its
// closing booking (fiscal year Y) under "year_end_closing:<Y>", the next
// year's opening under "year_end_opening:<Y>", and each correction of that
// opening under "year_end_correction:<Y>:<number>", written in the close's
// own transaction. Reruns reuse exactly these bookings, the reopen deletes
// exactly these, and figures of a year's result leave the closing booking
// out. Nothing else carries a mark: an opening typed by hand or read from an
// audit file, under whatever text, is the user's, which the close may reuse
// but the reopen never removes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::periods {

std::string closing_mark(std::int32_t year);
// The closing booking's description: "Year-end closing {year} - result to equity".
std::string closing_description(std::int32_t year);
std::string opening_mark(std::int32_t year);
// The opening booking's description: "Opening balance {year}", the year it
// opens.
std::string opening_description(std::int32_t year);
// The mark of a correction the close of `year` booked into the next year's
// opening, by that booking's number.
std::string correction_mark(std::int32_t year, std::int64_t booking_id);

// The booking a mark names, when that booking still exists in `fiscal_year`.
std::optional<std::int64_t> marked_booking(storage::Lease& lease, const std::string& company, const std::string& mark,
                                           std::int32_t fiscal_year);
// The corrections of the close of `year` that still stand in year + 1,
// ascending.
std::vector<std::int64_t> marked_corrections(storage::Lease& lease, const std::string& company, std::int32_t year);
void set_mark(storage::Lease& lease, const std::string& company, const std::string& mark, std::int64_t booking_id);
// Sets the mark to `to` when it names `from`; whether it did.
bool move_mark(storage::Lease& lease, const std::string& company, const std::string& mark, std::int64_t from,
               std::int64_t to);
void drop_mark(storage::Lease& lease, const std::string& company, const std::string& mark);
// Every mark of the close of `year`: closing, opening and corrections.
void drop_year_marks(storage::Lease& lease, const std::string& company, std::int32_t year);

}  // namespace morvinta::periods
