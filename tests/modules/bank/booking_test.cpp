// Booking reviewed statement lines, the staging inbox, profiles, match rules
// and open items through the real server.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"

namespace morvinta::bank_test {
namespace {

// The defaults equal the row of stage_line except for the amount, so entry("100.00") finds that
// row by its content, without a staging_id.
Json entry(const std::string& amount, const std::string& side = "Credit", const std::string& description = "Huur",
           const std::string& date = "2025-03-05") {
  return {{"date", date}, {"amount", amount}, {"credit_debit", side}, {"description", description},
          {"counter_account_id", "8000"}};
}

// The year has to agree with the dates of the entries: 2025 fits the default date 2025-03-05,
// while 2024 is refused with error.bank.fiscal_year_mismatch.
Json request(Json entries, int year = 2025) {
  return {{"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", year}, {"entries", std::move(entries)}};
}

// Stages one line: 2025-03-05, Credit, "Huur", 100.00.
void stage_line(BankWorld& w) {
  // The status is left to the column's default. The hash is a plain literal, so a test that adds a
  // second line to the same company gives it another one, such as 'h2'.
  w.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, dedup_hash) "
         "VALUES ('default', '2025-03-05', '100.00', 'Credit', 'Huur', 'h1')");
}

// Follows one line from staged to booked and then sends it again. The amount is written "100.0"
// the first time and "100.00" the second, while the row holds "100.00", so both matches depend on
// the value and not on the spelling.
TEST(BankBooking, BooksAndMarksTheStagedLine) {
  BankWorld w;
  stage_line(w);
  ASSERT_EQ(Json::parse(w.get("/api/v1/bank/staging/count").body)["count"], 1);
  const auto r = w.send("POST", "/api/v1/bank/book", request(Json::array({entry("100.0")})));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"booked","count":1})");
  EXPECT_EQ(w.text("SELECT status FROM bank_staging_lines"), "booked");
  // SQLite gives 1 for a true comparison. A line left without a booking would give NULL, which
  // text() returns as "", so that case fails as well.
  EXPECT_EQ(w.text("SELECT booked_transaction_id = (SELECT MAX(id) FROM transactions) FROM bank_staging_lines"), "1");
  EXPECT_EQ(Json::parse(w.get("/api/v1/bank/staging/count").body)["count"], 0);
  // The inner SELECT puts the rows in line order before group_concat joins them. A Credit on the
  // statement is money received, so the bank account 1100 is debited and the counter account 8000
  // credited. The amount keeps the spelling of the request, "100.0".
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, '; ') FROM "
                   "(SELECT * FROM transaction_lines ORDER BY line_nr)"),
            "1100 Debit 100.0; 8000 Credit 100.0");
  // The period follows from the entry's date: 2025-03-05 falls in period 3.
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions"), "2025/3");

  // The same line sent again finds it booked: nothing is booked twice, and
  // the reply says which booking settled it.
  const std::string before = w.state();
  const auto again = w.send("POST", "/api/v1/bank/book", request(Json::array({entry("100.00")})));
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, R"({"status":"booked","count":0,"already_booked":[{"index":0,"transaction_id":)" +
                            w.text("SELECT MAX(id) FROM transactions") + "}]}");
  EXPECT_EQ(w.state(), before);
}

