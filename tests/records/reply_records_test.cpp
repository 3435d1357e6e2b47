// Records that routes read with a key reader of their own or write into
// their replies, through the real server: the key readers of the provider
// and company bodies, the bulk-edit action, the warning list of a booking,
// the balance sheet and the integration form descriptors.
#include <gtest/gtest.h>

#include "documents_fixture.hpp"

using namespace morvinta::records_test;

namespace {

Json body_of(const HttpResult& r) { return Json::parse(r.body); }

// The start of a refusal by the body reader. Rows with status 422 give just the part after it, and
// rows with status 0 require that it is absent.
constexpr std::string_view kBody = "Failed to deserialize the JSON body into the target type: ";

struct BodyRow {
  std::string name;
  std::string method;
  std::string path;
  std::string body;
  int status;         // 0: read, and the handler answered (whatever it decided)
  std::string reply;  // the whole body of a refusal, the start of an answer
};

// Sends the rows in turn against one world, so a row that stores something is seen by the later
// ones. A wrong answer is reported with the row's name and body, and the remaining rows still run.
void check_bodies(DocumentsWorld& w, const std::vector<BodyRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + ": " + row.body);
    const auto r = w.call(row.method, row.path, row.body);
    // Status 0 also accepts a refusal by the handler, such as a 400, and fails just on status 422
    // or on the body reader's prefix.
    if (row.status == 0) {
      EXPECT_NE(r.status, 422) << r.body;
      EXPECT_FALSE(r.body.starts_with(kBody)) << r.body;
      continue;
    }
    EXPECT_EQ(r.status, row.status) << r.body;
    // A 422 must match to the last character, column number included. For other statuses the
    // expected text is compared with the start of the reply, so it may leave the JSON object open
    // and the reply may have more members.
    if (row.status == 422) {
      EXPECT_EQ(r.body, std::string(kBody) + row.reply);
    } else {
      EXPECT_EQ(r.body.substr(0, row.reply.size()), row.reply);
    }
  }
}

// A posted booking through the route: Debit lines then Credit lines.
HttpResult book(DocumentsWorld& w, const std::string& date, const std::vector<std::pair<std::string, std::string>>& debits,
                const std::vector<std::pair<std::string, std::string>>& credits,
                const std::string& description = "Boeking") {
  Json lines = Json::array();
  const auto add = [&](const auto& side, const char* dc) {
    for (const auto& [account, amount] : side) {
      // line_nr is taken from the size before the line is added, so the numbers start at 1 and run
      // on from Debit to Credit: two debits and one credit get 1, 2 and 3.
      lines.push_back(Json{{"line_nr", lines.size() + 1}, {"account_id", account}, {"doc_ref", nullptr},
                           {"effective_date", date}, {"description", "regel"}, {"amount", amount},
                           {"debit_credit", dc}, {"relation_id", nullptr}, {"invoice_ref", nullptr}});
    }
  };
  add(debits, "Debit");
  add(credits, "Credit");
  // Period and year are cut from fixed places in the date: "2024-03-14" gives "03", hence 3, and
  // 2024. The date must therefore be written year-month-day with leading zeros.
  return w.post("/api/v1/journals/book?force=true",
                Json{{"company_id", "default"}, {"id", 0}, {"journal_id", "MEMO"}, {"description", description},
                     {"period_number", std::stoi(date.substr(5, 2))}, {"fiscal_year", std::stoi(date.substr(0, 4))},
                     {"date", date}, {"lines", lines}});
}

}  // namespace

