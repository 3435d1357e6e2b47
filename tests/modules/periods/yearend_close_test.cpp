// The year-end close and reopen through a real server: a small worked year
// (a sale and a purchase with VAT) and a loss year close into equity with
// balanced bookings and an opening booking that balances exactly; reruns
// reuse what the close made; the reopen removes only that; rights, refusals
// and concurrent closes.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <thread>

#include "books/account_totals.hpp"
#include "core/dates.hpp"
#include "sides.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Sets up two companies with a chart of accounts and three users with different rights, and wraps
// the close and reopen calls. Tests write bookings straight into storage with book(), close or
// reopen the year over HTTP, and then read the result back through SQL or the account totals. A
// year needs its periods before it can be closed, so make_year() or an equal request comes before
// close(), unless closing the previous year has already generated them.
struct YearendCloseWorld {
  ApiHarness api;
  std::string admin, clerk, reader;
  YearendCloseWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    // The admin's role is held in "default", which is what the reopen asks for. The clerk keeps
    // the books of both companies, and the reader can read acme but does not belong to beta.
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}, {"beta", "Boekhouder"}}, {"acme", "beta"});
    reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
    // The chart is applied in the clerk's name, so the clerk must exist by now. The bookings below
    // use its accounts.
    for (const char* company : {"acme", "beta"}) api.apply_chart(company, clerk);
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }
  // A year is made before it is closed.
  void make_year(const std::string& company, int year) {
    // A failure is recorded here but does not stop the test, so a refused year also shows up in
    // the checks that follow.
    const auto r = api.client().request(
        "POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year), "", as(clerk));
    EXPECT_EQ(r.status, 200) << r.body;
  }
  // An empty "who" stands for the clerk. The text in "extra" is glued to the query as it is, so it
  // must start with "&".
  HttpResult close(const std::string& company, int year, const std::string& extra = "",
                   const std::string& who = "") {
    return api.client().request("POST",
                                "/api/v1/yearend/" + std::to_string(year) + "/close?company_id=" + company + extra, "",
                                as(who.empty() ? clerk : who));
  }
  // The default caller is the admin, because the clerk lacks the right to reopen.
  HttpResult reopen(const std::string& company, int year, const std::string& extra = "", const std::string& who = "") {
    return api.client().request(
        "POST", "/api/v1/yearend/" + std::to_string(year) + "/reopen?company_id=" + company + extra, "",
        as(who.empty() ? admin : who));
  }
  // Goes past the journal service, so a test can store what that service would refuse, such as an
  // unbalanced booking. Returns the id of the new booking.
  std::int64_t book(const std::string& company, int year, std::uint8_t period, const std::string& description,
                    std::vector<std::tuple<std::string, std::string, core::DebitCredit>> lines,
                    const std::string& journal = "MEMO") {
    core::Transaction t;
    t.company_id = company;
    t.journal_id = journal;
    t.description = description;
    t.period_number = period;
    t.fiscal_year = year;
    // The booking is dated the 15th of the month with the period's number: period 3 of 2024 gives
    // 2024-03-15. Period 0, the opening, has no month and takes January. The result of from_ymd is
    // used unchecked, so the period must lie between 0 and 12.
    t.date = *core::Date::from_ymd(year, period == 0 ? 1 : period, 15);
    std::int64_t nr = 0;
    for (auto& [account, amount, side] : lines) {
      core::TransactionLine l;
      // Lines are numbered from 1 in the order given, and lines_of() reads them back in that
      // order.
      l.line_nr = ++nr;
      l.account_id = account;
      l.effective_date = t.date;
      l.description = description;
      l.amount = core::Decimal::parse(amount);
      l.debit_credit = side;
      t.lines.push_back(l);
    }
    return storage::insert_transaction(api.pool(), t);
  }
  std::int64_t count(const std::string& sql) { return api.count(sql); }
  // "account side amount description" per line, in line order.
  std::vector<std::string> lines_of(const std::string& company, std::int64_t id) {
    auto lease = api.pool().acquire();
    // Booking numbers are kept per company, so a booking is looked up by company and id together.
    // Amounts are read as stored text, so "10.0000" and "10" would not compare equal in the tests.
    SQLite::Statement q(lease.db(),
                        "SELECT account_id, debit_credit, amount, description FROM transaction_lines "
                        "WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY line_nr");
    q.bind(1, company);
    q.bind(2, id);
    std::vector<std::string> out;
    while (q.executeStep()) {
      out.push_back(q.getColumn(0).getString() + " " + q.getColumn(1).getString() + " " + q.getColumn(2).getString() +
                    " " + q.getColumn(3).getString());
    }
    return out;
  }
  // Debit total == credit total, compared as exact decimals.
  bool balanced(const std::string& company, std::int64_t id) {
    // Both totals start at zero, so a booking without lines, or an id that does not exist, also
    // counts as balanced. Tests that need certainty compare the lines as well.
    core::Decimal debit, credit;
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), "SELECT debit_credit, amount FROM transaction_lines WHERE company_id = ?1 AND "
                                    "transaction_id = ?2");
    q.bind(1, company);
    q.bind(2, id);
    while (q.executeStep()) {
      (q.getColumn(0).getString() == "Debit" ? debit : credit) += core::Decimal::parse(q.getColumn(1).getString());
    }
    return debit == credit;
  }
  // Gives the highest id in the opening journal of that year, or 0 when there is none. With a
  // hand-made booking in the same journal, the one stored last is found.
  std::int64_t opening_id(const std::string& company, int next_year) {
    return count("SELECT COALESCE(MAX(id), 0) FROM transactions WHERE company_id = '" + company +
                 "' AND journal_id = 'BEGIN' AND fiscal_year = " + std::to_string(next_year));
  }
  // Debit counts as positive and credit as negative, so a sale of 1000.00 reads "-1000.00". An
  // account without lines gives "0", not "0.00".
  std::string balance(const std::string& company, const std::string& account, int year) {
    auto lease = api.pool().acquire();
    return books::account_balance(lease, company, account, year, std::nullopt).balance.to_string();
  }
  // The balance with the year's closing booking counted, as the close books
  // it; every reader of balances leaves that booking out.
  std::string booked_balance(const std::string& company, const std::string& account, int year) {
    auto lease = api.pool().acquire();
    auto filter = books::TotalsFilter::year(year);
    // The filter names one account, so the loop below has that account's row to read. Without a
    // row the balance stays zero.
    filter.accounts = std::vector<std::string>{account};
    filter.with_closing_bookings = true;
    core::Decimal balance;
    for (const auto& row : books::account_totals(lease, company, filter)) balance = row.balance();
    return balance.to_string();
  }
};

