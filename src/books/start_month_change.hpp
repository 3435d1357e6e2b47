#pragma once
// A change of the setting fiscal_year_start_month lays out again every year
// not yet made and every stored year that holds nothing (books/
// empty_years.hpp): a booking whose period a plan chose goes where the new
// plan puts its date, and a named one keeps its number in its year as the
// new plan lays it out. A closed year and a filed return are final, so such
// a change is refused where it would move a booking that holds a line a VAT
// return reads out of or into a return marked filed, or leave a named
// booking in a period its year can no longer have.
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// Lays out anew, for the start month `value` (the setting's text), the
// stored years of the company that hold nothing, and puts each booking
// whose period a plan chose (in a period no stored period is) where the new
// plan puts its date (an audit row "booking_placed_again" each). Refused
// (Validation "error.settings.start_month_refused|start_month=S&
// [company=C&]booking=ID&date=D&fiscal_year=FY&period_number=P&reason=..&
// vat_return=..") naming the first booking (by company and id) that the
// change would break, where:
// - "no_period": it names a period its year, not yet made, would no longer
//   have (it had it before);
// - "vat_filed": it would leave or enter the VAT return `vat_return` marked
//   filed, and it holds a line that a VAT return reads (books/
//   return_lines.hpp); one that holds none leaves every return's figures
//   as they were and is taken.
// For company "default" every company that follows its value is laid out
// and judged, and the refusal names the booking's company. A stored year
// that holds anything stands whatever the start month, so only bookings in
// periods no stored period is are judged. Nothing changes for a company
// whose start month stays. REQUIRES: the caller's write transaction on
// `conn`, before the value is stored; a refusal leaves the caller to roll
// it back.
void change_start_month(storage::Lease& conn, std::string_view company_id, std::string_view value);

}  // namespace morvinta::books
