#include "modules/mail/weekly_summary.hpp"

#include <fmt/format.h>

#include "books/account_totals.hpp"
#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "modules/mail/dutch_amount.hpp"
#include "modules/mail/mail.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::mail {

namespace {

constexpr std::string_view kLog = "morvinta::jobs";

// A send holds the company back this long, so the hourly pass mails once on
// the company's weekday.
constexpr auto kResendAfter = std::chrono::hours(23);

// The lines of the week's bookings, openings left out: a year's period 0,
// whatever its journal, and the Opening journals.
constexpr const char* kWeekBookings =
    "FROM transactions t LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
    "WHERE t.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 "
    "AND t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> 'Opening')";

// Binds the company and the week and runs `read` on the statement; `sql`
// holds ?1 (company), ?2 (Monday) and ?3 (Sunday).
template <class Read>
void week_query(storage::Lease& lease, const std::string& sql, const WeeklySummary& w, Read read) {
  storage::CachedQuery q(lease, sql);
  q->bind(1, w.company_id);
  q->bind(2, w.week_start.to_string());
  q->bind(3, w.week_end.to_string());
  read(*q);
}

core::Decimal decimal_of(const SQLite::Column& column) {
  return core::Decimal::try_parse(column.getString()).value_or(core::Decimal());
}

std::int64_t count_of(const SQLite::Column& column) { return column.isInteger() ? column.getInt64() : 0; }

// "monday" .. "sunday" in any case; anything else is Monday.
core::Weekday summary_weekday(std::string_view setting) {
  static constexpr const char* kDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  const std::string lower = core::ascii_lower(setting);
  for (unsigned i = 0; i < 7; ++i) {
    if (lower == kDays[i]) return static_cast<core::Weekday>(i);
  }
  return core::Weekday::Monday;
}

bool sent_recently(const std::optional<std::string>& last_sent, core::Timestamp now) {
  if (!last_sent || last_sent->empty()) return false;
  const auto at = core::parse_rfc3339(*last_sent);
  return at && now - *at < kResendAfter;
}

}  // namespace

WeeklySummary build_weekly_summary(storage::Pool& pool, std::string_view company_id, const core::Date& today) {
  WeeklySummary w;
  w.company_id = std::string(company_id);
  w.week_start = today.add_days(-(static_cast<std::int64_t>(today.weekday()) + 7));
  w.week_end = w.week_start.add_days(6);
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    // The two booking figures are informative: a failed read shows 0.
    try {
      week_query(lease, std::string("SELECT COUNT(DISTINCT t.id) ") + kWeekBookings, w,
                 [&](SQLite::Statement& q) { w.bookings = q.executeStep() ? count_of(q.getColumn(0)) : 0; });
    } catch (const std::exception&) {
      w.bookings = 0;
    }
    try {
      week_query(lease,
                 "SELECT decimal_sum(COALESCE(tl.base_amount, tl.amount)) FROM transactions t "
                 "JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                 "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
                 "WHERE t.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND tl.debit_credit = 'Debit' "
                 "AND t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> 'Opening')",
                 w, [&](SQLite::Statement& q) {
                   w.total_debit = q.executeStep() ? decimal_of(q.getColumn(0)) : core::Decimal();
                 });
    } catch (const std::exception&) {
      w.total_debit = core::Decimal();
    }
    week_query(lease,
               "SELECT (SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND received_at >= ?2 "
               "AND received_at <= ?3 || 'T23:59:59'), "
               "(SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending')",
               w, [&](SQLite::Statement& q) {
                 if (!q.executeStep()) return;
                 w.received = count_of(q.getColumn(0));
                 w.pending = count_of(q.getColumn(1));
               });
    // Revenue and costs are gross: each side summed exactly on its own.
    week_query(lease,
               "SELECT tl.debit_credit, decimal_sum(COALESCE(tl.base_amount, tl.amount)) FROM transaction_lines tl "
               "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
               "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
               "LEFT JOIN journals j ON j.company_id = tl.company_id AND j.id = t.journal_id "
               "WHERE tl.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND la.account_type = 'ProfitLoss' "
               "AND t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> 'Opening') AND " +
                   books::not_a_closing_booking_sql("t", "?1") +
                   " AND tl.debit_credit IN ('Debit', 'Credit') GROUP BY tl.debit_credit",
               w, [&](SQLite::Statement& q) {
                 while (q.executeStep()) {
                   (q.getColumn(0).getString() == "Debit" ? w.costs : w.revenue) = decimal_of(q.getColumn(1));
                 }
               });
  });
  w.result = w.revenue - w.costs;
  return w;
}