// Field names are matched exactly, case and spaces included, and a name that matches no field is
// passed over. The 422 rows are refused by the reader; the row with the secret reads well and is
// refused afterwards with 400.
TEST(ReplyRecords, KeyReadersOfTheProviderAndCompanyBodies) {
  DocumentsWorld w;
  // Members without braces, 112 characters long. The rows that use it add a brace in front and
  // their own members behind, so a change in this text shifts the expected columns.
  const std::string provider =
      R"("id":"kc","enabled":true,"issuer_url":"https://id.example.com","client_id":"morvinta","client_secret":"__KEEP__")";
  // A refusal names the column where the reader noticed the error. Brace and provider members take
  // 113 characters; the missing name is noticed at the closing brace, 31 further on, at column
  // 144, and the second "name" at the end of that key, 18 further on, at column 131.
  check_bodies(
      w, {
             {"SaveProviderBody", "POST", "/api/v1/oauth/providers", "[]", 422,
              "invalid length 0, expected struct SaveProviderBody with 9 elements at line 1 column 2"},
             {"SaveProviderBody", "POST", "/api/v1/oauth/providers", "{}", 422, "missing field `id` at line 1 column 2"},
             {"SaveProviderBody, a key in another case is no field", "POST", "/api/v1/oauth/providers",
              "{" + provider + R"(,"Name":"Keycloak","name ":"x"})", 422, "missing field `name` at line 1 column 144"},
             {"SaveProviderBody, a field given twice", "POST", "/api/v1/oauth/providers",
              "{" + provider + R"(,"name":"a","name":"b"})", 422, "duplicate field `name` at line 1 column 131"},
             {"SaveProviderBody, keep a secret never stored", "POST", "/api/v1/oauth/providers",
              "{" + provider + R"(,"name":"Keycloak","scopes":""})", 400,
              R"({"error":"error.oauth.provider_needs_secret")"},
             {"UpdateCompanyBody", "PUT", "/api/v1/companies/acme", "[]", 422,
              "invalid length 0, expected struct UpdateCompanyBody with 8 elements at line 1 column 2"},
             {"UpdateCompanyBody", "PUT", "/api/v1/companies/acme", R"(["a","b","c","d","e","f","g"])", 422,
              "invalid length 7, expected struct UpdateCompanyBody with 8 elements at line 1 column 29"},
             {"UpdateCompanyBody", "PUT", "/api/v1/companies/acme", "{}", 200, R"({"status":"updated")"},
         });
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM oauth_providers"), "0");

  w.exec("UPDATE companies SET name = 'Acme BV', city = 'Ede', country = 'NL' WHERE id = 'acme'");
  // Neither "Name" nor "name " is the field, so the name stays. A blank city clears the column, a
  // blank country leaves NL standing, and the kvk number is trimmed and goes to the settings
  // table.
  const auto r = w.call("PUT", "/api/v1/companies/acme",
                        R"({"Name":"Anders","name ":"Anders","city":"   ","country":"   ","kvk_number":" 123 "})");
  ASSERT_EQ(r.status, 200) << r.body;
  // Joining with || gives NULL when one part is NULL, so the cleared city is first turned into a
  // text.
  EXPECT_EQ(w.text("SELECT name || '|' || IFNULL(city, '<null>') || '|' || country FROM companies WHERE id = 'acme'"),
            "Acme BV|<null>|NL");
  EXPECT_EQ(w.text("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_kvk'"), "123");
}

// An action may be an object, with its tag "type" first or last, or an array that starts with the
// tag. A stray member of an object is ignored, but an extra array element is refused.
TEST(ReplyRecords, BulkEditAction) {
  DocumentsWorld w;
  // The text before the action takes 45 characters, so an action starts at column 46; the columns
  // in the refusals below build on that.
  const auto preview = [](const std::string& action) {
    return R"({"company_id":"default","filter":{},"action":)" + action + "}";
  };
  const std::string path = "/api/v1/bulk-edit/preview";
  // Errors in the tag are placed where it was looked for: the empty object ends at column 47.
  // Errors in the fields come one column after the action, at the closing brace of the document:
  // the action without new_account_id has 23 characters, ends at column 68 and is refused at 69.
  // Array lengths leave out the tag, so three elements count as length 2.
  check_bodies(
      w, {
             {"MoveAccount", "POST", path, preview(R"({"type":"move_account","new_account_id":"4000"})"), 0, ""},
             {"MoveAccount, tag last", "POST", path, preview(R"({"new_account_id":"4000","type":"move_account"})"), 0, ""},
             {"ChangeVatCode as array", "POST", path, preview(R"(["change_vat_code","21in","9in"])"), 0, ""},
             {"AddAttachment as array", "POST", path, preview(R"(["add_attachment","a.pdf","application/pdf","QQ=="])"),
              0, ""},
             {"RecomputeMargin with a stray member", "POST", path,
              preview(R"({"type":"recompute_margin","new_account_id":"4000"})"), 0, ""},
             {"RecomputeMargin as array", "POST", path, preview(R"(["recompute_margin"])"), 0, ""},
             {"MoveAccount without its field", "POST", path, preview(R"({"type":"move_account"})"), 422,
              "action: missing field `new_account_id` at line 1 column 69"},
             {"a tag in another case", "POST", path, preview(R"({"type":"Move_account","new_account_id":"4000"})"), 422,
              "action.type: unknown variant `Move_account`, expected one of `move_account`, `change_vat_code`, "
              "`add_attachment`, `recompute_margin` at line 1 column 67"},
             {"AddAttachment too short", "POST", path, preview(R"(["add_attachment","a.pdf","application/pdf"])"), 422,
              "action: invalid length 2, expected struct variant BulkAction::AddAttachment with 3 elements at line 1 "
              "column 90"},
             {"RecomputeMargin with an element", "POST", path, preview(R"(["recompute_margin",null])"), 422,
              "action: invalid length 1, expected 0 elements in sequence at line 1 column 71"},
             {"a field that is no text", "POST", path, preview(R"({"type":"move_account","new_account_id":4000})"), 422,
              "action: invalid type: integer `4000`, expected a string at line 1 column 91"},
             {"no tag", "POST", path, preview("{}"), 422, "action: missing field `type` at line 1 column 47"},
             {"a string in place of the document", "POST", path, preview(R"("move_account")"), 422,
              "action: invalid type: string \"move_account\", expected internally tagged enum BulkAction at line 1 "
              "column 59"},
         });
}

