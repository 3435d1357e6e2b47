#pragma once
// How the booking routes write bookings: through the journal service's
// validation, under a period lock that looks at the period a booking names
// (never at the one its date lies in): it must be open, and for a change or
// a deletion the stored booking's named period as well; and no closed year
// may stand at or after the year named (a closed year carries the balances
// of every year before it). The checks run inside the write transaction, so
// a period closed meanwhile still refuses.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/approval_hooks.hpp"
#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {
class BookingLookups;
}  // namespace morvinta::books

namespace morvinta::journal {

// Appends a line numbered after the booking's lines so far and dated with
// the booking; the caller fills in what else the line carries.
core::TransactionLine& add_booking_line(core::Transaction& booking, std::string account_id, std::string description,
                                        core::Decimal amount, core::DebitCredit side);

struct BookingPeriod {
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;
};

// The fiscal year and period of a booking dated `date` that names none of
// its own, from books::place_booking_date: the stored period that holds
// it, else the one making its year would give it, before the company's
// first stored year as after its last (a company whose fiscal year starts
// in July books 31 January 2025 in period 7 of fiscal year 2024); only a
// day of a stored year that none of its periods holds is refused
// (Validation "error.booking.date_outside_fiscal_year|...").
BookingPeriod booking_period_of(storage::Pool& pool, std::string_view company_id, const core::Date& date);
// The same on the caller's connection.
BookingPeriod booking_period_of(storage::Lease& conn, std::string_view company_id, const core::Date& date);

// Runs inside the write transaction, before the period checks and the
// validation that follow it; may refuse by throwing, and may rebuild the
// booking from what it reads there.
using InsideWrite = std::function<void(storage::Lease&, core::Transaction&)>;

// Who asked for a booking, and where its approval outcome goes. The
// company's approval rules run inside the booking's own write transaction,
// so a booking is never seen posted before a hard rule holds it, and a
// failing evaluation refuses the booking.
struct ApprovalContext {
  std::optional<std::string> requested_by{};
  books::ApprovalResult* result = nullptr;  // receives the outcome when given
};

// Whose figures a booking carries: a client's new amounts are held to the
// currency's places; the system's mirror of a stored booking (a reversal)
// carries the stored amounts exactly, whatever an earlier build took.
enum class Figures { New, Stored };

// What a booking's date is to the period it names: the day of the booking,
// or a reference day (a revaluation's as-of day, which may lie after its
// period). Either way the period named is taken whatever the date
// (books::booking_date_warning): the caller keeps saying which it passes.
enum class DateInYear { Required, ReferenceDay };

// PeriodClosed when the period the booking names is closed; Validation
// "error.periods.year_closed|fiscal_year=Y&closed_year=C" when a fiscal
// year from its year on is closed. REQUIRES: the caller's write transaction on `conn`, so the
// check holds for what follows in it.
void refuse_closed_booking_periods(storage::Lease& conn, const core::Transaction& booking);

// Validates and posts a booking under the next number of the company's
// sequence, which it returns. Refused (PeriodClosed) when the period it
// names is closed, or a year from its year on; the period it names is taken
// whatever its date (books/booking_dates.hpp). The checks, the number and
// the rows form one write transaction, so a refused booking draws no number.
std::int64_t post_booking(storage::Pool& pool, core::Transaction& booking, const InsideWrite& inside = {},
                          const ApprovalContext& approval = {}, Figures figures = Figures::New);

// Runs in the write transaction right after the booking is stored, with
// its number: rows that stand or fall with the booking (a record of what it
// books). May refuse by throwing, which leaves nothing.
using AfterStore = std::function<void(storage::Lease&, const core::Transaction&, std::int64_t id)>;
// post_booking with rows of the caller's own written beside the booking.
std::int64_t post_booking_with(storage::Pool& pool, core::Transaction& booking, const InsideWrite& inside,
                               const AfterStore& after, const ApprovalContext& approval = {},
                               Figures figures = Figures::New, DateInYear dates = DateInYear::Required);

// For the routes that date a booking themselves: its fiscal year and period
// become those of its date (booking_period_of, inside the write), then it is
// posted as post_booking posts. A period a plan chose (a year not yet made)
// is marked so, for the making of its year; so in the _in and _alone forms.
std::int64_t post_dated_booking(storage::Pool& pool, core::Transaction& booking, const InsideWrite& inside = {},
                                const ApprovalContext& approval = {}, Figures figures = Figures::New);

// Dates the booking by the company's fiscal periods (its fiscal year and
// period become those of its date, as booking_period_of finds them, with
// its refusal) and refuses it as post_booking does when the period it then
// names is closed, or a year from its year on. Reads only. REQUIRES: the
// caller's transaction on `conn`, so the check holds for what follows in it.
// Whether a plan chose the period (no stored period holds the date).
bool date_booking_in(storage::Lease& conn, core::Transaction& booking);

// The same as one step of a larger write: on `conn`, whose write
// transaction the caller holds, the booking is dated by the company's
// fiscal periods, validated, refused when a period it touches is closed and
// stored, so it commits or rolls back with the caller's other writes.
// REQUIRES: `conn` holds the write transaction.
std::int64_t post_dated_booking_in(storage::Lease& conn, core::Transaction& booking);

// One booking of a request that books many, each standing alone, in the
// caller's one write transaction: dated, validated, refused when a period it
// touches is closed, stored and put through the approval rules under a
// savepoint of its own. A refused booking is rolled back to its savepoint
// (it leaves nothing and draws no number) and its refusal thrown as
// ApiError; the others commit together when the caller commits. The
// approvers' mails are appended to `after_commit`, for after that commit.
// Throws SQLite::Exception when the transaction as a whole was lost.
// `run`: the lookups the bookings of this one transaction share (made on
// `conn` for the booking's company; book_units_in_short_transactions makes
// them); else the booking looks up on its own.
// REQUIRES: `conn` holds the write transaction.
std::int64_t post_dated_booking_alone(storage::Pool& pool, storage::Lease& conn, core::Transaction& booking,
                                      const ApprovalContext& approval, std::vector<books::AfterCommit>& after_commit,
                                      books::BookingLookups* run = nullptr);

// Deletes a booking stored by an earlier transaction of the same request,
// with its lines and the approval requests it raised, when a later part of
// that request failed; its number is drawn again next when it was the last
// drawn. No such booking is no error. REQUIRES: the caller's write
// transaction on `conn`.
void take_back_booking(storage::Lease& conn, std::string_view company_id, std::int64_t id);

// Validates and rewrites the booking named by company_id and id, header and
// lines, in one transaction; refused when the stored booking's periods or
// the new ones are closed. A line keeping its stored amount passes the
// currency's places (books/booking_amounts.hpp). Its open approval requests are cancelled and the
// rules applied again in the same transaction. A change of its year,
// period or date names its period: a plan no longer places it.
void rewrite_booking(storage::Pool& pool, const core::Transaction& booking, const ApprovalContext& approval = {});

// Deletes a booking with its lines unless one of its stored periods is
// closed; no such booking is no error. Check and delete are one transaction.
void remove_booking(storage::Pool& pool, std::string_view company_id, std::int64_t id);

}  // namespace morvinta::journal
