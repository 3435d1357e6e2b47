// The mail routes under "/api/v1/email" through a real server: the monthly
// profit and loss and the weekly summary, their recipients, refusals and
// the text of the mails as the fake SMTP server received them.
#include <gtest/gtest.h>

#include <sstream>

#include "core/dates.hpp"
#include "mail_world.hpp"
#include "modules/mail/monthly_pl.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/settings.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using core::DebitCredit;

namespace {

// The authentication layer admits a member of acme only with the company in
// the query string; the handlers read it from the body.
const std::string kMonthly = "/api/v1/email/send-monthly-pl?company_id=acme";
const std::string kWeekly = "/api/v1/email/send-weekly-summary?company_id=acme";

// The newlines are removed, and a text that ends in a newline gives no extra empty line at the
// end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(MonthlyPlMail, FiguresSectionsAndFixedColumns) {
  MailWorld w;
  w.accounts();
  auto& pool = w.api.pool();
  // This description has 41 characters, one more than the column holds, so the mail must shorten
  // it.
  storage::insert_ledger_account(pool, {"acme", "4500", "Kantoorkosten met een omschrijving van 41", core::AccountType::ProfitLoss, {}, {}});
  storage::insert_ledger_account(pool, {"acme", "8100", "Creditnota's omzet", core::AccountType::ProfitLoss, {}, {}});
  storage::insert_ledger_account(pool, {"acme", "8200", "Gelijk", core::AccountType::ProfitLoss, {}, {}});
  w.api.set_setting("acme", "company_name", "Acme BV");
  w.api.set_setting("acme", "accountant_email", "boekhouder@example.test");
  // These two are the plain cases: a credit on a profit and loss account becomes revenue, a debit
  // becomes a cost.
  w.book("MEMO", "2025-03-05", 2025, 3, "8000", "1234.50", DebitCredit::Credit);
  w.book("MEMO", "2025-03-06", 2025, 3, "4000", "34.50", DebitCredit::Debit);
  const auto held = w.book("MEMO", "2025-03-07", 2025, 3, "4500", "10.00", DebitCredit::Debit);
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(held));  // counted all the same
  w.book("MEMO", "2025-03-08", 2025, 3, "8100", "20.00", DebitCredit::Debit);  // a credit note: a cost
  w.book("MEMO", "2025-03-09", 2025, 3, "8200", "5.00", DebitCredit::Debit);
  w.book("MEMO", "2025-03-09", 2025, 3, "8200", "5.00", DebitCredit::Credit);  // nets to nothing
  w.book("BEGIN", "2025-03-01", 2025, 3, "8000", "777.00", DebitCredit::Credit);  // opening: never counted
  w.book("MEMO", "2025-04-01", 2025, 4, "8000", "999.00", DebitCredit::Credit);   // another period

  // The body has no "to", so the mail goes to the accountant_email set for acme, and the reply
  // names that address.
  const auto r = w.post(kMonthly, R"({"company_id":"acme","year":2025,"month":3})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"sent","to":"boekhouder@example.test"})");
  const auto messages = w.smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, (std::vector<std::string>{"boekhouder@example.test"}));
  EXPECT_EQ(messages[0].subject(), "Winst & Verlies maart 2025 — Acme BV");
  // Costs are 34.50 + 10.00 + 20.00 = 64.50, and 1234.50 - 64.50 = 1170.00 is the result. The sign
  // of an account's net amount picks the section, not its number: 8100 has a net debit and stands
  // among the costs. 8200 nets to zero and gets no line at all.
  const std::string expected =
      "Beste,\n\nHierbij de Winst & Verliesrekening voor maart 2025.\n\n"
      "OPBRENGSTEN\n-----------\n"
      "  8000      Omzet                                     €     1.234,50\n"
      "  Totaal opbrengsten                                  €     1.234,50\n"
      "\nKOSTEN\n------\n"
      "  4000      Inkoop                                    €        34,50\n"
      "  4500      Kantoorkosten met een omschrijving van …  €        10,00\n"
      "  8100      Creditnota's omzet                        €        20,00\n"
      "  Totaal kosten                                       €        64,50\n"
      "\nRESULTAAT (winst)                                   €     1.170,00\n"
      "\n\nAutomatisch verzonden door Morvinta.\n";
  EXPECT_EQ(messages[0].body(), expected);
  // The euro sign stands in column 55 and the amount ends in 68; the result
  // line keeps both two columns to the left.
  for (const auto& line : lines_of(expected)) {
    // Headings, rules and prose have no amount and are not bound to the columns.
    if (line.find("€") == std::string::npos) continue;
    const bool result = line.rfind("RESULTAAT", 0) == 0;
    // Counted in characters, not bytes, because "€" and "…" each take several bytes in UTF-8. A
    // line is 2 spaces, 8 for the id, 2 spaces, 40 for the description and 2 spaces, which puts
    // the sign at 55; a space and 12 places for the amount end it at 68.
    EXPECT_EQ(char_column(line, "€"), result ? 53u : 55u) << line;
    EXPECT_EQ(char_length(line), result ? 66u : 68u) << line;
  }
}