using core::DebitCredit;
using morvinta::periods_test::C;
using morvinta::periods_test::D;

// A small year: capital paid in, a sale and a purchase with 21 % VAT, the
// sale paid.
void worked_year(YearendCloseWorld& w, const std::string& company, int year) {
  // The expected figures in the tests follow from these bookings. The result is 1000.00 - 400.00 =
  // 600.00. The bank ends at 5000.00 + 1210.00 = 6210.00. Account 13000 is debited and credited
  // for 1210.00 and ends at nothing, so it has no line in the opening booking.
  w.make_year(company, year);
  w.book(company, year, 1, "Storting", {{"11000", "5000.00", D}, {"20000", "5000.00", C}});
  w.book(company, year, 3, "Verkoop factuur 1", {{"13000", "1210.00", D}, {"80000", "1000.00", C}, {"15010", "210.00", C}});
  // VAT is 21 % of 400.00 = 84.00, so 16000 is credited for 484.00.
  w.book(company, year, 4, "Inkoop factuur 7", {{"40000", "400.00", D}, {"15200", "84.00", D}, {"16000", "484.00", C}});
  w.book(company, year, 5, "Ontvangst factuur 1", {{"11000", "1210.00", D}, {"13000", "1210.00", C}});
}

}  // namespace

// Follows one close from the reply to the closing booking, the opening booking, the periods, the
// audit log and the year status.
TEST(YearEndClose, WorkedYearMovesTheResultToEquityAndCarriesBalancedBalances) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  const auto r = w.close("acme", 2024);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json out = r.json();
  EXPECT_EQ(out["status"], "closed");
  EXPECT_EQ(out["net_result"], "600.00");
  EXPECT_EQ(out["reused_memo"], false);
  EXPECT_EQ(out["reused_opening"], false);
  EXPECT_EQ(out["next_year"], 2025);
  EXPECT_EQ(out["opening_balance_generated"], true);
  // The text is cut off before the booking id. What comes before it is compared exactly, including
  // the order of the fields.
  EXPECT_EQ(r.body.substr(0, r.body.find(",\"result_booking_id\"")),
            R"({"status":"closed","year":2024,"reused_memo":false,"reused_opening":false,"net_result":"600.00")");

  const std::int64_t closing = out["result_booking_id"];
  // The first two lines move the profit from 99998 to 99997. The others bring 40000 and 80000 to
  // zero against 99998. Both sides add up to 1600.00: 600.00 + 1000.00 debit, and 600.00 + 400.00
  // + 600.00 credit.
  EXPECT_EQ(w.lines_of("acme", closing),
            (std::vector<std::string>{"99998 Debit 600.00 Result 2024", "99997 Credit 600.00 Result 2024 to equity",
                                      "40000 Credit 400.00 Result 2024", "80000 Debit 1000.00 Result 2024",
                                      "99998 Credit 600.00 Result 2024"}));
  EXPECT_TRUE(w.balanced("acme", closing));
  // The closing booking brings the profit-and-loss accounts to zero and the
  // result into equity...
  EXPECT_EQ(w.booked_balance("acme", "80000", 2024), "0.00");
  EXPECT_EQ(w.booked_balance("acme", "40000", 2024), "0.00");
  // 99998 is debited and credited for the same 600.00 and ends at zero, while 99997 keeps the
  // profit as a credit, hence the minus sign.
  EXPECT_EQ(w.booked_balance("acme", "99998", 2024), "0.00");
  EXPECT_EQ(w.booked_balance("acme", "99997", 2024), "-600.00");
  // ... and the year's figures are read without it.
  EXPECT_EQ(w.balance("acme", "80000", 2024), "-1000.00");
  EXPECT_EQ(w.balance("acme", "40000", 2024), "400.00");
  // The closing booking is the one booking of 2024 that touches 99997, so without it the account
  // has no lines and reads "0".
  EXPECT_EQ(w.balance("acme", "99997", 2024), "0");

  const std::int64_t opening = w.opening_id("acme", 2025);
  ASSERT_GT(opening, 0);
  // The lines come in account order and hold no profit-and-loss account. Debit is 6210.00 + 84.00
  // = 6294.00, and credit is 210.00 + 484.00 + 5000.00 + 600.00 = 6294.00.
  EXPECT_EQ(w.lines_of("acme", opening),
            (std::vector<std::string>{"11000 Debit 6210.00 Opening balance", "15010 Credit 210.00 Opening balance",
                                      "15200 Debit 84.00 Opening balance", "16000 Credit 484.00 Opening balance",
                                      "20000 Credit 5000.00 Opening balance", "99997 Credit 600.00 Opening balance"}));
  EXPECT_TRUE(w.balanced("acme", opening));
  // The opening booking stands in period 0, ahead of the twelve monthly periods, and is dated the
  // first day of the new year.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(opening) +
                    " AND period_number = 0 AND date = '2025-01-01' AND description = 'Opening balance 2025'"),
            1);
  // The new year starts with the carried balances and no result.
  EXPECT_EQ(w.balance("acme", "11000", 2025), "6210.00");
  EXPECT_EQ(w.balance("acme", "80000", 2025), "0");
  // The close makes the opening journal when it has something to carry; a year with nothing to
  // carry leaves it out, as a later test shows.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme' AND id = 'BEGIN' AND "
                    "journal_type = 'Opening'"),
            1);
  // Periods: the year closed, the next year generated and open.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2024 AND "
                    "status = 'Closed'"),
            12);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2025 AND "
                    "status = 'Open'"),
            12);
  // The audit log is read after drain(), here and in the other tests that count its rows.
  w.api.drain();
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme' AND action = 'year_close' AND "
                    "entity_type = 'fiscal_year' AND entity_id = '2024' AND details = 'Result: 600.00; memo-reused: "
                    "false; opening-reused: false'"),
            1);

  // The year status shows the year's result, not the cleared accounts.
  w.api.client().post_json("/api/v1/periods?company_id=acme&year=2024", Json::object(), w.as(w.clerk));
  ASSERT_EQ(w.close("acme", 2024).status, 200);
  const auto status = w.api.client().get("/api/v1/yearend/status?company_id=acme", w.as(w.clerk));
  ASSERT_EQ(status.status, 200) << status.body;
  // 2025 has an opening booking but no result of its own. The 600.00 of 2024 is carried on an
  // equity account and does not count as income of the new year.
  EXPECT_EQ(status.body,
            R"({"years":[{"year":2024,"open_periods":0,"closed_periods":12,"is_closed":true,"net_result":"600.00"},)"
            R"({"year":2025,"open_periods":12,"closed_periods":0,"is_closed":false,"net_result":"0"}]})");
}