// Entries that look alike are paired with staged lines by count and order. With h1 booked, two
// equal entries settle as follows: the first is taken for h1 and reported, the second books h2. A
// third request with both finds nothing left to book.
TEST(BankBooking, IdenticalLinesAreEachBookedOnceAcrossResends) {
  BankWorld w;
  // Two payments of the same day, amount and description on the statement.
  w.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, dedup_hash) "
         "VALUES ('default', '2025-03-05', '100.00', 'Credit', 'Huur', 'h1'), "
         "('default', '2025-03-05', '100.00', 'Credit', 'Huur', 'h2')");
  const auto first = w.send("POST", "/api/v1/bank/book", request(Json::array({entry("100.00")})));
  ASSERT_EQ(first.status, 200) << first.body;
  // The highest id is the newest booking, so it has to be read here, before the next request adds
  // another.
  const std::string one = w.text("SELECT MAX(id) FROM transactions");
  // Both sent: the first counts as the line booked already, the second
  // books the other line.
  const auto both = w.send("POST", "/api/v1/bank/book", request(Json::array({entry("100.00"), entry("100.0")})));
  ASSERT_EQ(both.status, 200) << both.body;
  EXPECT_EQ(both.body, R"({"status":"booked","count":1,"already_booked":[{"index":0,"transaction_id":)" + one + "}]}");
  const std::string two = w.text("SELECT MAX(id) FROM transactions");
  // Each line must keep its own booking: h1 still points at the first one after the second
  // request, and h2 at the new one.
  EXPECT_EQ(w.text("SELECT group_concat(dedup_hash || ':' || booked_transaction_id, ' ') FROM "
                   "(SELECT * FROM bank_staging_lines ORDER BY id)"),
            "h1:" + one + " h2:" + two);
  const std::string before = w.state();
  const auto again = w.send("POST", "/api/v1/bank/book", request(Json::array({entry("100.00"), entry("100.00")})));
  // The index is the entry's position in this request, counted from 0, which lets a caller relate
  // each transaction to what it sent.
  EXPECT_EQ(again.body, R"({"status":"booked","count":0,"already_booked":[{"index":0,"transaction_id":)" + one +
                            R"(},{"index":1,"transaction_id":)" + two + "}]}");
  EXPECT_EQ(w.state(), before);
}

// An entry that names its staged line by its id settles that line, even
// with a description of its own; sent again it is known by the id and
// listed, not booked again. The booking has its audit row beside the
// request's own.
TEST(BankBooking, AnEntryNamingItsStagedLineIsKnownByItWhateverItsText) {
  BankWorld w;
  stage_line(w);
  // count() serves here to read a single integer, the id of the only staged line.
  const auto line = w.count("SELECT id FROM bank_staging_lines");
  Json e = entry("100.00", "Credit", "Huur maart, nagekeken");
  e["staging_id"] = line;
  const auto r = w.send("POST", "/api/v1/bank/book", request(Json::array({e})));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"booked","count":1})");
  const std::string id = w.text("SELECT MAX(id) FROM transactions");
  EXPECT_EQ(w.text("SELECT status || ':' || booked_transaction_id FROM bank_staging_lines"), "booked:" + id);
  EXPECT_EQ(w.text("SELECT description FROM transactions"), "Huur maart, nagekeken");
  // The order by id shows that the row of the booking is written before the row of the request.
  // The filter leaves out audit rows with other actions.
  EXPECT_EQ(w.text("SELECT group_concat(action || ' ' || entity_type || ' ' || entity_id, '; ') FROM (SELECT * FROM "
                   "audit_log WHERE action IN ('bank_book', 'POST') ORDER BY id)"),
            "bank_book transaction " + id + "; POST bank book");

  const std::string before = w.state();
  // The text now differs from both the staged line and the booking, so only the staging_id can
  // lead to the booking made before.
  e["description"] = "Huur maart, nogmaals nagekeken";
  const auto again = w.send("POST", "/api/v1/bank/book", request(Json::array({e})));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, R"({"status":"booked","count":0,"already_booked":[{"index":0,"transaction_id":)" + id + "}]}");
  EXPECT_EQ(w.state(), before);
}

// Splits replace the single counter line by one line per invoice, after the bank line. Their sum
// must fit the amount of the entry: 60.00 + 40.00 = 100.00 is booked, 60.00 + 39.98 = 99.98 is
// refused and stores nothing.
TEST(BankBooking, SplitsOverInvoices) {
  BankWorld w;
  Json e = entry("100.00", "Credit", "Betaling");
  e["splits"] = Json::array({{{"invoice_ref", "F1"}, {"amount", "60.00"}}, {{"invoice_ref", "F2"}, {"amount", "40.00"}}});
  const auto r = w.send("POST", "/api/v1/bank/book", request(Json::array({e})));
  ASSERT_EQ(r.status, 200) << r.body;
  // The invoice reference ends up in three places: behind the description, in invoice_ref and in
  // doc_ref.
  EXPECT_EQ(w.text("SELECT description || '|' || invoice_ref || '|' || doc_ref FROM transaction_lines WHERE line_nr = 2"),
            "Betaling (factuur F1)|F1|F1");
  EXPECT_EQ(w.text("SELECT description FROM transaction_lines WHERE line_nr = 3"), "Betaling (factuur F2)");

  e["splits"][1]["amount"] = "39.98";
  const std::string before = w.state();
  const auto off = w.send("POST", "/api/v1/bank/book", request(Json::array({e})));
  EXPECT_EQ(off.status, 400);
  EXPECT_EQ(error_of(off), "Som van splits (99.98) klopt niet met bank-regel bedrag (100.00)");
  EXPECT_EQ(w.state(), before);
}

