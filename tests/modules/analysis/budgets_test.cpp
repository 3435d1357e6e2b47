// Budgets, their variance against posted bookings and the over-budget alert
// (mailed through a local SMTP server), through a real server.
#include <gtest/gtest.h>

#include "analysis_world_test.hpp"
#include "support/fake_smtp.hpp"

using namespace morvinta::analysis_test;

namespace {

// The list and the single save use this path with a trailing slash; delete, bulk, copy-from,
// variance and send-alerts are appended by name.
const std::string kB = "/api/v1/budgets";

// Body for saving one budget cell, fixed on "acme" and 2025. The amount is passed as text, so a
// test can send malformed amounts such as "12,50" and can check that "+7" comes back as typed.
// Tests that need another year go through cell_of, which overwrites fiscal_year.
Json cell(const std::string& account, int month, const std::string& amount) {
  return {{"company_id", "acme"}, {"fiscal_year", 2025}, {"account_id", account}, {"month", month}, {"amount", amount}};
}

// Renders a year's budget of "acme" as one line, for example "4000:3=30.00:q1", so a test can
// compare the whole year at once. A missing note becomes "-": joining NULL with || gives NULL, and
// group_concat skips NULLs, so without IFNULL a cell without a note would vanish from the text.
// The expected strings rely on the ordering in the subquery.
std::string cells(World& w, int year) {
  return w.text("SELECT group_concat(account_id || ':' || month || '=' || amount || ':' || IFNULL(note, '-'), ' ') "
                "FROM (SELECT * FROM budgets WHERE company_id = 'acme' AND fiscal_year = " +
                std::to_string(year) + " ORDER BY account_id, month)");
}

// The mail settings go under "default", while the alerts are sent for "acme", so the tests also
// rely on a company falling back to them. The port comes from the running fake server, which has
// to exist before this call and stay alive as long as mail is sent.
void mail_through(World& w, const morvinta::harness::FakeSmtpServer& smtp) {
  w.api.set_setting("default", "smtp_host", "127.0.0.1");
  w.api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
  w.api.set_setting("default", "smtp_tls", "none");
}

}  // namespace

TEST(Budgets, SaveListAndRefuse) {
  World w;
  // A year without budgets is an empty list with status data, not an error.
  EXPECT_EQ(w.get(kB + "/?company_id=acme&year=2031").body, R"({"year":2031,"items":[]})");
  // Saved out of order on purpose. Accounts sort as text, so "1000" comes before "400", while
  // months sort as numbers, so 2 comes before 10.
  for (const auto& c : {cell("400", 1, "1"), cell("1000", 10, "1250.50"), cell("1000", 2, "+7")}) {
    EXPECT_EQ(w.post(kB + "/", c).body, R"({"status":"saved"})");
  }
  const auto list = body_of(w.get(kB + "/?company_id=acme&year=2025"));
  // Amounts come back exactly as they were entered: "+7" keeps its sign and "1250.50" its two
  // decimals. A note that was never given is null.
  EXPECT_EQ(list["items"].dump(), R"([{"account_id":"1000","month":2,"amount":"+7","note":null},)"
                                  R"({"account_id":"1000","month":10,"amount":"1250.50","note":null},)"
                                  R"({"account_id":"400","month":1,"amount":"1","note":null}])");

  // One refused save. An empty text means that the message itself is not checked, just the status
  // and the key.
  struct Case {
    Json body;
    std::string key;
    std::string text;  // the start of the message
  };
  // Months 0 and 13 lie just outside a twelve-month year. A decimal comma is no valid amount, and
  // neither is an empty one; the bulk save treats a blank amount differently, as the removal of
  // the cell.
  const std::vector<Case> refused{
      {cell("4000", 13, "1"), "error.invalid_month", ""},
      {cell("4000", 0, "1"), "error.invalid_month", ""},
      {cell("4000", 1, "12,50"), "error.validation", "invalid amount: "},
      {cell("4000", 1, ""), "error.validation", "invalid amount: "},
  };
  for (const auto& c : refused) {
    const auto r = w.post(kB + "/", c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(error_key(r), c.key) << r.body;
    // rfind with position 0 matches at the start alone, so this is a prefix test and the rest of
    // the message stays free to change.
    if (!c.text.empty()) EXPECT_EQ(body_of(r)["error"].get<std::string>().rfind(c.text, 0), 0u) << r.body;
  }
  // The parameters are strings, also for numbers. For a year of twelve months the month is the
  // sole parameter; a longer year adds the year and its number of months.
  EXPECT_EQ(body_of(w.post(kB + "/", cell("4000", 13, "1")))["error_params"].dump(), R"({"month":"13"})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM budgets WHERE account_id = '4000'"), 0);

  // A second save replaces amount and note.
  auto with_note = cell("400", 1, "2");
  with_note["note"] = "n";
  ASSERT_EQ(w.post(kB + "/", with_note).status, 200);
  EXPECT_EQ(w.text("SELECT amount || IFNULL(note, '-') FROM budgets WHERE account_id = '400'"), "2n");
  // This body has no note, and the stored "n" disappears: a save replaces the whole cell and does
  // not merge with what was there.
  ASSERT_EQ(w.post(kB + "/", cell("400", 1, "3")).status, 200);
  EXPECT_EQ(w.text("SELECT amount || IFNULL(note, '-') FROM budgets WHERE account_id = '400'"), "3-");
  // A cell is identified by company, year, account and month together, all given in the query.
  EXPECT_EQ(w.del(kB + "/delete?company_id=acme&fiscal_year=2025&account_id=400&month=1").body,
            R"({"status":"deleted"})");
  // Gone already: nothing was deleted.
  EXPECT_EQ(w.del(kB + "/delete?company_id=acme&fiscal_year=2025&account_id=400&month=1").status, 404);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM budgets WHERE account_id = '400'"), 0);
  // Another company's body is refused to a user tied to acme.
  auto elsewhere = cell("1", 1, "1");
  elsewhere["company_id"] = "beta";
  // The query names "acme", which the keeper may use, but the body names "beta". Checking the
  // query alone would let this write through.
  EXPECT_EQ(w.send("POST", kB + "/?company_id=acme", elsewhere, w.keeper).status, 403);
}