TEST(YearEndClose, LossYearAndSecondCloseReusingTheBookings) {
  YearendCloseWorld w;
  // The two bookings give a result of 100.00 - 225.50 = -125.50 and leave the bank at 121.00 -
  // 272.86 = -151.86.
  w.book("beta", 2024, 2, "Verkoop", {{"11000", "121.00", D}, {"80000", "100.00", C}, {"15010", "21.00", C}});
  w.book("beta", 2024, 6, "Huur", {{"43100", "225.50", D}, {"15200", "47.36", D}, {"11000", "272.86", C}});
  // A held booking does not count.
  const auto held = w.book("beta", 2024, 7, "Wacht", {{"43100", "999.00", D}, {"11000", "999.00", C}});
  // A booking goes in as posted, so it is put on hold afterwards. Had it counted, the loss would
  // have been 1124.50 instead of 125.50.
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'beta' AND id = " + std::to_string(held));

  w.make_year("beta", 2024);
  const auto r = w.close("beta", 2024);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["net_result"], "-125.50");
  const std::int64_t closing = r.json()["result_booking_id"];
  // With a loss the first two lines change sides: equity is debited and the result account
  // credited. The last line then debits 99998 to clear it. Both sides add up to 351.00.
  EXPECT_EQ(w.lines_of("beta", closing),
            (std::vector<std::string>{"99997 Debit 125.50 Loss 2024", "99998 Credit 125.50 Loss 2024 to equity",
                                      "43100 Credit 225.50 Loss 2024", "80000 Debit 100.00 Loss 2024",
                                      "99998 Debit 125.50 Loss 2024"}));
  EXPECT_TRUE(w.balanced("beta", closing));
  const std::int64_t opening = w.opening_id("beta", 2025);
  // The overdrawn bank account is carried as a credit and the loss as a debit on 99997. Both sides
  // come to 172.86.
  EXPECT_EQ(w.lines_of("beta", opening),
            (std::vector<std::string>{"11000 Credit 151.86 Opening balance", "15010 Credit 21.00 Opening balance",
                                      "15200 Debit 47.36 Opening balance", "99997 Debit 125.50 Opening balance"}));
  EXPECT_TRUE(w.balanced("beta", opening));

  // A second close with unchanged books reuses both and books nothing.
  const std::int64_t bookings = w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'beta'");
  const auto again = w.close("beta", 2024);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json()["status"], "already_closed");
  EXPECT_EQ(again.json()["reused_memo"], true);
  EXPECT_EQ(again.json()["reused_opening"], true);
  EXPECT_EQ(again.json()["opening_balance_generated"], false);
  EXPECT_EQ(again.json()["result_booking_id"], closing);
  EXPECT_EQ(again.json()["net_result"], "-125.50");  // the year's own result, not the cleared accounts
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'beta'"), bookings);
  w.api.drain();
  // A rerun is logged under an action of its own, apart from 'year_close'.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'beta' AND action = 'year_close_rerun'"), 1);
}

