#include "books/posting.hpp"

#include <optional>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "books/booking_amounts.hpp"
#include "books/booking_dates.hpp"
#include "books/booking_lookups.hpp"
#include "books/journal_service.hpp"
#include "storage-sqlite/company_purges.hpp"
#include "storage-sqlite/sequence_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::journal {

namespace {

using core::ApiError;

// The lock looks at the period the booking names, never at the one its
// date lies in: a booking named into an open period is taken whatever
// period holds its date (its date is warned of), and a change that keeps
// it in its open period is never refused for a closed period beside it.
void refuse_closed_periods(books::BookingLookups& known, const core::Transaction& booking) {
  books::refuse_closed_booking_period(known, booking.fiscal_year, booking.period_number);
}

void refuse_closed_periods(storage::Lease& conn, const core::Transaction& booking) {
  books::BookingLookups known(conn, booking.company_id);
  refuse_closed_periods(known, booking);
}

// The period a booking that names none is given (books/booking_dates.hpp);
// whether a plan chose it (no stored period holds the date).
std::pair<BookingPeriod, bool> placed_period_of(const books::PlacedPeriod& placed) {
  if (placed.slot.period_number < 0 || placed.slot.period_number > 255) {
    throw ApiError::validation("Period " + std::to_string(placed.slot.period_number) + " cannot be booked in");
  }
  return {BookingPeriod{placed.slot.fiscal_year, static_cast<std::uint8_t>(placed.slot.period_number)},
          !placed.stored};
}

BookingPeriod period_of(storage::Lease& lease, std::string_view company_id, const core::Date& date) {
  return placed_period_of(books::place_booking_date(lease, company_id, date)).first;
}

// Whether a plan chose the period.
bool place_in(books::BookingLookups& known, core::Transaction& booking) {
  const auto [period, by_plan] = placed_period_of(known.placement().holding(booking.date));
  booking.fiscal_year = period.fiscal_year;
  booking.period_number = period.period_number;
  return by_plan;
}

storage::PeriodChosenBy chosen_by(bool by_plan) {
  return by_plan ? storage::PeriodChosenBy::Plan : storage::PeriodChosenBy::Writer;
}

// A booking just stored whose period a plan chose, in a year not yet made,
// follows the plan when that year is made (books/year_making.hpp). The
// paths that store many bookings mark them as they insert them.
void mark_placed_by_plan(storage::Lease& lease, std::string_view company_id, std::int64_t id) {
  storage::CachedQuery q(lease, "UPDATE transactions SET period_placed = 1 WHERE company_id = ?1 AND id = ?2");
  q->bind(1, std::string(company_id));
  q->bind(2, id);
  q->exec();
}

}  // namespace

void refuse_closed_booking_periods(storage::Lease& conn, const core::Transaction& booking) {
  refuse_closed_periods(conn, booking);
}

core::TransactionLine& add_booking_line(core::Transaction& booking, std::string account_id, std::string description,
                                        core::Decimal amount, core::DebitCredit side) {
  core::TransactionLine line;
  line.line_nr = static_cast<std::int64_t>(booking.lines.size()) + 1;
  line.account_id = std::move(account_id);
  line.effective_date = booking.date;
  line.description = std::move(description);
  line.amount = amount;
  line.debit_credit = side;
  return booking.lines.emplace_back(std::move(line));
}

BookingPeriod booking_period_of(storage::Lease& conn, std::string_view company_id, const core::Date& date) {
  return storage::with_storage_errors([&] { return period_of(conn, company_id, date); });
}

BookingPeriod booking_period_of(storage::Pool& pool, std::string_view company_id, const core::Date& date) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return period_of(lease, company_id, date);
  });
}

std::int64_t post_booking(storage::Pool& pool, core::Transaction& booking, const InsideWrite& inside,
                          const ApprovalContext& approval, Figures figures) {
  return post_booking_with(pool, booking, inside, {}, approval, figures);
}

std::int64_t post_booking_with(storage::Pool& pool, core::Transaction& booking, const InsideWrite& inside,
                               const AfterStore& after, const ApprovalContext& approval, Figures figures,
                               DateInYear) {
  const auto validate = [figures](const core::Transaction& b) {
    if (figures == Figures::Stored) {
      morvinta::books::validate_stored_figures(b);
    } else {
      morvinta::books::validate_transaction(b);
    }
  };
  validate(booking);
  books::BookingApproval outcome;
  // Bookings that arrive together share one commit (each in a savepoint of
  // its own), so that they wait for the disk once.
  const std::int64_t id = storage::with_storage_errors([&] {
    std::int64_t stored = 0;
    pool.write_grouped([&](storage::Lease& lease) {
      storage::refuse_write_after_purge(lease);
      if (inside) {
        inside(lease, booking);
        validate(booking);
      }
      refuse_closed_periods(lease, booking);
      morvinta::books::refuse_unknown_references(lease, booking);
      stored = storage::insert_transaction(lease, booking);
      if (after) after(lease, booking, stored);
      outcome = books::evaluate_booking_approvals(pool, lease, booking, stored, approval.requested_by, false);
    });
    return stored;
  });
  if (approval.result != nullptr) *approval.result = outcome.result;
  if (outcome.after_commit) outcome.after_commit();
  return id;
}

std::int64_t post_dated_booking(storage::Pool& pool, core::Transaction& booking, const InsideWrite& inside,
                                const ApprovalContext& approval, Figures figures) {
  // Dated inside the write, so that the periods it is dated by are those
  // it is checked and stored against.
  bool by_plan = false;
  const InsideWrite dated = [&](storage::Lease& lease, core::Transaction& b) {
    if (inside) inside(lease, b);
    by_plan = storage::with_storage_errors([&] {
      books::BookingLookups known(lease, b.company_id);
      return place_in(known, b);
    });
  };
  const AfterStore mark = [&](storage::Lease& lease, const core::Transaction& b, std::int64_t id) {
    if (by_plan) mark_placed_by_plan(lease, b.company_id, id);
  };
  return post_booking_with(pool, booking, dated, mark, approval, figures);
}

