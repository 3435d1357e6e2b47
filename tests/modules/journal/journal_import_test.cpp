// Import of complete entries: all or nothing at validation, entry by entry
// at posting.
#include <gtest/gtest.h>

#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

const std::string kImport = "/api/v1/journals/import-entries";

// An amount passed as nullopt leaves its key out of the JSON altogether, which is a different
// input from "0" or blank text. Amounts travel as strings, so malformed ones such as "1,5" can be
// sent too.
Json iline(const std::string& account, std::optional<std::string> debit, std::optional<std::string> credit,
           std::optional<std::string> description = std::nullopt) {
  Json l{{"account_id", account}};
  if (debit) l["debit"] = *debit;
  if (credit) l["credit"] = *credit;
  if (description) l["description"] = *description;
  return l;
}

Json entry(const std::string& date, Json lines, std::optional<std::string> journal = std::nullopt) {
  Json e{{"date", date}, {"description", "Memoriaal"}, {"lines", std::move(lines)}};
  if (journal) e["journal_id"] = *journal;
  return e;
}

// Balanced at 10.00 on both sides and on accounts that ImportWorld creates, so it passes
// validation. Changing the date is enough to steer it into another period, for example a closed
// one.
Json good(const std::string& date = "2025-03-14") {
  return entry(date, Json::array({iline("4000", "10.00", std::nullopt), iline("1100", std::nullopt, "10.00")}));
}

// The import checks that accounts exist, so validation accepts only these numbers unless a test
// adds more. Several tests rely on 9999 being absent here.
struct ImportWorld : BooksWorld {
  ImportWorld() {
    for (const auto* a : {"4000", "1100", "0100"}) add_account("default", a);
  }
};

}  // namespace

TEST(JournalImport, EmptyList) {
  ImportWorld w;
  // The raw body is compared, so field order counts as well. Index 0 is reported although the list
  // has no entry at that position.
  EXPECT_EQ(w.post(kImport, Json{{"entries", Json::array()}}).body,
            R"({"status":"validation_error","errors":[{"entry_index":0,"message":"no entries provided"}]})");
}

TEST(JournalImport, EveryProblemIsReportedAndNothingBooked) {
  ImportWorld w;
  // Entry 0 is valid and yields no error. Entry 1 has both a bad date and an empty line, but only
  // the date is reported. In entry 3 each of the six lines gets its own error and no balance error
  // follows. In entry 5 the line with debit 5 and credit -3 counts as a plain debit, so only the
  // zero line is refused, and the unknown account 9999 goes unreported because the entry is
  // already invalid.
  const Json entries = Json::array({
      good(),
      entry("31-12-2024", Json::array({iline("", std::nullopt, std::nullopt)})),
      entry("2025-03-14", Json::array()),
      entry("2025-03-14", Json::array({iline("  ", "1", std::nullopt), iline("4000", "x", std::nullopt),
                                       iline("4000", std::nullopt, "1,5"), iline("4000", "10", "10"),
                                       iline("4000", "0", "0"), iline("4000", std::nullopt, std::nullopt)})),
      entry("2025-03-14", Json::array({iline("4000", "100.00", std::nullopt), iline("1100", std::nullopt, "99.99")})),
      entry("2025-03-14", Json::array({iline(" 9999 ", "5", "-3"), iline("9999", std::nullopt, "5"),
                                       iline("1100", "0", "0.00")})),
  });
  // Comparing the books before and after also covers entry 0, which would have been bookable on
  // its own.
  const auto before = w.books_state();
  const auto r = w.post(kImport, Json{{"entries", entries}});
  const Json expected = Json::array({
      Json{{"entry_index", 1}, {"message", "invalid date '31-12-2024': trailing input"}},
      Json{{"entry_index", 2}, {"message", "entry has no lines"}},
      Json{{"entry_index", 3}, {"line_index", 0}, {"message", "account_id required"}},
      Json{{"entry_index", 3}, {"line_index", 1}, {"message", "invalid debit 'x': Invalid decimal: unknown character"}},
      Json{{"entry_index", 3},
           {"line_index", 2},
           {"message", "invalid credit '1,5': Invalid decimal: unknown character"}},
      Json{{"entry_index", 3}, {"line_index", 3}, {"message", "exactly one of debit/credit must be positive"}},
      Json{{"entry_index", 3}, {"line_index", 4}, {"message", "exactly one of debit/credit must be positive"}},
      Json{{"entry_index", 3}, {"line_index", 5}, {"message", "exactly one of debit/credit must be positive"}},
      Json{{"entry_index", 4}, {"message", "entry does not balance: debit 100.00 \xE2\x89\xA0 credit 99.99"}},
      Json{{"entry_index", 5}, {"message", "exactly one of debit/credit must be positive"}, {"line_index", 2}},
  });
  const auto j = body_of(r);
  EXPECT_EQ(j["status"], "validation_error");
  // A fatal assertion, because the loop below indexes the answer by the expected size and must not
  // run past a shorter list.
  ASSERT_EQ(j["errors"].size(), expected.size()) << r.body;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(j["errors"][i]["entry_index"], expected[i]["entry_index"]) << i;
    EXPECT_EQ(j["errors"][i].value("line_index", -1), expected[i].value("line_index", -1)) << i;
    EXPECT_EQ(j["errors"][i]["message"], expected[i]["message"]) << i;
  }
  EXPECT_EQ(w.books_state(), before);
}