TEST(Budgets, BulkSaveIsAllOrNothing) {
  World w;
  // This cell exists so that the blank amount in the bulk save below has something to remove.
  ASSERT_EQ(w.post(kB + "/", cell("4000", 2, "50")).status, 200);
  // Three items, three outcomes: month 13 is passed over, the blank amount empties the saved month
  // 2, and month 3 is stored. The reply's count is 1, so it covers neither the skipped item nor
  // the removed cell.
  const Json bulk = {{"company_id", "acme"},
                     {"fiscal_year", 2025},
                     {"items",
                      {{{"account_id", "4000"}, {"month", 13}, {"amount", "1"}},
                       {{"account_id", "4000"}, {"month", 2}, {"amount", "  "}},
                       {{"account_id", "4000"}, {"month", 3}, {"amount", "30.00"}, {"note", "q1"}}}}};
  EXPECT_EQ(w.post(kB + "/bulk", bulk).body, R"({"status":"saved","count":1})");
  EXPECT_EQ(cells(w, 2025), "4000:3=30.00:q1");

  // The faulty item, " 12" with a leading blank, comes last. By then the first item would have
  // added 5000 and the second would have emptied month 3 of 4000, so a save that stopped halfway
  // would show in the comparison below.
  const Json refused = {{"company_id", "acme"},
                        {"fiscal_year", 2025},
                        {"items",
                         {{{"account_id", "5000"}, {"month", 1}, {"amount", "1"}},
                          {{"account_id", "4000"}, {"month", 3}, {"amount", ""}},
                          {{"account_id", "5000"}, {"month", 2}, {"amount", " 12"}}}}};
  const auto r = w.post(kB + "/bulk", refused);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_of(r)["error"].get<std::string>().rfind("invalid amount: ", 0), 0u);
  // Same text as before the refused save: 5000 was not added, and 4000 kept its month 3 with
  // amount and note.
  EXPECT_EQ(cells(w, 2025), "4000:3=30.00:q1");
}

