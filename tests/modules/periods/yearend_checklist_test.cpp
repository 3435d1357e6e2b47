// The year-end checklist through a real server: the nine steps with their
// stored confirmations and live detections, and the updates of one step.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Gives each test a fresh server with the companies acme and beta and one user, clerk, who belongs
// to acme but not to beta. A test puts rows in place with direct SQL or withdraw(), calls the
// checklist over HTTP with get() or put(), and takes one step out of the reply with step(). Both
// request helpers fix company_id=acme in the query, so a test reaches beta through the request
// body or through a URL it writes itself.
struct YearendChecklistWorld {
  ApiHarness api;
  std::string clerk;
  YearendChecklistWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  }
  HeaderList session() { return api.session_headers(clerk, true); }
  HttpResult get(int year, const HeaderList& h) {
    return api.client().get("/api/v1/yearend/" + std::to_string(year) + "/checklist?company_id=acme", h);
  }
  // The key goes into the path as given, so "inventory%20" reaches the server as a percent-encoded
  // trailing space. The body is dumped whatever its shape, which lets a test send an object or an
  // array.
  HttpResult put(int year, const std::string& key, const Json& body, const HeaderList& h) {
    return api.client().request("PUT",
                                "/api/v1/yearend/" + std::to_string(year) + "/checklist/" + key + "?company_id=acme",
                                body.dump(), h);
  }
  // A withdrawal from the bank (11000) onto `account`, posted in the bank journal.
  void withdraw(const std::string& account, const char* amount, const char* date) {
    core::Transaction t;
    t.company_id = "acme";
    t.journal_id = "BANK";
    t.description = "Opname";
    t.date = core::Date::parse(date);
    // Period and fiscal year follow from the date, so a withdrawal on 2024-06-01 lands in period 6
    // of 2024.
    t.period_number = static_cast<std::uint8_t>(t.date.month());
    t.fiscal_year = t.date.year();
    // The same amount stands on both sides, so the booking balances. The debit on the account
    // makes its balance positive: a withdrawal of 250.00 reads back as "250.00".
    t.lines = {{1, account, {}, t.date, "r", core::Decimal::parse(amount), core::DebitCredit::Debit, {}, {}, {}},
               {2, "11000", {}, t.date, "r", core::Decimal::parse(amount), core::DebitCredit::Credit, {}, {}, {}}};
    // The books keep every line on an account of its company's chart.
    api.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '" +
             account + "', 'Prive', 'Balance'), ('acme', '11000', 'Bank', 'Balance')");
    storage::insert_transaction(api.pool(), t);
  }
  // Returns a copy of the step, or null when no step has the key. Indexing that null by name gives
  // null again, so a test that expects a value fails on the comparison instead of throwing. The
  // reply must contain "steps", because the lookup on the const object does not check for it.
  Json step(const Json& checklist, const std::string& key) {
    for (const auto& s : checklist["steps"]) {
      if (s["key"] == key) return s;
    }
    return nullptr;
  }
};

}  // namespace

