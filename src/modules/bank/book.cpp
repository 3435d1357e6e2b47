// POST /api/v1/bank/book: reviewed statement lines become bookings. The
// whole batch is checked first and then posted in short write transactions
// (other writers get their turn between them); a refused entry leaves
// nothing booked, as what was stored before it is taken back, and a resend
// cannot book twice.
#include <fmt/format.h>

#include "books/posting.hpp"
#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/records.hpp"
#include "modules/bank/staging.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using core::ApiError;
using core::Decimal;

struct PlannedEntry {
  core::Transaction booking;
  CreditDebit side = CreditDebit::Debit;
  Decimal amount;
};

PlannedEntry plan_entry(const std::string& company, const BookRequest& body, const BookEntry& entry) {
  PlannedEntry plan;
  core::Date date;
  try {
    date = core::Date::parse_strict(entry.date);
  } catch (const core::DateError& e) {
    throw ApiError::import_error(std::string("Invalid date: ") + e.what());
  }
  try {
    plan.amount = Decimal::parse(entry.amount);
  } catch (const std::exception& e) {
    throw ApiError::import_error(std::string("Invalid amount: ") + e.what());
  }
  plan.side = entry.credit_debit == "Credit" ? CreditDebit::Credit : CreditDebit::Debit;
  const auto own_side = plan.side == CreditDebit::Credit ? core::DebitCredit::Credit : core::DebitCredit::Debit;
  const auto bank_side = plan.side == CreditDebit::Credit ? core::DebitCredit::Debit : core::DebitCredit::Credit;

  auto& booking = plan.booking;
  booking.company_id = company;
  booking.journal_id = body.journal_id;
  booking.description = entry.description;
  booking.date = date;
  journal::add_booking_line(booking, body.bank_account_id, entry.description, plan.amount, bank_side);
  if (entry.splits) {
    std::vector<Decimal> amounts;
    Decimal sum;
    for (std::size_t k = 0; k < entry.splits->size(); ++k) {
      const auto& split = (*entry.splits)[k];
      try {
        amounts.push_back(Decimal::parse(split.amount));
      } catch (const std::exception& e) {
        throw ApiError::validation(fmt::format("Invalid split[{}].amount '{}': {}", k, split.amount, e.what()));
      }
      sum += amounts.back();
    }
    if ((sum - plan.amount).abs() > Decimal::from_scaled(1, 2)) {
      throw ApiError::validation(fmt::format("Som van splits ({}) klopt niet met bank-regel bedrag ({})",
                                             sum.to_string(), plan.amount.to_string()));
    }
    for (std::size_t k = 0; k < entry.splits->size(); ++k) {
      const auto& split = (*entry.splits)[k];
      auto& line = journal::add_booking_line(booking, entry.counter_account_id,
                                             entry.description + " (factuur " + split.invoice_ref + ")", amounts[k],
                                             own_side);
      line.doc_ref = split.invoice_ref;
      line.relation_id = entry.relation_id;
      line.invoice_ref = split.invoice_ref;
    }
  } else {
    auto& line = journal::add_booking_line(booking, entry.counter_account_id, entry.description, plan.amount, own_side);
    line.doc_ref = entry.invoice_ref;
    line.relation_id = entry.relation_id;
    line.invoice_ref = entry.invoice_ref;
  }
  return plan;
}

// Every journal, account and relation the batch names must be the company's.
void require_known(storage::Lease& conn, const std::string& company, const BookRequest& body) {
  auto exists = [&](const char* sql, const std::string& id) {
    storage::CachedQuery q(conn, sql);
    q->bind(1, company);
    q->bind(2, id);
    return q->executeStep();
  };
  if (!exists("SELECT 1 FROM journals WHERE company_id = ?1 AND id = ?2", body.journal_id)) {
    throw ApiError::not_found("Journal", body.journal_id);
  }
  auto account = [&](const std::string& id) {
    if (!exists("SELECT 1 FROM ledger_accounts WHERE company_id = ?1 AND id = ?2", id)) {
      throw ApiError::not_found("LedgerAccount", id);
    }
  };
  account(body.bank_account_id);
  for (const auto& entry : body.entries) {
    account(entry.counter_account_id);
    if (entry.relation_id && !exists("SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2", *entry.relation_id)) {
      throw ApiError::not_found("Relation", *entry.relation_id);
    }
  }
}

}  // namespace

Response book_statement_lines(RequestContext& ctx) {
  const auto body = ctx.body<BookRequest>();
  const std::string company = ctx.company();
  auto& pool = *ctx.app().pool;

  std::vector<PlannedEntry> plans;
  plans.reserve(body.entries.size());
  for (const auto& entry : body.entries) plans.push_back(plan_entry(company, body, entry));
  if (plans.empty()) return Response::json({{"status", "booked"}, {"count", 0}});

  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    require_known(lease, company, body);
  });
  // The fiscal year follows from the date; a request naming another year
  // would book into a period the date does not lie in.
  for (const auto& plan : plans) {
    const auto period = journal::booking_period_of(pool, company, plan.booking.date);
    if (period.fiscal_year != body.fiscal_year) {
      throw ApiError::validation(fmt::format("error.bank.fiscal_year_mismatch|date={}&fiscal_year={}",
                                             plan.booking.date.to_string(), body.fiscal_year));
    }
  }

  std::vector<core::Transaction> bookings;
  for (const auto& plan : plans) bookings.push_back(plan.booking);
  const auto refuse_booked = [&](const core::Transaction& booking, const PlannedEntry& plan) {
    throw ApiError::already_exists("BankStagingLine", fmt::format("{} {} {} {}", booking.date.to_string(),
                                                                    side_name(plan.side), plan.amount.to_string(),
                                                                    booking.description));
  };
  const auto ids = journal::post_dated_bookings(
      pool, bookings,
      [&](storage::Lease& conn, const core::Transaction& booking, std::size_t i, std::int64_t id) {
        const auto& plan = plans[i];
        const auto staged = find_staged_line(conn, company, booking.date, plan.side, booking.description, plan.amount);
        if (staged.unbooked_id) {
          mark_staged_line_booked(conn, company, *staged.unbooked_id, id);
        } else if (staged.booked_exists) {
          refuse_booked(booking, plan);
        }
      },
      [&](storage::Lease& conn, const core::Transaction& booking, std::size_t i) {
        const auto& plan = plans[i];
        const auto staged = find_staged_line(conn, company, booking.date, plan.side, booking.description, plan.amount);
        if (!staged.unbooked_id && staged.booked_exists) refuse_booked(booking, plan);
      },
      [&](storage::Lease& conn, const core::Transaction& booking, std::size_t i, std::int64_t id) {
        unmark_staged_line_booked(conn, company, booking.date, plans[i].side, booking.description, id);
      });
  return Response::json({{"status", "booked"}, {"count", ids.size()}});
}

}  // namespace morvinta::bank