// The batch is all or nothing. Each refusal is compared with the same snapshot, so a case that
// stored something would also make the later cases fail.
TEST(BankBooking, ARefusedEntryLeavesTheWholeBatchUnbooked) {
  BankWorld w;
  stage_line(w);
  // The same content and hash under another company. Its id exists in the table, yet for a booking
  // in "default" it must count as unknown.
  w.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, dedup_hash) "
         "VALUES ('acme', '2025-03-05', '100.00', 'Credit', 'Huur', 'h1')");
  const std::string before = w.state();
  struct Case {
    std::string name;
    Json body;
    int status;
    // Only the start of the error is compared, so a case can leave out the rest of a longer
    // message.
    std::string error_start;
  };
  Json unknown_account = entry("5.00");
  unknown_account["counter_account_id"] = "9999";
  Json unknown_relation = entry("5.00");
  unknown_relation["relation_id"] = "NOPE";
  Json other_journal = request(Json::array({entry("100.00"), entry("5.00")}));
  other_journal["journal_id"] = "GEEN";
  // Entries naming a staged line: one the company does not have, one of
  // another amount or side than the line, the same line twice.
  const auto line = w.count("SELECT id FROM bank_staging_lines WHERE company_id = 'default'");
  const auto foreign_line = w.count("SELECT id FROM bank_staging_lines WHERE company_id = 'acme'");
  // The entry is taken by value, so the id is set on a copy.
  const auto naming = [](Json e, std::int64_t id) {
    e["staging_id"] = id;
    return e;
  };
  // Where the second entry is the faulty one, the first could be booked by itself. A booking that
  // stored entries as it went and did not take them back would show in state(). The id line + 100
  // is unused, as the table holds just two rows.
  const Case cases[] = {
      {"bad date", request(Json::array({entry("100.00"), entry("1.00", "Debit", "x", "2025-13-01")})), 400,
       "Invalid date: "},
      {"bad amount", request(Json::array({entry("100.00"), entry("1,00")})), 400, "Invalid amount: "},
      {"unknown account", request(Json::array({entry("100.00"), unknown_account})), 404, "LedgerAccount '9999'"},
      {"unknown relation", request(Json::array({entry("100.00"), unknown_relation})), 404, "Relation 'NOPE'"},
      {"unknown journal", other_journal, 404, "Journal 'GEEN'"},
      {"negative", request(Json::array({entry("100.00"), entry("-25.00")})), 400, "Line 1 has negative amount -25.00"},
      {"other year", request(Json::array({entry("100.00")}), 2024), 400, "error.bank.fiscal_year_mismatch"},
      {"unknown staged line", request(Json::array({entry("5.00"), naming(entry("100.00"), line + 100)})), 404,
       "BankStagingLine '" + std::to_string(line + 100) + "'"},
      {"another company's staged line", request(Json::array({entry("5.00"), naming(entry("100.00"), foreign_line)})),
       404, "BankStagingLine '" + std::to_string(foreign_line) + "'"},
      {"other amount than the staged line", request(Json::array({entry("5.00"), naming(entry("100.01"), line)})), 400,
       "error.bank.staging_line_differs"},
      {"other side than the staged line", request(Json::array({entry("5.00"), naming(entry("100.00", "Debit"), line)})),
       400, "error.bank.staging_line_differs"},
      {"staged line named twice",
       request(Json::array({naming(entry("100.00"), line), naming(entry("100.00", "Credit", "Huur 2"), line)})), 400,
       "error.bank.staging_line_repeated"},
  };
  for (const auto& c : cases) {
    const auto r = w.send("POST", "/api/v1/bank/book", c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // rfind with position 0 can match only at the start of the string, so this is a starts-with
    // check. error_of returns the whole body when there is no error key, which makes an unexpected
    // reply fail here with its text.
    EXPECT_EQ(error_of(r).rfind(c.error_start, 0), 0u) << c.name << ": " << r.body;
    EXPECT_EQ(w.state(), before) << c.name;
  }
  // Another company's caller cannot book here.
  const auto foreign = w.send("POST", "/api/v1/bank/book", request(Json::array({entry("100.00")})), w.keeper);
  EXPECT_EQ(foreign.status, 403) << foreign.body;
  EXPECT_EQ(w.state(), before);
}