std::pair<std::string, std::string> format_weekly_summary_email(std::string_view company_name, const WeeklySummary& w) {
  const auto amount = [](const core::Decimal& d) { return format_amount_nl_grouped(d); };
  std::string subject = fmt::format("Weekoverzicht {} t/m {} — {}", w.week_start.format("%d-%m"),
                                    w.week_end.format("%d-%m-%Y"), company_name);
  std::string body = fmt::format("Beste,\n\nKort weekoverzicht voor {} ({} t/m {}):\n\n", company_name,
                                 w.week_start.format("%d-%m-%Y"), w.week_end.format("%d-%m-%Y"));
  body += "BOEKINGEN\n---------\n";
  body += fmt::format("  Aantal boekingen        : {}\n", w.bookings);
  body += fmt::format("  Totaal debet            : € {}\n\n", amount(w.total_debit));
  body += "MAILBOX (BONNEN)\n----------------\n";
  body += fmt::format("  Ontvangen deze week     : {}\n", w.received);
  body += fmt::format("  Wachtend op verwerking  : {}\n\n", w.pending);
  body += "WINST & VERLIES (week)\n----------------------\n";
  body += fmt::format("  Opbrengsten             : € {}\n", amount(w.revenue));
  body += fmt::format("  Kosten                  : € {}\n", amount(w.costs));
  body +=
      fmt::format("  {} € {}\n",
                  w.result.is_negative() ? "Resultaat (verlies)     :" : "Resultaat (winst)       :", amount(w.result));
  body += "\nAutomatisch verzonden door Morvinta.\n";
  return {std::move(subject), std::move(body)};
}

MailOutcome send_weekly_summary_for_company(storage::Pool& pool, std::string_view company_id, const core::Date& today,
                                            const std::optional<std::string>& to, core::Timestamp now) {
  using Status = MailOutcome::Status;
  std::string recipient = to.value_or("");
  if (recipient.empty()) recipient = storage::get_setting(pool, company_id, "weekly_summary_recipient", "");
  if (recipient.empty()) recipient = storage::get_setting(pool, company_id, "accountant_email", "");
  if (recipient.empty()) return {Status::Refused, "error.weekly_summary.no_recipient"};
  const std::string company_name = storage::get_setting(pool, company_id, "company_name", company_id);
  WeeklySummary summary;
  try {
    summary = build_weekly_summary(pool, company_id, today);
  } catch (const core::ApiError& e) {
    return {Status::Failed, e.display()};
  } catch (const core::DecimalError& e) {
    return {Status::Failed, core::ApiError::storage(e.what()).display()};
  }
  const auto [subject, body] = format_weekly_summary_email(company_name, summary);
  if (auto failure = http::send_email(pool, recipient, subject, body)) return {Status::NotSent, *failure};
  // The mail is out: a failed record only means the pass may send again.
  try {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO settings (company_id, key, value, description) VALUES "
                           "(?1, 'weekly_summary_last_sent_at', ?2, 'Last weekly summary send (ISO timestamp)') "
                           "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value");
    q->bind(1, std::string(company_id));
    q->bind(2, core::format_rfc3339_utc(now));
    q->exec();
    tx.commit();
  } catch (const std::exception& e) {
    core::log::warnf(kLog, "weekly_summary_loop: company={} send not recorded: {}", company_id, e.what());
  }
  return {Status::Sent, recipient};
}

void send_due_weekly_summaries(storage::Pool& pool, core::Timestamp now) {
  if (storage::get_setting(pool, "default", "smtp_host", "").empty()) return;
  std::vector<std::string> companies;
  try {
    auto lease = pool.acquire();
    // Neither the system's own company nor a what-if copy of a company gets mail.
    storage::CachedQuery q(lease, "SELECT id FROM companies WHERE id <> 'system' AND is_scenario = 0");
    while (q->executeStep()) companies.push_back(q->getColumn(0).getString());
  } catch (const std::exception& e) {
    core::log::warnf(kLog, "weekly_summary_loop: failed to list companies: {}", e.what());
    return;
  }
  const core::Date today = core::local_date(now);
  for (const auto& company : companies) {
    if (storage::get_setting(pool, company, "weekly_summary_enabled", "false") != "true") continue;
    if (summary_weekday(storage::get_setting(pool, company, "weekly_summary_day", "monday")) != today.weekday()) {
      continue;
    }
    // The company's own last send: another company's send never holds it back.
    if (sent_recently(storage::get_own_setting(pool, company, "weekly_summary_last_sent_at"), now)) continue;
    const auto outcome = send_weekly_summary_for_company(pool, company, today, std::nullopt, now);
    if (outcome.sent()) {
      core::log::infof(kLog, "weekly_summary_loop: company={} sent to {}", company, outcome.text);
    } else {
      core::log::warnf(kLog, "weekly_summary_loop: company={} send failed: {}", company, outcome.text);
    }
  }
}

}  // namespace morvinta::mail
