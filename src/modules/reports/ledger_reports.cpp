#include "modules/reports/ledger_reports.hpp"

#include <map>

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>

#include "books/account_totals.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;

std::string text(const Decimal& d) { return d.to_string(); }

std::string day_or_fail(std::optional<core::Date> given, std::int32_t year, unsigned month, unsigned day) {
  if (given) return given->to_string();
  if (auto d = core::Date::from_ymd(year, month, day)) return d->to_string();
  throw core::ApiError::validation(fmt::format("error.invalid_date|year={}&month={}&day={}", year, month, day));
}

struct ProfitLossFigures {
  Json revenue = Json::array();
  Json expenses = Json::array();
  Decimal total_revenue;
  Decimal total_expenses;
};

ProfitLossFigures profit_loss_figures(storage::Lease& lease, const YearReport& r) {
  auto f = books::TotalsFilter::year(r.year);
  f.account_type = core::AccountType::ProfitLoss;
  if (r.from) f.first_date = r.from->to_string();
  if (const auto end = r.end()) f.last_date = end->to_string();
  ProfitLossFigures out;
  for (const auto& row : books::account_totals(lease, r.company, f)) {
    const Decimal balance = row.balance();
    if (balance.is_zero()) continue;
    Json line{{"account_id", row.account_id}, {"description", row.description}, {"amount", text(balance.abs())}};
    if (row.category) line["category"] = *row.category;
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

}  // namespace

Json trial_balance(storage::Lease& lease, const YearReport& r) {
  auto f = books::TotalsFilter::year(r.year);
  if (const auto end = r.end()) f.last_date = end->to_string();
  Json lines = Json::array();
  Decimal total_debit, total_credit;
  for (const auto& row : books::account_totals(lease, r.company, f)) {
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
  return Json{{"company_id", r.company},
              {"date", r.end().value_or(r.today).to_string()},
              {"lines", std::move(lines)},
              {"total_debit", text(total_debit)},
              {"total_credit", text(total_credit)}};
}

Json balance_sheet(storage::Lease& lease, const YearReport& r) {
  auto f = books::TotalsFilter::year(r.year);
  f.account_type = core::AccountType::Balance;
  if (const auto end = r.end()) f.last_date = end->to_string();
  Json assets = Json::array(), liabilities = Json::array();
  Decimal total_assets, total_liabilities;
  for (const auto& row : books::account_totals(lease, r.company, f)) {
    const Decimal balance = row.balance();
    if (balance.is_zero()) continue;
    Json line{{"account_id", row.account_id}, {"description", row.description}, {"amount", text(balance.abs())}};
    if (balance.is_negative()) {
      total_liabilities += balance.abs();
      liabilities.push_back(std::move(line));
    } else {
      total_assets += balance;
      assets.push_back(std::move(line));
    }
  }
  return Json{{"company_id", r.company},
              {"date", r.end().value_or(r.today).to_string()},
              {"assets", std::move(assets)},
              {"liabilities", std::move(liabilities)},
              {"total_assets", text(total_assets)},
              {"total_liabilities", text(total_liabilities)}};
}

Json profit_loss(storage::Lease& lease, const YearReport& r) {
  auto figures = profit_loss_figures(lease, r);
  const std::string from = day_or_fail(r.from, r.year, 1, 1);
  const std::string to = day_or_fail(r.end(), r.year, 12, 31);
  return Json{{"company_id", r.company},
              {"from_date", from},
              {"to_date", to},
              {"revenue", std::move(figures.revenue)},
              {"expenses", std::move(figures.expenses)},
              {"total_revenue", text(figures.total_revenue)},
              {"total_expenses", text(figures.total_expenses)},
              {"net_result", text(figures.total_revenue - figures.total_expenses)}};
}

void require_ordered_range(const YearReport& r) {
  const auto end = r.end();
  if (r.from && end && *end < *r.from) throw core::ApiError::validation("error.report.invalid_date_range");
}

std::string percentage_change(const Decimal& before, const Decimal& after) {
  if (before.is_zero()) return "0.0";
  const Decimal change = (after - before) * Decimal(100) / before;
  Decimal shown = change.round_dp(1, core::RoundingMode::TowardZero).with_scale(1);
  if (!change.is_negative()) shown = shown.abs();
  return shown.to_string();
}

Json comparison(storage::Lease& lease, const std::string& company, std::int32_t year1, std::int32_t year2) {
  books::TotalsFilter f;
  f.fiscal_years = {year1, year2};
  f.per_year = true;
  struct Pair {
    const books::AccountTotal* first = nullptr;
    books::AccountTotal a, b;  // year 1, year 2
  };
  const auto rows = books::account_totals(lease, company, f);
  std::map<std::string, Pair> accounts;
  for (const auto& row : rows) {
    auto& p = accounts[row.account_id];
    if (!p.first) p.first = &row;
    if (row.fiscal_year == year1) p.a = row;
    if (row.fiscal_year == year2) p.b = row;
  }
  Json lines = Json::array();
  Decimal d1, c1, d2, c2;
  for (const auto& [id, p] : accounts) {
    if (p.a.debit.is_zero() && p.a.credit.is_zero() && p.b.debit.is_zero() && p.b.credit.is_zero()) continue;
    d1 += p.a.debit;
    c1 += p.a.credit;
    d2 += p.b.debit;
    c2 += p.b.credit;
    const Decimal b1 = p.a.balance(), b2 = p.b.balance();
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
  YearReport whole_year = r;
  whole_year.date.reset();
  whole_year.from.reset();
  whole_year.to.reset();
  const auto figures = profit_loss_figures(lease, whole_year);
  std::int64_t pending = 0;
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
