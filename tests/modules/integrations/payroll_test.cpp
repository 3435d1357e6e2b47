// Payroll months into journal drafts: the month a sync asks for, the entry
// proposed from the totals, and Nmbrs, Loket and Employes through a real
// server against a fake of each service.
#include <gtest/gtest.h>

#include "modules/integrations/providers/payroll.hpp"
#include "provider_world.hpp"

namespace morvinta::integrations_test {
namespace {

using namespace morvinta::integrations;

// Parsing keeps the written scale, so "1000.00" prints as 1000.00 and "200" as 200; the expected
// texts below depend on that.
core::Decimal dec(const char* text) { return core::Decimal::parse(text); }

// A readable cursor gives the month after it; anything else gives the month before `today`,
// whatever the reason it could not be read.
TEST(PayrollPeriod, TheMonthAfterTheCursorElseTheMonthBeforeToday) {
  // A date in January makes the fallback cross the year boundary, to 2025-12.
  const core::Date today = *core::Date::from_ymd(2026, 1, 10);
  // "2025-12" rolls over to 2026-01, and a single-digit month or a leading plus is accepted.
  // Months 0 and 13, a full date and a negative year fall back to 2025-12. So does 2147483647-12,
  // because the year after it does not fit in 32 bits.
  const struct {
    std::optional<std::string> cursor;
    std::string month;
  } cases[] = {{"2025-12", "2026-01"}, {"2025-03", "2025-04"}, {"2025-3", "2025-04"}, {"+2025-03", "2025-04"},
               {"2025-13", "2025-12"}, {"2025-00", "2025-12"}, {"2025", "2025-12"},     {"2025-03-01", "2025-12"},
               {"abc", "2025-12"},     {std::nullopt, "2025-12"}, {"-5-03", "2025-12"}, {"2147483647-12", "2025-12"}};
  for (const auto& c : cases) {
    EXPECT_EQ(payroll_cursor(next_payroll_period(c.cursor, today)), c.month) << c.cursor.value_or("<none>");
  }
  // Even on the first day of a month the fallback is the month just ended.
  EXPECT_EQ(payroll_cursor(next_payroll_period(std::nullopt, *core::Date::from_ymd(2026, 7, 1))), "2026-06");
}

TEST(PayrollBooking, LastDayOfTheMonthAndNineLinesWithoutTheZeroOnes) {
  // The century rule shows here: 2000 is a leap year and 2100 is not.
  const struct {
    std::int32_t year;
    std::uint8_t month;
    std::string date;
  } days[] = {{2024, 2, "2024-02-29"}, {2100, 2, "2100-02-28"}, {2000, 2, "2000-02-29"},
              {2025, 4, "2025-04-30"}, {2025, 12, "2025-12-31"}};
  for (const auto& d : days) {
    // Only year and month are set, so all amounts are zero: the booking still gets its date but
    // has no lines and no issues.
    PayrollTotals t;
    t.year = d.year;
    t.month = d.month;
    const auto b = build_payroll_booking(t, PayrollBookingConfig{}, "loket");
    EXPECT_EQ(b.date, d.date);
    EXPECT_TRUE(b.lines.empty());
    EXPECT_TRUE(b.issues.empty());
  }
  // Costs go to debit and amounts owed to credit. The employer's social charges of 200 appear
  // twice, as a cost on 4110 and as a debt on 1860. The holiday allowance of 0.00 counts as zero
  // despite its decimals and yields no line.
  PayrollTotals t;
  t.year = 2025;
  t.month = 3;
  t.employee_count = 12;
  t.gross_wages = dec("1000.00");
  t.employer_social_charges = dec("200");
  t.employer_pension = dec("50");
  t.holiday_allowance = dec("0.00");
  // A negative amount keeps its sign and its column: the tax shows as a credit of -300, not as a
  // debit of 300.
  t.wage_tax = dec("-300");
  t.pension_total = dec("100");
  t.net_wages = dec("650");
  // Only the gross wages account is overridden; the other lines show the default accounts.
  PayrollBookingConfig config;
  config.bruto_loon_account_id = "4000";
  const auto b = build_payroll_booking(t, config, "loket");
  EXPECT_EQ(b.description, "Loonjournaal loket 03/2025 (12 werknemers)");
  // Joining the lines into one text lets a single comparison check their number, order, accounts
  // and amounts.
  std::string lines;
  for (const auto& l : b.lines) {
    lines += l.account_id + " " + l.debit.to_string() + " " + l.credit.to_string() + " " + l.description + "\n";
  }
  EXPECT_EQ(lines,
            "4000 1000.00 0 Brutoloon\n"
            "4110 200 0 Sociale lasten werkgever\n"
            "4120 50 0 Pensioenpremie werkgever\n"
            "1820 0 -300 Loonheffing\n"
            "1830 0 100 Pensioen te betalen\n"
            "1840 0 650 Netto loon te betalen\n"
            "1860 0 200 Sociale lasten te betalen\n");
}

TEST(PayrollBooking, ConfigurationReadAsOneRecordOrNotAtAll) {
  // A key the record does not know, here `company_id`, is ignored and does not spoil the rest.
  EXPECT_EQ(read_payroll_booking_config(Json{{"bruto_loon_account_id", "4001"}, {"company_id", "x"}})
                .bruto_loon_account_id,
            "4001");
  // One value of the wrong type, the number 4001, discards the whole record: the valid "1999" is
  // dropped too and both accounts return to their defaults.
  const auto fallen_back =
      read_payroll_booking_config(Json{{"bruto_loon_account_id", 4001}, {"loonheffing_account_id", "1999"}});
  EXPECT_EQ(fallen_back.bruto_loon_account_id, "4100");
  EXPECT_EQ(fallen_back.loonheffing_account_id, "1820");
  // An array is read by position, so "b" lands in the second field, and fields past its end keep
  // their defaults.
  EXPECT_EQ(read_payroll_booking_config(Json::array({"a", "b"})).sociale_lasten_kosten_account_id, "b");
  EXPECT_EQ(read_payroll_booking_config(Json::array({"a", "b"})).pensioen_kosten_account_id, "4120");
  EXPECT_EQ(read_payroll_booking_config(Json{{"auto_confirm_mode", "always"}}).auto_confirm_mode,
            AutoConfirmMode::Always);
  // The mode is case-sensitive. "Always" is not a known value, so the account "9" given beside it
  // is lost as well.
  EXPECT_EQ(read_payroll_booking_config(Json{{"auto_confirm_mode", "Always"}, {"bruto_loon_account_id", "9"}})
                .bruto_loon_account_id,
            "4100");
  // A value that is neither object nor array gives the defaults instead of an error.
  EXPECT_EQ(read_payroll_booking_config(Json(5)).netto_te_betalen_account_id, "1840");
}

TEST(NmbrsJournal, EntriesAreAddedUpAndAnUnreadableValueFails) {
  // Amounts are summed over the entries: 1250.00 + 100 gives 1350.00 and +2 with 3 gives 5
  // employees. Spaces around a value are trimmed, elements match with or without a namespace
  // prefix, and the empty `WageTax` adds nothing.
  const auto totals = read_nmbrs_journal(
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"s\" xmlns:ns1=\"n\"><soap:Body><ns1:Journal>"
      "<ns1:JournalEntry><ns1:GrossWages> 1250.00 </ns1:GrossWages><ns1:EmployeeCount>+2</ns1:EmployeeCount>"
      "</ns1:JournalEntry><ns1:JournalEntry><ns1:GrossWages>100</ns1:GrossWages><NetWages>0.1</NetWages>"
      "<ns1:EmployeeCount>3</ns1:EmployeeCount><WageTax/></ns1:JournalEntry></ns1:Journal></soap:Body></soap:Envelope>");
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->gross_wages.to_string(), "1350.00");
  EXPECT_EQ(totals->net_wages.to_string(), "0.1");
  EXPECT_EQ(totals->employee_count, 5u);
  EXPECT_TRUE(totals->wage_tax.is_zero());

