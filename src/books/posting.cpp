#include "books/posting.hpp"

#include <chrono>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "books/journal_service.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::journal {

namespace {

using core::ApiError;

void refuse_closed_named_period(storage::Lease& conn, std::string_view company_id, std::int32_t year,
                                std::uint8_t period) {
  const auto stored = storage::get_fiscal_period(conn, company_id, year, period);
  if (stored && stored->status == core::PeriodStatus::Closed) throw ApiError::period_closed(year, period);
}

struct StoredPeriod {
  std::int32_t fiscal_year;
  int period_number;  // as stored, not narrowed
};

// The first period of the company (by year and number) whose dates hold
// `date`, of any status or closed ones only; periods are stored with
// "%Y-%m-%d" dates, which order as text.
std::optional<StoredPeriod> period_holding(storage::Lease& conn, std::string_view company_id, const core::Date& date,
                                           bool closed_only) {
  return storage::with_storage_errors([&]() -> std::optional<StoredPeriod> {
    storage::CachedQuery q(conn,
                           "SELECT fiscal_year, period_number FROM fiscal_periods WHERE company_id = ?1 "
                           "AND start_date <= ?2 AND end_date >= ?2 AND (?3 = 0 OR status = 'Closed') "
                           "ORDER BY fiscal_year, period_number LIMIT 1");
    q->bind(1, std::string(company_id));
    q->bind(2, date.to_string());
    q->bind(3, closed_only ? 1 : 0);
    if (!q->executeStep()) return std::nullopt;
    return StoredPeriod{q->getColumn(0).getInt(), q->getColumn(1).getInt()};
  });
}

void refuse_closed_date_period(storage::Lease& conn, std::string_view company_id, const core::Date& date) {
  if (const auto closed = period_holding(conn, company_id, date, true)) {
    throw ApiError::period_closed(closed->fiscal_year, static_cast<std::uint8_t>(closed->period_number));
  }
}

void refuse_closed_periods(storage::Lease& conn, const core::Transaction& booking) {
  refuse_closed_named_period(conn, booking.company_id, booking.fiscal_year, booking.period_number);
  refuse_closed_date_period(conn, booking.company_id, booking.date);
}

BookingPeriod period_of(storage::Lease& lease, std::string_view company_id, const core::Date& date) {
  const auto held = period_holding(lease, company_id, date, false);
  if (held && held->period_number >= 0 && held->period_number <= 255) {
    return BookingPeriod{held->fiscal_year, static_cast<std::uint8_t>(held->period_number)};
  }
  return BookingPeriod{date.year(), static_cast<std::uint8_t>(date.month())};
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

BookingPeriod booking_period_of(storage::Pool& pool, std::string_view company_id, const core::Date& date) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return period_of(lease, company_id, date);
  });
}

std::int64_t post_booking(storage::Pool& pool, core::Transaction& booking, const InsideWrite& inside,
                          const ApprovalContext& approval) {
  return post_booking_with(pool, booking, inside, {}, approval);
}