TEST(Budgets, CopyAYearWithAFactor) {
  World w;
  // Chosen for rounding to two decimals with halves going to the even digit. 33.33 x 1.5 = 49.995
  // becomes 50.00, while 10.005 x 1 becomes 10.00 and not 10.01. 10.005 x 1.1 = 11.0055 lies past
  // the half and becomes 11.01.
  for (const auto& c : {cell("4000", 1, "33.33"), cell("4000", 2, "100.00"), cell("4000", 3, "10.005")}) {
    ASSERT_EQ(w.post(kB + "/", c).status, 200);
  }
  // One copy from 2025 to 2026, with the exact reply and the target year it leaves behind.
  struct Case {
    Json multiplier;
    bool overwrite;
    std::string reply;
    std::string target;
  };
  // The order matters, since each case starts from the target year the previous one left. The
  // third finds 2026 filled and may not overwrite, so it reports 3 source cells, copies 0 and
  // leaves the amounts of factor 1.5 in place. Both null and a multiplier of blanks count as 1,
  // and the reply then says "1".
  const std::vector<Case> cases{
      {"1.1", true,
       R"({"status":"copied","source_year":2025,"target_year":2026,"source_count":3,"copied":3,"multiplier":"1.1"})",
       "4000:1=36.66:- 4000:2=110.00:- 4000:3=11.01:-"},
      {"1.5", true,
       R"({"status":"copied","source_year":2025,"target_year":2026,"source_count":3,"copied":3,"multiplier":"1.5"})",
       "4000:1=50.00:- 4000:2=150.00:- 4000:3=15.01:-"},
      {nullptr, false,
       R"({"status":"copied","source_year":2025,"target_year":2026,"source_count":3,"copied":0,"multiplier":"1"})",
       "4000:1=50.00:- 4000:2=150.00:- 4000:3=15.01:-"},
      {"  ", true,
       R"({"status":"copied","source_year":2025,"target_year":2026,"source_count":3,"copied":3,"multiplier":"1"})",
       "4000:1=33.33:- 4000:2=100.00:- 4000:3=10.00:-"},
  };
  for (const auto& c : cases) {
    Json body = {{"company_id", "acme"}, {"source_year", 2025}, {"target_year", 2026}, {"overwrite", c.overwrite}};
    // Set separately so that nullptr is sent as a JSON null: the key is present in the body
    // without a value.
    body["multiplier"] = c.multiplier;
    EXPECT_EQ(w.post(kB + "/copy-from", body).body, c.reply) << c.multiplier;
    EXPECT_EQ(cells(w, 2026), c.target) << c.multiplier;
  }
  const auto same = w.post(kB + "/copy-from", {{"company_id", "acme"}, {"source_year", 2025}, {"target_year", 2025}});
  EXPECT_EQ(body_of(same)["error"], "source_year and target_year must differ");
  // Blanks alone mean no multiplier, but a number with a leading blank is refused. Overwriting is
  // on here, so the unchanged 2026 below shows that a refused copy does not empty the target
  // either.
  const auto bad = w.post(kB + "/copy-from", {{"company_id", "acme"}, {"source_year", 2025}, {"target_year", 2026},
                                               {"multiplier", " 2"}, {"overwrite", true}});
  EXPECT_EQ(body_of(bad)["error"].get<std::string>().rfind("invalid multiplier: ", 0), 0u);
  EXPECT_EQ(cells(w, 2026), "4000:1=33.33:- 4000:2=100.00:- 4000:3=10.00:-");
}