// Calls the text builder on a hand-made report, with no server, database or mail involved. The
// revenue fields are left untouched to show a section without lines.
TEST(MonthlyPlMail, TheTextBuilderShortensLongDescriptionsAndShowsALoss) {
  mail::MonthlyPlReport report;
  report.year = 2025;
  report.month = 12;
  const std::string forty(40, 'x');
  // The first description has exactly 40 characters and must stay whole; the second has 41. The
  // ids differ in the same way: nine characters do not fit the eight reserved for an id.
  report.cost_lines = {{"4000", forty, core::Decimal::parse("12.50")},
                       {"123456789", forty + "y", core::Decimal::parse("0.5")}};
  report.total_costs = core::Decimal::parse("13.00");
  report.result = core::Decimal::parse("-13.00");
  const auto [subject, body] = mail::format_monthly_pl_email("Bakkerij", report);
  EXPECT_EQ(subject, "Winst & Verlies december 2025 — Bakkerij");
  // The amount 12.50 is printed with a decimal comma. The 0.5 of the other line is filled up to
  // two decimals as 0,50.
  EXPECT_NE(body.find("  4000      " + forty + "  €        12,50\n"), std::string::npos) << body;
  // A longer id pushes its line to the right; 41 characters become 39 and "…".
  EXPECT_NE(body.find("  123456789  " + std::string(39, 'x') + "…  €         0,50\n"), std::string::npos) << body;
  // A negative result changes the word in brackets to "verlies" and keeps its minus sign, which
  // takes one of the 12 places of the amount.
  EXPECT_NE(body.find("\nRESULTAAT (verlies)                                 €       -13,00\n"), std::string::npos)
      << body;
  // A section without lines is not left out: its heading is followed directly by a total of 0,00.
  EXPECT_NE(body.find("OPBRENGSTEN\n-----------\n  Totaal opbrengsten                                  €         0,00\n"),
            std::string::npos)
      << body;
}

