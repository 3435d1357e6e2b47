// The year-end close and its undoing.
//
// The close books the year's result into equity: every profit-and-loss
// account is brought to zero against the result account, and the result
// account is cleared into the capital account. The balance-sheet accounts
// then sum to zero, so the next year's opening booking, which carries their
// balances, balances exactly. Both generated bookings pass the journal
// service's checks and are remembered by number (year_marks.hpp), so a
// rerun reuses exactly them and the reopen deletes exactly them (the
// opening only while it is all of the next year's opening). A next year's
// opening that stands in the opening journal under the close's own
// description (read back from an audit file, say) is taken for the close's
// and marked as such. Any other opening of the next year, in whatever
// journal and under whatever text, is that year's one opening: the close
// reuses it as it stands and never books a second.
//
// Each of the two runs in one write transaction, begun immediately: it holds
// the database's write lock from its first read, so closes and reopens run
// one at a time and nothing changes between their checks and their writes.
#include <SQLiteCpp/Transaction.h>

#include <fmt/format.h>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/periods/handlers.hpp"
#include "books/year_marks.hpp"
#include "modules/periods/yearend_records.hpp"
#include "books/balances.hpp"
#include "core/api_error.hpp"
#include "core/bookkeeping.hpp"
#include "books/journal_service.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