TEST(YearEndClose, SkippedOpeningIsGeneratedByTheNextCloseAndTheYearRollsForward) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  // With the opening skipped the year is still closed, but no booking appears in the opening
  // journal of 2025.
  const auto first = w.close("acme", 2024, "&skip_opening_balance=true");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["opening_balance_generated"], false);
  EXPECT_EQ(w.opening_id("acme", 2025), 0);
  const auto second = w.close("acme", 2024);
  ASSERT_EQ(second.status, 200) << second.body;
  // The year counts as closed although its opening is still to come. This call reuses the closing
  // booking and makes the opening that was left out.
  EXPECT_EQ(second.json()["status"], "already_closed");
  EXPECT_EQ(second.json()["reused_memo"], true);
  EXPECT_EQ(second.json()["reused_opening"], false);
  EXPECT_EQ(second.json()["opening_balance_generated"], true);
  EXPECT_TRUE(w.balanced("acme", w.opening_id("acme", 2025)));

  // 2025: the opening booking rolls on, a new result is added and closed.
  w.book("acme", 2025, 2, "Verkoop 2025", {{"11000", "242.00", D}, {"80000", "200.00", C}, {"15010", "42.00", C}});
  const auto next = w.close("acme", 2025);
  ASSERT_EQ(next.status, 200) << next.body;
  EXPECT_EQ(next.json()["net_result"], "200.00");
  const std::int64_t opening = w.opening_id("acme", 2026);
  EXPECT_TRUE(w.balanced("acme", opening));
  // Each balance is the carried amount plus the movement of 2025: 6210.00 + 242.00 for the bank,
  // -600.00 - 200.00 for equity and -210.00 - 42.00 for VAT.
  EXPECT_EQ(w.balance("acme", "11000", 2026), "6452.00");
  EXPECT_EQ(w.balance("acme", "99997", 2026), "-800.00");
  EXPECT_EQ(w.balance("acme", "15010", 2026), "-252.00");
}

// Covers the edges of the amounts: a year with nothing in it, a balance exactly on the threshold
// and balances just below it.
TEST(YearEndClose, ZeroResultThresholdAndTinyBalancesStillBalance) {
  YearendCloseWorld w;
  // No profit-and-loss lines: a zero closing booking, nothing to carry.
  w.make_year("acme", 2023);
  const auto empty = w.close("acme", 2023);
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.json()["net_result"], "0");
  // The two transfer lines are written even for a zero result, with amount 0. There are no
  // accounts to clear, so no further lines follow.
  EXPECT_EQ(w.lines_of("acme", empty.json()["result_booking_id"]),
            (std::vector<std::string>{"99998 Debit 0 Result 2023", "99997 Credit 0 Result 2023 to equity"}));
  EXPECT_EQ(empty.json()["opening_balance_generated"], false);
  // With nothing to carry, not even the opening journal is made.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme' AND id = 'BEGIN'"), 0);

  w.book("acme", 2024, 1, "Klein", {{"11000", "10.0004", D}, {"20000", "10.0000", C}, {"16000", "0.0004", C}});
  // Exactly 0.001 is on the threshold and is carried; 0.0009 in the next booking falls below it.
  w.book("acme", 2024, 1, "Grens", {{"12000", "0.001", D}, {"22000", "0.001", C}});
  w.book("acme", 2024, 1, "Heel klein", {{"11100", "0.0009", D}, {"25000", "0.0009", C}});
  const auto r = w.close("acme", 2024);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::int64_t opening = w.opening_id("acme", 2025);
  // 16000 (-0.0004), 11100 and 25000 are below the threshold; what they
  // leave over is gathered on the capital account.
  EXPECT_EQ(w.lines_of("acme", opening),
            (std::vector<std::string>{"11000 Debit 10.0004 Opening balance", "12000 Debit 0.001 Opening balance",
                                      "20000 Credit 10.0000 Opening balance", "22000 Credit 0.001 Opening balance",
                                      "99997 Credit 0.0004 Opening balance"}));
  EXPECT_TRUE(w.balanced("acme", opening));
}

