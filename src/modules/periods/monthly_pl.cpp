/*
 * Builds one month's profit and loss from the booked lines and mails it as Dutch plain text.
 * send_monthly_pl drives the work: it settles the recipient, has monthly_pl_report sum the lines
 * per account, has format_monthly_pl_email lay out the result, and passes that to send_email. The
 * report is computed afresh from the database on each call and nothing is stored here. Amounts
 * stay exact decimals until euro() writes them out.
 */
#include "modules/periods/monthly_pl.hpp"

#include <map>

#include <fmt/format.h>

#include "modules/mail/mail.hpp"
#include "books/year_marks.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

namespace {

// The two sides are summed apart; which part of the report the account lands in is decided only
// from their difference, after the last row.
struct AccountTotals {
  std::string description;
  core::Decimal debit;
  core::Decimal credit;
};

// Reads an amount stored as text. Trimming is done only on valid UTF-8, other bytes go to the
// parser as they are, and text that is no number counts as zero instead of stopping the report.
core::Decimal amount_of(const std::string& text) {
  const std::string trimmed = core::is_valid_utf8(text) ? core::trim_unicode(text) : text;
  return core::Decimal::try_parse(trimmed).value_or(core::Decimal());
}

// Writes 1234.5 as "€ 1234.50". An amount that cannot be brought to two decimals is written at its
// own scale, so the mail still gets a figure.
std::string euro(const core::Decimal& amount) {
  try {
    return "€ " + amount.with_scale(2).to_string();
  } catch (const core::DecimalError&) {
    return "€ " + amount.to_string();
  }
}

// The total's label is 50 wide, the 8 + 2 + 40 of the account and description columns, so the
// totals line up under the amounts. Widths are minimums: a longer description is not cut but
// pushes its amount to the right.
void section(std::string& body, std::string_view title, const std::vector<MonthlyPlLine>& lines,
             std::string_view total_label, const core::Decimal& total) {
  body += std::string(title) + "\n";
  for (const auto& line : lines) {
    body += fmt::format("  {:<8}  {:<40}  {:>14}\n", line.account_id, line.description, euro(line.amount));
  }
  body += fmt::format("  {:<50}  {:>14}\n\n", total_label, euro(total));
}

}  // namespace

std::string_view dutch_month_name(unsigned month) { return core::dutch_month_name(month); }

std::pair<std::string, std::string> format_monthly_pl_email(std::string_view company_name,
                                                            const MonthlyPlReport& report) {
  const std::string_view month = dutch_month_name(report.month);
  std::string subject = fmt::format("Winst & Verlies {} {} — {}", month, report.year, company_name);
  std::string body = "Beste,\n\n";
  body += fmt::format("Hierbij de Winst & Verliesrekening voor {} {}.\n\n", month, report.year);
  section(body, "OPBRENGSTEN", report.revenue, "Totaal opbrengsten", report.total_revenue);
  section(body, "KOSTEN", report.costs, "Totaal kosten", report.total_costs);
  // A result of exactly zero is not negative and so reads "(winst)". A loss keeps its minus sign
  // beside the word.
  body += fmt::format("RESULTAAT {}  {}\n\n", report.result.is_negative() ? "(verlies)" : "(winst)",
                      euro(report.result));
  body += "Automatisch verzonden door Morvinta.\n";
  return {std::move(subject), std::move(body)};
}

MonthlyPlReport monthly_pl_report(storage::Pool& pool, std::string_view company_id, std::int32_t year,
                                  std::uint8_t month) {
  std::map<std::string, AccountTotals> accounts;  // std::string orders by byte value
  // The year-end closing booking clears the year's profit and loss in the
  // last period; it is no part of that month's result.
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    const std::string company(company_id);
    const auto closing = marked_booking(lease, company, closing_mark(year), year);
    // COALESCE prefers the base amount and takes the line's own amount where there is none. The
    // LEFT JOIN with the NULL test keeps bookings whose journal is not found; a plain join would
    // drop them.
    storage::CachedQuery q(
        lease,
        "SELECT la.id as account_id, la.description, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount "
        "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
        "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
        "LEFT JOIN journals j ON j.company_id = tl.company_id AND j.id = t.journal_id "
        "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.period_number = ?3 AND la.account_type = 'ProfitLoss' "
        "AND (j.journal_type IS NULL OR j.journal_type <> 'Opening') AND (?4 = 0 OR t.id <> ?5)");
    q->bind(1, company);
    q->bind(2, year);
    q->bind(3, static_cast<int>(month));
    // Switches the exclusion of the closing booking: without one, ?4 is 0, the condition holds for
    // every row, and the 0 bound to ?5 has no effect.
    q->bind(4, closing ? 1 : 0);
    q->bind(5, closing.value_or(0));
    while (q->executeStep()) {
      const std::string id = q->getColumn(0).getString();
      // One account can have many rows; its description is taken from the first and the later ones
      // only add to the sums.
      auto [it, fresh] = accounts.try_emplace(id);
      if (fresh) it->second.description = q->getColumn(1).getString();
      const std::string side = q->getColumn(2).getString();
      const core::Decimal amount = amount_of(q->getColumn(3).getString());
      if (side == "Debit") it->second.debit += amount;
      if (side == "Credit") it->second.credit += amount;
    }
  });
  MonthlyPlReport report;
  report.year = year;
  report.month = month;
  for (const auto& [id, totals] : accounts) {
    // The sign of the net decides the list, not the nature of the account. Credit 1000 and debit
    // 200 give revenue of 800; credit 50 and debit 300 give -250, listed as a cost of 250. A cost
    // account with more refunds than charges in the month thus appears under revenue.
    const core::Decimal net = totals.credit - totals.debit;
    // Accounts whose sides cancel out get no line, which keeps each listed amount above zero.
    if (net.is_zero()) continue;
    if (net.is_positive()) {
      report.revenue.push_back({id, totals.description, net});
      report.total_revenue += net;
    } else {
      report.costs.push_back({id, totals.description, -net});
      report.total_costs += -net;
    }
  }
  report.result = report.total_revenue - report.total_costs;
  return report;
}

MailOutcome send_monthly_pl(storage::Pool& pool, std::string_view company_id, std::int32_t year, std::uint8_t month,
                            const std::optional<std::string>& recipient) {
  // An empty recipient is treated like a missing one, and both fall back to the setting. Without
  // an address the function returns before the month is checked or the ledger read.
  std::string to = recipient.value_or("");
  if (to.empty()) to = storage::get_setting(pool, company_id, "accountant_email", "");
  if (to.empty()) return {false, "accountant_email is not configured"};
  const std::string company_name = storage::get_setting(pool, company_id, "company_name", company_id);
  // Checked before the report is computed, as month 0 or 13 would otherwise be looked up as a
  // period number like any other.
  if (month == 0 || month > 12) {
    return {false, core::ApiError::validation("error.invalid_month|month=" + std::to_string(month)).display()};
  }
  MonthlyPlReport report;
  // Sums over stored amounts can raise DecimalError besides the ApiError of the storage layer;
  // both become the outcome's text, so the mail is not sent with partial figures.
  try {
    report = monthly_pl_report(pool, company_id, year, month);
  } catch (const core::ApiError& e) {
    return {false, e.display()};
  } catch (const core::DecimalError& e) {
    return {false, core::ApiError::storage(e.what()).display()};
  }
  const auto [subject, body] = format_monthly_pl_email(company_name, report);
  // send_email answers with a text only when it failed.
  if (auto failure = send_email(pool, to, subject, body)) return {false, *failure};
  return {true, to};
}

}  // namespace morvinta::periods
