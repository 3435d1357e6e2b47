/*
 * Runs the SQL aggregate decimal_sum inside SQLite and compares the text it returns. The sums are
 * exact decimals that keep the largest scale among their inputs, NULL and unreadable text add
 * nothing, and a sum that grows too large makes the statement throw.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

class DecimalSum : public BooksTest {
 protected:
  // decimal_sum over the given values (SQL literals), on a pooled connection.
  std::string sum(const std::vector<std::string>& values) {
    // The column has no declared type, so SQLite keeps 7 as an integer and '100.00' as text. A
    // NUMERIC column would turn '100.00' into 100 and lose the scale under test.
    exec("CREATE TABLE IF NOT EXISTS v (x)");
    // The table outlives a call, so rows of the previous case must go first.
    exec("DELETE FROM v");
    for (const auto& value : values) exec("INSERT INTO v (x) VALUES (" + value + ")");
    return text("SELECT decimal_sum(x) FROM v");
  }
};

TEST_F(DecimalSum, SumsExactlyWithTheLargestScale) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    const char* expected;
  };
  const std::vector<Case> cases{
      {"no rows", {}, "0"},
      {"only NULLs", {"NULL", "NULL"}, "0"},
      {"larger scale kept", {"'10.5'", "'2.25'"}, "12.75"},
      {"trailing zeros kept", {"'100.00'", "'50.5'"}, "150.50"},
      {"scale 0 stays", {"'100'"}, "100"},
      {"cancelling keeps the scale", {"'100.00'", "'-100.00'"}, "0.00"},
      {"exact where doubles are not", {"'0.1'", "'0.2'", "'0.3'"}, "0.6"},
      {"unreadable text counts zero", {"'n/a'", "'5.5'", "''"}, "5.5"},
      {"NULL skipped", {"'1.10'", "NULL"}, "1.10"},
      {"integers read as text", {"7", "'0.50'"}, "7.50"},
      {"large values", {"'79228162514264337593543950334'", "'1'"}, "79228162514264337593543950335"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sum(c.values), c.expected) << c.name;
  }
}

TEST_F(DecimalSum, OverflowIsAnError) {
  exec("CREATE TABLE w (x)");
  // The first value is the sum that the large-values case above still reaches; adding 1 to it must
  // fail instead of rounding.
  exec("INSERT INTO w VALUES ('79228162514264337593543950335'), ('1')");
  auto lease = pool().acquire();
  EXPECT_THROW(lease->execAndGet("SELECT decimal_sum(x) FROM w"), SQLite::Exception);
}

TEST_F(DecimalSum, GroupsSumApart) {
  exec("CREATE TABLE g (k, x)");
  // Group b adds 2 and a NULL, which changes neither the value nor the scale.
  exec("INSERT INTO g VALUES ('a', '1.5'), ('b', '2'), ('a', '0.25'), ('b', NULL)");
  EXPECT_EQ(column("SELECT k || '=' || decimal_sum(x) FROM g GROUP BY k ORDER BY k"),
            (std::vector<std::string>{"a=1.75", "b=2"}));
}

}  // namespace
}  // namespace morvinta::books_test