TEST(BudgetVariance, ActualsBySignAndPostedState) {
  World w;
  w.add_account("acme", "8000", "Omzet");
  w.add_account("acme", "4000", "Inkoop");
  w.add_account("acme", "1100", "Bank", true);
  // On 8000 a credit adds and a debit subtracts: 500 - 100 = 400 for March. On 4000 it is the
  // other way round: 200 - 50 = 150.
  w.book("acme", 2025, 3, {{"8000", "500", "Credit"}, {"1100", "500", "Debit"}});
  w.book("acme", 2025, 3, {{"8000", "100", "Debit"}, {"1100", "100", "Credit"}});
  w.book("acme", 2025, 3, {{"4000", "200", "Debit"}, {"1100", "200", "Credit"}});
  w.book("acme", 2025, 3, {{"4000", "50", "Credit"}, {"1100", "50", "Debit"}});
  w.book("acme", 2025, 4, {{"4000", "1200", "Debit"}, {"1100", "1200", "Credit"}});
  // Booked like the others and then unposted directly in the database. If it counted, April would
  // show 2199 for account 4000 instead of 1200.
  const auto unposted = w.book("acme", 2025, 4, {{"4000", "999", "Debit"}, {"1100", "999", "Credit"}});
  w.exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(unposted));
  // Two bookings of 7 that must stay out of the 2025 table: one is in another year, the other in
  // period 13 of a year that has twelve months here. Either would raise the total of 4000 above
  // 1350.
  w.book("acme", 2024, 4, {{"4000", "7", "Debit"}, {"1100", "7", "Credit"}});
  w.book("acme", 2025, 13, {{"4000", "7", "Debit"}, {"1100", "7", "Credit"}});
  ASSERT_EQ(w.post(kB + "/", cell("4000", 4, "1000")).status, 200);
  // Account 9999 was never added to the chart. Its budget still has to show up as a row.
  ASSERT_EQ(w.post(kB + "/", cell("9999", 1, "5")).status, 200);

  // The rows are the accounts with a booking or a budget, sorted by account: 1100 has bookings but
  // no budget, 9999 a budget but no bookings.
  const auto table = body_of(w.get(kB + "/variance?company_id=acme&year=2025"));
  ASSERT_EQ(table["items"].size(), 4u);
  std::vector<std::string> ids;
  for (const auto& item : table["items"]) ids.push_back(item["account_id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"1100", "4000", "8000", "9999"}));
  const auto& cost = table["items"][1];
  EXPECT_EQ(cost["description"], "Inkoop");
  // The months array counts from 0, so index 2 is March. Variance is budget minus actual, here 0 -
  // 150; a negative figure means more was booked than budgeted.
  EXPECT_EQ(cost["months"][2].dump(), R"({"month":3,"budget":"0","actual":"150","variance":"-150"})");
  EXPECT_EQ(cost["months"][3].dump(), R"({"month":4,"budget":"1000","actual":"1200","variance":"-200"})");
  EXPECT_EQ(cost["actual_total"], "1350");
  // Over the whole year: a budget of 1000 less an actual of 150 + 1200 = 1350.
  EXPECT_EQ(cost["variance_total"], "-350");
  EXPECT_EQ(table["items"][2]["months"][2]["actual"], "400");
  // An account missing from the chart gets an empty description, not null, and its row is not
  // dropped.
  EXPECT_EQ(table["items"][3]["description"], "");
  EXPECT_EQ(table["items"][3]["actual_total"], "0");

  const auto one = body_of(w.get(kB + "/variance?company_id=acme&year=2025&account_id=8000"));
  ASSERT_EQ(one["items"].size(), 1u);
  EXPECT_EQ(one["items"][0]["budget_total"], "0");
  // Without bookings or budgets there are no rows, but leaving out the year altogether is an
  // error.
  EXPECT_EQ(w.get(kB + "/variance?company_id=acme&year=2030").body, R"({"year":2030,"items":[]})");
  EXPECT_EQ(w.get(kB + "/variance?company_id=acme").status, 400);
}

TEST(BudgetAlerts, ThresholdPreviewMailAndRecipientRights) {
  World w;
  morvinta::harness::FakeSmtpServer smtp;
  mail_through(w, smtp);
  w.add_account("acme", "4000", "Inkoop");
  w.add_account("acme", "4100", "Huur met een heel erg lange omschrijving die doorloopt");
  w.add_account("acme", "1100", "Bank", true);
  // The threshold is a percentage of the budget up to and including the chosen month, not of the
  // whole year's.
  w.api.set_setting("acme", "budget_alert_threshold_pct", "110");
  // Three months of 1000 give each of the two accounts a budget of 3000 through March.
  for (int m = 1; m <= 3; ++m) {
    ASSERT_EQ(w.post(kB + "/", cell("4000", m, "1000")).status, 200);
    ASSERT_EQ(w.post(kB + "/", cell("4100", m, "1000")).status, 200);
  }
  // Two bookings on either side of 110%. 3300 / 3000 is exactly 110.0 and is reported, so reaching
  // the threshold is enough. 3299 / 3000 is 109.97, which would also print as 110.0 but is left
  // out: the comparison uses the unrounded figure.
  w.book("acme", 2025, 2, {{"4000", "3300.00", "Debit"}, {"1100", "3300.00", "Credit"}});
  w.book("acme", 2025, 2, {{"4100", "3299", "Debit"}, {"1100", "3299", "Credit"}});

  // A dry run returns the accounts that would be reported. It works here before an address is set.
  const Json preview = {{"company_id", "acme"}, {"year", 2025}, {"through_month", 3}, {"dry_run", true}};
  EXPECT_EQ(w.post(kB + "/send-alerts", preview).body,
            R"({"status":"preview","count":1,"items":[{"account_id":"4000","description":"Inkoop",)"
            R"("budget":"3000","actual":"3300.00","pct_used":"110.0"}]})");

  // No address: nothing is mailed.
  const Json send = {{"company_id", "acme"}, {"year", 2025}, {"through_month", 3}};
  const auto missing = w.post(kB + "/send-alerts", send);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(error_key(missing), "error.notification_email_missing");
  EXPECT_TRUE(smtp.messages().empty());

  w.api.set_setting("acme", "notification_email", "baas@example.test");
  // Lowered so that 4100, left out of the preview, is now reported as well.
  w.api.set_setting("acme", "budget_alert_threshold_pct", "100");
  const auto sent = body_of(w.post(kB + "/send-alerts", send));
  EXPECT_EQ(sent["status"], "sent");
  EXPECT_EQ(sent["count"], 2);
  EXPECT_EQ(sent["to"], "baas@example.test");
  // The reply carries the full description; the mail below cuts it to 40 characters to keep its
  // columns aligned.
  EXPECT_EQ(sent["items"][1]["description"], "Huur met een heel erg lange omschrijving die doorloopt");
  ASSERT_EQ(smtp.messages().size(), 1u);
  const auto message = smtp.messages()[0];
  EXPECT_EQ(message.rcpt_to, (std::vector<std::string>{"baas@example.test"}));
  EXPECT_EQ(message.subject(), "Morvinta - Budget-overschrijding t/m maart 2025");
  // The mail shows two decimals whatever the booking had, so 3299 is printed as 3299.00. Account
  // 4100 reads 110.0% here through rounding. The text is compared in full, so a change in padding
  // or line breaks fails this check.
  EXPECT_EQ(message.body(),
            "Beste,\n\nHieronder staan de rekeningen die YTD t/m maart 2025 over de ingestelde budget-drempel zijn:\n\n"
            "  4000      Inkoop                                    110.0% gebruikt  (begroot €    3000.00, "
            "werkelijk €    3300.00)\n"
            "  4100      Huur met een heel erg lange omschrijving  110.0% gebruikt  (begroot €    3000.00, "
            "werkelijk €    3299.00)\n\n\n"
            "Bekijk de volledige variantie-tabel op /budget.html in je Morvinta-installatie.\n");

  // Mailing the figures needs the export right, to any recipient.
  w.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = 'report.export' AND "
         "group_id = (SELECT id FROM groups WHERE company_id = 'acme' AND name = 'Boekhouder')");
  Json elsewhere = send;
  // A "to" in the body takes the place of the stored notification address.
  elsewhere["to"] = "buiten@example.test";
  const auto refused = w.send("POST", kB + "/send-alerts?company_id=acme", elsewhere, w.keeper);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_key(refused), "error.permission_denied");
  // Still the one mail from before: the refusal comes before the sending.
  EXPECT_EQ(smtp.messages().size(), 1u);
  const auto to_default = w.send("POST", kB + "/send-alerts?company_id=acme", send, w.keeper);
  EXPECT_EQ(to_default.status, 400);
  EXPECT_EQ(error_key(to_default), "error.permission_denied");
  EXPECT_EQ(body_of(w.post(kB + "/send-alerts", elsewhere))["to"], "buiten@example.test");
  EXPECT_EQ(smtp.messages().size(), 2u);

  // Nothing over the threshold: no mail, even without an address.
  const Json quiet = {{"company_id", "beta"}, {"year", 2025}, {"through_month", 3}};
  EXPECT_EQ(w.post(kB + "/send-alerts", quiet).body,
            R"({"status":"nothing_to_alert","count":0,"to":null,"items":[]})");
}

