// The record writer and row mapping: one field table reads rows and writes
// JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "http/records/records.hpp"
#include "http/records/rows.hpp"

namespace {

using morvinta::core::Date;
using morvinta::core::Decimal;
using Json = nlohmann::ordered_json;
namespace rec = morvinta::http::records;

struct CreateResult {
  std::int64_t count = 0;
  bool hard_locked = false;
};

struct Line {
  std::int64_t line_nr = 0;
  Decimal amount;
  rec::DebitCredit side = rec::DebitCredit::Debit;
};

// The tag comes from the name in the RecordSpec, "Total", so this is written as {"type":"total"}.
struct WriterTotal {};
// The value is written as a number, not as a character, and the round trip test covers its upper
// limit, 255.
struct Level {
  std::uint8_t level = 0;
};
struct RowSpec {
  std::variant<WriterTotal, Level> value;
};

// Brings the supported field kinds together in one record. Its two optionals differ when empty:
// exchange_rate is written as null, while hidden_note is left out altogether.
struct Booking {
  std::string zeta;
  std::string alpha;
  Date date;
  std::optional<Decimal> exchange_rate;
  std::optional<std::string> hidden_note;
  std::vector<Line> lines;
  Json extra;
  double threshold = 0.0;
  RowSpec rows;
};

// A row record: keys follow the table, not the query's column order.
struct RuleRow {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  Decimal amount;
  bool enabled = false;
  double ratio = 0.0;
  std::vector<std::uint8_t> data;
  Json config;
  // A stored value that does not fit 32 bits becomes -1 through on_read_failure: 3000000000 is
  // above 2147483647. NULL does not count as a failure and gives 0.
  std::int32_t small = 0;
  std::optional<Date> day;
  rec::DebitCredit side = rec::DebitCredit::Debit;
};

// Supplies the config of a row whose column is NULL or does not parse as JSON. It is handed over
// as a function pointer, since a JSON value cannot be a constexpr member of the field table.
Json empty_list() { return Json::array(); }

}  // namespace

