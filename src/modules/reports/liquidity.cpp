/*
 * Forecasts the liquid balance week by week and charts liquidity, revenue and cost per period of a
 * fiscal year. The forecast starts from today's liquid balance, spreads open invoices and
 * recurring templates over weekly inflow and outflow slots, then runs a balance through them. The
 * trends read posted bookings grouped by period into one slot per month of the year. Both rest on
 * the same rule for which accounts are liquid, written once in C++ for totals, once for template
 * lines and once in SQL, so a change to it has to be made in all three.
 */
#include "modules/reports/liquidity.hpp"

#include <array>
#include <algorithm>
#include <vector>

#include "books/account_totals.hpp"
#include "books/booking_dates.hpp"
#include "books/open_items.hpp"
#include "books/year_opening.hpp"
#include "books/recurrence.hpp"
#include "core/dates.hpp"
#include "core/api_error.hpp"
#include "modules/reports/relation_reports.hpp"
#include "modules/reports/report_range.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;

// The months of the year, one per period (more than twelve in a year that
// covers more months), each named by the month its period holds.
Json labels(const books::YearMonths& months) { return Json(months.labels); }

Json texts(const std::vector<Decimal>& values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(v.to_string());
  return out;
}

// Expects the credit sum in the column right after the debit sum, the order in which kSides
// selects them.
Decimal debit_minus_credit(SQLite::Statement& q, int debit_column) {
  return Decimal::parse(q.getColumn(debit_column).getString()) -
         Decimal::parse(q.getColumn(debit_column + 1).getString());
}

// Debit sum first, credit sum second, for a query that names transaction_lines `tl`. The base
// amount goes before the line's own amount where there is one. A CASE without ELSE yields NULL for
// lines of the other side.
constexpr const char* kSides =
    "decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END), "
    "decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END)";

// A test on the text prefix, not a number range: "1050" and "110" both pass, "1200" does not.
bool is_liquid(const std::string& id) { return id.starts_with("10") || id.starts_with("11"); }

Decimal liquid_sum(const std::vector<books::AccountTotal>& rows) {
  Decimal sum;
  for (const auto& row : rows) {
    if (is_liquid(row.account_id)) sum += row.balance();
  }
  return sum;
}

// Gives a zero-based slot: 10 days ahead is 10 / 7 = 1, the second week. Past dates go to slot 0,
// and dates beyond the end to the last slot, so with 4 weeks 40 days ahead gives 5, capped to 3.
// `weeks` must be at least 1, because weeks - 1 is unsigned.
std::size_t week_of(core::Date due, core::Date today, std::uint32_t weeks) {
  const auto days = core::days_between(today, due);
  const auto index = days < 0 ? 0 : days / 7;
  return static_cast<std::size_t>(std::min<std::int64_t>(index, weeks - 1));
}

}  // namespace

// The net effect of one template run on the liquid accounts: positive when money comes in. A debit
// of 250 on "1100" against a credit on "8000" gives 250, as the second line is not liquid.
Decimal template_liquid_amount(const std::string& lines_json) {
  Decimal total;
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an array, so
  // such a template counts as zero instead of ending the forecast.
  const auto lines = nlohmann::json::parse(lines_json, nullptr, false);
  if (!lines.is_array()) return total;
  for (const auto& line : lines) {
    if (!line.is_object()) continue;
    const auto account = line.find("account_id");
    if (account == line.end() || !account->is_string()) continue;
    const auto& id = account->get_ref<const std::string&>();
    if (id.size() < 2 || !(id.starts_with("10") || id.starts_with("11"))) continue;
    const auto amount_it = line.find("amount");
    // Only an amount stored as a string is read; a missing or unparsable one adds nothing. A line
    // without a side counts as a debit.
    const std::string amount_text =
        amount_it != line.end() && amount_it->is_string() ? amount_it->get<std::string>() : "0";
    const Decimal amount = Decimal::try_parse(amount_text).value_or(Decimal());
    const auto side_it = line.find("debit_credit");
    const std::string side = side_it != line.end() && side_it->is_string() ? side_it->get<std::string>() : "Debit";
    if (side == "Debit") {
      total += amount;
    } else {
      total -= amount;
    }
  }
  return total;
}

