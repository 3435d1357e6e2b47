#pragma once
// The one rule of what currency a booking is in, for every writer and
// reader: the booking routes and the audit-file import that store it, the
// revaluation that looks for foreign items, the UBL invoice and the audit
// file that name it.
//
// A booking is stored under the name of the currency it was booked in: one
// that names none is in its company's base currency as it stood then
// (storage::company_base_currency), and keeps that name whatever base is
// set later; a later change of a base renames nothing. A booking converted
// when it was booked (it carries its rate, its lines their base amounts) is
// foreign where its name is not the base's; a booking of the base, whatever
// its name, counts at its amounts and is never revalued.
//
// Rows of earlier builds, which stored every booking of the base as "EUR"
// whatever the base was, were given the name of the base their company's
// books were kept in by migrations 132 and 134 (the installation's, for a
// company whose own setting those builds did not apply; its setting then
// names that base); since then every row names its currency. A base does
// not change while its company holds bookings (books/base_currency_setting).
// The record reader leaves "EUR" out of a booking of the base (as clients
// have always seen it), so a record without a currency is in euro.
#include <string>
#include <string_view>

#include "core/bookkeeping.hpp"

namespace morvinta::books {

// The currency a stored booking, as read, is in.
std::string currency_of(const core::Transaction& stored);

// Whether the booking was converted when booked: it carries an exchange
// rate, or a line carries a base amount.
bool is_converted(const core::Transaction& booking);

// What a change of a stored booking keeps of its currency, whatever base is
// set since: a booking of the base changed naming the currency it was booked
// in (or none), without a rate or base amounts, stays one under that name
// (the change then names none: the store keeps the stored name); a
// converted booking changed with its currency and rate as stored and a base
// amount on every line stays converted as it is. True where the change's
// base amounts are still to be filled (fill_base_amounts), as for any other
// change.
bool keep_booking_currency(const core::Transaction& stored, core::Transaction& change);

// Whether a line of the booking under `booking` (a transactions row) whose
// line is under `line` was converted when booked, as SQL.
std::string converted_line_sql(std::string_view booking, std::string_view line);

}  // namespace morvinta::books
