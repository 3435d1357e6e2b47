// The positional line reader over the select list it publishes: the same
// line, and the same refusals, as the reader that finds columns by name.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "storage-sqlite/rows.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

// Two routes to one core::TransactionLine: by_name runs a select as it stands, while by_place
// wraps the same select as a derived table l and picks its columns through the published list. The
// tests feed both the same literal row, so no table is needed, and compare the lines or the errors
// that come back.
class PositionalLineReader : public BooksTest {
 protected:
  // `line` selects the columns by name.
  core::TransactionLine by_name(const std::string& line) {
    auto conn = pool().acquire();
    SQLite::Statement row(conn.db(), line);
    EXPECT_TRUE(row.executeStep());
    return storage::row_to_transaction_line(row);
  }
  // The same columns through the published list, after one leading column.
  core::TransactionLine by_place(const std::string& line) {
    auto conn = pool().acquire();
    // The 'x' takes column 0, so the published list begins at column 1, the start passed to the
    // reader below. A reader that counted from 0 regardless would take 'x' for the line number.
    SQLite::Statement row(conn.db(),
                          "SELECT 'x', " + storage::transaction_line_columns("l") + " FROM (" + line + ") l");
    EXPECT_TRUE(row.executeStep());
    return storage::row_to_transaction_line_at(row, 1);
  }
};

// Stops before the two amounts: each test appends them, with a leading comma, under the names
// amount and base_amount.
const std::string kPositionalLine =
    "SELECT 2 AS line_nr, '4000' AS account_id, 'D-1' AS doc_ref, '2024-03-01' AS effective_date, 'regel' AS "
    "description, 'R1' AS relation_id, NULL AS invoice_ref, 'Credit' AS debit_credit";

TEST_F(PositionalLineReader, ReadsWhatTheReaderByNameReads) {
  const std::string line = kPositionalLine + ", '100.50' AS amount, '90.1' AS base_amount";
  const auto named = by_name(line);
  const auto placed = by_place(line);
  EXPECT_EQ(placed.line_nr, 2);
  EXPECT_EQ(placed.account_id, named.account_id);
  EXPECT_EQ(placed.doc_ref, "D-1");
  EXPECT_EQ(placed.effective_date, named.effective_date);
  EXPECT_EQ(placed.description, "regel");
  // The amount is selected as text, and its trailing zero must survive: 100.5 would fail here.
  EXPECT_EQ(placed.amount.to_string(), "100.50");
  EXPECT_EQ(placed.base_amount->to_string(), "90.1");
  EXPECT_EQ(placed.debit_credit, core::DebitCredit::Credit);
  EXPECT_EQ(placed.relation_id, "R1");
  EXPECT_EQ(placed.invoice_ref, std::nullopt);
}

TEST_F(PositionalLineReader, RefusesWhatTheReaderByNameRefuses) {
  const struct {
    std::string amounts;
    std::string text;
  } cases[] = {
      {", 'abc' AS amount, NULL AS base_amount", "Invalid amount in DB: "},
      {", NULL AS amount, NULL AS base_amount", "error occurred while decoding column \"amount\": unexpected NULL"},
  };
  for (const auto& c : cases) {
    const auto named = api_error([&] { by_name(kPositionalLine + c.amounts); });
    const auto placed = api_error([&] { by_place(kPositionalLine + c.amounts); });
    EXPECT_EQ(placed.kind(), core::ApiErrorKind::Storage);
    // Whole messages must match, so the positional reader has to name the column "amount" too,
    // though it finds it by index.
    EXPECT_EQ(std::string(placed.what()), std::string(named.what()));
    EXPECT_NE(std::string(placed.what()).find(c.text), std::string::npos) << placed.what();
  }
}

}  // namespace
}  // namespace morvinta::books_test