// Needs at least one week: the slots are indexed through week_of, which has no valid slot for zero
// weeks.
Json liquidity_forecast(storage::Lease& lease, const std::string& company, std::uint32_t weeks,
                        std::int64_t payment_days, core::Date today) {
  // The liquid accounts as the trial balance gives them today.
  Decimal starting;
  {
    books::TotalsFilter f;
    f.account_type = core::AccountType::Balance;
    // Bookings dated after today are left out of the starting balance.
    f.last_date = today.to_string();
    starting = liquid_sum(books::year_totals(lease, company, fiscal_year_of(lease, company, today), f));
  }
  std::vector<Decimal> inflow(weeks), outflow(weeks);
  {
    // The items the debtors and creditors reports show (an opening line on
    // a relation without an invoice among them), as the books' last year
    // holds them: invoices already booked in a later fiscal year are inflows
    // and outflows to come as well. One item per account, relation and
    // invoice, each due by the latest date of its lines.
    std::int32_t year = fiscal_year_of(lease, company, today);
    if (const auto books = books::book_years(lease, company)) year = std::max(year, books->last);
    for (const RelationSide side : {RelationSide::Debtors, RelationSide::Creditors}) {
      // The selection comes from the relation reports, and only grouping and extra columns are set
      // here, so the forecast and those reports rest on the same items.
      books::OpenItemsAsked asked = relation_items_asked(lease, company, year, side);
      asked.by_invoice = true;
      asked.with_relation_names = false;
      // The due date is computed from this date; an item without one cannot be placed in a week
      // and is skipped.
      asked.with_last_date = true;
      books::read_open_items(lease, company, asked, [&](const books::OpenItem& item) {
        if (!item.last_effective_date) return;
        const auto date = core::Date::try_parse(*item.last_effective_date);
        if (!date) return;
        const Decimal open = item.balance();
        // Leaves out remainders under 0.01: an open 0.004 is ignored, an open 0.01 counts.
        if (open.abs() < Decimal::from_scaled(1, 2)) return;
        core::Date due;
        try {
          // Last dated 1 March with 30 payment days, an item is due 31 March. Seen from 20 March
          // that is 11 days ahead, so it lands in slot 1.
          due = date->add_days(payment_days);
        } catch (const core::DateError&) {
          throw core::ApiError::validation("payment_days moves a due date out of the calendar");
        }
        // An overdue item is expected at once and falls in the first week.
        const std::size_t week = week_of(due < today ? today : due, today, weeks);
        // The balance keeps its sign: a receivable in credit lowers the
        // inflow, a payable in debit the outflow.
        if (side == RelationSide::Creditors) {
          // An open payable has a negative balance, so subtracting it raises the outflow: -300
          // adds 300.
          outflow[week] -= open;
        } else {
          inflow[week] += open;
        }
      });
    }
  }
  {
    // The last day a template run may fall on. Exactly 7 * weeks days ahead would be one slot too
    // far, and the cap in week_of puts it in the last week.
    const core::Date horizon = today.add_days(7 * static_cast<std::int64_t>(weeks));
    storage::CachedQuery q(lease,
                           "SELECT id, lines, recurrence_interval, recurring_day, next_run_date FROM booking_templates "
                           "WHERE company_id = ?1 AND is_recurring = 1 AND next_run_date IS NOT NULL");
    q->bind(1, company);
    while (q->executeStep()) {
      const std::string interval = q->getColumn(2).isNull() ? "monthly" : q->getColumn(2).getString();
      const std::optional<std::int32_t> day =
          q->getColumn(3).isNull() ? std::nullopt : std::optional<std::int32_t>(q->getColumn(3).getInt());
      auto run = core::Date::try_parse(q->getColumn(4).getString());
      if (!run) continue;
      const Decimal amount = template_liquid_amount(q->getColumn(1).getString());
      // A template that moves no liquid money on balance, such as a transfer between two liquid
      // accounts, is left out.
      if (amount.is_zero()) continue;
      // The counter stops the loop after 100 steps, even for a date that never passes the horizon.
      // Runs before today use up steps too.
      for (int i = 0; i < 100 && *run <= horizon; ++i) {
        // Runs before today are stepped over without being counted; they only lead to the next
        // date in range.
        if (*run >= today) {
          const std::size_t week = week_of(*run, today, weeks);
          if (amount.is_positive()) {
            inflow[week] += amount;
          } else {
            outflow[week] += amount.abs();
          }
        }
        run = books::advance_recurrence_date(*run, interval, day);
      }
    }
  }
  Json items = Json::array();
  Decimal balance = starting;
  for (std::uint32_t i = 0; i < weeks; ++i) {
    const Decimal net = inflow[i] - outflow[i];
    // Each week continues from the one before: from 1000, an inflow of 200 and an outflow of 500
    // give a net of -300 and a balance of 700, with which the next week starts.
    balance += net;
    items.push_back(Json{{"week", i + 1},
                         {"week_ending", today.add_days(7 * static_cast<std::int64_t>(i + 1)).to_string()},
                         {"inflow", inflow[i].to_string()},
                         {"outflow", outflow[i].to_string()},
                         {"net", net.to_string()},
                         {"balance", balance.to_string()}});
  }
  return Json{{"starting_balance", starting.to_string()},
              {"as_of", today.to_string()},
              {"weeks", weeks},
              {"payment_days", payment_days},
              {"items", std::move(items)}};
}