namespace morvinta::http::records {
template <>
struct RecordSpec<CreateResult> {
  static constexpr std::string_view name = "CreateResult";
  static constexpr auto fields =
      std::make_tuple(field("count", &CreateResult::count), field("hard_locked", &CreateResult::hard_locked));
};
template <>
struct RecordSpec<Line> {
  static constexpr std::string_view name = "Line";
  static constexpr auto fields =
      std::make_tuple(field("line_nr", &Line::line_nr), field("amount", &Line::amount), field("side", &Line::side));
};
template <>
struct RecordSpec<WriterTotal> {
  static constexpr std::string_view name = "Total";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordSpec<Level> {
  // Differs from the C++ type on purpose of the tag: Level is written with "type":"account_group".
  static constexpr std::string_view name = "AccountGroup";
  static constexpr auto fields = std::make_tuple(field("level", &Level::level));
};
template <>
struct TaggedSpec<RowSpec> {
  static constexpr std::string_view name = "RowSpec";
};
template <>
struct RecordSpec<Booking> {
  static constexpr std::string_view name = "Booking";
  // The order here is the order of keys in the written text. zeta stands before alpha, so sorting
  // the keys would show up as a failure.
  static constexpr auto fields = std::make_tuple(
      field("zeta", &Booking::zeta), field("alpha", &Booking::alpha), field("date", &Booking::date),
      field("exchange_rate", &Booking::exchange_rate), field("hidden_note", &Booking::hidden_note, omit_when_none),
      field("lines", &Booking::lines), field("extra", &Booking::extra), field("threshold", &Booking::threshold),
      field("rows", &Booking::rows));
};
template <>
struct RecordSpec<RuleRow> {
  static constexpr std::string_view name = "RuleRow";
  // from_column separates the two names of a field: amount is read from the column amount_text but
  // written under the key "amount". The remaining fields use one name for both.
  static constexpr auto fields = std::make_tuple(
      field("id", &RuleRow::id), field("name", &RuleRow::name), field("note", &RuleRow::note),
      field("amount", &RuleRow::amount, from_column("amount_text")), field("enabled", &RuleRow::enabled),
      field("ratio", &RuleRow::ratio), field("data", &RuleRow::data),
      field("config", &RuleRow::config, defaults_with(&empty_list)),
      field("small", &RuleRow::small, on_read_failure(-1)), field("day", &RuleRow::day), field("side", &RuleRow::side));
};
}  // namespace morvinta::http::records

namespace {

TEST(Writer, CreateResultKeepsItsKeyOrder) {
  EXPECT_EQ(rec::to_json_text(CreateResult{1, false}), R"({"count":1,"hard_locked":false})");
  EXPECT_EQ(rec::to_json_text(CreateResult{2, true}), R"({"count":2,"hard_locked":true})");
}

// Checks the exact text first, then changes the same record to reach the other branches: filled
// optionals, a variant without fields and a number JSON cannot express.
TEST(Writer, WritesFieldsInDeclarationOrderWithTheirForms) {
  Booking b;
  b.zeta = "z";
  b.alpha = "a";
  b.date = *Date::from_ymd(2024, 2, 29);
  // Decimals keep their scale and sign as strings, so "12.50" does not shrink to 12.5 and "-0.00"
  // does not lose its minus.
  b.lines = {{1, Decimal::parse("12.50"), rec::DebitCredit::Debit}, {2, Decimal::parse("-0.00"), rec::DebitCredit::Credit}};
  b.extra = Json::object();
  // Inserted out of alphabetical order, because the ordered JSON type must keep "b" before "a".
  b.extra["b"] = 1;
  b.extra["a"] = 2;
  b.threshold = 20.0;
  b.rows.value = Level{3};
  EXPECT_EQ(rec::to_json_text(b),
            R"({"zeta":"z","alpha":"a","date":"2024-02-29","exchange_rate":null,"lines":[{"line_nr":1,"amount":"12.50",)"
            R"("side":"Debit"},{"line_nr":2,"amount":"-0.00","side":"Credit"}],"extra":{"b":1,"a":2},"threshold":20.0,)"
            R"("rows":{"type":"account_group","level":3}})");

  b.exchange_rate = Decimal::parse("1.10");
  b.hidden_note = "n";
  b.rows.value = WriterTotal{};
  // JSON has no infinity, so the value is written as null.
  b.threshold = INFINITY;
  const Json j = rec::to_json(b);
  EXPECT_EQ(j.at("exchange_rate"), "1.10");
  EXPECT_EQ(j.at("hidden_note"), "n");
  EXPECT_EQ(j.at("rows").dump(), R"({"type":"total"})");
  EXPECT_EQ(j.dump().find("\"threshold\":null") != std::string::npos, true);
}

// Compares texts instead of fields, so the records need no equality operator. The absent
// hidden_note and the null exchange_rate must both read back as empty, or the second text would
// differ.
TEST(Writer, WrittenTextReadsBackToTheSameRecord) {
  Booking b;
  b.zeta = "z\"\n";
  // A year below zero checks that the sign survives both writing and parsing.
  b.date = *Date::from_ymd(-1, 12, 31);
  b.lines = {{7, Decimal::parse("1000.000"), rec::DebitCredit::Credit}};
  b.extra = Json::array({1, "x", nullptr});
  b.rows.value = Level{255};
  const std::string text = rec::to_json_text(b);
  EXPECT_EQ(rec::to_json_text(rec::read_json_document<Booking>(text)), text);
}

// The text is written straight, without the JSON value; it must stay the
// value's own dump() byte for byte, escapes and failures included.
TEST(Writer, StraightTextIsTheDumpOfTheJsonValue) {
  // The samples cover short escapes, control characters, and UTF-8 sequences of two, three and
  // four bytes. The explicit length of 8 is needed for the string holding a NUL: without it the
  // constructor would stop after "nul".
  const std::vector<std::string> texts = {
      "", "plain text 12.50", "quote \" inside", "back\\slash", "tab\tnew\nline\r", std::string("nul\0byte", 8),
      "\x01\x1f", "delete \x7f", "caf\xc3\xa9 \xe2\x82\xac", "\xf0\x9f\x93\x92 ledger", "/slash/"};
  for (const auto& text : texts) {
    Booking b;
    b.zeta = text;
    b.alpha = text + text;
    b.hidden_note = text;
    // The smallest 64-bit integer is spelled as a subtraction because 9223372036854775808 does not
    // fit a signed literal before the minus is applied.
    b.lines = {{-9223372036854775807LL - 1, Decimal::parse("0.001"), rec::DebitCredit::Credit},
               {9223372036854775807LL, Decimal::parse("-12"), rec::DebitCredit::Debit}};
    b.threshold = 0.1;
    SCOPED_TRACE(rec::to_json(b).dump());
    EXPECT_EQ(rec::to_json_text(b), rec::to_json(b).dump());
    EXPECT_EQ(rec::to_json_text(std::vector<Booking>{b, b}), rec::to_json(std::vector<Booking>{b, b}).dump());
  }
  // Three kinds of invalid UTF-8: a byte that cannot occur, a sequence cut short, and an encoded
  // surrogate. The direct writer must throw the same exception type as dump() instead of emitting
  // broken text.
  for (const std::string bad : {"\xff", "a\xc3", "\xed\xa0\x80"}) {
    Booking b;
    b.zeta = bad;
    EXPECT_THROW(rec::to_json(b).dump(), nlohmann::json::type_error);
    EXPECT_THROW(rec::to_json_text(b), nlohmann::json::type_error);
  }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own in-memory
// database, which lasts as long as db_ stays open.
class Rows : public ::testing::Test {
 protected:
  Rows() : db_(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    db_.exec(
        "CREATE TABLE rules (id INTEGER, name TEXT, note TEXT, amount_text TEXT, enabled INTEGER, ratio REAL, "
        "data BLOB, config TEXT, small INTEGER, day TEXT, side TEXT)");
    // The rows hold awkward values: 2 and -1 both read as true, 1e999 overflows to infinity and is
    // written as null, and the text 'ab' stored in the BLOB column reads as the bytes 97 and 98.
    // The newline after [1, 2] must not stop the config from parsing.
    db_.exec(
        "INSERT INTO rules VALUES "
        "(1, 'first', 'n', '12.50', 2, 1.5, x'0001', '[1, 2]\n', 3000000000, '2024-01-31', 'Credit'),"
        "(2, NULL, NULL, '0', -1, NULL, 'ab', 'not json', 5, NULL, 'Debit'),"
        "(3, 'third', NULL, '-3.000', 0, 1e999, NULL, NULL, NULL, NULL, 'Debit')");
  }
  SQLite::Database db_;
};

TEST_F(Rows, MapsEveryRowInOrderByTheFieldTable) {
  // Columns in another order than the record's fields.
  SQLite::Statement q(db_, "SELECT side, day, small, config, data, ratio, enabled, amount_text, note, name, id "
                           "FROM rules ORDER BY id");
  const auto rows = rec::map_rows<RuleRow>(q);
  // Must be an ASSERT, since the lines below index the rows and would run past the end of a
  // shorter list.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rec::to_json_text(rows[0]),
            R"({"id":1,"name":"first","note":"n","amount":"12.50","enabled":true,"ratio":1.5,"data":[0,1],)"
            R"("config":[1,2],"small":-1,"day":"2024-01-31","side":"Credit"})");
  EXPECT_EQ(rec::to_json_text(rows[1]),
            R"({"id":2,"name":"","note":null,"amount":"0","enabled":true,"ratio":0.0,"data":[97,98],)"
            R"("config":[],"small":5,"day":null,"side":"Debit"})");
  EXPECT_EQ(rec::to_json_text(rows[2]),
            R"({"id":3,"name":"third","note":null,"amount":"-3.000","enabled":false,"ratio":null,"data":[],)"
            R"("config":[],"small":0,"day":null,"side":"Debit"})");
}

TEST_F(Rows, NoRowsGiveAnEmptyList) {
  SQLite::Statement q(db_, "SELECT * FROM rules WHERE id < 0");
  EXPECT_TRUE(rec::map_rows<RuleRow>(q).empty());
}

// One query of a single row, the column name to ask for and the typed read that must fail on it.
struct FailureCase {
  std::string sql;
  std::string column;
  int read_as;  // 0 integer, 1 text, 2 real, 3 32-bit integer
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.sql; }

class RowReadFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RowReadFailures, EndTheRequestAsAStorageError) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  SQLite::Statement q(db, GetParam().sql);
  // The statement has to stand on a row before its columns can be read.
  ASSERT_TRUE(q.executeStep());
  const rec::Row row(q);
  try {
    switch (GetParam().read_as) {
      case 0: row.integer(GetParam().column); break;
      case 1: row.text(GetParam().column); break;
      case 2: row.real(GetParam().column); break;
      default: row.integer32(GetParam().column); break;
    }
    // Reached when the read returned instead of throwing, which is the failure this test looks
    // for.
    FAIL() << "read";
  } catch (const morvinta::core::ApiError& e) {
    EXPECT_EQ(e.kind(), morvinta::core::ApiErrorKind::Storage);
  }
}