  // An entry without values still counts as a journal, with zero totals, so the month exists.
  const auto empty_entry = read_nmbrs_journal("<r><JournalEntry></JournalEntry></r>");
  ASSERT_TRUE(empty_entry);
  EXPECT_TRUE(empty_entry->gross_wages.is_zero());
  // An empty `Journal` means there is no result at all, and the amount standing outside it is not
  // picked up.
  EXPECT_FALSE(read_nmbrs_journal("<r><Journal/><GrossWages>5</GrossWages></r>"));

  // The employee count must be a whole number that is not negative. An entity declared in the
  // document is refused rather than expanded, and a mismatched closing tag stops the parse.
  const struct {
    const char* xml;
    const char* message;
  } failures[] = {
      {"<Journal><GrossWages>n/a</GrossWages></Journal>", "Nmbrs GrossWages unreadable: n/a"},
      {"<Journal><EmployeeCount>-3</EmployeeCount></Journal>", "Nmbrs EmployeeCount unreadable: -3"},
      {"<Journal><EmployeeCount>2.5</EmployeeCount></Journal>", "Nmbrs EmployeeCount unreadable: 2.5"},
      {"<!DOCTYPE r [<!ENTITY big \"1000\">]><Journal><GrossWages>&big;</GrossWages></Journal>", "XML unescape: "},
      {"<Journal><GrossWages>1</NetWages></Journal>", "parse XML: "},
  };
  for (const auto& f : failures) {
    try {
      read_nmbrs_journal(f.xml);
      // Reached only when nothing was thrown, which fails the row.
      ADD_FAILURE() << f.xml;
    } catch (const IntegrationError& e) {
      EXPECT_EQ(e.kind, ErrorKind::Provider);
      // `rfind` from position 0 tests for a prefix, so the parser's own wording after "parse XML:
      // " is left open.
      EXPECT_EQ(std::string(e.what()).rfind(f.message, 0), 0u) << e.what();
    }
  }
}

// Each test gets a server, database and fake of its own, so counts over the whole events table are
// exact.
class PayrollSyncTest : public ::testing::Test {
 protected:
  ProviderWorld p;

