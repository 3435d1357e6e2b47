// The chart of accounts through a real server: the list with its defaults,
// filters, sort and paging; one account; changes with their refusals and
// rights; an account's balance and entries.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/dates.hpp"
#include "books/journal_service.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Every test builds its own world, so each starts with an empty chart and row counts can be stated
// as exact numbers. The clerk and the reader belong to acme only; they differ in group, which is
// what the tests of rights rely on.
struct LedgerAccountsWorld {
  ApiHarness api;
  std::string admin, clerk, reader;
  LedgerAccountsWorld() {
    // beta exists but has neither the clerk nor the reader as a member, so a refusal there is
    // about membership. A company that does not exist is tested separately with "ghost" and gives
    // a different error.
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
    reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }
  HeaderList json_as(const std::string& user) { return api.session_headers(user, true); }
  // Writes straight to storage, past the checks and the audit trail of the route. That allows
  // states such as an empty category, which is kept apart from a missing one: "" is stored as
  // text, while leaving out the argument stores no value.
  void account(const std::string& company, const std::string& id, const std::string& description,
               core::AccountType type, std::optional<std::string> category = {}) {
    storage::insert_ledger_account(api.pool(), {company, id, description, type, std::move(category), {}});
  }
  // Meant for queries that yield one row with a number first, such as SELECT COUNT(*). The
  // statement is declared after the lease, so it is destroyed before the connection goes back to
  // the pool.
  std::int64_t count(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
};

// Keeps the order of the reply, so comparing the result with a list checks the sorting as well as
// the selection.
std::vector<std::string> ids(const Json& page) {
  std::vector<std::string> out;
  for (const auto& item : page["items"]) out.push_back(item["id"].get<std::string>());
  return out;
}

// The amount is given as text and parsed as a decimal, so no binary rounding enters, and the side
// says whether it is debit or credit. The effective date is the same for each line; tests that
// look at dates rely on the date of the booking instead.
core::TransactionLine line(std::int64_t nr, std::string account, const char* amount, core::DebitCredit side) {
  core::TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.effective_date = core::Date::parse("2024-03-01");
  l.description = "regel " + std::to_string(nr);
  l.amount = core::Decimal::parse(amount);
  l.debit_credit = side;
  return l;
}

// Fiscal year and period are passed apart from the date and are not derived from it, so a test can
// make them disagree. Nothing is set about posting: a booking counts as posted until a test clears
// is_posted.
core::Transaction booking(const std::string& company, std::int32_t year, std::uint8_t period, const char* date,
                          std::vector<core::TransactionLine> lines) {
  core::Transaction t;
  t.company_id = company;
  t.journal_id = "MEMO";
  t.description = "boeking";
  t.period_number = period;
  t.fiscal_year = year;
  t.date = core::Date::parse(date);
  t.lines = std::move(lines);
  return t;
}

}  // namespace

