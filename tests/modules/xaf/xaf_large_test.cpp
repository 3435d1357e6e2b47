// A large audit file through the real server: spooled, checked in one pass
// and written in a second, with the same answers as a small one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "golden.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

// The golden file with its one sales booking repeated `count` times (each
// with its own number), its totals and line count to match, and the last
// booking's credit line set to `last_credit`.
std::string repeated_golden(int count, const std::string& last_credit = "121.00") {
  std::string text = kGoldenText;
  const auto start = text.find("        <transaction>");
  const auto end = text.find("</transaction>\n", start) + std::string("</transaction>\n").size();
  const std::string booking = text.substr(start, end - start);
  std::string bookings;
  bookings.reserve(booking.size() * static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    std::string b = booking;
    b.replace(b.find("<nr>       42</nr>"), 18, fmt::format("<nr>{}</nr>", i));
    if (i == count) {
      const std::string credit = "<amnt>121.00</amnt>\n            <amntTp>C";
      b.replace(b.find(credit), credit.size(), "<amnt>" + last_credit + "</amnt>\n            <amntTp>C");
    }
    bookings += b;
  }
  text.replace(start, end - start, bookings);
  const auto total = fmt::format("{}.00", 121 * count);
  text.replace(text.find("<linesCount>2</linesCount>"), 26, fmt::format("<linesCount>{}</linesCount>", 2 * count));
  text.replace(text.find("<totalDebit>121.00</totalDebit>"), 31, "<totalDebit>" + total + "</totalDebit>");
  text.replace(text.find("<totalCredit>121.00</totalCredit>"), 33, "<totalCredit>" + total + "</totalCredit>");
  return text;
}

TEST(XafImport, ALargeFileGivesTheSameAnswers) {
  XafWorld w;
  const int count = 12000;
  const std::string file = repeated_golden(count);
  ASSERT_GT(file.size(), 8u << 20);  // well past the reader's window and the JSON body limit

  // A booking near the end that does not balance refuses the whole file
  // before anything is written.
  const auto refused = w.upload("/api/v1/xaf/import?company_id=demo", repeated_golden(count, "120.00"));
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(w.books_state("demo"), "companies=0;fiscal_periods=0;relations=0;relation_bank_accounts=0;"
                                   "ledger_accounts=0;vat_codes=0;journals=0;transactions=0;transaction_lines=0;");

  const auto r = w.upload("/api/v1/xaf/import?company_id=demo", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, fmt::format(R"({{"status":"imported","company_id":"demo","company_name":"Demo & Zn",)"
                                R"("fiscal_year":2024,"opening_balance_mode_applied":"keep_existing",)"
                                R"("opening_balance_overlap_detected":false,"opening_balance_rows_skipped":0,)"
                                R"("relations":1,"ledger_accounts":1,"vat_codes":0,"journals":1,)"
                                R"("transactions":{},"transaction_lines":{},"total_debit":"{}.00",)"
                                R"("total_credit":"{}.00"}})",
                                count, 2 * count, 121 * count, 121 * count));
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'demo'"), count);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'demo' AND amount = '121.00'"),
            2 * count);

  const auto peek = w.upload("/api/v1/xaf/peek", file);
  ASSERT_EQ(peek.status, 200) << peek.body;
  EXPECT_EQ(peek.body, fmt::format(R"({{"fiscal_year":2024,"company_name":"Demo & Zn","start_date":"2024-01-01",)"
                                   R"("end_date":"2024-12-31","transactions":{},"ledger_accounts":1,"relations":1,)"
                                   R"("xaf_version":"3.2"}})",
                                   count));
}

}  // namespace
}  // namespace morvinta::xaf_test