// Reads an empty year first, then fills the books and reads again, so each detection is seen to
// move from its starting value.
TEST(YearEndChecklist, NineStepsWithTheirDetections) {
  YearendChecklistWorld w;
  const auto h = w.session();
  const auto empty = w.get(2024, h);
  ASSERT_EQ(empty.status, 200) << empty.body;
  // The body is compared as text, so the order of steps and fields and the explicit nulls count
  // too. With no data, "nothing pending" gives true, while no VAT return filed and no period
  // closed give false. Other steps have a null status, some of them still with a detail.
  EXPECT_EQ(empty.body,
            R"({"year":2024,"steps":[)"
            R"({"key":"bank_imported","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":true,"auto_detail":{"pending":0}},)"
            R"({"key":"invoices_booked","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":true,"auto_detail":{"pending":0}},)"
            R"({"key":"inventory","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":null},)"
            R"({"key":"private_drawings","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":{"account_balance":"0"}},)"
            R"({"key":"depreciation","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":{"no_assets":true}},)"
            R"({"key":"prepayments","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":null},)"
            R"({"key":"vat_returns_filed","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":false,"auto_detail":{"quarters_filed":0,"months_filed":0}},)"
            R"({"key":"annual_report_approved","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":null,"auto_detail":null},)"
            R"({"key":"periods_closed","completed_at":null,"completed_by":null,"completed_by_name":null,"marked_na":false,"notes":null,"auto_status":false,"auto_detail":{"closed":0,"total":0}}]})");

  // Books of the year: bank lines, mail, assets, VAT returns, periods, drawings.
  w.api.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, status, dedup_hash) "
             "VALUES ('acme', '2024-03-01', '5', 'Debit', 'unbooked', 'a'), ('acme', '2024-04-01', '5', 'Debit', "
             "'booked', 'b'), ('acme', '2025-01-01', '5', 'Debit', 'unbooked', 'c')");
  // Neither asset has any depreciation. Both count in assets_total, but
  // assets_missing_depreciation is 1: fa1 was bought in 2023, while fa2 is bought in 2026, after
  // the year asked for.
  w.api.exec("INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price, "
             "expense_account_id) VALUES ('fa1', 'acme', 'Laptop', '2023-05-01', '1500', '48000'), ('fa2', 'acme', "
             "'Bus', '2026-01-01', '30000', '48100')");
  for (int q = 1; q <= 4; ++q) {
    w.api.exec("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES ('acme', "
               "2024, 'quarter', " + std::to_string(q) + ")");
  }
  // The periods must exist before the update below, which would otherwise touch no rows. Closing
  // those numbered under 12 leaves one open, hence 11 of 12 and status false.
  w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", h);
  w.api.exec("UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = 'acme' AND period_number < 12");
  // This test stores no private_drawings_account setting, and the step then reads account 21000.
  w.withdraw("21000", "250.00", "2024-06-01");

  const Json list = w.get(2024, h).json();
  EXPECT_EQ(w.step(list, "bank_imported")["auto_detail"], (Json{{"pending", 1}}));
  EXPECT_EQ(w.step(list, "bank_imported")["auto_status"], false);
  EXPECT_EQ(w.step(list, "depreciation")["auto_detail"],
            (Json{{"assets_total", 2}, {"assets_missing_depreciation", 1}}));
  EXPECT_EQ(w.step(list, "vat_returns_filed")["auto_status"], true);
  EXPECT_EQ(w.step(list, "periods_closed")["auto_detail"], (Json{{"closed", 11}, {"total", 12}}));
  EXPECT_EQ(w.step(list, "periods_closed")["auto_status"], false);
  EXPECT_EQ(w.step(list, "private_drawings")["auto_detail"], (Json{{"account_balance", "250.00"}}));
  // Closing the twelfth period as well turns the status true.
  w.api.exec("UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = 'acme'");
  EXPECT_EQ(w.step(w.get(2024, h).json(), "periods_closed")["auto_status"], true);
  EXPECT_EQ(w.api.client().get("/api/v1/yearend/2024/checklist?company_id=beta", h).status, 403);
  EXPECT_EQ(w.api.client().get("/api/v1/yearend/x/checklist?company_id=acme", h).status, 400);
}