Json liquidity_trend(storage::Lease& lease, const std::string& company, std::int32_t year) {
  const std::string liquid =
      " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
      "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
      "WHERE tl.company_id = ?1 AND t.is_posted = 1 AND (la.id LIKE '10%' OR la.id LIKE '11%') ";
  books::TotalsFilter balance_sheet;
  balance_sheet.account_type = core::AccountType::Balance;
  // The liquid balance at the start of the year, before any period's movements; the running
  // balance below builds on it.
  const Decimal opening = liquid_sum(books::year_start_totals(lease, company, year, balance_sheet));
  const auto months = books::fiscal_year_months_of(lease, company, year);
  // One slot per month, all starting at zero, so a period without bookings repeats the previous
  // balance in the chart.
  std::vector<Decimal> values(months.count());
  {
    // The BETWEEN bound equals the number of slots, which keeps the index below inside the vector.
    // Widening one without the other would write outside it.
    storage::CachedQuery q(lease, std::string("SELECT t.period_number, ") + kSides + liquid +
                                      "AND t.fiscal_year = ?2 AND t.period_number BETWEEN 1 AND ?3 "
                                      "GROUP BY t.period_number");
    q->bind(1, company);
    q->bind(2, year);
    q->bind(3, static_cast<std::int64_t>(months.count()));
    while (q->executeStep()) {
      // Period 1 goes into slot 0. The sums start at column 1, since column 0 holds the period.
      values[static_cast<std::size_t>(q->getColumn(0).getInt() - 1)] = debit_minus_credit(*q, 1);
    }
  }
  Decimal balance = opening;
  // Replaces each movement by the balance after it, in place: an opening of 100 with movements 50,
  // 0 and -30 becomes 150, 150 and 120.
  for (auto& v : values) {
    balance += v;
    v = balance;
  }
  return Json{{"fiscal_year", year},
              {"opening_balance", opening.to_string()},
              {"labels", labels(months)},
              {"series", Json::array({Json{{"name", "Liquiditeit"}, {"values", texts(values)}}})}};
}

Json monthly_trend(storage::Lease& lease, const std::string& company, std::int32_t year, const std::string& kind) {
  const bool revenue = kind == "both" || kind == "revenue";
  const bool expense = kind == "both" || kind == "expense";
  Json series = Json::array();
  const auto months = books::fiscal_year_months_of(lease, company, year);
  // A `kind` other than "both", "revenue" or "expense" gives the labels with an empty series,
  // without running a query.
  if (!revenue && !expense) return Json{{"fiscal_year", year}, {"labels", labels(months)}, {"series", series}};
  // Sums one group of profit-and-loss accounts per period. `prefix` must be a single character, as
  // it is compared with the first character of the account id.
  const auto by_period = [&](const std::string& prefix, bool credit_positive) {
    std::vector<Decimal> totals(months.count());
    // In SQLite, CROSS JOIN fixes the join order, so transactions are read before their lines. The
    // IS NULL test keeps bookings without a journal, which the comparison with 'Opening' alone
    // would drop. Opening and closing bookings stay out, so the months show ordinary movements
    // only.
    storage::CachedQuery q(
        lease, std::string("SELECT t.period_number, ") + kSides +
                   " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND "
                   "tl.transaction_id = t.id JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = "
                   "tl.account_id LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
                   "WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND la.account_type = "
                   "'ProfitLoss' AND t.period_number BETWEEN 1 AND ?4 AND (j.journal_type IS NULL OR "
                   "j.journal_type <> 'Opening') AND substr(la.id, 1, 1) = ?3 "
                   "AND " + books::not_a_closing_booking_sql("t", "?1") + " GROUP BY t.period_number");
    q->bind(1, company);
    q->bind(2, year);
    q->bind(3, prefix);
    q->bind(4, static_cast<std::int64_t>(months.count()));
    while (q->executeStep()) {
      const Decimal debit = Decimal::parse(q->getColumn(1).getString());
      const Decimal credit = Decimal::parse(q->getColumn(2).getString());
      // The flag makes the usual direction positive: for revenue, 900 credit and 100 debit in
      // period 3 put 800 in slot 2; for costs the subtraction is reversed.
      totals[static_cast<std::size_t>(q->getColumn(0).getInt() - 1)] = credit_positive ? credit - debit : debit - credit;
    }
    return totals;
  };
  // Accounts starting with "8" count as revenue and those with "4" as costs. Profit-and-loss
  // accounts with another first digit appear in neither series.
  if (revenue) series.push_back(Json{{"name", "Omzet"}, {"values", texts(by_period("8", true))}});
  if (expense) series.push_back(Json{{"name", "Kosten"}, {"values", texts(by_period("4", false))}});
  return Json{{"fiscal_year", year}, {"labels", labels(months)}, {"series", std::move(series)}};
}

}  // namespace morvinta::reports