TEST(JournalImport, UnknownAccountsAreFoundInValidEntries) {
  ImportWorld w;
  // The first entry is valid in form: 5 with -3 counts as debit 5 and balances the credit of 5. It
  // therefore reaches the account lookup, whereas "nope" in the entry with the bad date is never
  // looked up.
  const Json entries = Json::array({
      entry("2025-03-14", Json::array({iline(" 9999 ", "5", "-3"), iline("9999", std::nullopt, "5")})),
      entry("bad", Json::array({iline("nope", "1", std::nullopt)})),
  });
  const auto r = w.post(kImport, Json{{"entries", entries}});
  // Entry 1 comes before entry 0 because accounts are looked up only after all entries have been
  // checked for form. The id is reported trimmed, and an account missing on two lines is reported
  // once for each line.
  EXPECT_EQ(r.body,
            R"({"status":"validation_error","errors":[{"entry_index":1,"message":"invalid date 'bad': input contains invalid characters"},)"
            R"({"entry_index":0,"line_index":0,"message":"account '9999' does not exist"},)"
            R"({"entry_index":0,"line_index":1,"message":"account '9999' does not exist"}]})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 0);
}

TEST(JournalImport, OneBadEntryAmongAHundredBooksNothing) {
  ImportWorld w;
  Json entries = Json::array();
  for (int i = 0; i < 100; ++i) entries.push_back(good());
  // A single debit of 1 satisfies the rule for lines but has nothing to balance it, so the entry
  // yields exactly one error, at its position in the request.
  entries[57] = entry("2025-03-14", Json::array({iline("4000", "1", std::nullopt)}));
  const auto j = body_of(w.post(kImport, Json{{"entries", entries}}));
  EXPECT_EQ(j["status"], "validation_error");
  EXPECT_EQ(j["errors"].size(), 1);
  EXPECT_EQ(j["errors"][0]["entry_index"], 57);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 0);
}

TEST(JournalImport, BookedEntriesAndPartialSuccess) {
  ImportWorld w;
  w.add_calendar_year("default", 2025);
  w.close_period("default", 2025, 2);
  // Every loose value here has a tidy outcome checked below: the padded account is trimmed, the
  // negative credit is ignored, the blank line description takes the entry's text, and the blank
  // journal id becomes MEMO.
  auto first = entry("2025-03-14",
                     Json::array({iline(" 4000 ", "5", "-3", "  "), iline("1100", std::nullopt, "5", "Eigen")}),
                     std::string("  "));
  // A closed period is not a validation error; it shows up at posting, so only the February entry
  // drops out. The ids list holds booked entries only: id 2 belongs to entry 2, since the refused
  // entry 1 used up no number.
  const auto r = body_of(w.post(kImport, Json{{"entries", Json::array({first, good("2025-02-14"), good()})}}));
  EXPECT_EQ(r, (Json{{"status", "partial_success"},
                     {"ids", Json::array({1, 2})},
                     {"errors", Json::array({Json{{"entry_index", 1},
                                                  {"message", "Period 2 of year 2025 is closed - no mutations allowed"}}})}}));
  EXPECT_EQ(w.text("SELECT journal_id || '/' || fiscal_year || '/' || period_number FROM transactions WHERE id = 1"),
            "MEMO/2025/3");
  // The amount stays 5: the credit of -3 is dropped, not netted into 8.
  EXPECT_EQ(w.text("SELECT account_id || '|' || debit_credit || '|' || amount || '|' || description "
                   "FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 1"),
            "4000|Debit|5|Memoriaal");
  EXPECT_EQ(w.text("SELECT description FROM transaction_lines WHERE transaction_id = 1 AND line_nr = 2"), "Eigen");

  const auto all = body_of(w.post(kImport, Json{{"entries", Json::array({good("2025-04-01"), good("2025-04-02")})}}));
  // When everything is booked the answer has a count and no errors field, and numbering continues
  // after the earlier import.
  EXPECT_EQ(all, (Json{{"status", "created"}, {"count", 2}, {"ids", Json::array({3, 4})}}));

  // Every entry refused by the journal service: still partial success.
  const auto none = body_of(w.post(kImport, Json{{"entries", Json::array({good("2025-02-01")})}}));
  EXPECT_EQ(none["status"], "partial_success");
  EXPECT_EQ(none["ids"], Json::array());
}

