// After a year-end close the next year's posted opening (its period-0
// bookings, however they came in) equals the closed year's closing balances
// account by account, through the real server: an opening that stands is
// reused, one that differs is set right by a booking of the close's own that
// the answer names, one held for approval stops the close until it is
// decided, and the reopen removes only what the close booked. A year that
// begins in July is closed on its own days.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <map>

#include "core/decimal.hpp"
#include "sides.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"
#include "support/multipart_form.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

using core::Decimal;
using morvinta::periods_test::C;
using morvinta::periods_test::D;
using Lines = std::vector<std::tuple<std::string, std::string, core::DebitCredit>>;
using Figures = std::map<std::string, std::string>;  // account -> balance, debit positive, zeros left out

// Builds the array in the shape the close gives for "opening_corrections". JSON arrays compare in
// order, so the expected lines must stand in the order the close answers them, which in these
// cases is ascending by account.
Json line_json(const Lines& lines) {
  Json out = Json::array();
  for (const auto& [account, amount, side] : lines) {
    out.push_back({{"account_id", account}, {"debit_credit", side == D ? "Debit" : "Credit"}, {"amount", amount}});
  }
  return out;
}

void add_figure(Figures& figures, const std::string& account, const Decimal& amount) {
  Decimal sum = amount;
  if (const auto it = figures.find(account); it != figures.end()) sum += Decimal::parse(it->second);
  if (sum.is_zero()) {
    figures.erase(account);
  } else {
    figures[account] = sum.normalized().to_string();
  }
}