namespace {

using core::ApiError;
using core::Decimal;
using storage::CachedQuery;
using storage::Lease;
using Json = nlohmann::ordered_json;

const Decimal kOpeningLineThreshold = Decimal::from_scaled(1, 3);  // 0.001

// The generated bookings go through accounts that must be on the balance
// sheet of the chart; anything else would leave the opening unbalanced.
void require_balance_account(Lease& lease, const std::string& company, const std::string& account) {
  CachedQuery q(lease, "SELECT account_type FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, account);
  if (!q->executeStep() || q->getColumn(0).getString() != "Balance") {
    throw ApiError::validation("error.yearend.invalid_account|account=" + account);
  }
}

// Posted lines of the year on codes missing from the chart count neither as
// result nor as balance, so nothing could be carried correctly.
void refuse_unknown_accounts(Lease& lease, const std::string& company, std::int32_t year) {
  std::string unknown;
  CachedQuery q(lease,
                "SELECT DISTINCT tl.account_id FROM transaction_lines tl "
                "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                "LEFT JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
                "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND la.id IS NULL "
                "ORDER BY tl.account_id");
  q->bind(1, company);
  q->bind(2, year);
  while (q->executeStep()) unknown += (unknown.empty() ? "" : " ") + q->getColumn(0).getString();
  if (!unknown.empty()) throw ApiError::validation("error.yearend.unknown_accounts|accounts=" + unknown);
}

core::TransactionLine make_line(std::int64_t nr, std::string account, const core::Date& date, std::string text,
                                Decimal amount, core::DebitCredit side) {
  core::TransactionLine line;
  line.line_nr = nr;
  line.account_id = std::move(account);
  line.effective_date = date;
  line.description = std::move(text);
  line.amount = amount;
  line.debit_credit = side;
  return line;
}

// The year's result into equity. `pl` holds debit minus credit per
// profit-and-loss account; the result R is their negated sum.
core::Transaction closing_booking(const std::string& company, std::int32_t year, const std::string& journal,
                                  const std::string& result_account, const std::string& capital_account,
                                  const Balances& pl, const Decimal& result, const core::Date& date) {
  using core::DebitCredit;
  core::Transaction t;
  t.company_id = company;
  t.journal_id = journal;
  t.description = closing_description(year);
  t.period_number = 12;
  t.fiscal_year = year;
  t.date = date;
  const bool profit = !result.is_negative();
  const std::string text = fmt::format("{} {}", profit ? "Result" : "Loss", year);
  const Decimal amount = result.abs();
  std::int64_t nr = 0;
  // The result account hands the result to the capital account...
  t.lines.push_back(make_line(++nr, profit ? result_account : capital_account, date, text, amount,
                              DebitCredit::Debit));
  t.lines.push_back(make_line(++nr, profit ? capital_account : result_account, date, text + " to equity", amount,
                              DebitCredit::Credit));
  // ...after every profit-and-loss account has been cleared into it.
  for (const auto& [account, balance] : pl) {
    if (balance.is_zero()) continue;
    t.lines.push_back(make_line(++nr, account, date, text, balance.abs(),
                                balance.is_positive() ? DebitCredit::Credit : DebitCredit::Debit));
  }
  if (!result.is_zero()) {
    t.lines.push_back(make_line(++nr, result_account, date, text, amount,
                                profit ? DebitCredit::Credit : DebitCredit::Debit));
  }
  return t;
}

// The balance-sheet balances carried into the next year. Balances too small
// to carry are gathered onto the capital account, so the booking still
// balances exactly.
core::Transaction opening_booking(const std::string& company, std::int32_t year, const std::string& journal,
                                  const std::string& capital_account, const Balances& balances,
                                  const core::Date& date) {
  Balances carried;
  Decimal residue;
  for (const auto& [account, balance] : balances) {
    if (balance.abs() < kOpeningLineThreshold) {
      residue += balance;
    } else {
      carried[account] = balance;
    }
  }
  if (!residue.is_zero()) carried[capital_account] += residue;

  core::Transaction t;
  t.company_id = company;
  t.journal_id = journal;
  t.description = opening_description(year + 1);
  t.period_number = 0;
  t.fiscal_year = year + 1;
  t.date = date;
  std::int64_t nr = 0;
  for (const auto& [account, balance] : carried) {
    if (balance.is_zero()) continue;
    t.lines.push_back(make_line(++nr, account, date, "Opening balance", balance.abs(),
                                balance.is_positive() ? core::DebitCredit::Debit : core::DebitCredit::Credit));
  }
  return t;
}

std::int64_t count_closed(Lease& lease, const std::string& company, std::int64_t year) {
  CachedQuery q(lease,
                "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND status = 'Closed'");
  q->bind(1, company);
  q->bind(2, year);
  q->executeStep();
  return q->getColumn(0).getInt64();
}

// The next year's opening found by its journal and description, however it
// came in (an audit file read back in, one typed by hand under the close's
// own description): the close takes it for its own instead of making a
// second. Only in period 0, where openings stand: a booking of a later
// period that merely starts with the same words carries no year's balances,
// and taking it would leave them uncarried.
std::optional<std::int64_t> described_opening(Lease& lease, const std::string& company, std::int32_t year,
                                              const std::string& opening_journal) {
  CachedQuery q(lease,
                "SELECT id FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND journal_id = ?3 AND "
                "period_number = 0 AND description LIKE ?4 ORDER BY id LIMIT 1");
  q->bind(1, company);
  q->bind(2, std::int64_t{year} + 1);
  q->bind(3, opening_journal);
  q->bind(4, opening_description(year + 1) + "%");
  if (!q->executeStep()) return std::nullopt;
  return q->getColumn(0).getInt64();
}

// The number of bookings in a year's opening (its period 0).
std::int64_t opening_bookings(Lease& lease, const std::string& company, std::int32_t fiscal_year) {
  CachedQuery q(lease,
                "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = 0");
  q->bind(1, company);
  q->bind(2, fiscal_year);
  q->executeStep();
  return q->getColumn(0).getInt64();
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

Response close_year(RequestContext& ctx) {
  const std::int32_t year = path_year(ctx);
  const auto q = ctx.query<YearEndQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;

  // Settings are read before the write lock is taken.
  const std::string result_setting = storage::get_setting(pool, company, "result_account", "99998");
  const std::string capital_setting = storage::get_setting(pool, company, "capital_account", "99997");
  const std::string memo_journal = storage::get_setting(pool, company, "memo_journal", "MEMO");
  const std::string opening_journal = storage::get_setting(pool, company, "opening_journal", "BEGIN");
  const unsigned start_month =
      storage::fiscal_year_start_month(storage::get_setting(pool, company, "fiscal_year_start_month", "1"));
  const std::string result_account = q.result_account_id.value_or(result_setting);
  const std::string capital_account = q.capital_account_id.value_or(capital_setting);

  // Every date the close writes exists, or nothing is written.
  const core::Date closing_date = core::checked_date_from_ymd(year, 12, 31);
  const core::Date opening_date = core::checked_date_from_ymd(std::int64_t{year} + 1, 1, 1);

  Decimal result;
  bool reused_memo = false;
  bool reused_opening = false;
  bool opening_generated = false;
  std::int64_t result_booking_id = 0;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    require_balance_account(lease, company, result_account);
    require_balance_account(lease, company, capital_account);

    const auto memo_id = marked_booking(lease, company, closing_mark(year), year);
    auto opening_id = marked_booking(lease, company, opening_mark(year), year + 1);
    if (!opening_id) {
      // Marked as the close's own, so that the reopen removes it as one.
      opening_id = described_opening(lease, company, year, opening_journal);
      if (opening_id) set_mark(lease, company, opening_mark(year), *opening_id);
    }
    // Any other opening of the next year (its period-0 bookings, however
    // typed or imported) is that year's one opening: reused as it stands,
    // never joined by a second, and left unmarked, so that the reopen, which
    // removes only what the close made or took over, keeps it.
    if (!opening_id) opening_id = first_opening_booking(lease, company, year + 1);
    reused_memo = memo_id.has_value();
    reused_opening = opening_id.has_value();

    // The year's own result: a reused closing booking has already cleared
    // the profit-and-loss accounts and does not count.
    const Balances pl = account_balances(lease, company, year, "ProfitLoss");
    result = result_of(pl);

    if (memo_id) {
      result_booking_id = *memo_id;
    } else {
      result_booking_id = books::create_transaction_in(
          lease, closing_booking(company, year, memo_journal, result_account, capital_account, pl, result, closing_date));
      set_mark(lease, company, closing_mark(year), result_booking_id);
    }

    {
      CachedQuery close(lease, "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2");
      close->bind(1, company);
      close->bind(2, year);
      close->exec();
    }
    storage::ensure_fiscal_periods(lease, company, year + 1, start_month);

    if (!q.skip_opening_balance && !reused_opening) {
      refuse_unknown_accounts(lease, company, year);
      const auto opening = opening_booking(company, year, opening_journal, capital_account,
                                           account_balances(lease, company, year, "Balance", true), opening_date);
      if (!opening.lines.empty()) {
        CachedQuery journal(lease,
                            "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                            "VALUES (?1, ?2, 'Opening balance', 'Opening')");
        journal->bind(1, company);
        journal->bind(2, opening_journal);
        journal->exec();
        set_mark(lease, company, opening_mark(year), books::create_transaction_in(lease, opening));
        opening_generated = true;
      }
    }
    tx.commit();
  });

  // A rerun is a close that finds its own closing booking; an opening found
  // in the next year, imported or typed, may well meet its first close.
  const bool rerun = reused_memo;
  storage::append_audit_log(pool, company, std::nullopt, rerun ? "year_close_rerun" : "year_close", "fiscal_year",
                            std::to_string(year),
                            fmt::format("Result: {}; memo-reused: {}; opening-reused: {}", result.to_string(),
                                        flag(reused_memo), flag(reused_opening)));
  Json out;
  out["status"] = rerun ? "already_closed" : "closed";
  out["year"] = year;
  out["reused_memo"] = reused_memo;
  out["reused_opening"] = reused_opening;
  out["net_result"] = result.to_string();
  out["result_booking_id"] = result_booking_id;
  out["next_year"] = std::int64_t{year} + 1;
  out["opening_balance_generated"] = opening_generated;
  return Response::json(out);
}

Response reopen_year(RequestContext& ctx) {
  const std::int32_t year = path_year(ctx);
  const auto q = ctx.query<YearEndQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;

  Json out;
  std::int64_t periods_reopened = 0;
  std::int64_t removed = 0;
  std::int64_t vat_filed = 0;
  bool reopened = false;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    if (count_closed(lease, company, std::int64_t{year} + 1) > 0) {
      throw ApiError::validation("error.yearend.reopen_next_closed");
    }
    if (count_closed(lease, company, year) == 0) {
      out["status"] = "already_open";
      out["year"] = year;
      return;
    }
    {
      CachedQuery vat(lease, "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2");
      vat->bind(1, company);
      vat->bind(2, year);
      vat->executeStep();
      vat_filed = vat->getColumn(0).getInt64();
    }
    if (vat_filed > 0 && !q.confirm_filed) {
      out["status"] = "confirm_required";
      out["reason"] = "vat_filed";
      out["year"] = year;
      out["filed_periods"] = vat_filed;
      return;
    }
    if (const auto id = marked_booking(lease, company, closing_mark(year), year)) {
      storage::delete_transaction(lease, company, *id);  // its lines go with it
      ++removed;
    }
    drop_mark(lease, company, closing_mark(year));
    // The next year's opening goes only when the close's booking is all of
    // it: one that bookings were added to since is kept whole, or the next
    // close would find what was added and take that for the whole opening.
    if (const auto id = marked_booking(lease, company, opening_mark(year), year + 1);
        id && opening_bookings(lease, company, year + 1) == 1) {
      storage::delete_transaction(lease, company, *id);
      ++removed;
    }
    drop_mark(lease, company, opening_mark(year));
    {
      CachedQuery open(lease,
                       "UPDATE fiscal_periods SET status = 'Open' WHERE company_id = ?1 AND fiscal_year = ?2 "
                       "AND status = 'Closed'");
      open->bind(1, company);
      open->bind(2, year);
      periods_reopened = open->exec();
    }
    tx.commit();
    reopened = true;
  });
  if (!reopened) return Response::json(out);

  storage::append_audit_log(pool, company, std::nullopt, "year_reopen", "fiscal_year", std::to_string(year),
                            fmt::format("periods reopened: {}; generated bookings removed: {}; vat_filed_periods: {}",
                                        periods_reopened, removed, vat_filed));
  out["status"] = "reopened";
  out["year"] = year;
  out["periods_reopened"] = periods_reopened;
  out["bookings_removed"] = removed;
  return Response::json(out);
}

}  // namespace morvinta::periods