TEST(YearEndReopen, RemovesOnlyTheGeneratedBookings) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  // Hand-made bookings whose descriptions look like generated ones.
  const auto manual_memo =
      w.book("acme", 2024, 12, "year-end closing 2024 - correctie", {{"11000", "1.00", D}, {"20000", "1.00", C}});
  // (In period 1: an opening booking of its own would stop the close.)
  const auto manual_opening =
      w.book("acme", 2025, 1, "Opening balance 2025 (handmatig)", {{"11000", "2.00", D}, {"20000", "2.00", C}},
             "BEGIN");
  w.api.client().post_json("/api/v1/periods?company_id=acme&year=2024", Json::object(), w.as(w.clerk));

  const auto closed = w.close("acme", 2024);
  ASSERT_EQ(closed.status, 200) << closed.body;
  // The hand-made bookings are not taken for generated ones.
  EXPECT_EQ(closed.json()["reused_memo"], false);
  EXPECT_EQ(closed.json()["reused_opening"], false);
  EXPECT_NE(closed.json()["result_booking_id"], manual_memo);
  // Four bookings of the worked year, two made by hand, and the closing and opening bookings.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 8);

  // Rights: "booking.delete" held in "default", by a person: a bookkeeper
  // lacks it, and no API key reopens a year.
  const auto clerk = w.reopen("acme", 2024, "", w.clerk);
  EXPECT_EQ(clerk.status, 403);
  EXPECT_EQ(clerk.json()["error"], "error.access_denied.admin_only");
  const auto by_key = w.api.client().request("POST", "/api/v1/yearend/2024/reopen?company_id=acme", "",
                                             {{"authorization", "Bearer " + w.api.add_api_key(w.clerk, "acme")}});
  // An API key gets 401, where a signed-in user without the right gets 403.
  EXPECT_EQ(by_key.status, 401);

  // VAT returns filed: only with an explicit confirmation.
  w.api.exec("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES "
             "('acme', 2024, 'quarter', 1), ('acme', 2024, 'quarter', 2)");
  const auto confirm = w.reopen("acme", 2024);
  // The request for confirmation comes back with status 200, so a caller must read "status" in the
  // body to know that nothing was reopened. The booking count below is unchanged.
  ASSERT_EQ(confirm.status, 200) << confirm.body;
  EXPECT_EQ(confirm.body, R"({"status":"confirm_required","reason":"vat_filed","year":2024,"filed_periods":2})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 8);

  const auto reopened = w.reopen("acme", 2024, "&confirm_filed=true");
  ASSERT_EQ(reopened.status, 200) << reopened.body;
  EXPECT_EQ(reopened.body, R"({"status":"reopened","year":2024,"periods_reopened":12,"bookings_removed":2})");
  // 8 bookings less the closing and the opening booking leaves 6, the two hand-made ones among
  // them.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 6);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND id IN (" +
                    std::to_string(manual_memo) + ", " + std::to_string(manual_opening) + ")"),
            2);
  // Looks for lines whose booking is gone: the reopen must remove the lines along with their
  // bookings.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines tl LEFT JOIN transactions t ON t.company_id = "
                    "tl.company_id AND t.id = tl.transaction_id WHERE t.id IS NULL"),
            0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2024 AND "
                    "status = 'Open'"),
            12);
  w.api.drain();
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'year_reopen' AND details = 'periods reopened: "
                    "12; generated bookings removed: 2; vat_filed_periods: 2'"),
            1);
  // No confirmation is asked for here although the VAT returns are still filed: a year that is
  // already open is answered first.
  EXPECT_EQ(w.reopen("acme", 2024).json()["status"], "already_open");

  // A fresh close books again, and a second reopen removes that too.
  const auto again = w.close("acme", 2024);
  ASSERT_EQ(again.status, 200) << again.body;
  // The status is "closed" and not "already_closed", so the reopen left no trace of the earlier
  // close that a new one would reuse.
  EXPECT_EQ(again.json()["status"], "closed");
  EXPECT_EQ(w.reopen("acme", 2024, "&confirm_filed=true").json()["bookings_removed"], 2);
}

TEST(YearEndReopen, RefusalsAndPeriodsClosedByHand) {
  YearendCloseWorld w;
  // Both years exist with open periods, so the reopen of 2024 first answers that there is nothing
  // to do.
  w.api.client().post_json("/api/v1/periods?company_id=acme&year=2025", Json::object(), w.as(w.clerk));
  w.api.client().post_json("/api/v1/periods?company_id=acme&year=2024", Json::object(), w.as(w.clerk));
  EXPECT_EQ(w.reopen("acme", 2024).json()["status"], "already_open");
  // One closed period in the following year is enough to refuse the reopen of 2024.
  w.api.exec("UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = 'acme' AND fiscal_year = 2025 AND "
             "period_number = 3");
  const auto next_closed = w.reopen("acme", 2024);
  EXPECT_EQ(next_closed.status, 400);
  EXPECT_EQ(next_closed.json()["error_key"], "error.yearend.reopen_next_closed");
  // Periods closed one by one reopen without removing any booking.
  const auto by_hand = w.reopen("acme", 2025);
  ASSERT_EQ(by_hand.status, 200) << by_hand.body;
  EXPECT_EQ(by_hand.body, R"({"status":"reopened","year":2025,"periods_reopened":1,"bookings_removed":0})");
}