TEST(BudgetAlerts, ThePeriodCloseReportsItsAlert) {
  World w;
  morvinta::harness::FakeSmtpServer smtp;
  w.add_account("acme", "4000", "Inkoop");
  w.add_account("acme", "1100", "Bank", true);
  // Creates the periods of 2025, which the closes below refer to by number.
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025", Json::object()).status, 200);
  // Closes a period and returns what the reply says about the alert. The HTTP status is not
  // checked here. Period 1 is closed several times in a row, and each close evaluates the alert
  // afresh with the settings of that moment.
  auto close = [&](int period) {
    return body_of(w.post("/api/v1/periods/close?company_id=acme&year=2025&period=" + std::to_string(period),
                          Json::object()))["budget_alert_status"];
  };
  EXPECT_EQ(close(1), nullptr);  // switched off
  w.api.set_setting("acme", "budget_alert_enabled", "true");
  EXPECT_EQ(close(1), "nothing_to_alert (0 within budget)");
  // No threshold is set in this test. 150 booked against 100 is 150%, which is over the one that
  // applies by default.
  ASSERT_EQ(w.post(kB + "/", cell("4000", 1, "100")).status, 200);
  w.book("acme", 2025, 1, {{"4000", "150", "Debit"}, {"1100", "150", "Credit"}});
  // A failing alert is reported as text in the reply to the close. The obstacles appear one at a
  // time: first the missing address, then the missing mail server.
  EXPECT_EQ(close(1), "failed: Validation error: error.notification_email_missing");
  w.api.set_setting("acme", "notification_email", "baas@example.test");
  EXPECT_EQ(close(1), "failed: Storage error: email failed: Email not configured (smtp_host is empty)");
  // The route itself says so with the key of an unsent mail.
  const auto unsent = w.post(kB + "/send-alerts", Json{{"company_id", "acme"}, {"year", 2025}, {"through_month", 1}});
  EXPECT_EQ(unsent.status, 400) << unsent.body;
  EXPECT_EQ(error_key(unsent), "error.email_send_failed");
  mail_through(w, smtp);
  // February has no budget or booking of its own. The alert adds up the year so far, so January's
  // 150 against 100 is reported again, now under February.
  EXPECT_EQ(close(2), "sent 1 to baas@example.test");
  // One mail in total, so the failed attempts above left nothing behind to be sent later.
  ASSERT_EQ(smtp.messages().size(), 1u);
  EXPECT_EQ(smtp.messages()[0].subject(), "Morvinta - Budget-overschrijding t/m februari 2025");
}