TEST(ReplyRecords, BookingWarningsAndBalanceSheet) {
  DocumentsWorld w;
  // The helper book() posts to MEMO. The account type decides what the balance sheet lists: 8000
  // takes the default ProfitLoss and must not appear there, though the bookings use it.
  w.add_journal("MEMO");
  w.add_account("1000", "Balance");
  w.add_account("1100", "Balance");
  w.add_account("1600", "Balance");
  w.add_account("1700", "Balance");
  w.add_account("8000");
  w.add_calendar_year(2024);

  // The warnings of a booking stand between its id and its approval, an
  // empty list when no check found anything.
  const auto booked = book(w, "2024-03-14", {{"1000", "100.00"}, {"1100", "50.5"}}, {{"8000", "150.50"}});
  ASSERT_EQ(booked.status, 200) << booked.body;
  EXPECT_NE(booked.body.find(R"(,"warnings":[],"approval":)"), std::string::npos) << booked.body;
  // Dumped as it is, the id has the spelling of the reply, which lets the next check show that it
  // stands directly before the warnings.
  const auto id = body_of(booked)["id"];
  EXPECT_NE(booked.body.find(R"("id":)" + id.dump() + R"(,"warnings":[],"approval":)"), std::string::npos);
  const auto flagged = book(w, "2024-03-15", {{"1000", "1.00"}}, {{"8000", "1.00"}}, "Prive uitgave");
  ASSERT_EQ(flagged.status, 200) << flagged.body;
  EXPECT_NE(flagged.body.find(R"(,"warnings":[{"check_name":"private_account","severity":"critical",)"
                              R"("message_key":"check.private_account.explicit","params":{"keyword":"prive"}}],)"
                              R"("approval":)"),
            std::string::npos)
      << flagged.body;
  // The flagged booking would add 1.00 to account 1000 and make it 101.00 in the report. Its lines
  // go first because they refer to the transaction.
  w.exec("DELETE FROM transaction_lines WHERE transaction_id = ?1", {body_of(flagged)["id"].dump()});
  w.exec("DELETE FROM transactions WHERE id = ?1", {body_of(flagged)["id"].dump()});

  // Balances of the year by sign; cancelled-out, unposted and other years'
  // lines count for nothing; a date that does not read is today.
  ASSERT_EQ(book(w, "2024-05-01", {{"1600", "20"}}, {{"1600", "20"}}).status, 200);
  // The credit of 7.25 leaves 1700 with a credit balance, so the report lists it under the
  // liabilities, with a positive amount.
  ASSERT_EQ(book(w, "2024-06-01", {{"8000", "7.25"}}, {{"1700", "7.25"}}).status, 200);
  // Account 1600 stands at zero after a debit and a credit of 20. This booking would lift it to 99
  // if it still counted, so its absence from the assets shows that unposted lines are skipped.
  const auto held = book(w, "2024-06-02", {{"1600", "99"}}, {{"8000", "99"}});
  w.exec("UPDATE transactions SET is_posted = 0 WHERE id = ?1", {std::to_string(body_of(held)["id"].get<int>())});
  // 31-12-2024 is not in the form year-month-day, so the reply must show the current date, while
  // the bookings are still chosen by fiscal_year.
  const auto r = w.get("/api/v1/reports/balance-sheet?fiscal_year=2024&date=31-12-2024");
  ASSERT_EQ(r.status, 200) << r.body;
  // SQLite's date('now') is in UTC; 'localtime' turns it into the local day that the report is
  // expected to show.
  const std::string today = w.text("SELECT date('now', 'localtime')");
  EXPECT_EQ(r.body, R"({"company_id":"default","date":")" + today +
                        R"(","assets":[{"account_id":"1000","description":"1000","amount":"100.00"},)"
                        R"({"account_id":"1100","description":"1100","amount":"50.5"}],)"
                        R"("liabilities":[{"account_id":"1700","description":"1700","amount":"7.25"}],)"
                        R"("total_assets":"150.50","total_liabilities":"7.25"})");
  // A year without bookings still answers with empty lists and totals of "0", and a date that
  // reads is given back unchanged.
  const auto other = w.get("/api/v1/reports/balance-sheet?fiscal_year=2023&date=2023-12-31");
  EXPECT_EQ(other.body, R"({"company_id":"default","date":"2023-12-31","assets":[],"liabilities":[],)"
                        R"("total_assets":"0","total_liabilities":"0"})");
}