TEST(YearEndClose, RightsRefusalsAndNothingWrittenOnARefusal) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  // Counted before the refusals, to compare with at the end.
  const std::int64_t before = w.count("SELECT COUNT(*) FROM transactions");
  EXPECT_EQ(w.close("acme", 2024, "", w.reader).status, 403);  // read-only users write nothing
  // Taking the right from the groups of acme makes the clerk a member without it: that gives 400
  // with an error key, unlike the 403 for the reader.
  w.api.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = 'booking.create'");
  const auto denied = w.close("acme", 2024);
  EXPECT_EQ(denied.status, 400);
  EXPECT_EQ(denied.json()["error_key"], "error.permission_denied");
  // The right is given back to the clerk's group, otherwise the cases below would stop at the
  // permission and never reach their own check.
  w.api.exec("INSERT INTO group_permissions (company_id, group_id, permission_key) SELECT company_id, id, "
             "'booking.create' FROM groups WHERE company_id = 'acme' AND name = 'Boekhouder'");
  EXPECT_EQ(w.close("beta", 2024, "", w.reader).status, 403);  // not a member of beta

  // One refused close: the text added to the query, the expected error key, and the account
  // expected in the parameters.
  struct Case {
    std::string extra;
    std::string key;
    std::string param;
  };
  // An empty account, an existing account that belongs to profit and loss and so cannot hold
  // capital, and an account that is not in the chart.
  const std::vector<Case> cases{
      {"&result_account_id=", "error.yearend.invalid_account", ""},
      {"&capital_account_id=80000", "error.yearend.invalid_account", "80000"},
      {"&result_account_id=nope", "error.yearend.invalid_account", "nope"},
  };
  for (const auto& c : cases) {
    const auto r = w.close("acme", 2024, c.extra);
    EXPECT_EQ(r.status, 400) << c.extra << " " << r.body;
    EXPECT_EQ(r.json()["error_key"], c.key) << r.body;
    // An empty account is left out of the parameters; the sentence says so.
    EXPECT_EQ(r.json()["error_params"].value("account", ""), c.param);
    // rfind with position 0 tests whether the sentence starts with the text.
    EXPECT_EQ(r.json()["error"].get<std::string>().rfind(c.param.empty() ? "An empty account" : "Account " + c.param, 0),
              0u)
        << r.body;
  }
  // Lines on codes missing from the chart cannot be carried.
  // (Stored before the database kept lines on the chart: the account went
  // after its line.)
  w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '77777', "
             "'Weg', 'Balance')");
  // This booking stays, and is the one extra booking in the final count.
  w.book("acme", 2024, 6, "Onbekend", {{"77777", "5.00", D}, {"11000", "5.00", C}});
  w.api.exec("DELETE FROM ledger_accounts WHERE company_id = 'acme' AND id = '77777'");
  const auto unknown = w.close("acme", 2024);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json()["error_params"]["accounts"], "77777");
  // A year the calendar cannot hold.
  const auto far = w.close("acme", 9999);
  EXPECT_EQ(far.status, 400);
  EXPECT_EQ(far.json()["error_key"], "error.invalid_date");
  EXPECT_EQ(far.json()["error_params"], (Json{{"year", "10000"}, {"month", "1"}, {"day", "1"}}));
  // A close of the year 10000 itself names 10000 too, not the year after it.
  EXPECT_EQ(w.close("acme", 10000).json()["error_params"]["year"], "10000");
  const auto path = w.api.client().request("POST", "/api/v1/yearend/twenty/close?company_id=acme", "", w.as(w.clerk));
  EXPECT_EQ(path.status, 400);
  EXPECT_EQ(path.body.rfind("Invalid URL: ", 0), 0u);
  EXPECT_EQ(w.close("acme", 2024, "&skip_opening_balance=yes").status, 400);

  // A year not yet made cannot be closed.
  const auto not_made = w.close("acme", 2023);
  EXPECT_EQ(not_made.status, 400);
  EXPECT_EQ(not_made.json()["error_key"], "error.yearend.year_not_made");
  EXPECT_EQ(not_made.json()["error_params"], (Json{{"year", "2023"}}));

  // None of the refusals wrote anything: the year made stands alone.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), before + 1);
  // Twelve periods are those of 2024, so no refused close left periods of 2025 behind.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fiscal_periods"), 12);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"), 0);
  // The close keeps track of its own bookings in sequences, under names that start with year_end.
  // No such row means that no close was recorded.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'year_end%'"), 0);
}

TEST(YearEndClose, ConcurrentClosesOfOneCompanyBookOnce) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  // One slot per request: each thread writes its own element, so the vector needs no lock.
  std::vector<int> statuses(6);
  std::vector<HeaderList> sessions;
  // The sessions are made before the threads start, so the threads have nothing to do but send the
  // close.
  for (std::size_t i = 0; i < statuses.size(); ++i) sessions.push_back(w.as(w.clerk));
  std::vector<std::thread> threads;
  const auto client = w.api.client();
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    threads.emplace_back([&, i] {
      statuses[i] = client.request("POST", "/api/v1/yearend/2024/close?company_id=acme", "", sessions[i]).status;
    });
  }
  // The statuses may be read once all threads have been joined.
  for (auto& t : threads) t.join();
  // The requests that come after the first find the year closed and reuse its bookings, which is a
  // success as well.
  for (const int s : statuses) EXPECT_EQ(s, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND journal_id = 'MEMO' AND "
                    "description = 'Year-end closing 2024 - result to equity'"),
            1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND journal_id = 'BEGIN'"), 1);
}