// The count is of lines dismissed, not of ids sent: the repeated id adds nothing, and 999, which
// no line has, is passed over without an error. A dismissed line also leaves the inbox listing.
TEST(BankStaging, DismissCountsEachLineOnce) {
  BankWorld w;
  stage_line(w);
  const auto id = w.count("SELECT id FROM bank_staging_lines");
  const auto r = w.send("POST", "/api/v1/bank/staging/dismiss", {{"ids", Json::array({id, id, 999})}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"dismissed","count":1})");
  EXPECT_EQ(Json::parse(w.get("/api/v1/bank/staging").body)["items"].size(), 0u);
}

TEST(BankProfiles, BuiltinsAreReadOnlyAndSavingNeedsTheAdministrator) {
  BankWorld w;
  const auto list = Json::parse(w.get("/api/v1/bank/profiles").body)["items"];
  // Pins the number of built-in profiles, and must change along with them. It has to run before
  // the save below, so that only built-ins are listed.
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0]["name"], "ABN AMRO");
  const auto del = w.send("DELETE", "/api/v1/bank/profiles/delete?id=rabo", Json::object());
  EXPECT_EQ(del.status, 400);
  EXPECT_EQ(Json::parse(del.body)["error_key"], "error.bank.builtin_readonly");

  // A complete profile that the server accepts. The refusals below each change one key of it, so
  // the error can be put down to that key.
  const Json profile = {{"id", "mijn"}, {"name", "Mijn bank"}, {"delimiter", ";"}, {"has_header", true},
                        {"date_column", 0}, {"date_format", "%d-%m-%Y"}, {"amount_column", 1},
                        {"description_column", 2}, {"amount_is_signed", true}};
  EXPECT_EQ(w.send("POST", "/api/v1/bank/profiles", profile, w.keeper).status, 403);
  const auto saved = w.send("POST", "/api/v1/bank/profiles", profile);
  EXPECT_EQ(saved.body, R"({"status":"saved","id":"mijn"})");
  struct Case {
    const char* key;
    Json value;
    const char* error;
  };
  // The last case depends on the profile having no indicator column: once the amounts are not
  // signed, nothing tells debit from credit.
  const Case refusals[] = {
      {"id", "", "error.bank_profile.id_required"},
      {"delimiter", ";;", "error.bank_profile.invalid_delimiter"},
      {"amount_column", -1, "error.bank_profile.invalid_column"},
      {"amount_is_signed", false, "error.bank_profile.indicator_required"},
  };
  for (const auto& c : refusals) {
    Json body = profile;
    body[c.key] = c.value;
    const auto r = w.send("POST", "/api/v1/bank/profiles", body);
    EXPECT_EQ(r.status, 400) << c.key;
    EXPECT_EQ(Json::parse(r.body)["error_key"], c.error) << r.body;
  }
}