// Reads do not convert between storage types: the text '12' is no integer, and the integer 12 is
// neither text nor a real. Text must also be valid UTF-8, 3000000000 is too wide for 32 bits, and
// column names match by case, so "N" does not find "n".
INSTANTIATE_TEST_SUITE_P(Table, RowReadFailures,
                         ::testing::Values(FailureCase{"SELECT '12' AS n", "n", 0}, FailureCase{"SELECT 1.5 AS n", "n", 0},
                                           FailureCase{"SELECT 12 AS n", "n", 1}, FailureCase{"SELECT 12 AS n", "n", 2},
                                           FailureCase{"SELECT x'ff' AS n", "n", 1},
                                           FailureCase{"SELECT CAST(x'ff' AS TEXT) AS n", "n", 1},
                                           FailureCase{"SELECT 3000000000 AS n", "n", 3},
                                           FailureCase{"SELECT 1 AS n", "N", 0}, FailureCase{"SELECT 1 AS n", "m", 1}));

// NULL reads as the empty or zero value of the requested type, except through optional_text, which
// keeps it apart as nullopt.
TEST(RowReads, NullsAndPositions) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  SQLite::Statement q(db, "SELECT NULL AS t, -7 AS i, 'x' AS s, '\"q\"' AS j, 'null' AS n, '[1] x' AS bad");
  ASSERT_TRUE(q.executeStep());
  const rec::Row row(q);
  EXPECT_EQ(row.text("t"), "");
  EXPECT_EQ(row.optional_text("t"), std::nullopt);
  EXPECT_EQ(row.integer("t"), 0);
  EXPECT_EQ(row.integer32("t"), 0);
  EXPECT_FALSE(row.boolean("t"));
  EXPECT_EQ(row.real("t"), 0.0);
  EXPECT_EQ(row.integer("i"), -7);
  EXPECT_EQ(row.text(2), "x");
  EXPECT_EQ(row.integer(1), -7);
  EXPECT_EQ(row.json_text("j"), "q");
  // A stored JSON null parses successfully, so the fallback is not used; it replaces text that
  // fails to parse, such as '[1] x' with its trailing characters.
  EXPECT_TRUE(row.json_text("n", "fallback").is_null());
  EXPECT_EQ(row.json_text("bad", "fallback"), "fallback");
  EXPECT_TRUE(row.json_text("t").is_null());
  // Positions count from zero, so the six columns are 0 to 5 and 6 is just past the last.
  EXPECT_THROW(row.text(6), morvinta::core::ApiError);
}

}  // namespace