namespace {

// "acme" keeps calendar years 2025 and 2026, then starts its years in
// April: FY2027 runs from 2027-01-01 to 2028-03-31 in fifteen monthly
// periods, FY2028 from 2028-04-01 in twelve. Its chart and journals are
// those of the general template.
void longer_year(World& w) {
  const auto t = w.post("/api/v1/coa-templates/apply?company_id=acme", {{"company_id", "acme"}, {"template_id", "algemeen"}});
  ASSERT_EQ(t.status, 200) << t.body;
  // ASSERT_ leaves just the function it stands in, so a failure in this lambda ends the lambda and
  // not longer_year. The checks on the periods at the end catch a year that did not come out as
  // intended.
  const auto make = [&](int year) {
    const auto r = w.post("/api/v1/periods?company_id=acme&year=" + std::to_string(year), Json::object());
    ASSERT_EQ(r.status, 200) << r.body;
  };
  make(2025);
  make(2026);
  w.api.hold_years("acme", {2025, 2026});  // so they stand when the start month moves
  // Applies to the years made after it. 2027 follows on 31 December 2026 and runs on to the next
  // March, so it gets 12 + 3 = 15 periods.
  const auto s = w.post("/api/v1/settings?company_id=acme",
                        {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", "4"}});
  ASSERT_EQ(s.status, 200) << s.body;
  make(2027);
  make(2028);
  // The tests below depend on this calendar; if it differs, their month numbers mean something
  // else.
  ASSERT_EQ(w.count("SELECT MAX(period_number) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2027"),
            15);
  ASSERT_EQ(w.text("SELECT end_date FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2027 AND "
                   "period_number = 15"),
            "2028-03-31");
  ASSERT_EQ(w.count("SELECT MAX(period_number) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2028"),
            12);
}

// The same body as cell, with its fixed 2025 replaced by the given year.
Json cell_of(int year, const std::string& account, int month, const std::string& amount) {
  Json c = cell(account, month, amount);
  c["fiscal_year"] = year;
  return c;
}

// A posted booking through the journal route: `account` debited (or
// credited, for revenue) against the bank.
void book_on(World& w, int period, const std::string& date, const std::string& account, const std::string& amount,
             bool credit = false) {
  // Two lines with the same amount on opposite sides, so the booking balances.
  Json lines = Json::array();
  // The elements of a braced list must share one type, hence the explicit std::string around the
  // bank account: a bare literal would give the second tuple a different type from the first.
  for (const auto& [nr, id, side] : {std::tuple{1, account, credit ? "Credit" : "Debit"},
                                     std::tuple{2, std::string("11000"), credit ? "Debit" : "Credit"}}) {
    lines.push_back({{"line_nr", nr}, {"account_id", id}, {"effective_date", date}, {"description", "regel"},
                     {"amount", amount}, {"debit_credit", side}});
  }
  // The year is fixed at 2027, so the caller has to give a period and a date that belong together
  // in it: 2028-01-10 goes with period 13.
  const auto r = w.post("/api/v1/journals/book?force=true&company_id=acme",
                        {{"company_id", "acme"}, {"id", 0}, {"journal_id", "MEMO"}, {"description", "Boeking"},
                         {"period_number", period}, {"fiscal_year", 2027}, {"date", date}, {"lines", lines}});
  ASSERT_EQ(r.status, 200) << r.body;
}

}  // namespace

// A year of fifteen months takes a budget for each of its months, and
// lists it; a month beyond the year's is refused naming the month, the year
// and its months, and changes nothing; a twelve-month year refuses 13 as it
// always did. The bulk save passes over items the year lacks.
TEST(BudgetMonths, EveryMonthOfALongerYearIsEnteredAndReadBack) {
  World w;
  longer_year(w);
  // Month 1 is saved last but has to be listed first. The amount follows the month, 1300.00 for
  // month 13, so a mix-up would show in the list.
  for (const int month : {13, 14, 15, 1}) {
    const auto r = w.post(kB + "/", cell_of(2027, "40000", month, std::to_string(month) + "00.00"));
    EXPECT_EQ(r.body, R"({"status":"saved"})") << month;
  }
  // Month 16 is passed over, which leaves a count of 2. Month 15 already holds 1500.00 and is
  // counted again, so the count is of items saved and not of cells changed. A negative amount is
  // accepted.
  const Json bulk = {{"company_id", "acme"},
                     {"fiscal_year", 2027},
                     {"items",
                      {{{"account_id", "80000"}, {"month", 14}, {"amount", "-50"}, {"note", "feb 2028"}},
                       {{"account_id", "80000"}, {"month", 16}, {"amount", "1"}},
                       {{"account_id", "40000"}, {"month", 15}, {"amount", "1500.00"}}}}};
  EXPECT_EQ(w.post(kB + "/bulk", bulk).body, R"({"status":"saved","count":2})");
  const auto list = body_of(w.get(kB + "/?company_id=acme&year=2027"));
  EXPECT_EQ(list["items"].dump(), R"([{"account_id":"40000","month":1,"amount":"100.00","note":null},)"
                                  R"({"account_id":"40000","month":13,"amount":"1300.00","note":null},)"
                                  R"({"account_id":"40000","month":14,"amount":"1400.00","note":null},)"
                                  R"({"account_id":"40000","month":15,"amount":"1500.00","note":null},)"
                                  R"({"account_id":"80000","month":14,"amount":"-50","note":"feb 2028"}])");

  // Reads the budgets of every year at once, so a refused save that landed in the wrong year would
  // show up too.
  const std::string all = "SELECT group_concat(fiscal_year || ':' || account_id || ':' || month || '=' || amount, ' ') "
                          "FROM (SELECT * FROM budgets ORDER BY 1, 2, 3, 4)";
  const std::string before = w.text(all);
  struct Case {
    int year;
    int month;
    std::string params;
  };
  // The limit comes from the periods of the year in question. A year of fifteen months names the
  // year and its length in the refusal, also for month 0; the other two give the month alone.
  const std::vector<Case> refused{
      {2027, 16, R"({"month":"16","fiscal_year":"2027","months":"15"})"},
      {2027, 0, R"({"month":"0","fiscal_year":"2027","months":"15"})"},
      {2028, 13, R"({"month":"13"})"},  // twelve months, as its periods say
      {2031, 13, R"({"month":"13"})"},  // no periods: twelve months
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month));
    const auto r = w.post(kB + "/", cell_of(c.year, "40000", c.month, "1"));
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_key(r), "error.invalid_month");
    EXPECT_EQ(body_of(r)["error_params"].dump(), c.params);
    // The month is judged before the amount.
    EXPECT_EQ(error_key(w.post(kB + "/", cell_of(c.year, "40000", c.month, "x"))), "error.invalid_month");
    // The same month in a bulk save is no error: the item is passed over and the reply counts 0.
    const Json items = {{{"account_id", "40000"}, {"month", c.month}, {"amount", "1"}}};
    EXPECT_EQ(w.post(kB + "/bulk", {{"company_id", "acme"}, {"fiscal_year", c.year}, {"items", items}}).body,
              R"({"status":"saved","count":0})");
  }
  EXPECT_EQ(w.text(all), before);
  // Months 12 and 13 of the two years around the change.
  EXPECT_EQ(w.post(kB + "/", cell_of(2028, "40000", 12, "12")).status, 200);
  // Deleting has to reach the months above 12 as well.
  EXPECT_EQ(w.del(kB + "/delete?company_id=acme&fiscal_year=2027&account_id=40000&month=15").body,
            R"({"status":"deleted"})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM budgets WHERE fiscal_year = 2027 AND month = 15"), 0);
}