// The calls build on each other: the inventory row keeps what earlier updates stored, so their
// order matters for the expected notes and flags.
TEST(YearEndChecklist, StepUpdates) {
  YearendChecklistWorld w;
  const auto h = w.session();
  // The company the query names is the one acted on, also when the body names
  // none; a body naming another company is refused and writes nothing.
  EXPECT_EQ(w.put(2024, "inventory", {{"company_id", "beta"}, {"completed", true}}, h).status, 403);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM year_end_checklist"), 0);
  ASSERT_EQ(w.put(2024, "inventory", Json::object(), h).status, 200);
  // An update that sets no field still stores a row.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM year_end_checklist WHERE company_id = 'acme'"), 1);
  // The outer braces hold pairs that start with a string, which nlohmann::json reads as an object,
  // here {"company_id":"acme"}.
  const auto untouched = w.put(2024, "inventory", {{"company_id", "acme"}}, h);
  ASSERT_EQ(untouched.status, 200) << untouched.body;
  EXPECT_EQ(untouched.body, R"({"step_key":"inventory","completed_at":null,"completed_by":null,)"
                            R"("completed_by_name":null,"marked_na":false,"notes":null})");

  Json body{{"company_id", "acme"}, {"completed", true}, {"notes", "geteld"}};
  const auto ticked = w.put(2024, "inventory", body, h);
  ASSERT_EQ(ticked.status, 200) << ticked.body;
  const Json t = ticked.json();
  // Id and name come from the session's user; the body names nobody.
  EXPECT_EQ(t["completed_by"], w.clerk);
  EXPECT_EQ(t["completed_by_name"], "clerk");
  // Nineteen characters is the length of a time such as "2024-12-31 10:00:00".
  EXPECT_EQ(t["completed_at"].get<std::string>().size(), 19u);
  EXPECT_TRUE(core::parse_sqlite_utc(t["completed_at"].get<std::string>()).has_value());
  EXPECT_EQ(t["notes"], "geteld");
  // The next read shows the same stored state.
  const Json step = w.step(w.get(2024, h).json(), "inventory");
  EXPECT_EQ(step["completed_at"], t["completed_at"]);
  EXPECT_EQ(step["completed_by_name"], "clerk");

  // Marking a step as not applicable clears its completion, and the notes missing from the body
  // stay as they were.
  const auto na = w.put(2024, "inventory", {{"company_id", "acme"}, {"marked_na", true}}, h).json();
  EXPECT_EQ(na["marked_na"], true);
  EXPECT_EQ(na["completed_at"], nullptr);
  EXPECT_EQ(na["notes"], "geteld");
  // With both flags set, completed wins: marked_na goes back to false and a time is stored.
  const auto both = w.put(2024, "inventory", {{"company_id", "acme"}, {"completed", true}, {"marked_na", true}}, h).json();
  EXPECT_EQ(both["marked_na"], false);
  EXPECT_NE(both["completed_at"], nullptr);
  // Here completed=false takes away the time and the name. A null for notes counts as not given,
  // so "geteld" stays.
  const auto undone =
      w.put(2024, "inventory", {{"company_id", "acme"}, {"completed", false}, {"notes", nullptr}}, h).json();
  EXPECT_EQ(undone["completed_at"], nullptr);
  EXPECT_EQ(undone["completed_by_name"], nullptr);
  EXPECT_EQ(undone["notes"], "geteld");
  // An empty string, unlike null, is a value and replaces the stored notes.
  EXPECT_EQ(w.put(2024, "inventory", {{"company_id", "acme"}, {"notes", ""}}, h).json()["notes"], "");

  // Through an API key: ticked off without a user.
  HeaderList key{{"authorization", "Bearer " + w.api.add_api_key(w.clerk, "acme")},
                 {"content-type", "application/json"}};
  const auto by_key = w.put(2024, "prepayments", {{"company_id", "acme"}, {"completed", true}}, key).json();
  EXPECT_NE(by_key["completed_at"], nullptr);
  EXPECT_EQ(by_key["completed_by"], nullptr);
  EXPECT_EQ(by_key["completed_by_name"], nullptr);

  // The body's company counts, and is checked before anything else.
  for (const std::string bad : {"Inventory", "inventory%20", "stock"}) {
    const auto r = w.put(2024, bad, {{"company_id", "beta"}}, h);
    EXPECT_EQ(r.status, 403) << bad;
    EXPECT_EQ(r.json()["error"], "error.access_denied.company");
  }
  EXPECT_EQ(w.put(2024, "inventory", {{"company_id", "beta"}}, h).status, 403);
  // The array form, and a flag given as text.
  const auto positional = w.put(2024, "prepayments", Json::parse(R"(["acme", false, true, "n.v.t."])"), h);
  ASSERT_EQ(positional.status, 200) << positional.body;
  EXPECT_EQ(positional.json()["marked_na"], true);
  EXPECT_EQ(positional.json()["notes"], "n.v.t.");
  // An empty array is refused, although the empty object above was accepted.
  EXPECT_EQ(w.put(2024, "inventory", Json::array(), h).status, 422);
  EXPECT_EQ(w.put(2024, "inventory", {{"company_id", "acme"}, {"completed", "true"}}, h).status, 422);
  // A stored row with another key is never reported.
  w.api.exec("INSERT INTO year_end_checklist (company_id, fiscal_year, step_key, marked_na) VALUES ('acme', 2024, "
             "'oud', 1)");
  // The list stays at nine steps with the extra row stored.
  EXPECT_EQ(w.get(2024, h).json()["steps"].size(), 9u);
}

// Writes users, checklist rows and a setting straight into the database, to reach states the
// update call does not produce here.
TEST(YearEndChecklist, WhoTickedAStepAndTheDrawingsAccountOfTheDefaultCompany) {
  YearendChecklistWorld w;
  const auto h = w.session();
  // The display name then appears in place of "clerk", the name seen in the test above.
  w.api.exec("UPDATE users SET display_name = 'Clara de Vries' WHERE id = '" + w.clerk + "'");
  // No user has the id 'user-gone', so for that row the stored id itself is shown as the name.
  w.api.exec("INSERT INTO year_end_checklist (company_id, fiscal_year, step_key, completed_at, completed_by) VALUES "
             "('acme', 2024, 'inventory', '2024-12-31 10:00:00', '" + w.clerk + "'), "
             "('acme', 2024, 'prepayments', '2024-12-31 11:00:00', 'user-gone')");
  // A drawings account set for company "default" only serves every company.
  w.api.set_setting("default", "private_drawings_account", "19000");
  // Booked on 19000, not on 21000 as in the first test, so a balance of 75.50 shows that the
  // setting was followed.
  w.withdraw("19000", "75.50", "2024-03-01");

  const Json list = w.get(2024, h).json();
  EXPECT_EQ(w.step(list, "inventory")["completed_by_name"], "Clara de Vries");
  EXPECT_EQ(w.step(list, "prepayments")["completed_by"], "user-gone");
  EXPECT_EQ(w.step(list, "prepayments")["completed_by_name"], "user-gone");
  EXPECT_EQ(w.step(list, "private_drawings")["auto_detail"], (Json{{"account_balance", "75.50"}}));
  // The balance is given for information: even when it is not zero, the step gets no verdict.
  EXPECT_EQ(w.step(list, "private_drawings")["auto_status"], nullptr);
}
