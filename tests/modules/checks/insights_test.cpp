// Booking checks in the booking reply, the anomaly dismissal, action items,
// the recap and the search, through the real server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "modules/checks/insights.hpp"
#include "support/api_harness.hpp"

namespace morvinta::checks_test {
namespace {

using Json = nlohmann::ordered_json;
using harness::HeaderList;

// The empty initialisers let a test leave out relation and invoice; book then sends null for them.
struct Line {
  std::string account, amount, side;
  std::optional<std::string> relation{}, invoice{};
};

// Every instance has its own harness with company acme and an admin, so bookings of one world do
// not count as history in another.
class InsightsWorld {
 public:
  InsightsWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    // Account 1500 is what VAT code H pays to, which ties it to VAT, and 1800 has "Privé" in its
    // description, which the private-expense test relies on. The journals use OR IGNORE so that
    // ones already there do not make the setup fail.
    for (const auto* sql :
         {"INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '8000', 'Omzet', "
          "'ProfitLoss'), ('acme', '4000', 'Kosten', 'ProfitLoss'), ('acme', '1300', 'Debiteuren', 'Balance'), "
          "('acme', '1500', 'Te betalen btw', 'Balance'), ('acme', '1800', 'Privé opnamen', 'Balance')",
          "INSERT INTO vat_codes (company_id, id, description, to_pay_account_id) VALUES ('acme', 'H', 'Hoog', '1500')",
          "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Bakker'), ('acme', 'R2', 'Slager')",
          "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
          "'Memoriaal', 'Memorial'), ('acme', 'BNK', 'Bank', 'Bank')"}) {
      api.exec(sql);
    }
  }

  // Posts a booking as the admin and returns the parsed reply, from which tests read the new id
  // and the warnings. Bookings are really stored, so each call adds to the history the next one is
  // checked against.
  Json book(const std::string& date, const std::vector<Line>& lines, const std::string& description = "Boeking",
            const std::string& journal = "MEM") {
    Json body_lines = Json::array();
    for (const auto& l : lines) {
      // line_nr is taken from the array before the line is added, so numbering starts at 1.
      body_lines.push_back(Json{{"line_nr", body_lines.size() + 1}, {"account_id", l.account}, {"doc_ref", nullptr},
                                {"effective_date", date}, {"description", "regel"}, {"amount", l.amount},
                                {"debit_credit", l.side}, {"relation_id", l.relation ? Json(*l.relation) : Json()},
                                {"invoice_ref", l.invoice ? Json(*l.invoice) : Json()}});
    }
    const auto d = core::Date::parse(date);
    // The id goes out as 0 and the reply holds the real one. Period and year come straight from
    // the date, which fits a fiscal year that follows the calendar: 2025-03-01 is period 3 of
    // 2025.
    const Json body{{"company_id", "acme"},          {"id", 0},
                    {"journal_id", journal},         {"description", description},
                    {"period_number", d.month()},    {"fiscal_year", d.year()},
                    {"date", date},                  {"lines", body_lines}};
    HeaderList h = api.session_headers(admin, true);
    const auto r = api.client().request("POST", "/api/v1/journals/book?force=true&company_id=acme", body.dump(), h);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(r.status, 200) << r.body;
    // With exceptions off, a body that is no JSON gives a discarded value instead of a throw, and
    // the status check above has already recorded the failure.
    return Json::parse(r.body, nullptr, false);
  }

  harness::HttpResult get(const std::string& path) { return api.client().get(path, api.session_headers(admin)); }