// A server of its own with two companies and three users. Tests build a new one per case, so the
// bookings, periods and sequences of one case can't affect the counts of the next. The clerk books
// and closes, the admin reopens, and the approver decides on held bookings.
struct YearendOpeningWorld {
  ApiHarness api;
  std::string admin, clerk, approver;
  YearendOpeningWorld() {
    api.add_companies_with_groups({"acme", "src"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}, {"src", "Boekhouder"}}, {"acme", "src"});
    approver = api.add_user("approver", {{"acme", "Boekhouder"}}, {"acme"});
    for (const char* company : {"acme", "src"}) {
      api.apply_chart(company, clerk);
      // The opening cases book in BEGIN, so it has to exist in both companies; OR IGNORE leaves a
      // journal alone that is already there under the same key.
      api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('" +
               std::string(company) + "', 'BEGIN', 'Opening balance', 'Opening')");
    }
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }
  HttpResult post(const std::string& path, const std::string& who, const Json& body = nullptr) {
    // A null body means a POST without content. An empty JSON object is not null and would be sent
    // as JSON.
    if (body.is_null()) return api.client().request("POST", path, "", as(who));
    return api.client().post_json(path, body, as(who));
  }
  Json get(const std::string& path) {
    const auto r = api.client().get(path, as(admin));
    // A gtest ASSERT can't be used in a function that returns a value, so a wrong status is
    // recorded here and the test goes on. Parsing with exceptions off gives a discarded value when
    // the body is not JSON.
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  HttpResult close(const std::string& company = "acme", const std::string& extra = "") {
    return post("/api/v1/yearend/2025/close?company_id=" + company + extra, clerk);
  }
  HttpResult reopen(const std::string& company = "acme") {
    return post("/api/v1/yearend/2025/reopen?company_id=" + company, admin);
  }
  // Writes a booking through the transaction repository instead of the HTTP route, and remembers
  // its id for expect_user_bookings_stand. The caller supplies lines that balance; nothing here
  // checks it. Period 0 makes the booking part of the year's opening.
  std::int64_t book(const std::string& company, int year, std::uint8_t period, const std::string& date,
                    const std::string& description, const std::string& journal, const Lines& lines) {
    core::Transaction t;
    t.company_id = company;
    t.journal_id = journal;
    t.description = description;
    t.period_number = period;
    t.fiscal_year = year;
    t.date = core::Date::parse(date);
    std::int64_t nr = 0;
    for (const auto& [account, amount, side] : lines) {
      core::TransactionLine l;
      // Lines are numbered from 1 in the order the caller lists them.
      l.line_nr = ++nr;
      l.account_id = account;
      l.effective_date = t.date;
      l.description = description;
      l.amount = Decimal::parse(amount);
      l.debit_credit = side;
      t.lines.push_back(l);
    }
    const auto id = storage::insert_transaction(api.pool(), t);
    user_bookings.emplace_back(company, id);
    return id;
  }
  // The year 2025 the cases share, with its periods: the bank receives 1,200.00 of revenue
  // and a supplier is owed 300.00 of costs, so it closes with the bank at
  // 1,200.00, the payable at 300.00 and a result of 900.00.
  void book_2025(const std::string& company = "acme") {
    EXPECT_EQ(post("/api/v1/periods?company_id=" + company + "&year=2025", clerk).status, 200);
    // Only 11000 and 16000 carry over as they are. Revenue of 1,200.00 less costs of 300.00 leaves
    // the 900.00 that goes to equity, so the closing balances: 1,200.00 debit against 300.00 plus
    // 900.00 credit.
    book(company, 2025, 3, "2025-03-10", "Ontvangst", "MEMO", {{"11000", "1200.00", D}, {"80000", "1200.00", C}});
    book(company, 2025, 6, "2025-06-12", "Inkoop", "MEMO", {{"40000", "300.00", D}, {"16000", "300.00", C}});
  }

  // The closing balances of a year as its trial balance gives them: every
  // balance-sheet account, and the result (credit minus debit of the
  // profit-and-loss accounts) credited to equity, account 99997.
  Figures closing_of(const std::string& company, int year) {
    const Json trial =
        get("/api/v1/reports/trial-balance?company_id=" + company + "&fiscal_year=" + std::to_string(year));
    Figures out;
    for (const auto& line : trial["lines"]) {
      const Decimal balance = Decimal::parse(line["balance"].get<std::string>());
      // Profit-and-loss balances are folded into 99997 whether or not the year is closed. Before
      // the close, 40000 at 300.00 and 80000 at -1,200.00 add up to -900.00 there. The import test
      // relies on this when it compares opening and closing before acme's first close.
      add_figure(out, line["account_type"] == "Balance" ? line["account_id"].get<std::string>() : "99997", balance);
    }
    return out;
  }
  // The posted period-0 bookings of a year, per account.
  Figures opening_of(const std::string& company, int year) {
    auto lease = api.pool().acquire();
    // Reads the tables directly, so the check doesn't lean on the reports. The is_posted condition
    // keeps a held booking out of the figures, and the base amount is taken where there is one,
    // otherwise the line's own amount.
    SQLite::Statement q(lease.db(),
                        "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM "
                        "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
                        "t.id = tl.transaction_id WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND "
                        "t.period_number = 0 AND t.is_posted = 1");
    q.bind(1, company);
    q.bind(2, year);
    Figures out;
    while (q.executeStep()) {
      const Decimal amount = Decimal::parse(q.getColumn(2).getString());
      // Credits are negated so that the signs agree with closing_of: debit positive, credit
      // negative.
      add_figure(out, q.getColumn(0).getString(), q.getColumn(1).getString() == "Debit" ? amount : -amount);
    }
    return out;
  }
  void expect_opening_is_closing(const std::string& company = "acme") {
    // Whole maps are compared, so an account that stands on one side only fails as surely as a
    // wrong amount does.
    EXPECT_EQ(opening_of(company, 2026), closing_of(company, 2025));
  }
  // Every booking the test made itself still stands.
  void expect_user_bookings_stand() {
    // Looks each booking up by company and id. Counting alone would miss a reopen that removed a
    // user's booking and left one of the close's own.
    for (const auto& [company, id] : user_bookings) {
      EXPECT_EQ(api.count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company +
                          "' AND id = " + std::to_string(id)),
                1)
          << "booking " << id << " of " << company << " is gone";
    }
  }
  // Counts over both companies and all years, so a booking added anywhere shows up.
  std::int64_t bookings() { return api.count("SELECT COUNT(*) FROM transactions"); }

  // Filled by book(). A test that books through the API must add the id itself, or the booking
  // goes unchecked.
  std::vector<std::pair<std::string, std::int64_t>> user_bookings;
};

// Doesn't throw on a body that is not JSON, so the expectation that follows can report the
// failure.
Json body(const HttpResult& r) { return Json::parse(r.body, nullptr, false); }

// One opening as a user might have left it, with the lines the close must book to set it right.
// Empty corrections mean that the opening already matches or that there was none.
struct YearendOpeningCase {
  const char* name;
  const char* journal;
  const char* description;
  Lines opening;       // the 2026 opening booked before the close; none when empty
  Json corrections;    // what the close answers it set right
};