TEST(ReplyRecords, IntegrationFormDescriptors) {
  DocumentsWorld w;
  const auto r = w.get("/api/v1/integrations/catalog");
  ASSERT_EQ(r.status, 200) << r.body;
  // Both stay null until the loop finds their kind, so the null checks below report an entry
  // missing from the catalogue.
  Json mollie, tink;
  const Json item_list = body_of(r)["items"];
  for (const auto& item : item_list) {
    if (item["kind"] == "mollie") mollie = item;
    if (item["kind"] == "tink") tink = item;
  }
  ASSERT_FALSE(mollie.is_null()) << r.body.substr(0, 400);
  ASSERT_EQ(mollie["credential_fields"].size(), 1u);
  const auto key = mollie["credential_fields"][0];
  EXPECT_TRUE(key.dump().starts_with(
      R"({"id":"api_key","label_key":"integrations.field.api_key","help_key":"integrations.help.mollie_api_key",)"
      R"("kind":"password","required":true,"placeholder":)"))
      << key.dump();
  // The dump fixes the order of the members and also their absence: an account field has no
  // options or placeholder, and a select has its options between kind and required.
  EXPECT_EQ(mollie["config_fields"].dump(),
            R"([{"id":"bank_mollie_account_id","label_key":"integrations.field.bank_mollie_account",)"
            R"("help_key":"integrations.help.bank_mollie_account","kind":"account","required":true},)"
            R"({"id":"bank_account_id","label_key":"integrations.field.bank_account",)"
            R"("help_key":"integrations.help.bank_account","kind":"account","required":false},)"
            R"({"id":"fee_account_id","label_key":"integrations.field.fee_account",)"
            R"("help_key":"integrations.help.fee_account","kind":"account","required":false},)"
            R"({"id":"default_revenue_account_id","label_key":"integrations.field.default_revenue_account",)"
            R"("help_key":"integrations.help.default_revenue_account","kind":"account","required":false},)"
            R"({"id":"fee_pattern","label_key":"integrations.field.fee_pattern","help_key":"integrations.help.fee_pattern",)"
            R"("kind":"select","options":[{"value":"in_booking","label_key":"integrations.option.fee_pattern.in_booking"},)"
            R"({"value":"separate","label_key":"integrations.option.fee_pattern.separate"}],"required":true},)"
            R"({"id":"auto_confirm_mode","label_key":"integrations.field.auto_confirm_mode",)"
            R"("help_key":"integrations.help.auto_confirm_mode","kind":"select","options":[)"
            R"({"value":"never","label_key":"integrations.option.auto_confirm.never"},)"
            R"({"value":"green_only","label_key":"integrations.option.auto_confirm.green_only"},)"
            R"({"value":"always","label_key":"integrations.option.auto_confirm.always"}],"required":true}])");
  ASSERT_FALSE(tink.is_null());
  // These two fields have no help_key member at all, rather than one that is null.
  EXPECT_EQ(tink["credential_fields"].dump(),
            R"([{"id":"client_id","label_key":"integrations.field.client_id","kind":"text","required":true},)"
            R"({"id":"client_secret","label_key":"integrations.field.client_secret","kind":"password","required":true}])");
  EXPECT_TRUE(tink["config_fields"][0].dump().starts_with(
      R"({"id":"redirect_uri","label_key":"integrations.field.redirect_uri",)"
      R"("help_key":"integrations.help.psd2_redirect_uri","kind":"url","required":true,"placeholder":)"))
      << tink["config_fields"][0].dump();
}