TEST(LedgerAccounts, ListDefaultsFiltersSortAndPaging) {
  LedgerAccountsWorld w;
  // Inserted out of id order, so a reply sorted by id cannot be the mere order of insertion. Four
  // accounts belong to "default"; the fifth, in acme, must stay out of every reply that does not
  // ask for acme.
  w.account("default", "8000", "Omzet hoog", core::AccountType::ProfitLoss, "Omzet");
  w.account("default", "1000", "Kas", core::AccountType::Balance, "Liquide middelen");
  w.account("default", "4000", "Inkoop", core::AccountType::ProfitLoss, "");
  w.account("default", "1100", "Bank", core::AccountType::Balance);
  w.account("acme", "9999", "Elders", core::AccountType::Balance);
  const auto client = w.api.client();
  const auto h = w.as(w.admin);

  // Without company_id the admin gets the chart of "default". Without other parameters the order
  // is by id, ascending, on page 1 with 100 per page.
  const auto all = client.get("/api/v1/ledger", h);
  ASSERT_EQ(all.status, 200) << all.body;
  const Json page = all.json();
  EXPECT_EQ(ids(page), (std::vector<std::string>{"1000", "1100", "4000", "8000"}));
  EXPECT_EQ(page["total"], 4);
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["per_page"], 100);
  // Keys in their fixed order, absent values as null.
  EXPECT_EQ(page["items"][1].dump(),
            R"({"account_type":"Balance","category":null,"company_id":"default","description":"Bank","id":"1100","rgs_code":null})");
  // A parsed nlohmann::json object dumps its keys alphabetically, whatever order they arrived in.
  // The order on the wire, company_id first and rgs_code last, can therefore only be checked in
  // the raw body.
  EXPECT_EQ(all.body.find(R"({"company_id":"default","id":"1000","description":"Kas","account_type":"Balance",)"
                          R"("category":"Liquide middelen","rgs_code":null})") != std::string::npos,
            true)
      << all.body;

  // The total counts the accounts that pass the filters, before paging, so it can exceed the
  // number of ids expected on the page.
  struct Case {
    std::string query;
    std::vector<std::string> expected;
    std::int64_t total;
  };
  // Unknown values for account_type, sort_by and sort_dir are not errors: the filter is dropped,
  // or the order falls back to ascending id. Paging skips (page - 1) * per_page rows: per_page=3
  // with page 2 skips three of the four accounts and leaves 8000. "%2B2" decodes to "+2", which is
  // read as 2. A page or per_page of 0 gives no items but keeps the total of 4. By description the
  // order is Bank, Inkoop, Kas, Omzet hoog.
  const std::vector<Case> cases{
      {"account_type=B", {"1000", "1100"}, 2},
      {"account_type=ProfitLoss", {"4000", "8000"}, 2},
      {"account_type=balance", {"1000", "1100", "4000", "8000"}, 4},  // exact texts only
      {"search=BA", {"1100"}, 1},                                      // ASCII case ignored
      {"search=", {"1000", "1100", "4000", "8000"}, 4},
      {"search=_", {}, 0},  // no wildcard: no description holds "_"
      {"category=Omzet", {"8000"}, 1},
      {"category=", {"4000"}, 1},  // the empty category, never a missing one
      {"sort_by=description", {"1100", "4000", "1000", "8000"}, 4},
      {"sort_by=description&sort_dir=desc", {"8000", "1000", "4000", "1100"}, 4},
      {"sort_dir=DESC", {"1000", "1100", "4000", "8000"}, 4},
      {"sort_by=category%3BDROP%20TABLE%20ledger_accounts", {"1000", "1100", "4000", "8000"}, 4},
      {"per_page=2&page=2", {"4000", "8000"}, 4},
      {"per_page=3&page=%2B2", {"8000"}, 4},
      {"page=0", {}, 4},
      {"per_page=0", {}, 4},
      {"company_id=acme", {}, 0},  // the admin sees acme, which holds 9999
  };
  for (const auto& c : cases) {
    const auto r = client.get("/api/v1/ledger?" + c.query, h);
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
    // The acme row is judged here, because its reply holds an account of another chart; its
    // expected and total fields are not read. It shows that the admin can list a company other
    // than "default" by naming it.
    if (c.query == "company_id=acme") {
      EXPECT_EQ(ids(r.json()), (std::vector<std::string>{"9999"}));
      continue;
    }
    EXPECT_EQ(ids(r.json()), c.expected) << c.query;
    EXPECT_EQ(r.json()["total"], c.total) << c.query;
  }
  // The page number is returned as it was asked for, not raised to 1.
  EXPECT_EQ(client.get("/api/v1/ledger?page=0", h).json()["page"], 0);
  // Four accounts in "default" and one in acme: the SQL text passed as sort_by was not executed
  // and no list request changed the table.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts"), 5);

  // Refusals of the query reader, before the handler runs.
  for (const std::string bad : {"page=-1", "page=x", "page=+2", "search=1&search=2", "per_page=4294967296"}) {
    // Each value fails while the query is being read. A bare "+" in a query decodes to a space, so
    // "page=+2" arrives as " 2", unlike the encoded form accepted above. 4294967296 is 2^32, one
    // more than an unsigned 32-bit number can hold. A repeated parameter is refused rather than
    // one of its values being chosen.
    const auto r = client.get("/api/v1/ledger?" + bad, h);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << bad << " " << r.body;
  }
  // The route for a single account follows the same rule on repeated parameters, and its message
  // names the field.
  EXPECT_NE(client.get("/api/v1/ledger/get?id=1&id=2", h).body.find("duplicate field `id`"), std::string::npos);
}