TEST(YearStatus, ResultsAndPeriodCountsPerYear) {
  YearendCloseWorld w;
  const auto client = w.api.client();
  // Without periods and bookings there are no years to report.
  EXPECT_EQ(client.get("/api/v1/yearend/status?company_id=acme", w.as(w.clerk)).body, R"({"years":[]})");
  // The cost of 1000.00 and the revenue of 400.00 make -600.00. The held booking below would have
  // made it -550.00.
  w.book("acme", 2023, 2, "Kosten", {{"40000", "1000.00", D}, {"11000", "1000.00", C}});
  w.book("acme", 2023, 3, "Omzet", {{"11000", "400.00", D}, {"80000", "400.00", C}});
  const auto held = w.book("acme", 2023, 4, "Wacht", {{"11000", "50.00", D}, {"80000", "50.00", C}});
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = " + std::to_string(held));
  // Debit and credit on the same account cancel out, so the result is "0.00", written with two
  // decimals because there were amounts to add.
  w.book("acme", 2024, 1, "Verschuiving", {{"80000", "10.00", D}, {"80000", "10.00", C}});
  client.request("POST", "/api/v1/periods?company_id=acme&year=2024", "", w.as(w.clerk));
  client.request("POST", "/api/v1/periods/close?company_id=acme&year=2024&period=1", "", w.as(w.clerk));
  client.request("POST", "/api/v1/periods?company_id=acme&year=2030", "", w.as(w.clerk));  // periods, no bookings
  const auto r = client.get("/api/v1/yearend/status?company_id=acme", w.as(w.clerk));
  ASSERT_EQ(r.status, 200) << r.body;
  // 2023 has bookings but no periods: it is listed with both counts at zero and is not called
  // closed. 2030 has periods but no bookings and is left out.
  EXPECT_EQ(r.body,
            R"({"years":[{"year":2023,"open_periods":0,"closed_periods":0,"is_closed":false,"net_result":"-600.00"},)"
            R"({"year":2024,"open_periods":11,"closed_periods":1,"is_closed":false,"net_result":"0.00"}]})");
}

// Shows that the close is one whole: a refusal at the last booking also takes back the steps
// before it.
TEST(YearEndClose, AnUnbalancedYearIsRefusedWholeByTheBalanceCheck) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", w.as(w.clerk));
  // Written past the journal service: debit and credit differ by 1.00.
  w.book("acme", 2024, 8, "Scheef", {{"11000", "5.00", D}, {"20000", "4.00", C}});
  const std::int64_t bookings = w.count("SELECT COUNT(*) FROM transactions");
  // The last booking number given out is noted too, since a close that is undone must not use up
  // numbers.
  const std::int64_t numbers = w.count("SELECT value FROM sequences WHERE company_id = 'acme' AND name = 'transaction_id'");

  const auto r = w.close("acme", 2024);
  EXPECT_EQ(r.status, 400) << r.body;
  // The closing booking balances by itself; it is the opening booking that cannot. A gap of 1.00
  // is refused, unlike the tiny remainder in the threshold test, which is put on the capital
  // account.
  EXPECT_EQ(r.json()["error_key"], "error.not_balanced");
  // The closing booking, the closed periods and the next year's periods all
  // went back with the refused opening booking.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), bookings);
  EXPECT_EQ(w.count("SELECT value FROM sequences WHERE company_id = 'acme' AND name = 'transaction_id'"), numbers);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'year_end%'"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2025"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme' AND id = 'BEGIN'"), 0);
}

// Forces an error inside the reopen, checks that nothing has changed, and then lets the same
// reopen succeed.
TEST(YearEndReopen, AFailureHalfwayUndoesTheWholeReopen) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", w.as(w.clerk));
  const auto closed = w.close("acme", 2024);
  ASSERT_EQ(closed.status, 200) << closed.body;
  const std::int64_t bookings = w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'");

  // The periods cannot be reopened: the deletions before it must not stay.
  w.api.exec("CREATE TRIGGER stop_reopen BEFORE UPDATE OF status ON fiscal_periods WHEN NEW.status = 'Open' "
             "BEGIN SELECT RAISE(ABORT, 'stopped'); END");
  const auto failed = w.reopen("acme", 2024);
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_EQ(failed.json()["error_key"], "error.storage");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), bookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2024 AND "
                    "status = 'Closed'"),
            12);
  // The close still knows its own bookings.
  const auto rerun = w.close("acme", 2024);
  // Both are reused, so the bookings and the record of which ones belong to the close survived the
  // failed reopen.
  EXPECT_EQ(rerun.json()["reused_memo"], true);
  EXPECT_EQ(rerun.json()["reused_opening"], true);

  w.api.exec("DROP TRIGGER stop_reopen");
  const auto reopened = w.reopen("acme", 2024);
  // The same request now goes through in full. No VAT return is filed in this test, so no
  // confirmation is needed.
  EXPECT_EQ(reopened.body, R"({"status":"reopened","year":2024,"periods_reopened":12,"bookings_removed":2})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), bookings - 2);
}

