#include "books/journal_service.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "books/booking_amounts.hpp"
#include "books/booking_lookups.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::books {

namespace {

using core::ApiError;

void refuse_closed_period(storage::Lease& conn, std::string_view company_id, std::int32_t year, std::uint8_t period) {
  BookingLookups known(conn, company_id);
  refuse_closed_booking_period(known, year, period);
}

}  // namespace

namespace {

void validate_lines(const core::Transaction& booking) {
  if (booking.lines.empty()) throw ApiError::validation("Transaction must have at least one line");
  core::Decimal debit;
  core::Decimal credit;
  for (const auto& line : booking.lines) {
    if (line.amount.is_negative()) {
      throw ApiError::validation(fmt::format("Line {} has negative amount {}", line.line_nr, line.amount.to_string()));
    }
    if (core::trim_unicode(line.account_id).empty()) {
      throw ApiError::validation(fmt::format("Line {} has empty account_id", line.line_nr));
    }
    auto& total = line.debit_credit == core::DebitCredit::Debit ? debit : credit;
    const auto sum = total.checked_add(line.amount);
    if (!sum) throw ApiError::validation("Transaction totals exceed the supported amount range");
    total = *sum;
  }
  if (debit != credit) throw ApiError::not_balanced(debit.to_string(), credit.to_string());
  refuse_unbalanced_base(booking);
}

}  // namespace

void refuse_closed_booking_period(BookingLookups& known, std::int32_t fiscal_year, std::uint8_t period_number) {
  if (known.closed_named(fiscal_year, period_number)) throw ApiError::period_closed(fiscal_year, period_number);
  if (const auto closed = known.closed_year_from(fiscal_year)) {
    throw ApiError::refusal("error.periods.year_closed",
                            {{"fiscal_year", std::to_string(fiscal_year)}, {"closed_year", std::to_string(*closed)}});
  }
}

void validate_transaction(const core::Transaction& booking) {
  validate_lines(booking);
  refuse_unfit_currency_amounts(booking);
}

void validate_stored_figures(const core::Transaction& booking) { validate_lines(booking); }

void refuse_unknown_accounts(BookingLookups& known, const core::Transaction& booking) {
  // The reports sum by the accounts of the chart: a line on any other
  // account would drop out of them and leave the books unbalanced. One
  // query for all the booking's accounts, whatever its number of lines.
  std::vector<std::string> accounts;
  accounts.reserve(booking.lines.size());
  for (const auto& line : booking.lines) accounts.push_back(line.account_id);
  if (const auto missing = known.first_unknown(BookingReference::Account, accounts)) {
    throw ApiError::not_found("LedgerAccount", *missing);
  }
}

void refuse_unknown_accounts(storage::Lease& conn, const core::Transaction& booking) {
  BookingLookups known(conn, booking.company_id);
  refuse_unknown_accounts(known, booking);
}

void refuse_unknown_references(BookingLookups& known, const core::Transaction& booking) {
  refuse_unknown_accounts(known, booking);
  // A booking in a journal or on a relation the company does not have is
  // left out of, or breaks, every audit file of its year: the journal and
  // every relation named are looked up with one query each.
  if (known.first_unknown(BookingReference::Journal, {booking.journal_id})) {
    throw ApiError::not_found("Journal", booking.journal_id);
  }
  std::vector<std::string> relations;
  for (const auto& line : booking.lines) {
    if (line.relation_id) relations.push_back(*line.relation_id);
  }
  if (relations.empty()) return;
  if (const auto missing = known.first_unknown(BookingReference::Relation, relations)) {
    throw ApiError::not_found("Relation", *missing);
  }
}

void refuse_unknown_references(storage::Lease& conn, const core::Transaction& booking) {
  BookingLookups known(conn, booking.company_id);
  refuse_unknown_references(known, booking);
}

void refuse_unbalanced_base(const core::Transaction& booking) {
  // Every reader sums a line's base amount where it has one, else its
  // amount; without base amounts the check above has said it all.
  const bool any_base = std::any_of(booking.lines.begin(), booking.lines.end(),
                                    [](const core::TransactionLine& line) { return line.base_amount.has_value(); });
  if (!any_base) return;
  core::Decimal debit;
  core::Decimal credit;
  for (const auto& line : booking.lines) {
    const core::Decimal& base = line.base_amount ? *line.base_amount : line.amount;
    auto& total = line.debit_credit == core::DebitCredit::Debit ? debit : credit;
    const auto sum = total.checked_add(base);
    if (!sum) throw ApiError::validation("Transaction totals exceed the supported amount range");
    total = *sum;
  }
  if (debit != credit) {
    throw ApiError::validation("error.not_balanced_base|debit=" + debit.to_string() + "&credit=" + credit.to_string());
  }
}

std::int64_t create_transaction(storage::Pool& pool, const core::Transaction& booking) {
  validate_transaction(booking);
  return storage::insert_transaction(pool, booking, [&](storage::Lease& conn) {
    refuse_closed_period(conn, booking.company_id, booking.fiscal_year, booking.period_number);
    refuse_unknown_references(conn, booking);
  });
}

std::int64_t create_transaction_in(storage::Lease& conn, const core::Transaction& booking) {
  // What the system generates carries figures already stored (a year's
  // balances into the next): books kept before amounts were held to their
  // currency's places can still be closed.
  validate_stored_figures(booking);
  refuse_unknown_accounts(conn, booking);
  return storage::insert_transaction(conn, booking);
}

void update_transaction_checked(storage::Pool& pool, const core::Transaction& booking) {
  validate_transaction(booking);
  storage::update_transaction(pool, booking, [&](storage::Lease& conn) {
    // The stored period first: what is booked in a closed period stays there.
    if (const auto stored = storage::get_transaction(conn, booking.company_id, booking.id)) {
      refuse_closed_period(conn, booking.company_id, stored->fiscal_year, stored->period_number);
    }
    refuse_closed_period(conn, booking.company_id, booking.fiscal_year, booking.period_number);
    refuse_unknown_references(conn, booking);
  });
}

void delete_transaction_checked(storage::Pool& pool, std::string_view company_id, std::int64_t id) {
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    if (const auto stored = storage::get_transaction(lease, company_id, id)) {
      refuse_closed_period(lease, company_id, stored->fiscal_year, stored->period_number);
    }
    storage::delete_transaction(lease, company_id, id);
    tx.commit();
  });
}

}  // namespace morvinta::books