// Rules are listed by priority, lowest number first, and by name within one priority. They are
// created as beta, Alpha, zeta, so the expected order zeta, Alpha, beta cannot come from the order
// of creation.
TEST(BankMatchRules, ValidationAndOrder) {
  BankWorld w;
  // The description pattern is the only condition of this rule, which is why emptying it below
  // gives no_condition.
  auto rule = [](const std::string& name, int priority) {
    return Json{{"name", name}, {"priority", priority}, {"target_account_id", "8000"}, {"description_pattern", "%huur%"}};
  };
  for (const auto& [name, priority] : std::vector<std::pair<std::string, int>>{{"beta", 10}, {"Alpha", 10}, {"zeta", 5}}) {
    const auto r = w.send("POST", "/api/v1/bank/match-rules/", rule(name, priority));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = Json::parse(r.body)["id"];
    // Checks only the length of the generated id, 38 characters.
    EXPECT_EQ(id.size(), 6u + 32u);
  }
  const auto list = Json::parse(w.get("/api/v1/bank/match-rules/").body)["items"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "zeta");
  EXPECT_EQ(list[1]["name"], "Alpha");

  struct Case {
    const char* key;
    Json value;
    const char* error;
  };
  // Each value replaces one key of a rule that is otherwise accepted. Upper-case "REGEX" is
  // refused as a mode, while "regex" below gets as far as its pattern, so the mode is
  // case-sensitive.
  const Case refusals[] = {
      {"name", "  ", "error.bank_rule.name_required"},
      {"direction", "Credit", "error.bank_rule.invalid_direction"},
      {"match_mode", "REGEX", "error.bank_rule.invalid_match_mode"},
      {"amount_min", "1.000,00", "error.bank_rule.invalid_amount"},
      {"confidence_override", "1.5", "error.bank_rule.invalid_confidence"},
      {"description_pattern", "", "error.bank_rule.no_condition"},
  };
  for (const auto& c : refusals) {
    Json body = rule("x", 1);
    body[c.key] = c.value;
    const auto r = w.send("POST", "/api/v1/bank/match-rules/", body);
    EXPECT_EQ(r.status, 400) << c.key << r.body;
    EXPECT_EQ(Json::parse(r.body)["error_key"], c.error) << r.body;
  }
  Json regex = rule("r", 1);
  regex["match_mode"] = "regex";
  // The group is never closed, so the pattern cannot compile. It has to be refused when the rule
  // is saved, not when the rule is first used.
  regex["description_pattern"] = "(abc";
  EXPECT_EQ(Json::parse(w.send("POST", "/api/v1/bank/match-rules/", regex).body)["error_key"],
            "error.bank_rule.invalid_regex");
  // Still the three rules from the start: none of the refused ones was stored.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_match_rules"), 3);
  // A company named in the body is checked like one in the query.
  Json foreign = rule("y", 1);
  // The query names acme, where keeper has a role, and the body names default, where keeper has
  // none. Checking only the query would let the rule into the other company.
  foreign["company_id"] = "default";
  EXPECT_EQ(w.send("POST", "/api/v1/bank/match-rules/?company_id=acme", foreign, w.keeper).status, 403);
}

// An open amount is the debits minus the credits on account 1300 for one relation and invoice. F1
// gives 100.00 - 40.00 = 60.00. F2 has a payment but no invoice line, so it stays listed with a
// negative amount, -20.00.
TEST(BankOpenItems, PerInvoice) {
  BankWorld w;
  w.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
         "VALUES ('default', 1, 'VERK', 'F1', 3, 2025, '2025-03-01'), "
         "('default', 2, 'BANK', 'betaling', 3, 2025, '2025-03-10')");
  // The rows go straight into the tables, past the booking route, so the transactions need not
  // balance and hold only the lines on 1300 that this test is about.
  w.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
         "amount, debit_credit, relation_id, invoice_ref) VALUES "
         "('default', 1, 1, '1300', '2025-03-01', 'F1', '100.00', 'Debit', 'R1', 'F1'), "
         "('default', 2, 1, '1300', '2025-03-10', 'F1', '40.00', 'Credit', 'R1', 'F1'), "
         "('default', 2, 2, '1300', '2025-03-10', 'F2', '20.00', 'Credit', 'R1', 'F2')");
  const auto j = Json::parse(w.get("/api/v1/bank/open-items").body);
  ASSERT_EQ(j["count"], 2) << j.dump();
  EXPECT_EQ(j["items"][0]["invoice_ref"], "F1");
  EXPECT_EQ(j["items"][0]["open_amount"], "60.00");
  EXPECT_EQ(j["items"][0]["relation_name"], "Jansen Installatie");
  EXPECT_EQ(j["items"][1]["open_amount"], "-20.00");
  const auto s = Json::parse(w.get("/api/v1/bank/open-items/summary").body);
  // The summary adds up the invoices of the relation with their signs: 60.00 - 20.00 = 40.00.
  EXPECT_EQ(s["items"][0]["total_open"], "40.00") << s.dump();
}

}  // namespace
}  // namespace morvinta::bank_test