namespace {

bool date_booking_in(books::BookingLookups& known, core::Transaction& booking) {
  const bool by_plan = storage::with_storage_errors([&] { return place_in(known, booking); });
  // The booking's own period first, then any other that holds its date.
  refuse_closed_periods(known, booking);
  return by_plan;
}

// Dates, checks and stores the booking, marked where a plan chose its
// period; its number.
std::int64_t store_dated_booking(storage::Lease& conn, books::BookingLookups& known, core::Transaction& booking) {
  morvinta::books::validate_transaction(booking);
  const bool by_plan = date_booking_in(known, booking);
  morvinta::books::refuse_unknown_references(known, booking);
  return storage::insert_transaction(conn, booking, chosen_by(by_plan));
}

}  // namespace

bool date_booking_in(storage::Lease& conn, core::Transaction& booking) {
  books::BookingLookups known(conn, booking.company_id);
  return date_booking_in(known, booking);
}

std::int64_t post_dated_booking_in(storage::Lease& conn, core::Transaction& booking) {
  books::BookingLookups known(conn, booking.company_id);
  return store_dated_booking(conn, known, booking);
}

std::int64_t post_dated_booking_alone(storage::Pool& pool, storage::Lease& conn, core::Transaction& booking,
                                      const ApprovalContext& approval, std::vector<books::AfterCommit>& after_commit,
                                      books::BookingLookups* run) {
  std::optional<books::BookingLookups> own;
  auto& known = run != nullptr && run->company() == booking.company_id ? *run : own.emplace(conn, booking.company_id);
  storage::Savepoint step(conn, "booking_alone");
  books::BookingApproval outcome;
  std::int64_t id = 0;
  try {
    id = storage::with_storage_errors([&] {
      const std::int64_t stored = store_dated_booking(conn, known, booking);
      outcome = books::evaluate_booking_approvals(pool, conn, booking, stored, approval.requested_by, false);
      return stored;
    });
  } catch (const ApiError&) {
    step.roll_back();
    throw;
  }
  step.release();
  if (approval.result != nullptr) *approval.result = outcome.result;
  if (outcome.after_commit) after_commit.push_back(std::move(outcome.after_commit));
  return id;
}

void take_back_booking(storage::Lease& conn, std::string_view company_id, std::int64_t id) {
  storage::CachedQuery approvals(conn, "DELETE FROM approval_requests WHERE company_id = ?1 AND transaction_id = ?2");
  approvals->bind(1, std::string(company_id));
  approvals->bind(2, id);
  approvals->exec();
  storage::delete_transaction(conn, company_id, id);
  // Its number is free again when it was the last drawn: a request taken
  // back whole, last booking first, leaves no gap unless others drew
  // numbers meanwhile.
  // Number 1 was drawn on a counter that did not exist yet.
  storage::CachedQuery rewind(conn, id == 1 ? "DELETE FROM sequences WHERE company_id = ?1 AND name = ?2 AND value = ?3"
                                            : "UPDATE sequences SET value = value - 1 WHERE company_id = ?1 "
                                              "AND name = ?2 AND value = ?3");
  rewind->bind(1, std::string(company_id));
  rewind->bind(2, std::string(storage::kTransactionSequence));
  rewind->bind(3, id);
  rewind->exec();
}

namespace {

// A change that names another year, period or date names the period: the
// plan no longer places the booking. One that keeps all three keeps its
// mark.
void keep_placement_only_unchanged(storage::Lease& lease, const core::Transaction& stored,
                                   const core::Transaction& changed) {
  if (stored.fiscal_year == changed.fiscal_year && stored.period_number == changed.period_number &&
      stored.date == changed.date) {
    return;
  }
  storage::CachedQuery q(lease,
                         "UPDATE transactions SET period_placed = 0 WHERE company_id = ?1 AND id = ?2 AND "
                         "period_placed <> 0");
  q->bind(1, changed.company_id);
  q->bind(2, changed.id);
  q->exec();
}

}  // namespace

void rewrite_booking(storage::Pool& pool, const core::Transaction& booking, const ApprovalContext& approval) {
  morvinta::books::validate_stored_figures(booking);
  books::BookingApproval outcome;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    // What is booked in a closed period stays there, whatever it names now.
    const auto stored = storage::get_transaction(lease, booking.company_id, booking.id);
    if (stored) {
      morvinta::books::refuse_unfit_currency_amounts(booking, *stored);
    } else {
      morvinta::books::refuse_unfit_currency_amounts(booking);
    }
    if (stored) refuse_closed_periods(lease, *stored);
    refuse_closed_periods(lease, booking);
    morvinta::books::refuse_unknown_references(lease, booking);
    storage::update_transaction(lease, booking);
    if (stored) keep_placement_only_unchanged(lease, *stored, booking);
    if (stored) outcome = books::evaluate_booking_approvals(pool, lease, booking, booking.id, approval.requested_by, true);
    tx.commit();
  });
  if (approval.result != nullptr) *approval.result = outcome.result;
  if (outcome.after_commit) outcome.after_commit();
}

void remove_booking(storage::Pool& pool, std::string_view company_id, std::int64_t id) {
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    const auto stored = storage::get_transaction(lease, company_id, id);
    if (!stored) throw core::ApiError::not_found("Transaction", std::to_string(id));
    refuse_closed_periods(lease, *stored);
    storage::delete_transaction(lease, company_id, id);
    tx.commit();
  });
}

}  // namespace morvinta::journal