  // Joins the stored columns with bars for one comparison. The confidence needs IFNULL because in
  // SQLite joining a NULL would turn the whole text into NULL.
  std::string draft_of(const std::string& id, const std::string& external_id) {
    return p.w.text("SELECT provider || '|' || event_type || '|' || match_status || '|' || "
                    "IFNULL(match_confidence, '-') || '|' || suggested_lines_json FROM integration_events "
                    "WHERE integration_id = '" + id + "' AND external_id = '" + external_id + "'");
  }
};

TEST_F(PayrollSyncTest, LoketMonthsAdvanceOneByOneWithExactAmounts) {
  std::vector<std::string> asked;
  // The handler records each target it gets and answers 404 for February only, which the sync
  // reads as a month that has not been closed yet.
  p.fake.set_routes({{"GET", "/salaryadministrations/*", [&](const harness::FakeRequest& r) {
                        asked.push_back(r.target);
                        if (r.param("month") == "02") return harness::FakeProvider::status(404);
                        // Amounts arrive both as strings and as numbers. The net salary has more
                        // digits than a double can hold, so it survives only if the number's own
                        // text is read. The unreadable "n/a" gives no line and no issue here,
                        // whereas the Nmbrs reader fails on such a value.
                        return harness::FakeProvider::json(
                            R"j({"grossSalary":"4500.00","wageTax":812.5,"employeeCount":3,)j"
                            R"j("netSalary":12345678901234567.89,"employerPensionContribution":0.1,)j"
                            R"j("holidayAllowanceAccrual":"n/a","other":1})j");
                      }}});
  const std::string id = p.add("loket", {{"api_key", "lk-secret"}}, {{"salary_administration_id", "ab 1/x"}});
  // The cursor names the last month done, so this sync asks for January 2026 whatever today's date
  // is.
  p.set_cursor(id, "2025-12");
  auto r = p.sync(id);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["events_processed"], 1);
  EXPECT_EQ(body_of(r)["new_cursor"], "2026-01");
  ASSERT_EQ(asked.size(), 1u);
  // The space and slash of the administration id are percent-encoded in the path, while the
  // event's external id below keeps them as stored.
  EXPECT_EQ(asked[0], "/salaryadministrations/ab%201%2Fx/monthly-totals?year=2026&month=01");
  EXPECT_EQ(p.fake.requests()[0].header("Authorization"), "Bearer lk-secret");
  // The dash shows that no match confidence is stored. Exact text also fixes the key order and the
  // scale of the amounts.
  EXPECT_EQ(draft_of(id, "ab 1/x-2026-01"),
            "loket|payroll.monthly|pending_review|-|"
            R"j({"date":"2026-01-31","description":"Loonjournaal loket 01/2026 (3 werknemers)","lines":[)j"
            R"j({"account_id":"4100","debit":"4500.00","credit":"0","description":"Brutoloon"},)j"
            R"j({"account_id":"4120","debit":"0.1","credit":"0","description":"Pensioenpremie werkgever"},)j"
            R"j({"account_id":"1820","debit":"0","credit":"812.5","description":"Loonheffing"},)j"
            R"j({"account_id":"1840","debit":"0","credit":"12345678901234567.89","description":"Netto loon te betalen"}],)j"
            R"j("issues":[]})j");

  // February is not there yet: nothing written, the cursor stays.
  r = p.sync(id);
  ASSERT_EQ(r.status, 200) << r.body;
  // A month that is not available is no failure: the status is 200 and the note tells why nothing
  // was processed.
  EXPECT_EQ(body_of(r)["note"], "integrations.payroll.period_not_available");
  EXPECT_EQ(body_of(r)["events_processed"], 0);
  EXPECT_EQ(p.cursor(id), "2026-01");
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events"), 1);