TEST(LedgerAccounts, GetOne) {
  LedgerAccountsWorld w;
  w.account("acme", "1000", "Kas", core::AccountType::Balance, "Liquide middelen");
  const auto client = w.api.client();
  const auto found = client.get("/api/v1/ledger/get?id=1000&company_id=acme", w.as(w.clerk));
  ASSERT_EQ(found.status, 200) << found.body;
  // Comparing the whole body as text also fixes the order of the keys, which a comparison of
  // parsed JSON would not notice.
  EXPECT_EQ(found.body,
            R"({"company_id":"acme","id":"1000","description":"Kas","account_type":"Balance","category":"Liquide middelen","rgs_code":null})");
  // A missing id is treated as the empty id and looked up, so the reply is 404 with '' in the
  // message and not a 400 for a bad query.
  const auto missing = client.get("/api/v1/ledger/get?company_id=acme", w.as(w.clerk));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], "LedgerAccount '' not found");
  EXPECT_EQ(missing.json()["error_params"], (Json{{"entity", "LedgerAccount"}, {"id", ""}}));
  // Another company's chart is not reachable.
  EXPECT_EQ(client.get("/api/v1/ledger/get?id=1000&company_id=beta", w.as(w.clerk)).status, 403);
  // The company in the query is one the clerk may use, so what remains to refuse is the method:
  // this path answers GET.
  EXPECT_EQ(client.request("POST", "/api/v1/ledger/get?company_id=acme", "{}", w.json_as(w.clerk)).status, 405);
}