// The variance of a fifteen-month year has fifteen months, each against
// the bookings of its own period (January to March 2028 are months 13 to
// 15); its totals are over every month. A twelve-month year keeps twelve.
TEST(BudgetMonths, TheVarianceComparesEachMonthOfALongerYear) {
  World w;
  longer_year(w);
  for (const auto& [account, month, amount] : {std::tuple{"40000", 1, "100.00"}, std::tuple{"40000", 13, "1000.00"},
                                               std::tuple{"40000", 14, "1000.00"}, std::tuple{"40000", 15, "1000.00"},
                                               std::tuple{"80000", 15, "500.00"}}) {
    ASSERT_EQ(w.post(kB + "/", cell_of(2027, account, month, amount)).status, 200);
  }
  // The bookings on 40000 add up to 80 + 900 + 1100 + 250 = 2330 against a budget of 100 + 3 x
  // 1000 = 3100, which leaves a variance of 770.
  book_on(w, 1, "2027-01-20", "40000", "80.00");
  book_on(w, 13, "2028-01-10", "40000", "900.00");
  book_on(w, 14, "2028-02-10", "40000", "1100.00");
  book_on(w, 15, "2028-03-10", "40000", "250.00");
  // Booked on the last day of the long year, as a credit, so that it counts as positive revenue.
  book_on(w, 15, "2028-03-31", "80000", "600.00", true);

  const auto table = body_of(w.get(kB + "/variance?company_id=acme&year=2027&account_id=40000"));
  ASSERT_EQ(table["items"].size(), 1u);
  const auto& cost = table["items"][0];
  ASSERT_EQ(cost["months"].size(), 15u);
  EXPECT_EQ(cost["months"][0].dump(), R"({"month":1,"budget":"100.00","actual":"80.00","variance":"20.00"})");
  // A month without budget or bookings is still present, with plain zeros.
  EXPECT_EQ(cost["months"][11].dump(), R"({"month":12,"budget":"0","actual":"0","variance":"0"})");
  EXPECT_EQ(cost["months"][12].dump(), R"({"month":13,"budget":"1000.00","actual":"900.00","variance":"100.00"})");
  EXPECT_EQ(cost["months"][13].dump(),
            R"({"month":14,"budget":"1000.00","actual":"1100.00","variance":"-100.00"})");
  EXPECT_EQ(cost["months"][14].dump(), R"({"month":15,"budget":"1000.00","actual":"250.00","variance":"750.00"})");
  EXPECT_EQ(cost["budget_total"], "3100.00");
  EXPECT_EQ(cost["actual_total"], "2330.00");
  EXPECT_EQ(cost["variance_total"], "770.00");

  const auto all = body_of(w.get(kB + "/variance?company_id=acme&year=2027"));
  std::vector<std::string> revenue;
  // Without the account filter the bank has a row too, and the length holds for each row, whether
  // budgeted or not.
  for (const auto& item : all["items"]) {
    EXPECT_EQ(item["months"].size(), 15u) << item["account_id"];
    if (item["account_id"] == "80000") revenue.push_back(item["months"][14].dump());
  }
  // Revenue is also budget minus actual: 500 - 600 = -100, although more came in than planned.
  // Comparing the whole vector also proves that 80000 has a single row.
  EXPECT_EQ(revenue, std::vector<std::string>{R"({"month":15,"budget":"500.00","actual":"600.00","variance":"-100.00"})"});

  // One budget is enough to give 2028 a row, whose number of months can then be checked.
  ASSERT_EQ(w.post(kB + "/", cell_of(2028, "40000", 1, "10")).status, 200);
  const auto twelve = body_of(w.get(kB + "/variance?company_id=acme&year=2028"));
  ASSERT_EQ(twelve["items"].size(), 1u);
  EXPECT_EQ(twelve["items"][0]["months"].size(), 12u);
}