TEST(YearEndOpening, EveryCloseLeavesTheNextYearsPostedOpeningEqualToItsClosing) {
  // Exactly the closing that book_2025 leads to: 1,200.00 debit against 300.00 and 900.00 credit.
  const Lines matching{{"11000", "1200.00", D}, {"16000", "300.00", C}, {"99997", "900.00", C}};
  // Each correction is the closing less the opening, per account. With the bank at 1,000.00 and
  // 20000 at 1,000.00 credit, it takes 200.00 debit on 11000, 300.00 credit on 16000, 1,000.00
  // debit on 20000 to clear it and 900.00 credit on 99997: 1,200.00 on both sides. A revenue line
  // has no place in the closing, so its 100.00 is reversed and moved to 99997. Accounts that
  // already agree get no line.
  const YearendOpeningCase cases[] = {
      {"no opening", "", "", {}, Json::array()},
      {"typed in the opening journal as the year closes", "BEGIN", "Beginbalans 2026", matching, Json::array()},
      {"typed in the opening journal under the close's own text", "BEGIN", "Opening balance 2026", matching,
       Json::array()},
      {"typed in the memorial journal, the bank short and the payable missing", "MEMO", "Beginbalans 2026",
       {{"11000", "1000.00", D}, {"20000", "1000.00", C}},
       line_json({{"11000", "200.00", D}, {"16000", "300.00", C}, {"20000", "1000.00", D}, {"99997", "900.00", C}})},
      {"the result on another equity account", "BEGIN", "Beginbalans 2026",
       {{"11000", "1200.00", D}, {"16000", "300.00", C}, {"20000", "900.00", C}},
       line_json({{"20000", "900.00", D}, {"99997", "900.00", C}})},
      {"a revenue line in the opening", "BEGIN", "Openingsbalans 2026",
       {{"11000", "1200.00", D}, {"16000", "300.00", C}, {"99997", "800.00", C}, {"80000", "100.00", C}},
       line_json({{"80000", "100.00", D}, {"99997", "100.00", C}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YearendOpeningWorld w;
    w.book_2025();
    const bool typed = !c.opening.empty();
    if (typed) w.book("acme", 2026, 0, "2026-01-01", c.description, c.journal, c.opening);
    const bool corrected = !c.corrections.empty();

    const auto closed = w.close();
    ASSERT_EQ(closed.status, 200) << closed.body;
    const Json out = body(closed);
    EXPECT_EQ(out["status"], "closed");
    EXPECT_EQ(out["net_result"], "900.00");
    // An opening that had to be corrected still counts as reused. Only a year without posted
    // period-0 bookings gets a generated one.
    EXPECT_EQ(out["reused_opening"], typed);
    EXPECT_EQ(out["opening_balance_generated"], !typed);
    EXPECT_EQ(out["opening_corrections"], c.corrections);
    w.expect_opening_is_closing();

    // A rerun finds nothing left to set right and books nothing.
    const std::int64_t bookings = w.bookings();
    const Json rerun = body(w.close());
    EXPECT_EQ(rerun["status"], "already_closed");
    EXPECT_EQ(rerun["opening_corrections"], Json::array());
    EXPECT_EQ(w.bookings(), bookings);
    w.expect_opening_is_closing();

    // The reopen takes back what the close booked and nothing else.
    const Json reopened = body(w.reopen());
    // The closing booking is always among those removed. The close's own opening or its correction
    // comes on top: 2 for no opening, 1 for a matching one, 2 for one that differed.
    EXPECT_EQ(reopened["bookings_removed"], 1 + (typed ? 0 : 1) + (corrected ? 1 : 0)) << reopened.dump();
    w.expect_user_bookings_stand();
    // The expected opening is rebuilt from the case itself. Without a typed opening the map stays
    // empty, so the generated opening must be gone altogether.
    Figures typed_opening;
    for (const auto& [account, amount, side] : c.opening) {
      add_figure(typed_opening, account, side == D ? Decimal::parse(amount) : -Decimal::parse(amount));
    }
    EXPECT_EQ(w.opening_of("acme", 2026), typed_opening);
    // No year_end_ sequence may survive the reopen.
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'year_end_%'"), 0);

    // Closed again, it sets the same right once more.
    const Json again = body(w.close());
    // The answer must be "closed" and not "already_closed", which shows that the reopen really
    // undid the first close. The corrections are the same because the typed opening is back as it
    // was.
    EXPECT_EQ(again["status"], "closed");
    EXPECT_EQ(again["opening_corrections"], c.corrections);
    w.expect_opening_is_closing();
  }
}

// The rule on the opening journal holds a typed opening that leaves the
// payable out. While it is held the close refuses, naming it, and changes
// nothing; approved, the close reuses it and sets it right; rejected, it
// never counts and the close books the opening whole.
TEST(YearEndOpening, AnOpeningHeldForApprovalStopsTheCloseUntilItIsDecided) {
  for (const std::string decision : {"approve", "reject"}) {
    SCOPED_TRACE(decision);
    YearendOpeningWorld w;
    w.book_2025();
    std::string group;
    {
      auto lease = w.api.pool().acquire();
      // The approval rule refers to the approver group by id, so the id is looked up by name. The
      // enclosing braces end the statement and the lease before the next request.
      SQLite::Statement q(lease.db(), "SELECT id FROM groups WHERE company_id = 'acme' AND name = 'Boekhouder'");
      ASSERT_TRUE(q.executeStep());
      group = q.getColumn(0).getString();
    }
    const auto rule = w.post("/api/v1/approvals/rules/create?company_id=acme", w.admin,
                             {{"company_id", "acme"},
                              {"name", "Beginbalans"},
                              {"trigger", {{"type", "journal"}, {"journal_id", "BEGIN"}}},
                              {"approver_group_id", group},
                              {"mode", "hard"},
                              {"sort_order", 0}});
    ASSERT_EQ(rule.status, 200) << rule.body;
    Json lines = Json::array();
    // The two lines balance at 1,200.00, but 20000 carries what belongs to 16000 (300.00) and
    // 99997 (900.00).
    for (const auto& [nr, account, side] : {std::tuple{1, "11000", "Debit"}, std::tuple{2, "20000", "Credit"}}) {
      lines.push_back({{"line_nr", nr}, {"account_id", account}, {"doc_ref", nullptr}, {"effective_date", "2026-01-01"},
                       {"description", "Beginbalans 2026"}, {"amount", "1200.00"}, {"debit_credit", side},
                       {"relation_id", nullptr}, {"invoice_ref", nullptr}});
    }
    // This booking goes through the route and not through book(), because the test needs the
    // route's answer on the approval, with its lock.
    const auto booked = w.post("/api/v1/journals/book?force=true&company_id=acme", w.clerk,
                               {{"company_id", "acme"}, {"id", 0}, {"journal_id", "BEGIN"},
                                {"description", "Beginbalans 2026"}, {"period_number", 0}, {"fiscal_year", 2026},
                                {"date", "2026-01-01"}, {"lines", lines}});
    ASSERT_EQ(booked.status, 200) << booked.body;
    // Without the lock the close would have no reason to refuse, and the checks below would test
    // nothing.
    ASSERT_EQ(body(booked)["approval"]["hard_locked"], true) << booked.body;
    const std::int64_t held = body(booked)["id"];
    // Added by hand since book() was not used. The check at the end therefore also requires that a
    // rejected booking stays in the table.
    w.user_bookings.emplace_back("acme", held);

    // Everything a half-done close could leave behind: bookings, closed periods, newly made
    // periods and year-end sequences. Comparing the tuples before and after proves that the
    // refusal came without side effects.
    const auto state = [&] {
      return std::tuple{w.bookings(), w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"),
                        w.api.count("SELECT COUNT(*) FROM fiscal_periods"),
                        w.api.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'year_end_%'")};
    };
    const auto before = state();
    const auto refused = w.close();
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(body(refused)["error_key"], "error.yearend.opening_held") << refused.body;
    // The parameter is text, and with one held booking it is just that id.
    EXPECT_EQ(body(refused)["error_params"]["bookings"], std::to_string(held));
    EXPECT_EQ(state(), before);

    std::string request;
    {
      auto lease = w.api.pool().acquire();
      SQLite::Statement q(lease.db(), "SELECT id FROM approval_requests WHERE transaction_id = ?1");
      q.bind(1, held);
      ASSERT_TRUE(q.executeStep());
      request = q.getColumn(0).getString();
    }
    const auto decided = w.post("/api/v1/approvals/decide?company_id=acme", w.approver,
                                {{"company_id", "acme"}, {"id", request}, {"decision", decision}});
    ASSERT_EQ(decided.status, 200) << decided.body;

    const auto closed = w.close();
    ASSERT_EQ(closed.status, 200) << closed.body;
    const Json out = body(closed);
    EXPECT_EQ(out["status"], "closed");
    // Once approved, the opening is posted and counts. The bank already agrees and gets no line;
    // 20000 is cleared with 1,200.00 debit against 300.00 on 16000 and 900.00 on 99997.
    if (decision == "approve") {
      EXPECT_EQ(out["reused_opening"], true);
      EXPECT_EQ(out["opening_balance_generated"], false);
      EXPECT_EQ(out["opening_corrections"],
                line_json({{"16000", "300.00", C}, {"20000", "1200.00", D}, {"99997", "900.00", C}}));
    } else {
      // After a rejection the close behaves as if no opening had been booked, although the
      // rejected booking still exists.
      EXPECT_EQ(out["reused_opening"], false);
      EXPECT_EQ(out["opening_balance_generated"], true);
      EXPECT_EQ(out["opening_corrections"], Json::array());
    }
    w.expect_opening_is_closing();
    // Checks the bank through the report a user sees. If the rejected booking counted next to the
    // generated opening, it would show 2,400.00.
    const Json trial = w.get("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2026");
    std::string bank;
    for (const auto& line : trial["lines"]) {
      if (line["account_id"] == "11000") bank = line["balance"];
    }
    EXPECT_EQ(bank, "1200.00");

    const Json reopened = body(w.reopen());
    // Two either way: the closing booking with the correction after an approval, or with the
    // generated opening after a rejection.
    EXPECT_EQ(reopened["bookings_removed"], 2) << reopened.dump();
    w.expect_user_bookings_stand();
  }
}

// The close made the opening of 2026; someone added a period-0 booking to
// it, the year was reopened and 100.00 more came into the 2025 bank. The
// next close carries the 1,300.00, not what stood before.
TEST(YearEndOpening, AnOpeningLeftStaleByAReopenIsSetRight) {
  YearendOpeningWorld w;
  w.book_2025();
  ASSERT_EQ(body(w.close())["opening_balance_generated"], true);
  w.expect_opening_is_closing();
  // Shifts 50.00 within equity. It is the user's own booking, so it survives the reopen and is
  // then all that is left of the 2026 opening.
  w.book("acme", 2026, 0, "2026-01-01", "Herindeling vermogen", "MEMO", {{"99997", "50.00", D}, {"20000", "50.00", C}});

  const Json reopened = body(w.reopen());
  EXPECT_EQ(reopened["bookings_removed"], 2) << reopened.dump();
  w.expect_user_bookings_stand();
  w.book("acme", 2025, 11, "2025-11-20", "Ontvangst", "MEMO", {{"11000", "100.00", D}, {"80000", "100.00", C}});

  const auto closed = w.close();
  ASSERT_EQ(closed.status, 200) << closed.body;
  const Json out = body(closed);
  EXPECT_EQ(out["net_result"], "1000.00");
  // The 50.00 booking alone makes this a reused opening, so the rest of the closing arrives as a
  // correction and not as a generated opening.
  EXPECT_EQ(out["reused_opening"], true);
  // 99997 stands at 50.00 debit and must reach 1,000.00 credit, hence 1,050.00 credit. With 300.00
  // on 16000 that makes 1,350.00, equal to 1,300.00 on 11000 plus 50.00 to clear 20000.
  EXPECT_EQ(out["opening_corrections"],
            line_json({{"11000", "1300.00", D}, {"16000", "300.00", C}, {"20000", "50.00", D}, {"99997", "1050.00", C}}));
  w.expect_opening_is_closing();
  EXPECT_EQ(w.get("/api/v1/ledger/balance?company_id=acme&id=11000&fiscal_year=2026")["balance"], "1300.00");
}

// 2026 as this program's export writes it, from a company whose close made
// its opening ("Opening balance 2026" in the opening journal), read into a
// company that keeps the same 2025: the close reuses the imported opening as
// it stands, and the reopen keeps it.
TEST(YearEndOpening, AnImportedOpeningIsReusedAndOutlivesTheReopen) {
  YearendOpeningWorld w;
  w.book_2025("src");
  ASSERT_EQ(body(w.close("src"))["opening_balance_generated"], true);
  // An ordinary 2026 booking, so the export holds more than the opening. The count of period-0
  // bookings after the import then shows that the two were kept apart.
  w.book("src", 2026, 3, "2026-03-15", "Ontvangst", "MEMO", {{"11000", "250.00", D}, {"80000", "250.00", C}});
  const auto exported = w.api.client().get("/api/v1/xaf/export?company_id=src&year=2026", w.as(w.admin));
  ASSERT_EQ(exported.status, 200) << exported.body;
  // Makes sure the file carries the close's own description, since the point is that this text
  // alone must not make the reopen treat the imported booking as its own.
  ASSERT_NE(exported.body.find("Opening balance 2026"), std::string::npos);

  w.book_2025();
  auto headers = w.as(w.admin);
  headers.emplace("Content-Type", multipart_content_type());
  const auto imported = w.api.client().request(
      "POST", "/api/v1/xaf/import?company_id=acme",
      multipart_body({{"file", exported.body, std::string("2026.xaf"), std::nullopt}}), headers);
  ASSERT_EQ(imported.status, 200) << imported.body;
  const std::string openings =
      "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2026 AND period_number = 0";
  ASSERT_EQ(w.api.count(openings), 1);
  // The import leaves no year-end sequence for acme, so nothing there marks the opening as made by
  // a close. The count is limited to acme because src has been closed as well.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM sequences WHERE company_id = 'acme' AND name LIKE 'year_end_%'"), 0);
  w.expect_opening_is_closing();

  // The second round shows that reusing the opening once doesn't hand it to the close: it is still
  // there, unchanged, and is reused again.
  for (const char* step : {"first close", "close after the reopen"}) {
    SCOPED_TRACE(step);
    const Json out = body(w.close());
    EXPECT_EQ(out["status"], "closed") << out.dump();
    EXPECT_EQ(out["reused_opening"], true);
    EXPECT_EQ(out["opening_balance_generated"], false);
    EXPECT_EQ(out["opening_corrections"], Json::array());
    w.expect_opening_is_closing();
    const Json reopened = body(w.reopen());
    // Only the closing booking goes; the close made no opening and no correction.
    EXPECT_EQ(reopened["bookings_removed"], 1) << reopened.dump();
    EXPECT_EQ(w.api.count(openings), 1);
    w.expect_user_bookings_stand();
  }
}

// FY2025 runs 2025-07-01..2026-06-30: its closing booking is dated
// 2026-06-30 in its last period, and FY2026's opening 2026-07-01, the first
// day of FY2026's first period.
TEST(YearEndOpening, AYearThatBeginsInJulyIsClosedOnItsOwnDays) {
  YearendOpeningWorld w;
  // The start month is set before the periods are created. book_2025 can't serve here, as its
  // March and June 2025 dates fall before this year begins.
  const auto set = w.post("/api/v1/settings?company_id=acme", w.admin,
                          {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", "7"}});
  ASSERT_EQ(set.status, 200) << set.body;
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025", w.clerk).status, 200);
  w.book("acme", 2025, 1, "2025-07-10", "Ontvangst", "MEMO", {{"11000", "1200.00", D}, {"80000", "1200.00", C}});
  // Periods count from July, so February 2026 is period 8 of fiscal year 2025.
  w.book("acme", 2025, 8, "2026-02-12", "Inkoop", "MEMO", {{"40000", "300.00", D}, {"16000", "300.00", C}});

  const auto closed = w.close();
  ASSERT_EQ(closed.status, 200) << closed.body;
  const Json out = body(closed);
  EXPECT_EQ(out["opening_balance_generated"], true);
  const std::int64_t closing = out["result_booking_id"];
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE id = " + std::to_string(closing) +
                        " AND fiscal_year = 2025 AND period_number = 12 AND date = '2026-06-30'"),
            1);
  // The lines carry a date of their own, which must be the closing day too.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE transaction_id = " + std::to_string(closing) +
                        " AND effective_date <> '2026-06-30'"),
            0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE fiscal_year = 2026 AND period_number = 0 AND "
                        "date = '2026-07-01' AND description = 'Opening balance 2026'"),
            1);
  // The test created periods for 2025 only, yet after the close 2026 has its first period,
  // starting in July.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2026 AND period_number = 1 AND "
                        "start_date = '2026-07-01'"),
            1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2025 AND status = 'Closed'"), 12);
  w.expect_opening_is_closing();
  EXPECT_EQ(w.get("/api/v1/ledger/balance?company_id=acme&id=11000&fiscal_year=2026")["balance"], "1200.00");

  // A correction is dated on the same first day.
  ASSERT_EQ(body(w.reopen())["bookings_removed"], 2);
  w.book("acme", 2026, 0, "2026-07-01", "Beginbalans 2026", "BEGIN", {{"11000", "1000.00", D}, {"20000", "1000.00", C}});
  const Json again = body(w.close());
  // Guards the date check below: without a correction it would look at nothing but the booking
  // typed above, which has the right date anyway.
  EXPECT_FALSE(again["opening_corrections"].empty()) << again.dump();
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE fiscal_year = 2026 AND period_number = 0 AND "
                        "date <> '2026-07-01'"),
            0);
  w.expect_opening_is_closing();
}

}  // namespace
