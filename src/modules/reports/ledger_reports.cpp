/*
 * Turns account totals into the JSON of the trial balance, balance sheet, profit and loss, year
 * comparison and headline figures. Totals come from the books layer for a settled YearReport; the
 * code here filters out empty accounts, sorts balances by sign and adds up. The profit and loss
 * and the headline figures share one calculation, so they agree for a whole fiscal year. Nothing
 * is written or kept between calls, and every function reads through the lease it is handed.
 */
#include "modules/reports/ledger_reports.hpp"

#include <algorithm>
#include <map>

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>

#include "books/account_totals.hpp"
#include "books/capital_account.hpp"
#include "books/year_opening.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;

// Amounts leave as strings, because a JSON number may be read as a binary float and lose decimals.
std::string text(const Decimal& d) { return d.to_string(); }

// A day the fiscal year gives: none when the year cannot be dated.
core::Date year_day_or_fail(const std::optional<DateSpan>& span, bool last, std::int32_t year) {
  if (span) return last ? span->last : span->first;
  // Without a span the message names the calendar year's bounds: for 2024 with `last` set it ends
  // in year=2024&month=12&day=31.
  const unsigned month = last ? 12 : 1, day = last ? 31 : 1;
  throw core::ApiError::validation(fmt::format("error.invalid_date|year={}&month={}&day={}", year, month, day));
}

// The days a profit and loss covers; none: the whole fiscal year.
std::optional<DateSpan> result_days(const YearReport& r) {
  // Tested before the span is used, so a report without days does not fail here for a fiscal year
  // that cannot be dated.
  if (!r.from && !r.as_of) return std::nullopt;
  // Only an open side needs the fiscal year's span. With `from` 2024-03-01 and no end, the last
  // day comes from the span, and a missing span throws; with both sides given the span is never
  // looked at.
  const core::Date first = r.from ? *r.from : year_day_or_fail(r.span, false, r.year);
  const core::Date last = r.as_of ? *r.as_of : year_day_or_fail(r.span, true, r.year);
  return DateSpan{first, last};
}

// Both totals are kept as positive magnitudes, and each equals the sum of the amounts in its own
// array.
struct ProfitLossFigures {
  Json revenue = Json::array();
  Json expenses = Json::array();
  Decimal total_revenue;
  Decimal total_expenses;
};

// Called by profit_loss with the days it settled, and by stats with none. Without days, r.from and
// r.as_of are ignored and the whole fiscal year counts.
ProfitLossFigures profit_loss_figures(storage::Lease& lease, const YearReport& r,
                                      const std::optional<DateSpan>& days) {
  // Asked by days across years, the bookings dated in them count, of
  // whichever fiscal year: the result accounts carry nothing over. Within
  // the fiscal year only the sides asked bound it, so that a booking of the
  // year dated after its last day still counts.
  books::TotalsFilter f = days && r.across_years ? books::TotalsFilter{} : books::TotalsFilter::year(r.year);
  f.account_type = core::AccountType::ProfitLoss;
  if (days && r.across_years) {
    f.first_date = days->first.to_string();
    f.last_date = days->last.to_string();
  } else if (days) {
    // Reads r.from and r.as_of rather than `days`, in which an open side has already been filled
    // with the year's first or last day.
    if (r.from) f.first_date = r.from->to_string();
    if (r.as_of) f.last_date = r.as_of->to_string();
  }
  ProfitLossFigures out;
  for (const auto& row : books::account_totals(lease, r.company, f)) {
    const Decimal balance = row.balance();
    // An account whose movements cancel out gets no line, though it was booked on.
    if (balance.is_zero()) continue;
    Json line{{"account_id", row.account_id}, {"description", row.description}, {"amount", text(balance.abs())}};
    if (row.category) line["category"] = *row.category;
    // The sign of the balance decides the side, not the account number: -500 becomes revenue of
    // 500, while 120 becomes an expense of 120. An expense account whose refunds outweigh its
    // costs is therefore listed under revenue.
    if (balance.is_negative()) {
      out.total_revenue += balance.abs();
      out.revenue.push_back(std::move(line));
    } else {
      out.total_expenses += balance;
      out.expenses.push_back(std::move(line));
    }
  }
  return out;
}