// A copy takes each cell to the same month of the target year. A source
// with months the target year lacks (fifteen into twelve) is refused,
// naming them, and nothing changes, not even what "overwrite" would have
// emptied; twelve into fifteen copies every cell.
TEST(BudgetMonths, ACopyIntoAYearThatLacksSomeOfItsMonthsIsRefused) {
  World w;
  longer_year(w);
  // Each cell has a part: month 1 of 2027 would fit into 2028, months 13 to 15 would not, the 5 in
  // 2028 is what overwriting would have emptied, and the cell of 2026 is the source for the copy
  // into the longer year.
  for (const auto& [year, account, month, amount] :
       {std::tuple{2027, "40000", 1, "100.00"}, std::tuple{2027, "40000", 13, "130.00"},
        std::tuple{2027, "40000", 15, "150.00"}, std::tuple{2027, "80000", 14, "140.00"},
        std::tuple{2028, "40000", 2, "5"}, std::tuple{2026, "40000", 12, "12.00"}}) {
    ASSERT_EQ(w.post(kB + "/", cell_of(year, account, month, amount)).status, 200);
  }
  const std::string all = "SELECT group_concat(fiscal_year || ':' || account_id || ':' || month || '=' || amount, ' ') "
                          "FROM (SELECT * FROM budgets ORDER BY 1, 2, 3, 4)";
  const std::string before = w.text(all);
  for (const bool overwrite : {true, false}) {
    const auto r = w.post(kB + "/copy-from", {{"company_id", "acme"}, {"source_year", 2027}, {"target_year", 2028},
                                              {"overwrite", overwrite}});
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_key(r), "error.budgets.months_outside_target_year");
    // The months are collected over all accounts of the source: 14 comes from 80000, 13 and 15
    // from 40000. Month 1 fits and is not named.
    EXPECT_EQ(body_of(r)["error_params"].dump(),
              R"({"source_year":"2027","target_year":"2028","target_months":"12","months":"13,14,15"})");
    EXPECT_EQ(body_of(r)["error"],
              "The budget of fiscal year 2027 has amounts in months 13,14,15, which fiscal year 2028 (12 months) "
              "lacks, so nothing was copied: copy it into a year that has those months, or remove their amounts "
              "from the budget first");
    EXPECT_EQ(w.text(all), before);
  }
  // "overwrite" is left out, and 2027 already has cells, but none in month 12, so the single
  // source cell is copied: 12.00 x 2 = 24.00.
  const auto into_longer = w.post(kB + "/copy-from", {{"company_id", "acme"}, {"source_year", 2026},
                                                      {"target_year", 2027}, {"multiplier", "2"}});
  EXPECT_EQ(into_longer.body,
            R"({"status":"copied","source_year":2026,"target_year":2027,"source_count":1,"copied":1,"multiplier":"2"})");
  EXPECT_EQ(w.text("SELECT amount FROM budgets WHERE fiscal_year = 2027 AND month = 12"), "24.00");
}
