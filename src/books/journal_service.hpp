#pragma once
// The road by which a booking enters, changes in and leaves the books. A
// booking has at least one line, an account of the company's chart on every
// line, no negative amount and equal debit and credit totals; and no booking
// is posted into, changed in, moved out of or deleted from a Closed fiscal
// period, nor into or in a closed year or a year before one. A booking
// whose year and period name no stored period of an open year passes the
// lock.
#include <cstdint>
#include <string_view>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

class BookingLookups;

// The first failure, in this order: Validation "Transaction must have at
// least one line"; per line in list order Validation "Line N has negative
// amount A" then "Line N has empty account_id" (N the line_nr); finally
// NotBalanced with the debit and credit totals when they differ in value
// (100 equals 100.00; there is no tolerance); then refuse_unbalanced_base;
// then refuse_unfit_currency_amounts (books/booking_amounts.hpp).
// Reads no database.
void validate_transaction(const core::Transaction& booking);

// validate_transaction without the currency's places: for what the system
// makes of figures already stored (a reversal mirroring a stored booking,
// the close), which must not be refused for what an earlier build took.
void validate_stored_figures(const core::Transaction& booking);

// NotFound "LedgerAccount" naming the first line's account (in line order)
// that is not an account of the booking's company; one query on `conn`.
// Every posting runs it on the writing connection, inside the write, so an
// account deleted meanwhile still refuses.
void refuse_unknown_accounts(storage::Lease& conn, const core::Transaction& booking);
// The same through `known` (of the booking's company): an account found
// before in its transaction is not asked again.
void refuse_unknown_accounts(BookingLookups& known, const core::Transaction& booking);

// refuse_unknown_accounts, then NotFound "Journal" when the booking's
// journal is not one of its company's, then NotFound "Relation" naming the
// first line's relation (in line order) that is not. What a route books
// runs it inside the write; what the system itself books (the close, its
// carry) names the journals its settings give and is held to its accounts
// only.
void refuse_unknown_references(storage::Lease& conn, const core::Transaction& booking);
void refuse_unknown_references(BookingLookups& known, const core::Transaction& booking);

// A booking whose lines carry base-currency amounts must balance in the
// base currency too, as every reader sums them (a line's base amount where
// it has one, else its amount): Validation
// "error.not_balanced_base|debit=D&credit=C" with the two base totals when
// they differ, so that no booking puts the trial balance or the year's audit
// file out of balance. A booking without base amounts passes.
void refuse_unbalanced_base(const core::Transaction& booking);

// The period lock, by the period a booking names (its date is not
// consulted): PeriodClosed when that period is stored and Closed; Validation
// "error.periods.year_closed|fiscal_year=Y&closed_year=C" naming the first
// closed fiscal year (every stored period of it Closed) from Y on, since a
// closed year is final and carries the balances of every year before it.
void refuse_closed_booking_period(BookingLookups& known, std::int32_t fiscal_year, std::uint8_t period_number);

// Validates, refuses a closed period (refuse_closed_booking_period, before
// a number is drawn), then stores the booking with its lines under the next number of
// the company's sequence, which it returns. The period is checked again
// inside the write transaction, so a period closed meanwhile still refuses.
std::int64_t create_transaction(storage::Pool& pool, const core::Transaction& booking);

// For bookings the system generates as one step of a larger write, such as
// the year-end close: validates as above, but for the currency's places
// (it carries figures already stored), and stores the booking on `conn`,
// whose write transaction the caller holds, so it commits or rolls back with
// the caller's other writes. The caller settles the period itself: the
// closing booking of a year lands in the year's last period, which the same
// step closes.
std::int64_t create_transaction_in(storage::Lease& conn, const core::Transaction& booking);

// Validates, then rewrites the booking named by company_id and id. Both the
// stored booking's period and the period it names now must be open: a
// booking can neither be rewritten in a Closed period, moved out of one nor
// moved into one. The checks and the write form one transaction.
void update_transaction_checked(storage::Pool& pool, const core::Transaction& booking);

// Deletes the booking unless its stored period is Closed (PeriodClosed with
// that year and period). A booking that does not exist is no error. The
// check and the delete form one transaction.
void delete_transaction_checked(storage::Pool& pool, std::string_view company_id, std::int64_t id);

}  // namespace morvinta::books