std::int64_t post_booking_with(storage::Pool& pool, core::Transaction& booking, const InsideWrite& inside,
                               const AfterStore& after, const ApprovalContext& approval) {
  morvinta::books::validate_transaction(booking);
  books::BookingApproval outcome;
  // Bookings that arrive together share one commit (each in a savepoint of
  // its own), so that they wait for the disk once.
  const std::int64_t id = storage::with_storage_errors([&] {
    std::int64_t stored = 0;
    pool.write_grouped([&](storage::Lease& lease) {
      if (inside) {
        inside(lease, booking);
        morvinta::books::validate_transaction(booking);
      }
      refuse_closed_periods(lease, booking);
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
                                const ApprovalContext& approval) {
  const auto period = booking_period_of(pool, booking.company_id, booking.date);
  booking.fiscal_year = period.fiscal_year;
  booking.period_number = period.period_number;
  return post_booking(pool, booking, inside, approval);
}

std::int64_t post_dated_booking_in(storage::Lease& conn, core::Transaction& booking) {
  const auto period = period_of(conn, booking.company_id, booking.date);
  booking.fiscal_year = period.fiscal_year;
  booking.period_number = period.period_number;
  morvinta::books::validate_transaction(booking);
  refuse_closed_periods(conn, booking);
  return storage::insert_transaction(conn, booking);
}

std::int64_t post_dated_booking_alone(storage::Pool& pool, storage::Lease& conn, core::Transaction& booking,
                                      const ApprovalContext& approval, std::vector<books::AfterCommit>& after_commit) {
  storage::Savepoint step(conn, "booking_alone");
  books::BookingApproval outcome;
  std::int64_t id = 0;
  try {
    id = storage::with_storage_errors([&] {
      const auto period = period_of(conn, booking.company_id, booking.date);
      booking.fiscal_year = period.fiscal_year;
      booking.period_number = period.period_number;
      morvinta::books::validate_transaction(booking);
      refuse_closed_periods(conn, booking);
      const std::int64_t stored = storage::insert_transaction(conn, booking);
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

namespace {

// How long one write transaction of a batch holds the write lock at most
// (it ends after the booking that passes this, or after so many bookings),
// and how long the batch then lets the writers that waited meanwhile go
// first.
constexpr auto kBatchWriteSlice = std::chrono::milliseconds(100);
constexpr std::size_t kBatchSliceBookings = 500;
constexpr auto kBatchYield = std::chrono::milliseconds(500);

// Deletes what earlier transactions of a failed batch stored. Best effort:
// the batch's own failure is what the caller reports.
void take_back_batch(storage::Pool& pool, const std::vector<core::Transaction>& bookings,
                     const std::vector<std::int64_t>& ids, const BatchUndo& undo) noexcept {
  try {
    auto lease = pool.acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto& booking = bookings[i];
      if (undo) undo(lease, booking, i, ids[i]);
      storage::CachedQuery approvals(lease,
                                     "DELETE FROM approval_requests WHERE company_id = ?1 AND transaction_id = ?2");
      approvals->bind(1, booking.company_id);
      approvals->bind(2, ids[i]);
      approvals->exec();
      storage::delete_transaction(lease, booking.company_id, ids[i]);
    }
    tx.commit();
  } catch (const std::exception& e) {
    core::log::errorf("morvinta::posting", "A failed batch of {} bookings could not be taken back: {}", ids.size(),
                      e.what());
  }
}

}  // namespace

std::vector<std::int64_t> post_dated_bookings(storage::Pool& pool, std::vector<core::Transaction>& bookings,
                                              const InsideBatchWrite& inside, const BatchCheck& check,
                                              const BatchUndo& undo) {
  for (auto& booking : bookings) {
    const auto period = booking_period_of(pool, booking.company_id, booking.date);
    booking.fiscal_year = period.fiscal_year;
    booking.period_number = period.period_number;
    morvinta::books::validate_transaction(booking);
  }
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    for (std::size_t i = 0; i < bookings.size(); ++i) {
      refuse_closed_periods(lease, bookings[i]);
      if (check) check(lease, bookings[i], i);
    }
    read.commit();
  });

  std::vector<books::AfterCommit> mails;
  std::vector<std::int64_t> ids;  // committed
  ids.reserve(bookings.size());
  try {
    while (ids.size() < bookings.size()) {
      if (!ids.empty()) pool.let_waiting_writers_in(kBatchYield);
      storage::with_storage_errors([&] {
        auto lease = pool.acquire();
        SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::int64_t> slice;
        std::vector<books::AfterCommit> slice_mails;
        for (std::size_t i = ids.size(); i < bookings.size(); ++i) {
          auto& booking = bookings[i];
          refuse_closed_periods(lease, booking);
          slice.push_back(morvinta::books::create_transaction_in(lease, booking));
          auto outcome = books::evaluate_booking_approvals(pool, lease, booking, slice.back(), std::nullopt, false);
          if (outcome.after_commit) slice_mails.push_back(std::move(outcome.after_commit));
          if (inside) inside(lease, booking, i, slice.back());
          if (slice.size() >= kBatchSliceBookings || std::chrono::steady_clock::now() - start >= kBatchWriteSlice) {
            break;
          }
        }
        tx.commit();
        ids.insert(ids.end(), slice.begin(), slice.end());
        for (auto& mail : slice_mails) mails.push_back(std::move(mail));
      });
    }
  } catch (...) {
    if (!ids.empty()) take_back_batch(pool, bookings, ids, undo);
    throw;
  }
  pool.wrote_rows(ids.size());
  for (const auto& mail : mails) mail();
  return ids;
}

void rewrite_booking(storage::Pool& pool, const core::Transaction& booking, const ApprovalContext& approval) {
  morvinta::books::validate_transaction(booking);
  books::BookingApproval outcome;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    // What is booked in a closed period stays there, whatever it names now.
    const auto stored = storage::get_transaction(lease, booking.company_id, booking.id);
    if (stored) refuse_closed_periods(lease, *stored);
    refuse_closed_periods(lease, booking);
    storage::update_transaction(lease, booking);
    if (stored) outcome = books::evaluate_booking_approvals(pool, lease, booking, booking.id, approval.requested_by, true);
    tx.commit();
  });
  if (approval.result != nullptr) *approval.result = outcome.result;
  if (outcome.after_commit) outcome.after_commit();
}

void remove_booking(storage::Pool& pool, std::string_view company_id, std::int64_t id) {
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    const auto stored = storage::get_transaction(lease, company_id, id);
    if (!stored) throw core::ApiError::not_found("Transaction", std::to_string(id));
    refuse_closed_periods(lease, *stored);
    storage::delete_transaction(lease, company_id, id);
    tx.commit();
  });
}

}  // namespace morvinta::journal