// The steps build on each other. Account 8000, created first, serves the duplicate check, the
// update and the booking that blocks a delete, and the audit count at the end covers the whole
// test.
TEST(LedgerAccounts, CreateUpdateDeleteAndTheirRefusals) {
  LedgerAccountsWorld w;
  const auto client = w.api.client();
  const auto h = w.json_as(w.clerk);
  // The query names acme even when the body names another company. The request thus passes the
  // authentication layer, and the company in the body is left for the handler to judge.
  auto post = [&](const Json& body, const HeaderList& headers) {
    return client.request("POST", "/api/v1/ledger?company_id=acme", body.dump(), headers);
  };

  const auto created = post({{"company_id", "acme"}, {"id", "8000"}, {"description", "Omzet"},
                             {"account_type", "ProfitLoss"}, {"category", "Omzet"}},
                            h);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.body, R"({"status":"created","id":"8000"})");  // stored as sent

  struct Refusal {
    Json body;
    int status;
    std::string error;
  };
  const std::vector<Refusal> refusals{
      {{{"company_id", "acme"}, {"id", " 8000"}, {"description", "x"}, {"account_type", "Balance"}}, 400,
       "Account ID ' 8000' begins or ends with a space"},
      {{{"company_id", "acme"}, {"id", "80\u000100"}, {"description", "x"}, {"account_type", "Balance"}}, 400,
       "Account ID '80\\u{1}00' holds a control character"},
      {{{"company_id", "acme"}, {"id", "   "}, {"description", "x"}, {"account_type", "Balance"}}, 400,
       "Account ID cannot be empty"},
      {{{"company_id", "acme"}, {"id", " "}, {"description", " "}, {"account_type", "Balance"}}, 400,
       "Account ID cannot be empty"},
      {{{"company_id", "acme"}, {"id", "1000"}, {"description", "\u3000"}, {"account_type", "Balance"}}, 400,
       "Account description cannot be empty"},
      {{{"company_id", "acme"}, {"id", "8000"}, {"description", "Dubbel"}, {"account_type", "Balance"}}, 409,
       "Record already exists"},
      {{{"company_id", "beta"}, {"id", "1000"}, {"description", "x"}, {"account_type", "Balance"}}, 403,
       "error.access_denied.company"},
  };
  for (const auto& r : refusals) {
    const auto res = post(r.body, h);
    EXPECT_EQ(res.status, r.status) << r.body.dump() << " " << res.body;
    EXPECT_EQ(res.json()["error"], r.error) << res.body;
  }
  // An unknown account type is refused by the body reader.
  EXPECT_EQ(post({{"company_id", "acme"}, {"id", "1"}, {"description", "x"}, {"account_type", "balance"}}, h).status,
            422);
  // Only the first request has left a row; neither the refusals of the handler nor that of the
  // body reader stored anything.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'"), 1);

  // Rights: a Readonly member may not write at all; a member without
  // ledger.manage is refused by the permission check.
  EXPECT_EQ(post({{"company_id", "acme"}, {"id", "1"}, {"description", "x"}, {"account_type", "Balance"}},
                 w.json_as(w.reader))
                .status,
            403);
  // Takes the right from all groups of acme while the clerk's session stays open. The next request
  // is refused with the same headers, so the right is not fixed at login.
  w.api.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = 'ledger.manage'");
  // A missing permission gives 400 with an error key, whereas the Readonly member above got 403.
  // Clients have to tell the two apart by key, not by status alone.
  const auto denied =
      post({{"company_id", "acme"}, {"id", "1"}, {"description", "x"}, {"account_type", "Balance"}}, h);
  EXPECT_EQ(denied.status, 400);
  EXPECT_EQ(denied.json()["error_key"], "error.permission_denied");
  // The id decodes to " 8000", which no account has. The reply is about the permission and not a
  // 404, so the right is checked before the account is looked up.
  EXPECT_EQ(client.request("DELETE", "/api/v1/ledger/delete?id=%208000&company_id=acme", "", h).json()["error_key"],
            "error.permission_denied");
  // Gives the right back to the clerk's group alone, finding the group by name because its id is
  // not known here. The updates and deletes below need it.
  w.api.exec(
      "INSERT INTO group_permissions (company_id, group_id, permission_key) SELECT company_id, id, 'ledger.manage' "
      "FROM groups WHERE company_id = 'acme' AND name = 'Boekhouder'");

  // Update: everything but the key is overwritten; an absent category clears.
  const auto updated =
      client.request("PUT", "/api/v1/ledger/update?company_id=acme",
                     Json{{"company_id", "acme"}, {"id", "8000"}, {"description", " "}, {"account_type", "Balance"}}
                         .dump(),
                     h);
  // The reply to an update carries only a status, so the effect is read back from storage. The
  // account was ProfitLoss with category Omzet before this request.
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.body, R"({"status":"updated"})");
  const auto stored = storage::get_ledger_account(w.api.pool(), "acme", "8000");
  // Stops the test if the account is gone, since the lines below dereference the result.
  ASSERT_TRUE(stored);
  // A description of one space, refused when creating an account, is stored unchanged by an
  // update.
  EXPECT_EQ(stored->description, " ");
  EXPECT_EQ(stored->account_type, core::AccountType::Balance);
  EXPECT_FALSE(stored->category);
  EXPECT_EQ(client.request("PUT", "/api/v1/ledger/update?company_id=acme",
                           Json{{"company_id", "acme"}, {"id", "nope"}, {"description", "x"}, {"account_type", "Balance"}}
                               .dump(),
                           h)
                .status,
            404);
  // An update never inserts: an unknown id gives 404 and leaves no row behind.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE id = 'nope'"), 0);

  // Delete: refused while any booking line names the account.
  w.account("acme", "4000", "Inkoop", core::AccountType::ProfitLoss);
  // One of the two lines names 4000, which gives the count of 1 in the refusal below. The booking
  // goes straight into storage and so adds nothing to the audit trail.
  storage::insert_transaction(w.api.pool(), booking("acme", 2024, 3, "2024-03-01",
                                                    {line(1, "4000", "10.00", core::DebitCredit::Debit),
                                                     line(2, "8000", "10.00", core::DebitCredit::Credit)}));
  const auto in_use = client.request("DELETE", "/api/v1/ledger/delete?id=4000&company_id=acme", "", h);
  EXPECT_EQ(in_use.status, 400);
  EXPECT_EQ(in_use.json()["error"], "Cannot delete account '4000': 1 transaction lines reference it");
  // As with reading, a missing id is looked up as the empty id and not found.
  const auto unknown = client.request("DELETE", "/api/v1/ledger/delete?company_id=acme", "", h);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json()["error"], "LedgerAccount '' not found");
  // This account has no booking lines, so the delete goes through where the one for 4000 was
  // refused.
  w.account("acme", "2000", "Leeg", core::AccountType::Balance);
  const auto deleted = client.request("DELETE", "/api/v1/ledger/delete?id=2000&company_id=acme", "", h);
  EXPECT_EQ(deleted.body, R"({"status":"deleted"})");
  EXPECT_FALSE(storage::get_ledger_account(w.api.pool(), "acme", "2000"));

  // Successful changes are in the audit trail.
  w.api.drain();
  // The three are the creation of 8000, its update and the deletion of 2000. Refused requests
  // leave no entry, nor do the accounts and the booking inserted through storage.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'ledger' AND company_id = 'acme'"), 3);
}