TEST(JournalImport, PeriodComesFromTheCompanysFiscalPeriods) {
  ImportWorld w;
  // January 2025 is made period 7 of 2024, so deriving the period from the date itself would give
  // 2025/1 and fail. The entry is dated on the period's last day, which shows that the end date is
  // included.
  w.add_period("default", 2024, 7, "2025-01-01", "2025-01-31");
  const auto r = body_of(w.post(kImport, Json{{"entries", Json::array({good("2025-01-31")})}}));
  EXPECT_EQ(r["status"], "created");
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions"), "2024/7");
}

TEST(JournalImport, DatabaseFailuresShowOnlyTheirKey) {
  ImportWorld w;
  w.add_account("default", "SECRET");
  // In SQLite, RAISE(ABORT) undoes only the current statement and leaves the transaction open.
  // Anything already written for this entry has to be undone by the import itself, without
  // touching its neighbours.
  w.exec("CREATE TRIGGER no_lines BEFORE INSERT ON transaction_lines WHEN NEW.account_id = 'SECRET' "
         "BEGIN SELECT RAISE(ABORT, 'internal detail 42'); END");
  const auto bad = entry("2025-03-14", Json::array({iline("SECRET", "1.00", std::nullopt), iline("1100", std::nullopt, "1.00")}));
  const auto r = w.post(kImport, Json{{"entries", Json::array({bad, good()})}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("internal detail"), std::string::npos) << r.body;
  // The failing entry comes first, yet the good one receives id 1, so the number drawn for the
  // failure was given back.
  EXPECT_EQ(body_of(r), (Json{{"status", "partial_success"},
                              {"ids", Json::array({1})},
                              {"errors", Json::array({Json{{"entry_index", 0}, {"message", "error.storage"}}})}}));
  // The refused entry wrote nothing and drew no number.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE account_id = 'SECRET'"), 0);
}

TEST(JournalImport, AnImportWhoseTransactionIsLostLeavesNothing) {
  ImportWorld w;
  // A failure that ends the whole write transaction, as a request killed
  // half-way would: no entry stays booked.
  w.exec("CREATE TRIGGER lose_import BEFORE INSERT ON transactions WHEN NEW.date = '2025-03-20' "
         "BEGIN SELECT RAISE(ROLLBACK, 'gone'); END");
  // The first two entries are posted before the third fires the trigger, and the rollback takes
  // them along. The fourth must not be posted either: booked after the transaction ended, it would
  // survive alone and the counts below would not be zero.
  const auto r = w.post(kImport, Json{{"entries", Json::array({good(), good("2025-03-15"), good("2025-03-20"), good()})}});
  // Unlike a failure confined to one entry, a lost transaction is an error for the whole request
  // and not a partial success.
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(r.body.find("gone"), std::string::npos) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines"), 0);
  // The next import starts at id 1 again, so the numbering was rolled back too and the database
  // can still be written. The trigger is still in place but ignores this date.
  EXPECT_EQ(body_of(w.post(kImport, Json{{"entries", Json::array({good()})}})),
            (Json{{"status", "created"}, {"count", 1}, {"ids", Json::array({1})}}));
}