  // A month recorded before is skipped, and the cursor still moves on.
  p.set_cursor(id, "2025-12");
  // The fake answers January again, but an event with external id "ab 1/x-2026-01" already exists,
  // so it is counted as skipped and not stored twice.
  r = p.sync(id);
  EXPECT_EQ(body_of(r)["events_processed"], 0);
  EXPECT_EQ(body_of(r)["events_skipped"], 1);
  EXPECT_EQ(p.cursor(id), "2026-01");
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events"), 1);
}

TEST_F(PayrollSyncTest, EmployesEncodesTheCompanyAndKeepsItAsStored) {
  // The number 1020.350 must keep its last zero in the draft, which a detour through a double
  // would lose.
  p.fake.set_routes({{"GET", "/companies/*", [](const harness::FakeRequest&) {
                        return harness::FakeProvider::json(R"j({"payrollTax":"1020.35","grossWages":1020.350})j");
                      }}});
  const std::string id = p.add("employes", {{"api_key", "em-secret"}}, {{"company_id", "a b"}});
  p.set_cursor(id, "2024-01");
  // Testing asks for the company itself and the sync for its totals, hence two requests in this
  // order.
  ASSERT_EQ(p.test(id).status, 200);
  const auto r = p.sync(id);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto requests = p.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/companies/a%20b");
  EXPECT_EQ(requests[1].target, "/companies/a%20b/payruns/2024-02/totals");
  // The external id joins the unencoded company id and the month.
  EXPECT_EQ(draft_of(id, "a b-2024-02"),
            "employes|payroll.monthly|pending_review|-|"
            R"j({"date":"2024-02-29","description":"Loonjournaal employes 02/2024 (0 werknemers)","lines":[)j"
            R"j({"account_id":"4100","debit":"1020.350","credit":"0","description":"Brutoloon"},)j"
            R"j({"account_id":"1820","debit":"0","credit":"1020.35","description":"Loonheffing"}],"issues":[]})j");
}

TEST_F(PayrollSyncTest, NmbrsSendsAnEscapedEnvelopeAndReadsPrefixedElements) {
  // The route's handler captures this by reference, so assigning a new text later changes what the
  // fake sends.
  std::string answer =
      R"j(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)j"
      R"j(<soap:Body><Journal_GetByYearMonthResponse xmlns:ns1="https://api.nmbrs.nl"><ns1:Journal>)j"
      R"j(<ns1:JournalEntry><ns1:GrossWages>100</ns1:GrossWages></ns1:JournalEntry>)j"
      R"j(<ns1:JournalEntry><ns1:GrossWages>200</ns1:GrossWages><ns1:NetWages>300</ns1:NetWages></ns1:JournalEntry>)j"
      R"j(</ns1:Journal></Journal_GetByYearMonthResponse></soap:Body></soap:Envelope>)j";
  p.fake.set_routes({{"POST", "/CompanyService.asmx", [&](const harness::FakeRequest& r) {
                        harness::FakeAnswer a = harness::FakeProvider::status(200, answer);
                        a.content_type = "text/xml";
                        // Both calls post to the same path, so only the body tells the connection
                        // test from the journal request.
                        if (r.body.find("Company_GetCurrent") != std::string::npos) a.body = "<ok/>";
                        return a;
                      }}});
  // Each setting contains a character that XML reserves, so one left unescaped would show in the
  // envelope below.
  const std::string id = p.add("nmbrs", {{"username", "a&b"}, {"token", "t<k"}}, {{"company_id", "x<y"}});
  p.set_cursor(id, "2025-02");
  ASSERT_EQ(p.test(id).status, 200);
  const auto r = p.sync(id);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto requests = p.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("SOAPAction"), "\"https://api.nmbrs.nl/Journal_GetByYearMonth\"");
  EXPECT_EQ(requests[1].header("Content-Type"), "text/xml; charset=utf-8");
  // Compared byte for byte, whitespace included. The month is sent as 3 without a leading zero,
  // although the external id uses 2025-03.
  EXPECT_EQ(requests[1].body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
            "  <soap:Header>\n"
            "    <AuthHeader xmlns=\"https://api.nmbrs.nl\">\n"
            "      <Username>a&amp;b</Username>\n"
            "      <Token>t&lt;k</Token>\n"
            "    </AuthHeader>\n"
            "  </soap:Header>\n"
            "  <soap:Body>\n"
            "    <Journal_GetByYearMonth xmlns=\"https://api.nmbrs.nl\"><CompanyId>x&lt;y</CompanyId><Year>2025</Year>"
            "<Month>3</Month></Journal_GetByYearMonth>\n"
            "  </soap:Body>\n"
            "</soap:Envelope>");
  // The two entries' gross wages, 100 and 200, become one line of 300.
  EXPECT_EQ(draft_of(id, "x<y-2025-03"),
            "nmbrs|payroll.monthly|pending_review|-|"
            R"j({"date":"2025-03-31","description":"Loonjournaal nmbrs 03/2025 (0 werknemers)","lines":[)j"
            R"j({"account_id":"4100","debit":"300","credit":"0","description":"Brutoloon"},)j"
            R"j({"account_id":"1840","debit":"0","credit":"300","description":"Netto loon te betalen"}],"issues":[]})j");
  // The answer is kept as the XML that was received, not as the totals read from it.
  EXPECT_EQ(p.w.text("SELECT payload_json FROM integration_events"), answer);

  // A month without a journal is not there yet.
  answer = "<soap:Envelope xmlns:soap=\"s\"><soap:Body><Result/></soap:Body></soap:Envelope>";
  const auto none = p.sync(id);
  // An envelope without a journal is treated like Loket's 404: a note, and a cursor that stays on
  // the last month done.
  EXPECT_EQ(body_of(none)["note"], "integrations.payroll.period_not_available");
  EXPECT_EQ(p.cursor(id), "2025-03");
}