TEST(LedgerAccounts, BalanceAndEntriesCountPostedLinesOnly) {
  LedgerAccountsWorld w;
  w.account("acme", "1100", "Bank", core::AccountType::Balance);
  w.account("acme", "8000", "Omzet", core::AccountType::ProfitLoss);
  auto& pool = w.api.pool();
  // Requests without fiscal_year report on the current year, so the bookings must fall in it; a
  // fixed year would make the expected sums wrong once that year has passed.
  const std::int32_t year = core::local_date(core::now()).year();
  const std::string y = std::to_string(year);
  // Debits 1100 and credits 8000 with the same amount, and returns the id of the booking so that a
  // test can alter it afterwards.
  auto sale = [&](std::uint8_t period, const std::string& date, const char* amount) {
    return storage::insert_transaction(pool, booking("acme", year, period, date.c_str(),
                                                     {line(1, "1100", amount, core::DebitCredit::Debit),
                                                      line(2, "8000", amount, core::DebitCredit::Credit)}));
  };
  // The March sale is entered before the February one, so the order of the entries below cannot be
  // the order of entry.
  sale(1, y + "-01-10", "100.00");
  const auto second = sale(3, y + "-03-05", "50.5");
  sale(2, y + "-02-01", "7.25");
  const auto held = sale(2, y + "-02-02", "1000.00");
  // This sale is no longer posted. Its 1000.00 is large enough to show at once if it slipped into
  // a sum.
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(held));
  // A foreign-currency line counts with its base amount.
  w.api.exec("UPDATE transaction_lines SET base_amount = '45.00' WHERE transaction_id = " + std::to_string(second));
  // Dated in the current year but booked in fiscal year - 1. Its 999.00 must follow the fiscal
  // year and not the date, so it appears only when that year is asked for.
  storage::insert_transaction(pool, booking("acme", year - 1, 12, (y + "-01-01").c_str(),
                                            {line(1, "1100", "999.00", core::DebitCredit::Debit),
                                             line(2, "8000", "999.00", core::DebitCredit::Credit)}));
  const auto client = w.api.client();
  const auto h = w.as(w.clerk);

  // The credit is 100.00 + 45.00 + 7.25 = 152.25, with 45.00 being the base amount of the March
  // sale. The balance is debit minus credit, so an account with only credits comes out negative.
  const auto balance = client.get("/api/v1/ledger/balance?id=8000&company_id=acme", h);
  ASSERT_EQ(balance.status, 200) << balance.body;
  EXPECT_EQ(balance.body,
            R"({"account_id":"8000","description":"Omzet","account_type":"ProfitLoss","debit":"0","credit":"152.25","balance":"-152.25"})");
  // The period given is included: periods 1 and 2 make 100.00 + 7.25 = 107.25, and the March sale
  // drops out. With period 0 below nothing is left and the sum is "0".
  EXPECT_EQ(client.get("/api/v1/ledger/balance?id=8000&company_id=acme&up_to_period=2", h).json()["credit"], "107.25");
  EXPECT_EQ(client.get("/api/v1/ledger/balance?id=8000&company_id=acme&up_to_period=0", h).json()["credit"], "0");
  EXPECT_EQ(client.get("/api/v1/ledger/balance?id=8000&company_id=acme&fiscal_year=" + std::to_string(year - 1), h)
                .json()["credit"],
            "999.00");
  EXPECT_EQ(client.get("/api/v1/ledger/balance?company_id=acme", h).status, 404);
  // The period must fit in eight bits. 256 is one too many and is refused as a bad query, not cut
  // down to 0.
  EXPECT_EQ(client.get("/api/v1/ledger/balance?id=8000&company_id=acme&up_to_period=256", h).status, 400);

  // Three posted lines of this year name 8000, so with two per page the March sale moves to the
  // second page. The total still counts all three.
  const auto entries = client.get("/api/v1/ledger/entries?id=8000&company_id=acme&per_page=2", h);
  ASSERT_EQ(entries.status, 200) << entries.body;
  const Json e = entries.json();
  EXPECT_EQ(e["total"], 3);
  EXPECT_EQ(e["per_page"], 2);
  ASSERT_EQ(e["items"].size(), 2u);
  EXPECT_EQ(e["items"][0]["date"], y + "-01-10");
  EXPECT_EQ(e["items"][1]["date"], y + "-02-01");
  EXPECT_EQ(e["items"][1]["amount"], "7.25");
  EXPECT_EQ(e["items"][0].dump().substr(0, 1), "{");
  const auto first = client.get("/api/v1/ledger/entries?id=8000&company_id=acme&per_page=1", h).body;
  EXPECT_EQ(first.substr(0, first.find(",\"total\"")),
            R"({"items":[{"transaction_id":1,"line_nr":2,"journal_id":"MEMO","date":")" + y +
                R"(-01-10","tx_description":"boeking","description":"regel 2","amount":"100.00","debit_credit":"Credit","relation_id":null,"doc_ref":null}])");
  // The foreign-currency line shows its own amount; the held booking is absent.
  const Json page2 = client.get("/api/v1/ledger/entries?id=8000&company_id=acme&page=2&per_page=2", h).json();
  // Checked before the item is indexed: one entry remains after the first two.
  ASSERT_EQ(page2["items"].size(), 1u);
  EXPECT_EQ(page2["items"][0]["amount"], "50.5");
  // Unlike the balance, which answers 404, the list of entries without an id is an ordinary empty
  // page with the default paging and a carried balance of "0".
  const Json none = client.get("/api/v1/ledger/entries?company_id=acme", h).json();
  EXPECT_EQ(none, (Json{{"items", Json::array()}, {"total", 0}, {"page", 1}, {"per_page", 100}, {"carried_balance", "0"}}));
  EXPECT_EQ(client.get("/api/v1/ledger/entries?id=8000&company_id=acme&page=0", h).json()["items"].size(), 0u);
}