  harness::ApiHarness api;
  std::string admin;
};

// A reply without warnings reads as an empty array, so tests can compare with Json::array()
// whether the field is absent or empty.
Json checks_of(const Json& reply) { return reply.value("warnings", Json::array()); }

TEST(BookingChecks, TheMasterSwitchSilencesEveryCheck) {
  InsightsWorld w;
  // The blank and the newline around the 0 are deliberate input: the switch must still read as
  // off. The description below would otherwise raise the private-expense warning.
  w.api.set_setting("acme", "checks_enabled", " 0\n");
  EXPECT_EQ(checks_of(w.book("2025-03-01", {{"4000", "10", "Debit"}, {"1300", "10", "Credit"}}, "Privé uitgave")),
            Json::array());
}

TEST(BookingChecks, DuplicateInvoiceWithinAYearEitherWay) {
  struct Case {
    std::string earlier_date, earlier_ref;
    bool found;
  };
  // The new booking is of 2025-03-01. Since 29 February 2024 falls just before the first date,
  // that one is 365 days back and still counts, while one day earlier is 366 and does not. Case
  // matters here: f-100 does not match F-100, unlike in the anomaly list.
  for (const auto& c : std::vector<Case>{{"2024-03-01", "F-100", true},   // 365 days before
                                         {"2024-02-29", "F-100", false},  // 366 days before
                                         {"2025-09-17", "F-100", true},   // 200 days after
                                         {"2024-06-01", "f-100", false}}) {
    // A new world per case, or the bookings of earlier cases would match as well.
    InsightsWorld w;
    const std::int64_t earlier =
        w.book(c.earlier_date, {{"8000", "50", "Credit", "R1", c.earlier_ref}, {"1300", "50", "Debit"}})["id"];
    // The amounts differ, 50 against 70, so the match rests on relation and reference alone.
    const auto reply = w.book("2025-03-01", {{"8000", "70", "Credit", "R1", "F-100"}, {"1300", "70", "Debit"}});
    const auto found = checks_of(reply);
    if (!c.found) {
      EXPECT_EQ(found, Json::array()) << c.earlier_date;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << found.dump();
    // Json is an ordered type, so the comparison also fixes the order of the keys in the reply.
    EXPECT_EQ(found[0], (Json{{"check_name", "duplicate_invoice"},
                              {"severity", "warning"},
                              {"message_key", "check.duplicate_invoice.match"},
                              {"params", {{"invoice_ref", "F-100"}, {"relation_id", "R1"}, {"matches", {earlier}}}}}));
  }
}

TEST(BookingChecks, PrivateExpenses) {
  struct Case {
    std::string description;
    std::vector<std::string> keys;
  };
  // The expected keys are the full list of warnings, so an extra one from another check fails the
  // case too.
  const std::vector<Case> cases = {
      {"Privé uitgave Albert Heijn", {"check.private_account.explicit"}},
      {"Boodschappen bij Jumbo", {"check.private_account.suspicious_category"}},
      {"Kantoorartikelen", {}},
  };
  InsightsWorld w;
  for (const auto& c : cases) {
    const auto found = checks_of(w.book("2025-03-01", {{"4000", "10", "Debit"}, {"1300", "10", "Credit"}}, c.description));
    std::vector<std::string> keys;
    for (const auto& f : found) keys.push_back(f["message_key"]);
    EXPECT_EQ(keys, c.keys) << c.description;
  }
  // Upper case with an accent must match the keyword privé, so folding has to reach beyond ASCII.
  const auto privee = checks_of(w.book("2025-03-01", {{"4000", "10", "Debit"}, {"1300", "10", "Credit"}}, "PRIVÉ"));
  EXPECT_EQ(privee[0]["severity"], "critical");
  EXPECT_EQ(privee[0]["params"], (Json{{"keyword", "privé"}}));
  // Here the text holds no keyword; the warning comes from the description of the booked account
  // 1800, and its params name the account instead of a keyword.
  const auto account = checks_of(w.book("2025-03-01", {{"1800", "10", "Debit"}, {"1300", "10", "Credit"}}, "Opname"));
  EXPECT_EQ(account[0]["params"], (Json{{"account_id", "1800"}, {"account_description", "Privé opnamen"}}));
}

TEST(BookingChecks, VatRateAgainstTheRelationsHistory) {
  InsightsWorld w;
  // The new amount of 100 is a tenth of the earlier 1000s. Turning the amount check off leaves the
  // VAT warnings as the ones to count.
  w.api.set_setting("acme", "checks_outlier_amount_enabled", "off");
  for (const auto* date : {"2025-03-01", "2025-04-01", "2025-05-01"}) {
    // 90 on 1000 makes 9 percent, three times over, which becomes history_pct 9 and history_txs 3.
    w.book(date, {{"8000", "1000.00", "Credit", "R1"}, {"1500", "90.00", "Credit", "R1"}, {"1300", "1090.00", "Debit"}});
  }
  // 21 on 100 is 21 percent against a history of 9. The VAT line names no relation here; the one
  // on the revenue line is enough.
  const auto found =
      checks_of(w.book("2025-06-01", {{"8000", "100.00", "Credit", "R1"}, {"1500", "21.00", "Credit"}, {"1300", "121.00", "Debit"}}));
  // And the VAT is no rate of the codes on 1500: its invoice would be
  // refused, which the booking is warned of as well.
  ASSERT_EQ(found.size(), 2u) << found.dump();
  EXPECT_EQ(found[1]["check_name"], "vat_rounding") << found.dump();
  EXPECT_EQ(found[0]["params"],
            (Json{{"relation_id", "R1"}, {"current_pct", 21}, {"history_pct", 9}, {"history_txs", 3}}));
}

TEST(BookingChecks, AnAmountTenTimesTheMedian) {
  InsightsWorld w;
  int day = 1;
  // Sorted, these are 90, 95, 100, 105 and 110, so the median is 100.
  for (const auto* amount : {"100", "110", "90", "105", "95"}) {
    const std::string date = "2025-02-0" + std::to_string(day++);
    w.book(date, {{"4000", amount, "Debit", "R2"}, {"1300", amount, "Credit"}});
  }
  // Exactly ten times the median already triggers the warning, and the suggestion is the amount
  // divided by ten: 1000 becomes 100.
  const auto high = checks_of(w.book("2025-03-01", {{"4000", "1000", "Debit", "R2"}, {"1300", "1000", "Credit"}}));
  ASSERT_EQ(high.size(), 1u) << high.dump();
  EXPECT_EQ(high[0]["message_key"], "check.outlier_amount.too_high");
  EXPECT_EQ(high[0]["params"]["median"], "100");
  EXPECT_EQ(high[0]["params"]["suggested_amount"], "100");
  // The booking of 1000 is stored by now. Counted in, it would lift the median to 102.5; 999.99
  // stays under ten times either value.
  EXPECT_EQ(checks_of(w.book("2025-03-01", {{"4000", "999.99", "Debit", "R2"}, {"1300", "999.99", "Credit"}})),
            Json::array());
}

TEST(Anomalies, DismissingAnUnknownTypeIsRefused) {
  InsightsWorld w;
  const std::int64_t id = w.book("2025-03-01", {{"4000", "10", "Debit"}, {"1300", "10", "Credit"}})["id"];
  HeaderList h = w.api.session_headers(w.admin, true);
  // The capital A is the point: type names are matched exactly, and a refusal must leave no row
  // behind.
  const auto bad = w.api.client().request(
      "POST", "/api/v1/anomalies/dismiss?company_id=acme",
      Json{{"company_id", "acme"}, {"transaction_id", id}, {"anomaly_type", "Amount_outlier"}}.dump(), h);
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("error.invalid_anomaly_type"), std::string::npos);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM anomaly_dismissals"), 0);
  // The exact name is accepted although this lone booking has no such finding, so a dismissal does
  // not depend on one being listed.
  const auto ok = w.api.client().request(
      "POST", "/api/v1/anomalies/dismiss?company_id=acme",
      Json{{"company_id", "acme"}, {"transaction_id", id}, {"anomaly_type", "amount_outlier"}}.dump(), h);
  EXPECT_EQ(ok.body, R"({"status":"dismissed"})");
  EXPECT_EQ(w.get("/api/v1/anomalies/?company_id=acme").status, 200);
}

TEST(Anomalies, DuplicateInvoicesOfOpenQuartersAreListed) {
  InsightsWorld w;
  // One value serves as booking date and as the day of the list, so the bookings fall in the
  // current quarter, and nothing has been filed.
  const auto today = core::local_date(core::now());
  const std::string date = today.to_string();
  const std::int64_t a = w.book(date, {{"8000", "50", "Credit", "R1", "F-7"}, {"1300", "50", "Debit"}})["id"];
  // Blanks and case differ from F-7 and the amount differs too, leaving the normalised reference
  // f-7 as the link between the two.
  const std::int64_t b = w.book(date, {{"8000", "60", "Credit", "R1", " f-7 "}, {"1300", "60", "Debit"}})["id"];
  const auto items = checks::collect_anomaly_items(w.api.pool(), "acme", today);
  ASSERT_EQ(items.size(), 2u);
  // Newest first; on the same date the higher id leads, so b comes before a.
  EXPECT_EQ(items[0]["transaction_id"], b);
  EXPECT_EQ(items[0]["anomalies"][0], (Json{{"type", "duplicate_invoice"}, {"relation_id", "R1"},
                                            {"relation_name", "Bakker"}, {"invoice_ref", "f-7"},
                                            {"other_transaction_id", a}}));
}

TEST(ActionItems, OrderedByUrgencyOnAFixedDay) {
  InsightsWorld w;
  // 10 February lies in the first quarter, which is over by 15 May, so its unfiled VAT return
  // becomes the urgent item.
  w.book("2025-02-10", {{"4000", "10", "Debit"}, {"1300", "10", "Credit"}});         // Q1, not filed
  // The last booking in the bank journal. From 16 March to 15 May is 15 + 30 + 15 = 60 days, the
  // number expected in title_params.
  w.book("2025-03-16", {{"1300", "10", "Debit"}, {"8000", "10", "Credit"}}, "Bank", "BNK");
  for (int i = 0; i < 12; ++i) {
    w.api.exec("INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('acme', " +
               std::to_string(i) + ", '2025-05-01')");
  }
  for (int i = 0; i < 3; ++i) {
    w.api.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) VALUES "
               "('acme', '2025-05-01', '5', 'Debit', 'h" + std::to_string(i) + "')");
  }
  // The day is passed in instead of read from the clock, which keeps the 60 days and the overdue
  // quarter stable.
  const auto list = checks::list_action_items(w.api.pool(), "acme", core::Date::parse("2025-05-15"));
  std::vector<std::string> types;
  for (const auto& item : list["items"]) types.push_back(item["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"vat_not_filed", "mailbox", "bank_staging", "dormant_bank"}));
  EXPECT_EQ(list["items"][0]["severity"], "urgent");
  EXPECT_EQ(list["items"][0]["title_params"], (Json{{"year", 2025}, {"quarter", 1}}));
  EXPECT_FALSE(list["items"][0].contains("count"));
  EXPECT_EQ(list["items"][3]["title_params"], (Json{{"days", 60}, {"date", "2025-03-16"}}));
  // Counts items, not what is behind them: twelve messages and three staging lines are two of the
  // four.
  EXPECT_EQ(list["total"], 4);
}

TEST(Recap, FirstVisitThenSinceUntilSeen) {
  InsightsWorld w;
  // This visit has to come first: it leaves the row in user_recap_state that the UPDATE moves back
  // in time. Without a row the UPDATE would change nothing and the next visit would again be a
  // first one.
  EXPECT_EQ(w.get("/api/v1/recap/?company_id=acme").body, R"({"first_visit":true,"items":[]})");
  w.api.exec("UPDATE user_recap_state SET last_seen_at = '2020-01-01 00:00:00'");
  w.book("2025-03-01", {{"4000", "10", "Debit"}, {"1300", "10", "Credit"}});
  const auto again = Json::parse(w.get("/api/v1/recap/?company_id=acme").body);
  // The booking is dated 2025 but was stored just now; the early since makes sure it falls inside
  // the recap.
  EXPECT_EQ(again["since"], "2020-01-01 00:00:00");
  EXPECT_EQ(again["items"][0], (Json{{"type", "bookings_created"}, {"count", 1}}));
  HeaderList h = w.api.session_headers(w.admin);
  EXPECT_EQ(w.api.client().request("POST", "/api/v1/recap/seen?company_id=acme", {}, h).body, R"({"status":"seen"})");
  // Timestamps in this fixed layout sort as text in order of time, so a plain comparison shows
  // that seen moved the mark forward.
  EXPECT_NE(w.api.count("SELECT COUNT(*) FROM user_recap_state WHERE last_seen_at > '2020-01-01 00:00:00'"), 0);
}

TEST(Recap, AChangeNamingItsCompanyInTheBodyCountsForThatCompany) {
  InsightsWorld w;
  w.get("/api/v1/recap/?company_id=acme");
  w.api.exec("UPDATE user_recap_state SET last_seen_at = '2020-01-01 00:00:00'");
  HeaderList h = w.api.session_headers(w.admin, true);
  // The address carries no company_id, so acme can be learned from the body alone.
  const auto made = w.api.client().request(
      "POST", "/api/v1/ledger/",
      Json{{"company_id", "acme"}, {"id", "9000"}, {"description", "Nieuw"}, {"account_type", "Balance"}}.dump(), h);
  ASSERT_EQ(made.status, 200) << made.body;
  w.api.drain();
  // The audit row must stand under acme, or the recap of acme below would not find the change. A
  // ledger account has no recap type of its own and is counted under other_changes.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme' AND entity_type = 'ledger'"), 1);
  const auto recap = Json::parse(w.get("/api/v1/recap/?company_id=acme").body);
  EXPECT_EQ(recap["items"][0], (Json{{"type", "other_changes"}, {"count", 1}})) << recap.dump();
}

TEST(Search, QIsRequiredAndTakenLiterally) {
  InsightsWorld w;
  const auto missing = w.get("/api/v1/search/?company_id=acme");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `q`");
  // Taken as a LIKE wildcard, the percent sign in "50% k" would match "50 korting" as well. A
  // total of 1 shows it is searched as a plain character.
  w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R3', '50% korting'), "
             "('acme', 'R4', '50 korting')");
  // Decoded, q is "50% k". The result's url must encode it again, as a bare percent sign would
  // break the link.
  const auto found = Json::parse(w.get("/api/v1/search/?company_id=acme&q=50%25%20k").body);
  ASSERT_EQ(found["total"], 1) << found.dump();
  EXPECT_EQ(found["results"][0], (Json{{"type", "relation"}, {"id", "R3"}, {"label", "50% korting"},
                                       {"url", "/relaties.html?search=50%25%20k"}}));
}

}  // namespace
}  // namespace morvinta::checks_test