// The result of earlier years is carried on the capital account (setting
// "capital_account") even where the chart lacks it, so that the trial
// balance balances; the answer then says why a line names no account.
std::optional<Json> capital_off_chart_warning(storage::Lease& lease, const std::string& company, const Json& lines) {
  const std::string capital = books::capital_account(lease, company).account;
  // Looks at the finished report lines, so the chart is queried only when the capital account
  // really appears in the report.
  const bool listed = std::any_of(lines.begin(), lines.end(), [&](const Json& l) { return l["account_id"] == capital; });
  if (!listed) return std::nullopt;
  storage::CachedQuery q(lease, "SELECT 1 FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, capital);
  // A row found means the account is on the chart and there is nothing to explain.
  if (q->executeStep()) return std::nullopt;
  return Json{{"key", "warning.report.capital_account_not_in_chart"},
              {"account_id", capital},
              {"message", "The capital account " + capital +
                              " (setting capital_account) is not on the chart: the result of earlier years is "
                              "carried on it all the same, so that the trial balance balances. Add the account to "
                              "the chart, or set capital_account to an account of the chart, to close the year."}};
}

}  // namespace

Json trial_balance(storage::Lease& lease, const YearReport& r) {
  books::TotalsFilter f;
  if (r.as_of) f.last_date = r.as_of->to_string();
  Json lines = Json::array();
  Decimal total_debit, total_credit;
  for (const auto& row : books::year_totals(lease, r.company, r.year, f)) {
    // Tests both sides instead of the balance: an account with 100 debit and 100 credit stays
    // listed with a zero balance, so its turnover remains in both totals.
    if (row.debit.is_zero() && row.credit.is_zero()) continue;
    total_debit += row.debit;
    total_credit += row.credit;
    lines.push_back(Json{{"account_id", row.account_id},
                         {"description", row.description},
                         {"account_type", core::to_text(row.account_type)},
                         {"debit", text(row.debit)},
                         {"credit", text(row.credit)},
                         {"balance", text(row.balance())}});
  }
  Json out{{"company_id", r.company},
           {"date", r.label ? Json(r.label->to_string()) : Json(nullptr)},
           {"lines", std::move(lines)},
           {"total_debit", text(total_debit)},
           {"total_credit", text(total_credit)}};
  // Has to read out["lines"], since `lines` was moved into `out` just above. The "warnings" key
  // exists only when there is a warning.
  if (auto warning = capital_off_chart_warning(lease, r.company, out["lines"])) out["warnings"] = Json::array({*warning});
  return out;
}

Json balance_sheet(storage::Lease& lease, const YearReport& r) {
  books::TotalsFilter f;
  // Restricts the totals to balance accounts. No line is added for the result of the year itself,
  // so the two totals can differ by it.
  f.account_type = core::AccountType::Balance;
  if (r.as_of) f.last_date = r.as_of->to_string();
  Json assets = Json::array(), liabilities = Json::array();
  Decimal total_assets, total_liabilities;
  for (const auto& row : books::year_totals(lease, r.company, r.year, f)) {
    const Decimal balance = row.balance();
    if (balance.is_zero()) continue;
    Json line{{"account_id", row.account_id}, {"description", row.description}, {"amount", text(balance.abs())}};
    // Split by sign, as in the profit and loss: a bank account at -250 is listed as a liability of
    // 250, not as a negative asset.
    if (balance.is_negative()) {
      total_liabilities += balance.abs();
      liabilities.push_back(std::move(line));
    } else {
      total_assets += balance;
      assets.push_back(std::move(line));
    }
  }
  return Json{{"company_id", r.company},
              {"date", r.label ? Json(r.label->to_string()) : Json(nullptr)},
              {"assets", std::move(assets)},
              {"liabilities", std::move(liabilities)},
              {"total_assets", text(total_assets)},
              {"total_liabilities", text(total_liabilities)}};
}

Json profit_loss(storage::Lease& lease, const YearReport& r) {
  const auto days = result_days(r);
  auto figures = profit_loss_figures(lease, r, days);
  // The answer always names both days, even when none were asked. This is where a whole-year
  // report fails if the fiscal year has no span.
  const core::Date from = days ? days->first : year_day_or_fail(r.span, false, r.year);
  const core::Date to = days ? days->last : year_day_or_fail(r.span, true, r.year);
  return Json{{"company_id", r.company},
              {"from_date", from.to_string()},
              {"to_date", to.to_string()},
              {"revenue", std::move(figures.revenue)},
              {"expenses", std::move(figures.expenses)},
              {"total_revenue", text(figures.total_revenue)},
              {"total_expenses", text(figures.total_expenses)},
              {"net_result", text(figures.total_revenue - figures.total_expenses)}};
}

