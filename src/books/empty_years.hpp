#pragma once
// A stored fiscal year that holds nothing (no booking names it, none of its
// periods is closed, and no VAT return marked filed has a day in it) was
// laid out by a start month and nothing more, so it follows the company's
// start month: a change of it lays such a year anew, and an audit file
// that brings the year lays it as the file states it. A year holding any
// of these stands as it was made.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// The stored years with a period sharing a day with first..last
// ("%Y-%m-%d"). Reads only.
std::set<std::int32_t> stored_years_sharing_days(storage::Lease& conn, std::string_view company_id,
                                                const std::string& first, const std::string& last);

// Whether a booking of the company names `fiscal_year`, stored or not.
// Reads only.
bool names_a_booking(storage::Lease& conn, const std::string& company, std::int32_t fiscal_year);

// The company's stored years that hold nothing, ascending. Reads only.
std::vector<std::int32_t> stored_years_holding_nothing(storage::Lease& conn, std::string_view company_id);

// Whether the stored year holds nothing; false for a year with no stored
// period. Reads only.
bool stored_year_holds_nothing(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year);

// Lays `years` (stored years that hold nothing, ascending) anew from
// `start_month`: each one's periods are removed, then each is made again in
// turn, ascending, as the periods route makes a year beside the years that
// stand. A year that can no longer be made where it lay keeps the periods
// it had where no other year now holds their days, else it stays unmade.
// REQUIRES: a write transaction on `conn`.
void lay_years_anew(storage::Lease& conn, std::string_view company_id, const std::vector<std::int32_t>& years,
                    unsigned start_month);

// A stored period as it lies: its year, number, description, days
// ("%Y-%m-%d") and status.
struct PeriodRow {
  std::int32_t fiscal_year = 0;
  std::int64_t number = 0;
  std::string description, first, last, status;
};

// The stored periods of `fiscal_year`, by number. Reads only.
std::vector<PeriodRow> period_rows(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year);

// Stores `rows` (the periods one year had) again where none of them shares
// a day with a stored period, so that no day lies in two years; a row
// whose year and number are stored stays as stored. Whether they were put
// back. REQUIRES: a write transaction on `conn`.
bool restore_year_where_free(storage::Lease& conn, std::string_view company_id, const std::vector<PeriodRow>& rows);

// Removes the periods of a stored year that holds nothing, so that it can
// be laid as another source states it. REQUIRES: a write transaction on
// `conn`; the caller has asked stored_year_holds_nothing.
void remove_year_holding_nothing(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year);

}  // namespace morvinta::books