TEST(LedgerAccounts, WhoMayChangeTheChart) {
  LedgerAccountsWorld w;
  // An Admin of acme alone, in contrast to the admin of the world, whose group is in "default".
  const std::string owner = w.api.add_user("owner", {{"acme", "Admin"}}, {"acme"});
  const std::string robot = w.api.add_user("robot", {{"acme", "Api"}}, {"acme"});
  const auto client = w.api.client();
  // Each call makes a new API key for the user, tied to acme. These callers use no session
  // headers, so the content type has to be given here.
  auto bearer = [&](const std::string& user) {
    return HeaderList{{"authorization", "Bearer " + w.api.add_api_key(user, "acme")},
                      {"content-type", "application/json"}};
  };
  // An empty error_key means that only the status of the refusal is checked.
  struct Caller {
    std::string who;
    HeaderList headers;
    std::string company;
    int status;
    std::string error_key;
  };
  const std::vector<Caller> callers{
      // The installation administrator holds every right in every company.
      {"installation admin", w.json_as(w.admin), "acme", 200, ""},
      {"company admin", w.json_as(owner), "acme", 200, ""},
      {"bookkeeper by API key", bearer(w.clerk), "acme", 200, ""},
      {"API group without ledger.manage", bearer(robot), "acme", 400, "error.permission_denied"},
      {"read-only member", w.json_as(w.reader), "acme", 403, ""},  // refused by the authentication layer
      {"bookkeeper of another company", w.json_as(w.clerk), "beta", 403, "error.access_denied"},
      {"company that does not exist", w.json_as(w.admin), "ghost", 400, "error.invalid_company_id"},
  };
  int n = 0;
  for (const auto& c : callers) {
    // Each caller gets its own id, 71 to 77, so a row left by one can neither collide with the
    // next nor be mistaken for its result.
    const std::string id = "7" + std::to_string(++n);
    const Json body{{"company_id", c.company}, {"id", id}, {"description", "Rekening"}, {"account_type", "Balance"}};
    // The query names a company every caller may use; the body's company counts.
    const std::string query = c.company == "beta"    ? "?company_id=acme"
                              : c.company == "ghost" ? ""
                                                     : "?company_id=" + c.company;
    // For beta the query says acme while the body says beta, so the refusal comes from the handler
    // and carries an error key. For ghost the query is left out, so the unknown company is met
    // only in the body.
    const auto r = client.request("POST", "/api/v1/ledger" + query, body.dump(), c.headers);
    EXPECT_EQ(r.status, c.status) << c.who << " " << r.body;
    if (c.status != 200) {
      if (!c.error_key.empty()) {
        EXPECT_EQ(r.json()["error_key"], c.error_key) << c.who;
      }
      // Counted over all companies, so this also fails if a refused account landed in the company
      // of the query.
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE id = '" + id + "'"), 0) << c.who;
      continue;
    }
    EXPECT_EQ(r.json()["status"], "created") << c.who;
    const auto update = client.request("PUT", "/api/v1/ledger/update" + query,
                                       Json{{"company_id", c.company}, {"id", id}, {"description", "Nieuw"},
                                            {"account_type", "ProfitLoss"}}
                                           .dump(),
                                       c.headers);
    EXPECT_EQ(update.status, 200) << c.who << " " << update.body;
    EXPECT_EQ(storage::get_ledger_account(w.api.pool(), c.company, id)->description, "Nieuw") << c.who;
    // A delete has no body: company and account both come from the query, where create and update
    // take them from the body.
    const auto removed =
        client.request("DELETE", "/api/v1/ledger/delete?company_id=" + c.company + "&id=" + id, "", c.headers);
    EXPECT_EQ(removed.status, 200) << c.who << " " << removed.body;
  }
  // Callers that were let in removed what they created and the others created nothing, so the
  // table is empty again.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts"), 0);
}