TEST(MonthlyPlMail, RefusalsAndFailures) {
  MailWorld w;
  w.accounts();
  // Two ways to lack access: the outsider is no member of acme, while the other user is a member
  // without a group and so has no permissions there.
  const std::string other = w.api.add_user("outsider", {}, {"default"});
  const std::string no_export = w.api.add_user("nogroup", {}, {"acme"});
  struct Case {
    std::string name;
    std::string body;
    std::string user;
    int status;
    std::string key;
  };
  const std::string clerk = w.clerk;
  // These run while acme has no accountant_email. Month 13 is still reported as a missing
  // recipient, so the recipient is settled before the month is checked. Month 300 does not fit its
  // type and is refused while the body is read, with 422. The last two rows give a recipient, so
  // that only access or permission can be the reason.
  const Case before_recipient[] = {
      {"no recipient anywhere", R"({"company_id":"acme","year":2025,"month":3})", clerk, 400, "error.validation"},
      {"no recipient and a bad month: the recipient is named", R"({"company_id":"acme","year":2025,"month":13})",
       clerk, 400, "error.validation"},
      {"month beyond its type", R"({"company_id":"acme","year":2025,"month":300})", clerk, 422, ""},
      {"month missing", R"({"company_id":"acme","year":2025})", clerk, 422, ""},
      {"another company's user", R"({"company_id":"acme","year":2025,"month":3,"to":"x@example.test"})", other, 403,
       "error.access_denied"},
      {"no report.export", R"({"company_id":"acme","year":2025,"month":3,"to":"x@example.test"})", no_export, 400,
       "error.permission_denied"},
  };
  for (const auto& c : before_recipient) {
    // A user of "default" only passes the authentication layer without the query.
    const auto r = w.post(c.user == other ? "/api/v1/email/send-monthly-pl" : kMonthly, c.body, c.user);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (!c.key.empty()) EXPECT_EQ(r.json()["error_key"], c.key) << c.name << ": " << r.body;
  }
  // Repeats the request with both faults to pin down the message, since the table above compares
  // only status and key.
  const auto missing = w.post(kMonthly, R"({"company_id":"acme","year":2025,"month":13})");
  EXPECT_EQ(missing.json()["error"], "accountant_email is not configured") << missing.body;

  // With a recipient in place the check of the month is reached. 0 and 13 are the nearest values
  // outside 1 to 12, and the error returns the month as text.
  w.api.set_setting("acme", "accountant_email", "boekhouder@example.test");
  for (const int month : {0, 13}) {
    const auto r = w.post(kMonthly,
                          R"({"company_id":"acme","year":2025,"month":)" + std::to_string(month) + "}");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error_key"], "error.invalid_month") << r.body;
    EXPECT_EQ(r.json()["error_params"]["month"], std::to_string(month)) << r.body;
  }
  // Without a mail server both mail routes say so with the key of an unsent mail.
  w.api.set_setting("default", "smtp_host", "");
  // The host was cleared on "default", yet it is acme's mail that fails, so the mail server comes
  // from the settings of "default". Both requests are otherwise valid and get as far as sending.
  for (const auto& [path, body] : {std::pair<std::string, std::string>{kMonthly, R"({"company_id":"acme","year":2025,"month":3})"},
                                   {kWeekly, R"({"company_id":"acme","to":"x@example.test"})"}}) {
    const auto unsent = w.post(path, body);
    EXPECT_EQ(unsent.status, 400) << path << " " << unsent.body;
    EXPECT_EQ(unsent.json()["error_key"], "error.email_send_failed") << unsent.body;
    EXPECT_EQ(unsent.json()["error_params"]["reason"], "Email not configured (smtp_host is empty)") << unsent.body;
  }
  // A mail server that takes no connection is reported the same way.
  w.api.set_setting("default", "smtp_host", "127.0.0.1");
  // Nothing is expected to listen on this port of the local machine, so the connection itself
  // fails, in contrast to the empty host above.
  w.api.set_setting("default", "smtp_port", "1");
  const auto refused = w.post(kMonthly, R"({"company_id":"acme","year":2025,"month":3})");
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.json()["error_key"], "error.email_send_failed") << refused.body;
  // Not one of the requests in this test got a mail as far as the fake server.
  EXPECT_TRUE(w.smtp.messages().empty());
}

