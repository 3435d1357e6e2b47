/*
 * Computes the profit and loss of one fiscal period, writes it out as a Dutch plain-text mail and
 * sends it. monthly_pl_report nets the ledger per account and splits the accounts by the sign of
 * that net, format_monthly_pl_email lays the report out in fixed-width columns, and
 * send_monthly_pl settles the recipient and the period before it runs the two and hands the text
 * to send_email. Its outcome tells a request that cannot be served from a failed read and from a
 * mail that was not taken.
 */
#include "modules/mail/monthly_pl.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "books/account_totals.hpp"
#include "books/booking_dates.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "modules/mail/dutch_amount.hpp"
#include "modules/mail/mail.hpp"
#include "modules/mail/text_columns.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::mail {

namespace {

// The description column holds 40 characters; a longer text ends in "…".
std::string shortened(std::string_view description) {
  // Length is counted in characters, not bytes: a text of 45 becomes 39 characters plus the
  // ellipsis, 40 in all, while one of exactly 40 stays whole.
  if (core::utf8_length(description) <= 40) return std::string(description);
  return core::utf8_prefix(description, 39) + "…";
}

void account_lines(std::string& body, const std::vector<MonthlyPlLine>& lines) {
  for (const auto& line : lines) {
    body += "  " + pad_right(line.account_id, 8) + "  " + pad_right(shortened(line.description), 40) + "  € " +
            pad_left(format_amount_nl_grouped(line.amount), 12) + "\n";
  }
}

// The label's width of 50 equals the two columns and the gap of an account line (8 + 2 + 40), so
// the totals stand under the amounts. Changing one width means changing the other.
void total_line(std::string& body, std::string_view label, const core::Decimal& total) {
  body += "  " + pad_right(label, 50) + "  € " + pad_left(format_amount_nl_grouped(total), 12) + "\n";
}

}  // namespace

std::pair<std::string, std::string> format_monthly_pl_email(std::string_view company_name,
                                                            const MonthlyPlReport& report) {
  // A fiscal year need not start in January. If 2024 starts in July, its period 7 starts on
  // 2025-01-01, so the mail names January 2025 and not month 7 of 2024. Without a stored period
  // named_month is 0, and the period number itself serves as the month.
  const bool named = report.named_month >= 1 && report.named_month <= 12;
  const std::string_view month = core::dutch_month_name(named ? report.named_month : report.month);
  const std::int32_t year = named ? report.named_year : report.year;
  std::string subject = fmt::format("Winst & Verlies {} {} — {}", month, year, company_name);
  std::string body = fmt::format("Beste,\n\nHierbij de Winst & Verliesrekening voor {} {}.\n\n", month, year);
  body += "OPBRENGSTEN\n-----------\n";
  account_lines(body, report.revenue_lines);
  total_line(body, "Totaal opbrengsten", report.total_revenue);
  body += "\nKOSTEN\n------\n";
  account_lines(body, report.cost_lines);
  total_line(body, "Totaal kosten", report.total_costs);
  // A result of exactly zero is labelled "(winst)". The amount is passed on with its sign, also
  // next to "(verlies)".
  body += "\nRESULTAAT " + pad_right(report.result.is_negative() ? "(verlies)" : "(winst)", 40) + "  € " +
          pad_left(format_amount_nl_grouped(report.result), 12) + "\n";
  body += "\n\nAutomatisch verzonden door Morvinta.\n";
  return {std::move(subject), std::move(body)};
}