TEST(LedgerAccounts, AccountBodyForms) {
  LedgerAccountsWorld w;
  const auto client = w.api.client();
  struct Case {
    std::string body;
    int status;
    std::string fragment;  // of the reply
  };
  // An account may be sent as an array, read by position as company, id, description and type,
  // with category and rgs_code left off. The type may also be an object with the name as key and
  // null as value. Three elements are too few because the type is required. Malformed bodies give
  // 422, not the 400 of the handler's own checks.
  const std::vector<Case> cases{
      {R"(["acme", "1000", "Kas", "Balance"])", 200, R"("id":"1000")"},
      {R"({"company_id": "acme", "id": "1100", "description": "Bank", "account_type": {"Balance": null}})", 200,
       R"("id":"1100")"},
      {R"({"company_id": "acme", "id": "1200"})", 422, "missing field `description`"},
      {R"(["acme", "1300", "Kruis"])", 422, "invalid length 3"},
  };
  for (const auto& c : cases) {
    const auto r = client.request("POST", "/api/v1/ledger?company_id=acme", c.body, w.json_as(w.clerk));
    EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
    EXPECT_NE(r.body.find(c.fragment), std::string::npos) << c.body << " " << r.body;
  }
  // The object form of the type was read as its key, Balance.
  EXPECT_EQ(storage::get_ledger_account(w.api.pool(), "acme", "1100")->account_type, core::AccountType::Balance);
  // Accounts 1000 and 1100 are stored; the two malformed bodies left nothing.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'"), 2);
}