std::string percentage_change(const Decimal& before, const Decimal& after) {
  if (before.is_zero()) return "0.0";
  // Dividing by the signed first balance makes the sign tell growth from shrinkage in size: -200
  // to -150 gives 50 * 100 / -200 = -25. The zero test above keeps this from dividing by zero.
  const Decimal change = (after - before) * Decimal(100) / before;
  // Rounding toward zero cuts 66.66 to 66.6, and with_scale pads a whole 25 to "25.0", so one
  // decimal is shown throughout.
  Decimal shown = change.round_dp(1, core::RoundingMode::TowardZero).with_scale(1);
  // Keeps a minus sign off a change that does not count as negative.
  if (!change.is_negative()) shown = shown.abs();
  return shown.to_string();
}

Json comparison(storage::Lease& lease, const std::string& company, std::int32_t year1, std::int32_t year2) {
  // Each year as its trial balance gives it: a balance-sheet account with
  // its start, a profit-and-loss account with the year's movements.
  struct Pair {
    // Points into rows1 or rows2, so both vectors must stay alive and unchanged until the lines
    // are built.
    const books::AccountTotal* first = nullptr;
    // An account found in one year only leaves the other total as default-built, which counts as
    // zero below.
    books::AccountTotal a, b;  // year 1, year 2
  };
  const auto rows1 = books::year_totals(lease, company, year1);
  const auto rows2 = year2 == year1 ? rows1 : books::year_totals(lease, company, year2);
  // The map merges both years by account and sorts by id as text, so "1000" comes before "200".
  std::map<std::string, Pair> accounts;
  for (const auto& row : rows1) {
    auto& p = accounts[row.account_id];
    // Year 1 gives the description and type when the account occurs in both years; year 2 only
    // fills in for accounts new to it.
    if (!p.first) p.first = &row;
    p.a = row;
  }
  for (const auto& row : rows2) {
    auto& p = accounts[row.account_id];
    if (!p.first) p.first = &row;
    p.b = row;
  }
  Json lines = Json::array();
  Decimal d1, c1, d2, c2;
  for (const auto& [id, p] : accounts) {
    // Dropped only when all four sides are zero, so an account used in just one of the years
    // stays.
    if (p.a.debit.is_zero() && p.a.credit.is_zero() && p.b.debit.is_zero() && p.b.credit.is_zero()) continue;
    d1 += p.a.debit;
    c1 += p.a.credit;
    d2 += p.b.debit;
    c2 += p.b.credit;
    const Decimal b1 = p.a.balance(), b2 = p.b.balance();
    // From 300 to 400 the difference is 100 and the change "33.3"; an account new in year 2 shows
    // its full balance as the difference but "0.0" as the change.
    lines.push_back(Json{{"account_id", id},
                         {"description", p.first->description},
                         {"account_type", core::to_text(p.first->account_type)},
                         {"year1_debit", text(p.a.debit)},
                         {"year1_credit", text(p.a.credit)},
                         {"year1_balance", text(b1)},
                         {"year2_debit", text(p.b.debit)},
                         {"year2_credit", text(p.b.credit)},
                         {"year2_balance", text(b2)},
                         {"difference", text(b2 - b1)},
                         {"percentage_change", percentage_change(b1, b2)}});
  }
  return Json{{"type", "comparison"},
              {"year1", year1},
              {"year2", year2},
              {"lines", std::move(lines)},
              {"totals", Json{{"year1_debit", text(d1)},
                              {"year1_credit", text(c1)},
                              {"year2_debit", text(d2)},
                              {"year2_credit", text(c2)}}}};
}

Json stats(storage::Lease& lease, const YearReport& r) {
  // Passing no days makes these the figures of the whole fiscal year, whatever range the report
  // carries.
  const auto figures = profit_loss_figures(lease, r, std::nullopt);
  std::int64_t pending = 0;
  // The guard covers the mailbox query alone; a database error while reading the totals above
  // still reaches the caller.
  try {
    storage::CachedQuery q(lease, "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending'");
    q->bind(1, r.company);
    if (q->executeStep()) pending = q->getColumn(0).getInt64();
  } catch (const SQLite::Exception&) {
    pending = 0;  // the waiting-messages figure is a hint, never a failure
  }
  return Json{{"fiscal_year", r.year},
              {"revenue", text(figures.total_revenue)},
              {"expenses", text(figures.total_expenses)},
              {"profit", text(figures.total_revenue - figures.total_expenses)},
              {"unbooked_transactions", pending}};
}

}  // namespace morvinta::reports