TEST(WeeklySummaryMail, TheRouteSendsThePreviousWeekAndRecordsTheSend) {
  MailWorld w;
  w.accounts();
  w.api.set_setting("acme", "company_name", "Bakkerij");
  w.api.set_setting("acme", "accountant_email", "boekhouder@example.test");
  const core::Date today = core::local_date(core::now());
  // weekday() counts from 0 for Monday. On a Wednesday it is 2, so the date goes back 2 + 7 = 9
  // days, to the Monday of the week before. The cast makes the value signed before it is negated.
  const core::Date monday = today.add_days(-(static_cast<std::int64_t>(today.weekday()) + 7));
  const core::Date sunday = monday.add_days(6);
  const auto on = [](const core::Date& d) { return d.to_string(); };
  // The two bookings that count lie on the first and the last day of the week, so a range that
  // leaves out either end would change the figures.
  w.book("MEMO", on(monday), monday.year(), monday.month(), "8000", "1234.5", DebitCredit::Credit);
  w.book("MEMO", on(sunday), sunday.year(), sunday.month(), "4000", "34.5", DebitCredit::Debit);
  w.book("MEMO", on(sunday.add_days(1)), 2025, 1, "4000", "500", DebitCredit::Debit);  // this week: not counted
  w.book("BEGIN", on(monday), monday.year(), monday.month(), "8000", "99", DebitCredit::Credit);  // opening
  // Dated inside the week and in an ordinary journal; period 0 alone marks it as an opening, which
  // keeps its 250 out of the figures.
  w.book("MEMO", on(monday), monday.year(), 0, "8000", "250", DebitCredit::Credit);  // an opening typed by hand
  // The first two messages fall within the week and make "received" 2. "Waiting" is also 2 but
  // counts others: the pending ones of any date, which are the first and the one from 2000.
  w.api.exec("INSERT INTO mailbox_messages (company_id, imap_uid, received_at, status) VALUES "
             "('acme', 1, '" + on(monday) + "T08:00:00+00:00', 'pending'), "
             "('acme', 2, '" + on(sunday) + "T23:00:00+00:00', 'processed'), "
             "('acme', 3, '2000-01-01T00:00:00+00:00', 'pending')");

  // An empty `to` means the configured recipient.
  const auto r = w.post(kWeekly, R"({"company_id":"acme","to":""})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"sent","to":"boekhouder@example.test"})");
  const auto messages = w.smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  // The first date is printed without a year and the second with one.
  EXPECT_EQ(messages[0].subject(),
            "Weekoverzicht " + monday.format("%d-%m") + " t/m " + sunday.format("%d-%m-%Y") + " — Bakkerij");
  // Two of the five bookings count. The total debit is 1234.50 + 34.50 = 1269.00, as each booking
  // has a debit side even when the account named in the call is credited. The result is 1234.50 -
  // 34.50 = 1200.00.
  EXPECT_EQ(messages[0].body(),
            "Beste,\n\nKort weekoverzicht voor Bakkerij (" + monday.format("%d-%m-%Y") + " t/m " +
                sunday.format("%d-%m-%Y") +
                "):\n\n"
                "BOEKINGEN\n---------\n"
                "  Aantal boekingen        : 2\n"
                "  Totaal debet            : € 1.269,00\n\n"
                "MAILBOX (BONNEN)\n----------------\n"
                "  Ontvangen deze week     : 2\n"
                "  Wachtend op verwerking  : 2\n\n"
                "WINST & VERLIES (week)\n----------------------\n"
                "  Opbrengsten             : € 1.234,50\n"
                "  Kosten                  : € 34,50\n"
                "  Resultaat (winst)       : € 1.200,00\n"
                "\nAutomatisch verzonden door Morvinta.\n");
  // The send is the company's own record.
  const auto sent_at = storage::get_own_setting(w.api.pool(), "acme", "weekly_summary_last_sent_at");
  ASSERT_TRUE(sent_at.has_value());
  // The moment is stored as RFC 3339 text with the offset written as +00:00, so a change to "Z" or
  // to local time would be noticed.
  EXPECT_TRUE(core::parse_rfc3339(*sent_at).has_value()) << *sent_at;
  EXPECT_NE(sent_at->find("+00:00"), std::string::npos) << *sent_at;

  // A given address wins; none anywhere is the caller's to mend.
  const auto other = w.post(kWeekly, R"({"company_id":"acme","to":"x@example.test"})");
  EXPECT_EQ(other.body, R"({"status":"sent","to":"x@example.test"})");
  // Removes the address for every company, so no other setting can stand in for acme's own.
  w.api.exec("DELETE FROM settings WHERE key = 'accountant_email'");
  const auto none = w.post(kWeekly, R"({"company_id":"acme"})");
  EXPECT_EQ(none.status, 400) << none.body;
  // The weekly route has its own key for a missing recipient, where the monthly one answers with
  // error.validation.
  EXPECT_EQ(none.json()["error_key"], "error.weekly_summary.no_recipient");
  // There is still no recipient at this point, yet the reply is about the permission: rights are
  // checked before the recipient is sought.
  const auto stranger = w.post(kWeekly, R"({"company_id":"acme"})",
                               w.api.add_user("nogroup", {}, {"acme"}));
  EXPECT_EQ(stranger.status, 400) << stranger.body;
  EXPECT_EQ(stranger.json()["error_key"], "error.permission_denied");
  // One mail went to the configured address and one to the given address; the two refusals sent
  // nothing.
  EXPECT_EQ(w.smtp.messages().size(), 2u);
}
