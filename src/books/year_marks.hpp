#pragma once
// Which bookings a year-end close generated or took over as its own. The
// close remembers the number of its closing booking (fiscal year Y) and of
// its opening booking (fiscal year Y+1) in the company's named counters,
// "year_end_closing:<Y>" and "year_end_opening:<Y>", written in the close's
// own transaction. Reruns reuse exactly these bookings, the reopen deletes
// exactly these, and figures of a year's result leave the closing booking
// out. An opening the close reuses without taking it over (typed by hand or
// imported under a text of its own) carries no mark and outlives a reopen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::periods {

std::string closing_mark(std::int32_t year);
// The closing booking's description: "Year-end closing {year} - result to equity".
std::string closing_description(std::int32_t year);
std::string opening_mark(std::int32_t year);
// The opening booking's description: "Opening balance {year}", the year it
// opens.
std::string opening_description(std::int32_t year);
// Whether a booking of `fiscal_year` reads as that year's opening, however
// it came in (made by a close here, or read from an audit file that one
// made): period 0, and a description that starts with "Opening balance
// {fiscal_year}", ASCII letters in any case, as the close's own look-up by
// journal and description (SQL LIKE) finds it.
bool reads_as_opening(std::uint8_t period_number, std::string_view description, std::int32_t fiscal_year);

// The first booking (lowest number) of a year's opening: its period-0
// bookings, posted or not, whatever their journal or text (a draft posted
// later would count as well). None when the year has none.
std::optional<std::int64_t> first_opening_booking(storage::Lease& lease, const std::string& company,
                                                  std::int32_t fiscal_year);

// The booking a mark names, when that booking still exists in `fiscal_year`.
std::optional<std::int64_t> marked_booking(storage::Lease& lease, const std::string& company, const std::string& mark,
                                           std::int32_t fiscal_year);
void set_mark(storage::Lease& lease, const std::string& company, const std::string& mark, std::int64_t booking_id);
// Sets the mark to `to` when it names `from`; whether it did.
bool move_mark(storage::Lease& lease, const std::string& company, const std::string& mark, std::int64_t from,
               std::int64_t to);
void drop_mark(storage::Lease& lease, const std::string& company, const std::string& mark);

}  // namespace morvinta::periods
