// The year-end close and its undoing.
//
// The close books the year's result into equity: every profit-and-loss
// account is brought to zero against the result account, and the result
// account is cleared into the capital account, in one booking dated the last
// day of the year's last period. It then makes the next year's posted
// opening (its period-0 bookings, however they came in) equal the year's
// closing balances account by account (yearend_carry.hpp): it books the
// opening whole where none stands, and the difference where one stands that
// differs. Everything it books is remembered by number (year_marks.hpp), so
// a rerun reuses exactly its own bookings and the reopen deletes exactly
// them, never a booking someone typed or imported.
//
// Each of the two runs in one write transaction, begun immediately: it holds
// the database's write lock from its first read, so closes and reopens run
// one at a time and nothing changes between their checks and their writes.
#include <SQLiteCpp/Transaction.h>

#include <fmt/format.h>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "books/balances.hpp"
#include "books/capital_account.hpp"
#include "books/system_journals.hpp"
#include "books/year_marks.hpp"
#include "books/year_making.hpp"
#include "modules/periods/handlers.hpp"
#include "modules/periods/yearend_carry.hpp"
#include "modules/periods/year_made_reply.hpp"
#include "modules/periods/yearend_records.hpp"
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

// The generated bookings go through accounts that must be on the balance
// sheet of the chart; anything else would leave the opening unbalanced.
void require_balance_account(Lease& lease, const std::string& company, const std::string& account) {
  CachedQuery q(lease, "SELECT account_type FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, account);
  if (!q->executeStep() || q->getColumn(0).getString() != "Balance") {
    throw ApiError::refusal("error.yearend.invalid_account", {{"account", account}});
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
  if (!unknown.empty()) throw ApiError::refusal("error.yearend.unknown_accounts", {{"accounts", unknown}});
}

// The year's result into equity. `pl` holds debit minus credit per
// profit-and-loss account; the result R is their negated sum.
core::Transaction closing_booking(const std::string& company, std::int32_t year, const std::string& journal,
                                  const std::string& result_account, const std::string& capital_account,
                                  const Balances& pl, const Decimal& result, const YearEnd& end) {
  using core::DebitCredit;
  const core::Date& date = end.last_day;
  core::Transaction t;
  t.company_id = company;
  t.journal_id = journal;
  t.description = closing_description(year);
  t.period_number = end.last_period;
  t.fiscal_year = year;
  t.date = date;
  const bool profit = !result.is_negative();
  const std::string text = fmt::format("{} {}", profit ? "Result" : "Loss", year);
  const Decimal amount = result.abs();
  std::int64_t nr = 0;
  // The result account hands the result to the capital account...
  t.lines.push_back(booking_line(++nr, profit ? result_account : capital_account, date, text, amount,
                                 DebitCredit::Debit));
  t.lines.push_back(booking_line(++nr, profit ? capital_account : result_account, date, text + " to equity", amount,
                                 DebitCredit::Credit));
  // ...after every profit-and-loss account has been cleared into it.
  for (const auto& [account, balance] : pl) {
    if (balance.is_zero()) continue;
    t.lines.push_back(booking_line(++nr, account, date, text, balance.abs(),
                                   balance.is_positive() ? DebitCredit::Credit : DebitCredit::Debit));
  }
  if (!result.is_zero()) {
    t.lines.push_back(booking_line(++nr, result_account, date, text, amount,
                                   profit ? DebitCredit::Credit : DebitCredit::Debit));
  }
  return t;
}

bool has_stored_periods(Lease& lease, const std::string& company, std::int32_t year) {
  CachedQuery q(lease,
                "SELECT 1 FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number >= 1 "
                "LIMIT 1");
  q->bind(1, company);
  q->bind(2, year);
  return q->executeStep();
}

std::int64_t count_closed(Lease& lease, const std::string& company, std::int64_t year) {
  CachedQuery q(lease,
                "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND status = 'Closed'");
  q->bind(1, company);
  q->bind(2, year);
  q->executeStep();
  return q->getColumn(0).getInt64();
}

const char* flag(bool value) { return value ? "true" : "false"; }

std::string id_list(const std::vector<std::int64_t>& ids) {
  std::string out;
  for (const auto id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
  return out;
}

Json corrections_json(const std::vector<OpeningCorrection>& corrections) {
  Json out = Json::array();
  for (const auto& c : corrections) {
    out.push_back(Json{{"account_id", c.account_id},
                       {"debit_credit", std::string(core::to_text(c.side))},
                       {"amount", c.amount.to_string()}});
  }
  return out;
}

}  // namespace

Response close_year(RequestContext& ctx) {
  const std::int32_t year = path_year(ctx);
  const auto q = ctx.query<YearEndQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;

  // Settings are read before the write lock is taken.
  const std::string result_setting = storage::get_setting(pool, company, "result_account", "99998");
  const std::string memo_journal = storage::get_setting(pool, company, "memo_journal", "MEMO");
  const std::string opening_journal = storage::get_setting(pool, company, "opening_journal", "BEGIN");
  const unsigned start_month =
      storage::fiscal_year_start_month(storage::get_setting(pool, company, "fiscal_year_start_month", "1"));
  const std::string result_account = q.result_account_id.value_or(result_setting);
  // The capital account is judged against the chart inside the write
  // transaction, where the chart cannot change before the close books.
  std::string capital_account;

  // Every day the close may write exists, or nothing is written. The year's
  // own periods date the bookings where it has them.
  const YearEnd end_by_setting = year_end_by_setting(year, start_month);
  const core::Date start_by_setting = next_year_start_by_setting(year, start_month);

  Decimal result;
  bool reused_memo = false;
  Carried carried;
  std::int64_t result_booking_id = 0;
  books::YearMade next_year_made;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    // A year without periods is no year the books can close: its closing
    // would be dated by a plan and nothing would stay closed.
    if (!has_stored_periods(lease, company, year)) {
      throw ApiError::refusal("error.yearend.year_not_made", {{"year", std::to_string(year)}});
    }
    const books::CapitalAccount capital = books::capital_account(lease, company);
    // A stored setting naming no balance account of the chart (a result
    // account left by an earlier release, or the installation's value
    // that this company's chart lacks) is named, not booked around: the
    // person decides.
    if (!q.capital_account_id && capital.passed_over) {
      throw ApiError::refusal(capital.passed_over_in_chart ? "error.yearend.capital_setting_not_balance"
                                                           : "error.yearend.capital_setting_not_in_chart",
                              {{"account", *capital.passed_over},
                               {"company", capital.passed_over_company},
                               {"carried_on", capital.account}});
    }
    capital_account = q.capital_account_id.value_or(capital.account);
    require_balance_account(lease, company, result_account);
    require_balance_account(lease, company, capital_account);
    // An opening held for approval may still go either way: what the close
    // would carry beside it cannot be known yet.
    if (!q.skip_opening_balance) {
      if (const auto held = held_opening_bookings(lease, company, year + 1); !held.empty()) {
        throw ApiError::validation("error.yearend.opening_held|bookings=" + id_list(held));
      }
    }

    const auto memo_id = marked_booking(lease, company, closing_mark(year), year);
    reused_memo = memo_id.has_value();

    // The year's own result: a reused closing booking has already cleared
    // the profit-and-loss accounts and does not count. The balances are
    // read once, before the close books anything: what it books is its
    // closing booking, which no balance counts, and periods.
    const BalancesByType balances = account_balances_by_type(lease, company, year);
    const Balances& pl = balances.profit_loss;
    result = result_of(pl);

    if (memo_id) {
      result_booking_id = *memo_id;
    } else {
      const YearEnd end = year_end_of(lease, company, year, end_by_setting);
      books::ensure_system_journal(lease, company, memo_journal, books::kMemorialJournal);
      result_booking_id = books::create_transaction_in(
          lease, closing_booking(company, year, memo_journal, result_account, capital_account, pl, result, end));
      set_mark(lease, company, closing_mark(year), result_booking_id);
    }

    {
      CachedQuery close(lease, "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2");
      close->bind(1, company);
      close->bind(2, year);
      close->exec();
    }
    next_year_made = books::make_fiscal_year(lease, company, year + 1, start_month, ctx.user_id);

    if (q.skip_opening_balance) {
      carried.found_opening = has_posted_opening(lease, company, year + 1);
    } else {
      refuse_unknown_accounts(lease, company, year);
      CarryRequest carry{company, year, opening_journal,
                         closing_balances(balances.balance_sheet, capital_account, result),
                         year_start_of(lease, company, year + 1, start_by_setting)};
      carried = carry_into_next_year(lease, carry);
    }
    tx.commit();
  });

  // A rerun is a close that finds its own closing booking; an opening found
  // in the next year, imported or typed, may well meet its first close.
  const bool rerun = reused_memo;
  const bool reused_opening = carried.found_opening;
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
  out["opening_balance_generated"] = carried.opening_generated;
  // What the close set right in an opening that differed from the year's
  // closing balances, per account.
  out["opening_corrections"] = corrections_json(carried.corrections);
  // Bookings that the making of the next year put in the period holding
  // their date, and those of it dated outside its days.
  add_year_made(next_year_made, out);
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
    // Exactly what the close booked: its closing booking, the next year's
    // opening and the corrections of it. What else stands in the next
    // year's opening is someone's own and stays.
    std::vector<std::int64_t> booked = marked_corrections(lease, company, year);
    if (const auto id = marked_booking(lease, company, closing_mark(year), year)) booked.push_back(*id);
    if (const auto id = marked_booking(lease, company, opening_mark(year), year + 1)) booked.push_back(*id);
    for (const auto id : booked) {
      storage::delete_transaction(lease, company, id);  // its lines go with it
      ++removed;
    }
    drop_year_marks(lease, company, year);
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