// An opening booking of the next year made by hand (or from the proposal)
// is that year's opening: the close reuses it and never doubles it, but
// where it differs from the closing balances it books the difference as a
// correction of its own and names it; the reopen removes the correction and
// leaves the hand-made booking standing.
TEST(YearEndClose, AHandMadeOpeningOfTheNextYearIsCorrectedNotDoubled) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  // No close has run yet, so the opening journal may still be missing when the booking by hand
  // needs it.
  w.api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'BEGIN', "
             "'Opening balance', 'Opening')");
  w.api.client().post_json("/api/v1/periods?company_id=acme&year=2024", Json::object(), w.as(w.clerk));
  // Puts the whole 6210.00 on 20000 and leaves out VAT, creditors and the result, so the bank
  // agrees with the closing balances and the rest does not.
  const auto by_hand = w.book("acme", 2025, 0, "Beginbalans", {{"11000", "6210.00", D}, {"20000", "6210.00", C}}, "BEGIN");
  const std::string openings =
      "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2025 AND period_number = 0";

  const auto closed = w.close("acme", 2024);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.json()["status"], "closed");
  EXPECT_EQ(closed.json()["reused_opening"], true);
  EXPECT_EQ(closed.json()["opening_balance_generated"], false);
  // Each correction is the closing balance less what the hand-made booking holds. 20000 should
  // stand at 5000.00 credit and has 6210.00, so it is debited for 1210.00. The bank agrees and has
  // no line. Both sides come to 1294.00.
  EXPECT_EQ(closed.json()["opening_corrections"],
            (Json{{{"account_id", "15010"}, {"debit_credit", "Credit"}, {"amount", "210.00"}},
                  {{"account_id", "15200"}, {"debit_credit", "Debit"}, {"amount", "84.00"}},
                  {{"account_id", "16000"}, {"debit_credit", "Credit"}, {"amount", "484.00"}},
                  {{"account_id", "20000"}, {"debit_credit", "Debit"}, {"amount", "1210.00"}},
                  {{"account_id", "99997"}, {"debit_credit", "Credit"}, {"amount", "600.00"}}}));
  // The hand-made booking and the correction.
  EXPECT_EQ(w.count(openings), 2);
  // The close does not record the hand-made booking as its own opening. It records the correction,
  // which is how the reopen can remove one and keep the other.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sequences WHERE name = 'year_end_opening:2024'"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'year_end_correction:2024:%'"), 1);
  EXPECT_EQ(w.balance("acme", "11000", 2025), "6210.00");
  EXPECT_EQ(w.balance("acme", "20000", 2025), "-5000.00");
  EXPECT_EQ(w.balance("acme", "99997", 2025), "-600.00");
  // A rerun finds nothing left to set right.
  const auto rerun = w.close("acme", 2024);
  EXPECT_EQ(rerun.json()["opening_corrections"], Json::array()) << rerun.body;
  EXPECT_EQ(w.count(openings), 2);

  const auto reopened = w.reopen("acme", 2024);
  // The two removed are the closing booking and the correction.
  EXPECT_EQ(reopened.json()["bookings_removed"], 2) << reopened.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(by_hand)),
            1);
  EXPECT_EQ(w.count(openings), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'year_end_%'"), 0);
  const auto skipped = w.close("acme", 2024, "&skip_opening_balance=true");
  ASSERT_EQ(skipped.status, 200) << skipped.body;
  EXPECT_EQ(skipped.json()["opening_balance_generated"], false);
  // The opening made by hand is still reported as reused, but with the opening skipped its
  // differences are neither booked nor listed.
  EXPECT_EQ(skipped.json()["reused_opening"], true);
  EXPECT_EQ(skipped.json()["opening_corrections"], Json::array());
  EXPECT_EQ(w.count(openings), 1);
  EXPECT_EQ(w.balance("acme", "11000", 2025), "6210.00");
}

// An opening of the next year in the opening journal under the close's own
// description (read back from an audit file, or typed so by hand) that
// carries the closing balances is reused as it stands: the close books
// nothing beside it and does not take it for its own, so the reopen keeps it.
TEST(YearEndClose, AnOpeningUnderTheClosesOwnDescriptionIsReusedAndKept) {
  YearendCloseWorld w;
  worked_year(w, "acme", 2024);
  w.api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'BEGIN', "
             "'Opening balance', 'Opening')");
  // Carries the same six balances that the close would book, 6294.00 on each side. The description
  // differs from the generated one in case and ending.
  const auto found = w.book("acme", 2025, 0, "opening balance 2025 (ingelezen)",
                            {{"11000", "6210.00", D}, {"15010", "210.00", C}, {"15200", "84.00", D},
                             {"16000", "484.00", C}, {"20000", "5000.00", C}, {"99997", "600.00", C}},
                            "BEGIN");
  w.api.client().post_json("/api/v1/periods?company_id=acme&year=2024", Json::object(), w.as(w.clerk));
  const std::string openings =
      "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2025 AND period_number = 0";

  const auto closed = w.close("acme", 2024);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.json()["reused_opening"], true);
  EXPECT_EQ(closed.json()["opening_balance_generated"], false);
  EXPECT_EQ(closed.json()["opening_corrections"], Json::array());
  EXPECT_EQ(w.count(openings), 1);
  // The one record kept is that of the closing booking, so the opening that was found has no mark
  // as generated.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'year_end_%' AND name <> 'year_end_closing:2024'"),
            0);
  // A second close still treats the booking as reused and adds nothing beside it.
  EXPECT_EQ(w.close("acme", 2024).json()["reused_opening"], true);
  EXPECT_EQ(w.count(openings), 1);
  const auto reopened = w.reopen("acme", 2024);
  // One booking is removed, the closing booking; the opening that was found stays.
  EXPECT_EQ(reopened.json()["bookings_removed"], 1) << reopened.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(found)),
            1);
}