TEST_F(PayrollSyncTest, MissingSettingsAreRefusedBeforeAnyRequest) {
  // An empty string counts as missing, for credentials and configuration alike. `sync` picks the
  // route, so the checks are exercised on both.
  const struct {
    std::string provider;
    Json credentials;
    Json config;
    bool sync;
    std::string key;
  } cases[] = {
      {"loket", Json::object(), {{"salary_administration_id", "1"}}, true, "error.integrations.invalid_credentials"},
      {"loket", {{"api_key", "k"}}, Json::object(), true, "error.integrations.config"},
      {"employes", {{"api_key", "k"}}, Json::object(), false, "error.integrations.config"},
      {"employes", {{"api_key", ""}}, {{"company_id", "1"}}, false, "error.integrations.invalid_credentials"},
      {"nmbrs", {{"username", "u"}}, {{"company_id", "1"}}, false, "error.integrations.invalid_credentials"},
      {"nmbrs", {{"username", "u"}, {"token", "t"}}, {{"company_id", ""}}, true, "error.integrations.config"},
  };
  for (const auto& c : cases) {
    const std::string id = p.add(c.provider, c.credentials, c.config);
    const auto r = c.sync ? p.sync(id) : p.test(id);
    EXPECT_EQ(r.status, 400) << c.provider << r.body;
    EXPECT_EQ(error_key(r), c.key) << c.provider;
  }
  // Checked once after all rows: a refusal that came only after a call would have left a request
  // at the fake.
  EXPECT_TRUE(p.fake.requests().empty());
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events"), 0);
}

TEST_F(PayrollSyncTest, FormsOfThePayrollServices) {
  const auto& registry = *p.w.api.integrations().registry;
  const auto loket = registry.get("loket").config_fields();
  // The provider's own setting comes first, so the shared booking fields start at index 1.
  ASSERT_EQ(loket.size(), 10u);
  EXPECT_EQ(provider_field_to_json(loket[1]).dump(),
            R"j({"id":"bruto_loon_account_id","label_key":"integrations.payroll.field.bruto_loon",)j"
            R"j("help_key":"integrations.payroll.help.bruto_loon","kind":"account","required":true})j");
  // The same field as Loket's but without help: `help_key` is left out altogether, not written as
  // null.
  EXPECT_EQ(provider_field_to_json(registry.get("nmbrs").config_fields()[1]).dump(),
            R"j({"id":"bruto_loon_account_id","label_key":"integrations.payroll.field.bruto_loon",)j"
            R"j("kind":"account","required":true})j");
  EXPECT_EQ(provider_field_to_json(registry.get("employes").credential_fields()[0]).dump(),
            R"j({"id":"api_key","label_key":"integrations.field.api_key",)j"
            R"j("help_key":"integrations.help.employes_api_key","kind":"password","required":true})j");
  EXPECT_EQ(registry.get("nmbrs").api_version(), "v3");
  EXPECT_FALSE(registry.get("loket").supports_sandbox());
}

}  // namespace
}  // namespace morvinta::integrations_test