MonthlyPlReport monthly_pl_report(storage::Pool& pool, std::string_view company_id, std::int32_t year,
                                  std::uint8_t month) {
  MonthlyPlReport report;
  report.company_id = std::string(company_id);
  report.year = year;
  report.month = month;
  std::vector<MonthlyPlLine> nets;  // amount: credit minus debit
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    // No stored period is not an error: the named fields stay 0 and the figures are still read by
    // year and period number.
    if (const auto period = storage::get_fiscal_period(lease, company_id, year, month)) {
      report.named_year = period->start_date.year();
      report.named_month = period->start_date.month();
    }
    // The year-end close clears the year's profit and loss in its last
    // period; that booking is no part of the month's result.
    // One grouped read: per account and side the exact sum of the lines.
    storage::CachedQuery q(
        lease,
        "SELECT la.id, la.description, tl.debit_credit, decimal_sum(COALESCE(tl.base_amount, tl.amount)) "
        "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
        "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
        "LEFT JOIN journals j ON j.company_id = tl.company_id AND j.id = t.journal_id "
        "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.period_number = ?3 AND la.account_type = 'ProfitLoss' "
        "AND (j.journal_type IS NULL OR j.journal_type <> 'Opening') AND " + books::not_a_closing_booking_sql("t", "?1") +
            " AND tl.debit_credit IN ('Debit', 'Credit') "
        "GROUP BY la.id, tl.debit_credit ORDER BY la.id, tl.debit_credit");
    // The company's parameter ?1 occurs several times in the statement, also in the fragment that
    // leaves out the closing booking; one bind fills them all.
    q->bind(1, report.company_id);
    q->bind(2, year);
    q->bind(3, static_cast<int>(month));
    while (q->executeStep()) {
      std::string id = q->getColumn(0).getString();
      // An account yields at most two rows, Credit and Debit, and the ordering by id puts them
      // next to each other. Comparing with the last entry is therefore enough to merge them.
      if (nets.empty() || nets.back().account_id != id) {
        nets.push_back({std::move(id), q->getColumn(1).getString(), core::Decimal()});
      }
      const auto amount = core::Decimal::try_parse(q->getColumn(3).getString()).value_or(core::Decimal());
      // With 500.00 on the credit side and 50.00 on the debit side, the net becomes 500.00 - 50.00
      // = 450.00, which is revenue.
      nets.back().amount += q->getColumn(2).getString() == "Credit" ? amount : -amount;
    }
  });
  // Byte order of the ids, whatever collation the column has.
  std::sort(nets.begin(), nets.end(), [](const auto& a, const auto& b) { return a.account_id < b.account_id; });
  // The sign of the net alone decides the section, so an expense account with more credit than
  // debit in this month appears under revenue. An account whose sides cancel out (100.00 against
  // 100.00) appears in neither list.
  for (auto& line : nets) {
    if (line.amount.is_positive()) {
      report.total_revenue += line.amount;
      report.revenue_lines.push_back(std::move(line));
    } else if (line.amount.is_negative()) {
      // Turned positive before it is added and stored: a net of -80.00 is shown as a cost of
      // 80.00, and the result subtracts the total of the costs.
      line.amount = -line.amount;
      report.total_costs += line.amount;
      report.cost_lines.push_back(std::move(line));
    }
  }
  report.result = report.total_revenue - report.total_costs;
  return report;
}

MailOutcome send_monthly_pl(storage::Pool& pool, std::string_view company_id, std::int32_t year, std::uint8_t month,
                            const std::optional<std::string>& to) {
  using Status = MailOutcome::Status;
  std::string recipient = to.value_or("");
  // An empty `to` is treated like an absent one. The company's own setting is asked only then, so
  // a given address takes precedence.
  if (recipient.empty()) recipient = storage::get_setting(pool, company_id, "accountant_email", "");
  if (recipient.empty()) return {Status::Refused, "accountant_email is not configured"};
  std::size_t months = 12;
  try {
    // The count comes from the year itself because a year can have more than twelve periods;
    // period 13 is accepted where the year has it and refused elsewhere.
    months = storage::with_storage_errors([&] {
      auto lease = pool.acquire();
      return books::fiscal_year_month_count(lease, company_id, year);
    });
  } catch (const core::ApiError& e) {
    return {Status::Failed, e.display()};
  }
  // Checked before the figures are read, so a wrong month gives a refusal and not an empty report.
  // Month 0 yields "error.invalid_month|month=0".
  if (month < 1 || month > months) return {Status::Refused, "error.invalid_month|month=" + std::to_string(month)};
  // The company's id stands in as its name when no company_name is set.
  const std::string company_name = storage::get_setting(pool, company_id, "company_name", company_id);
  MonthlyPlReport report;
  try {
    report = monthly_pl_report(pool, company_id, year, month);
  } catch (const core::ApiError& e) {
    return {Status::Failed, e.display()};
  } catch (const core::DecimalError& e) {
    // Decimal arithmetic throws a type of its own; wrapping it as a storage error gives the
    // failure text the same form as that of a failed read.
    return {Status::Failed, core::ApiError::storage(e.what()).display()};
  }
  const auto [subject, body] = format_monthly_pl_email(company_name, report);
  // A returned text means the mail did not go out. It is passed on unchanged, so the caller can
  // show or record the reason.
  if (auto failure = http::send_email(pool, recipient, subject, body)) return {Status::NotSent, *failure};
  return {Status::Sent, recipient};
}

}  // namespace morvinta::mail
