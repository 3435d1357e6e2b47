// Field kinds, presence, enumerations, the array form and failure paths:
// (record, body) -> (status, exact text); accepted bodies are shown as the
// record's written JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/records/records.hpp"
#include "records_prefixes.hpp"

namespace {

using morvinta::core::Date;
using morvinta::core::Decimal;
using Json = nlohmann::ordered_json;
namespace rec = morvinta::http::records;

// The members stand in the order of the field table, which the array form follows: the sixth
// element is the amount, so a bad one is reported as lines[0][5].
struct TransactionLine {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  Date effective_date;
  std::string description;
  Decimal amount;
  // The accepted transaction sends Credit, so a side that was read but not stored would show up as
  // this initial Debit in the written record.
  rec::DebitCredit debit_credit = rec::DebitCredit::Debit;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  std::optional<Decimal> base_amount;
};

// The only record here that holds a list of other records. It serves the cases about paths, such
// as lines[2].line_nr, and about which of several faults is reported.
struct Transaction {
  std::string company_id;
  std::int64_t id = 0;
  std::string journal_id;
  std::string description;
  std::uint8_t period_number = 0;
  std::int32_t fiscal_year = 0;
  Date date;
  std::vector<TransactionLine> lines;
  std::optional<std::string> currency;
  std::optional<Decimal> exchange_rate;
  std::optional<std::int64_t> reverses_id;
};

// One optional field per kind, so that each body tests one kind.
struct Kinds {
  // The integer widths differ on purpose of the cases: 255 is the largest value that fits here,
  // and 256 is refused with the name of the type, u8.
  std::optional<std::uint8_t> small;
  std::optional<std::int32_t> year;
  std::optional<std::uint32_t> top_n;
  std::optional<std::int64_t> id;
  std::optional<double> ratio;
  std::optional<bool> flag;
  std::optional<std::string> text;
  std::optional<Decimal> amount;
  std::optional<Date> day;
  std::optional<Json> any;
  // Read from an array of exactly two strings; too few and too many elements are refused with
  // different statuses.
  std::optional<std::pair<std::string, std::string>> range;
  std::optional<std::vector<std::string>> tags;
  std::optional<rec::AccountType> kind;
  std::optional<rec::JournalType> journal;
  // Not an optional, because an optional would give the same empty value for a missing key and for
  // null.
  rec::Tristate<std::string> note;
};

// company_id and reason have the same type but differ in the field table: only reason has a
// default. The array form shows the difference, since [null,42] may stop before reason while []
// may not stop before company_id.
struct ReverseBody {
  std::optional<std::string> company_id;
  std::int64_t id = 0;
  std::optional<std::string> reason;
};

// The two dates are plain texts, not Date members, so a read of this record does not check their
// form.
struct RunPayload {
  std::optional<std::string> company_id;
  std::string id;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};

// An empty object gives a null company_id, but an empty array is refused: a missing key and a
// missing position are not treated alike.
struct RunBody {
  std::optional<std::string> company_id;
};

// Both fields have defaults in the table, so {} and [] are both complete records. It is also used
// as a member of Nine, where a whole record is the default value.
struct SortSpec {
  rec::SortKey by = rec::SortKey::Label;
  rec::SortDirection direction = rec::SortDirection::Asc;
};

// Supplies the default of Nine's last field through a function pointer, in contrast to the fields
// whose default is a constant in the table.
std::string default_mode() { return "merge"; }

// Fields 2 to 5 defaulted, 6 not: a short array names position 6.
struct Nine {
  std::string a;
  std::string b;
  std::optional<std::string> c;
  // Empty when constructed, while the table's default is "ledger", so the written record tells
  // which of the two was used.
  std::string d;
  std::vector<std::string> e;
  SortSpec f;
  std::int64_t g = 0;
  // False here and true in the table: a missing h must be written as true, which proves that the
  // table's default was applied and not the member's own initial value.
  bool h = false;
  std::string i;
};

// The enumeration is neither optional nor defaulted, so null is refused for it just as a number
// is.
struct Journal {
  std::string company_id;
  std::string id;
  std::string description;
  // The accepted cases send Bank, so a value lost on the way would be written as Opening.
  rec::JournalType journal_type = rec::JournalType::Opening;
};

struct ConfigImportBody {
  std::optional<std::string> company_id;
  std::string mode;
  // A bare JSON value must be present but may be null: "data":null is accepted and written as
  // null, while a body without the key is refused with "missing field `data`".
  Json data;
};

// A record that carries its own field table, as a route module's namespace
// may prefer.
namespace routes {
// Goes through the same read and write calls as the records with a RecordSpec of their own, and
// its name appears in messages in the same way: "expected struct ApplyBody with 3 elements".
struct ApplyBody {
  std::optional<std::string> company_id;
  std::string template_id;
  std::optional<std::vector<std::string>> selected_account_ids;

  static constexpr std::string_view record_name = "ApplyBody";
  // The table names private detail of no other namespace: the member pointers are taken inside the
  // class, where the function body sees the complete type.
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &ApplyBody::company_id),
                           rec::field("template_id", &ApplyBody::template_id),
                           rec::field("selected_account_ids", &ApplyBody::selected_account_ids));
  }
};
}  // namespace routes

}  // namespace

namespace morvinta::http::records {

// The specialisations must be in this namespace and precede the first instantiation of a read for
// their type, so they stand between the record types above and fields_outcome below. Moving a
// field in a tuple changes the array form, the order of written keys and the expected columns of
// the cases that use it.
template <>
struct RecordSpec<TransactionLine> {
  static constexpr std::string_view name = "TransactionLine";
  static constexpr auto fields = std::make_tuple(
      field("line_nr", &TransactionLine::line_nr), field("account_id", &TransactionLine::account_id),
      field("doc_ref", &TransactionLine::doc_ref), field("effective_date", &TransactionLine::effective_date),
      field("description", &TransactionLine::description), field("amount", &TransactionLine::amount),
      field("debit_credit", &TransactionLine::debit_credit), field("relation_id", &TransactionLine::relation_id),
      field("invoice_ref", &TransactionLine::invoice_ref), field("base_amount", &TransactionLine::base_amount));
};

// When several keys are missing, the first in this order is reported: a body without journal_id
// and description is refused for journal_id.
template <>
struct RecordSpec<Transaction> {
  static constexpr std::string_view name = "Transaction";
  static constexpr auto fields = std::make_tuple(
      field("company_id", &Transaction::company_id), field("id", &Transaction::id),
      field("journal_id", &Transaction::journal_id), field("description", &Transaction::description),
      field("period_number", &Transaction::period_number), field("fiscal_year", &Transaction::fiscal_year),
      field("date", &Transaction::date), field("lines", &Transaction::lines),
      field("currency", &Transaction::currency), field("exchange_rate", &Transaction::exchange_rate),
      field("reverses_id", &Transaction::reverses_id));
};

// No field is marked with a default, yet {} reads, because a missing key is accepted for optionals
// and for the tristate.
template <>
struct RecordSpec<Kinds> {
  static constexpr std::string_view name = "Kinds";
  static constexpr auto fields = std::make_tuple(
      field("small", &Kinds::small), field("year", &Kinds::year), field("top_n", &Kinds::top_n),
      field("id", &Kinds::id), field("ratio", &Kinds::ratio), field("flag", &Kinds::flag),
      field("text", &Kinds::text), field("amount", &Kinds::amount), field("day", &Kinds::day),
      field("any", &Kinds::any), field("range", &Kinds::range), field("tags", &Kinds::tags),
      field("kind", &Kinds::kind), field("journal", &Kinds::journal), field("note", &Kinds::note));
};

template <>
struct RecordSpec<ReverseBody> {
  static constexpr std::string_view name = "ReverseBody";
  // For an object the marker on reason changes nothing, as a missing optional is null anyway. For
  // an array it allows an early end: [null,42] gives a null reason, while [null] fails at id,
  // which has no default.
  static constexpr auto fields =
      std::make_tuple(field("company_id", &ReverseBody::company_id), field("id", &ReverseBody::id),
                      field("reason", &ReverseBody::reason, defaults_to_none));
};

// Messages count the fields of the whole table, including those that may be left out: ["c1"] is
// told that 4 elements are expected, although ["c1","r1"] is enough.
template <>
struct RecordSpec<RunPayload> {
  static constexpr std::string_view name = "RunPayload";
  static constexpr auto fields =
      std::make_tuple(field("company_id", &RunPayload::company_id), field("id", &RunPayload::id),
                      field("date_from", &RunPayload::date_from, defaults_to_none),
                      field("date_to", &RunPayload::date_to, defaults_to_none));
};

// With a single field the message says "1 element", not "1 elements".
template <>
struct RecordSpec<RunBody> {
  static constexpr std::string_view name = "RunBody";
  static constexpr auto fields = std::make_tuple(field("company_id", &RunBody::company_id));
};

// The defaults stand in for a missing key or position, not for a null: "direction":null is
// refused. The default direction is written as "asc".
template <>
struct RecordSpec<SortSpec> {
  static constexpr std::string_view name = "SortSpec";
  static constexpr auto fields = std::make_tuple(field("by", &SortSpec::by, defaults_to(SortKey::Label)),
                                                 field("direction", &SortSpec::direction, defaults_to_empty));
};

template <>
struct RecordSpec<Nine> {
  static constexpr std::string_view name = "Nine";
  // Mixes fields with and without defaults so that a short array has to pass over some before it
  // fails. For ["a","b"] positions 2 to 5 take their defaults, g at position 6 has none, and the
  // message says "invalid length 6" although two elements were given. With seven elements only h
  // and i are filled in.
  static constexpr auto fields = std::make_tuple(
      field("a", &Nine::a), field("b", &Nine::b), field("c", &Nine::c, defaults_to_none),
      field("d", &Nine::d, defaults_to("ledger")), field("e", &Nine::e, defaults_to_empty),
      field("f", &Nine::f, defaults_to_empty), field("g", &Nine::g), field("h", &Nine::h, defaults_to(true)),
      field("i", &Nine::i, defaults_with(&default_mode)));
};

// The names in the table are those of the JSON text and are matched exactly, letter case included.
template <>
struct RecordSpec<Journal> {
  static constexpr std::string_view name = "Journal";
  static constexpr auto fields =
      std::make_tuple(field("company_id", &Journal::company_id), field("id", &Journal::id),
                      field("description", &Journal::description), field("journal_type", &Journal::journal_type));
};

// mode has no default in this table, so it must be given, unlike the optional company_id before
// it.
template <>
struct RecordSpec<ConfigImportBody> {
  static constexpr std::string_view name = "ConfigImportBody";
  static constexpr auto fields =
      std::make_tuple(field("company_id", &ConfigImportBody::company_id), field("mode", &ConfigImportBody::mode),
                      field("data", &ConfigImportBody::data));
};

}  // namespace morvinta::http::records

namespace {

using namespace morvinta::http;

struct FieldsOutcome {
  int status;
  std::string text;
};

// Each record type gives a function of the same signature, which is what lets one table hold cases
// for different records. The content type is always acceptable, so a Rejection comes from the
// body. Writing the record back lies inside the try as well; an exception other than Rejection
// escapes and fails the case.
template <class T>
FieldsOutcome fields_outcome(const std::string& body) {
  Request request;
  request.headers.add("Content-Type", "application/json");
  request.body = body;
  try {
    return {200, rec::to_json_text(rec::read_json_body<T>(request))};
  } catch (const rec::Rejection& r) {
    return {r.status, r.text};
  }
}

// The reader is a plain function pointer, so the record type is chosen by the case and the test
// body needs no template.
struct FieldsCase {
  FieldsOutcome (*read)(const std::string&);
  std::string body;
  int status;
  // Empty with a 200 means that acceptance alone is checked.
  std::string text;  // after the prefix of the status; the written record for 200
};

// Shows a failing case by its JSON body; the record type is not printed.
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.body; }

using morvinta::records_test::kData;
using morvinta::records_test::kSyntax;
// Follows "expected" in two kinds of refusal: a JSON number, which has the wrong type, and a
// string that cannot be read as a decimal, which has the wrong value.
const std::string kDec = "a Decimal type representing a fixed-point number";

class Reading : public ::testing::TestWithParam<FieldsCase> {};

// The status is compared before the text, and EXPECT rather than ASSERT lets a mismatch in both be
// reported together.
TEST_P(Reading, GivesStatusAndExactText) {
  const FieldsCase& c = GetParam();
  const FieldsOutcome got = c.read(c.body);
  EXPECT_EQ(got.status, c.status);
  if (c.status == 200 && c.text.empty()) return;  // accepted; the value is not the point
  // The prefix depends on the status: one for text that is not proper JSON or breaks off (400),
  // another for JSON that does not fit the record (422). A 200 has none, since its text is the
  // written record.
  EXPECT_EQ(got.text, (c.status == 400 ? kSyntax : c.status == 422 ? kData : std::string()) + c.text);
}

// Short names for the readers that occur most often in the tables; the other records are named in
// full.
constexpr auto kinds = &fields_outcome<Kinds>;
constexpr auto transaction = &fields_outcome<Transaction>;
constexpr auto reverse = &fields_outcome<ReverseBody>;

// Whether a refusal speaks of value or type depends on how the number was parsed. An integer from
// -2^63 to 2^64-1 stays an integer, so 9223372036854775808 is an invalid value for i64. One step
// below or above that range it becomes a floating point number, as do 3e0 and -0, and is an
// invalid type. The messages print the parsed number, not the source text: 1e2 appears as 100.0. A
// number too large for a double, 1e400, is a syntax error with status 400.
INSTANTIATE_TEST_SUITE_P(
    Integers, Reading,
    ::testing::Values(
        FieldsCase{kinds, R"({"small":255})", 200, ""},
        FieldsCase{kinds, R"({"small":256})", 422, "small: invalid value: integer `256`, expected u8 at line 1 column 12"},
        FieldsCase{kinds, R"({"small":-1})", 422, "small: invalid value: integer `-1`, expected u8 at line 1 column 11"},
        FieldsCase{kinds, R"({"small":1.0})", 422, "small: invalid type: floating point `1.0`, expected u8 at line 1 column 12"},
        FieldsCase{kinds, R"({"small":"3"})", 422, "small: invalid type: string \"3\", expected u8 at line 1 column 12"},
        FieldsCase{kinds, R"({"small":"a\"b\u0001"})", 422,
             "small: invalid type: string \"a\\\"b\\u{1}\", expected u8 at line 1 column 21"},
        FieldsCase{kinds, R"({"id":3})", 200, ""},
        FieldsCase{kinds, R"({"id":-3})", 200, ""},
        FieldsCase{kinds, R"({"id":0})", 200, ""},
        FieldsCase{kinds, R"({"id":9223372036854775807})", 200, ""},
        FieldsCase{kinds, R"({"id":-9223372036854775808})", 200, ""},
        FieldsCase{kinds, R"({"id":9223372036854775808})", 422,
             "id: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 25"},
        FieldsCase{kinds, R"({"id":-9223372036854775809})", 422,
             "id: invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 26"},
        FieldsCase{kinds, R"({"id":18446744073709551616})", 422,
             "id: invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 26"},
        FieldsCase{kinds, R"({"id":3.0})", 422, "id: invalid type: floating point `3.0`, expected i64 at line 1 column 9"},
        FieldsCase{kinds, R"({"id":3e0})", 422, "id: invalid type: floating point `3.0`, expected i64 at line 1 column 9"},
        FieldsCase{kinds, R"({"id":1e2})", 422, "id: invalid type: floating point `100.0`, expected i64 at line 1 column 9"},
        FieldsCase{kinds, R"({"id":-0})", 422, "id: invalid type: floating point `-0.0`, expected i64 at line 1 column 8"},
        FieldsCase{kinds, R"({"id":0.000001})", 422,
             "id: invalid type: floating point `1e-6`, expected i64 at line 1 column 14"},
        FieldsCase{kinds, R"({"year":2147483648})", 422,
             "year: invalid value: integer `2147483648`, expected i32 at line 1 column 18"},
        FieldsCase{kinds, R"({"year":7.5})", 422, "year: invalid type: floating point `7.5`, expected i32 at line 1 column 11"},
        FieldsCase{kinds, R"({"top_n":4294967296})", 422,
             "top_n: invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
        FieldsCase{kinds, R"({"ratio":"5"})", 422, "ratio: invalid type: string \"5\", expected f64 at line 1 column 12"},
        FieldsCase{kinds, R"({"ratio":1e400})", 400, "ratio: number out of range at line 1 column 14"}));

// Columns point to the last character consumed. For "text":5 that is the digit at column 9, but a
// list or a map is refused on sight of its bracket, which leaves the colon at column 8. A Decimal
// is accepted from a string only, so 12.5 without quotes is refused. Date failures use wording of
// their own, without "expected", and separate text that is too short, too long, not a calendar day
// or not made of date characters.
INSTANTIATE_TEST_SUITE_P(
    TextsFlagsDecimalsDates, Reading,
    ::testing::Values(
        FieldsCase{kinds, R"({"flag":"true"})", 422, "flag: invalid type: string \"true\", expected a boolean at line 1 column 14"},
        FieldsCase{kinds, R"({"flag":0})", 422, "flag: invalid type: integer `0`, expected a boolean at line 1 column 9"},
        FieldsCase{kinds, R"({"flag":trUe})", 400, "flag: expected ident at line 1 column 11"},
        FieldsCase{kinds, R"({"text":5})", 422, "text: invalid type: integer `5`, expected a string at line 1 column 9"},
        FieldsCase{kinds, R"({"text":[1]})", 422, "text: invalid type: sequence, expected a string at line 1 column 8"},
        FieldsCase{kinds, R"({"text":{"a":1}})", 422, "text: invalid type: map, expected a string at line 1 column 8"},
        FieldsCase{kinds, R"({"text":true})", 422, "text: invalid type: boolean `true`, expected a string at line 1 column 12"},
        FieldsCase{kinds, R"({"amount":12.5})", 422,
             "amount: invalid type: floating point `12.5`, expected " + kDec + " at line 1 column 14"},
        FieldsCase{kinds, R"({"amount":"12,50"})", 422,
             "amount: invalid value: string \"12,50\", expected " + kDec + " at line 1 column 17"},
        FieldsCase{kinds, R"({"amount":""})", 422, "amount: invalid value: string \"\", expected " + kDec + " at line 1 column 12"},
        FieldsCase{kinds, R"({"day":31})", 422,
             "day: invalid type: integer `31`, expected a formatted date string at line 1 column 9"},
        FieldsCase{kinds, R"({"day":"2024-03"})", 422, "day: premature end of input at line 1 column 16"},
        FieldsCase{kinds, R"({"day":"2024-03-31x"})", 422, "day: trailing input at line 1 column 20"},
        FieldsCase{kinds, R"({"day":"2024-02-30"})", 422, "day: input is out of range at line 1 column 19"},
        FieldsCase{kinds, R"({"day":"March"})", 422, "day: input contains invalid characters at line 1 column 14"}));

// Accepted values, shown as written back.
INSTANTIATE_TEST_SUITE_P(
    AcceptedValues, Reading,
    ::testing::Values(
        FieldsCase{&fields_outcome<RunBody>, R"({})", 200, R"({"company_id":null})"},
        FieldsCase{&fields_outcome<RunBody>, R"({"company_id":null})", 200, R"({"company_id":null})"},
        FieldsCase{&fields_outcome<RunBody>, R"({"company_id":""})", 200, R"({"company_id":""})"},
        FieldsCase{&fields_outcome<RunBody>, R"({"Company_id":"x","company-id":"y"," company_id":"z","":1})", 200,
             R"({"company_id":null})"},
        FieldsCase{&fields_outcome<RunBody>, R"({"company\u005fid":"x"})", 200, R"({"company_id":"x"})"},
        FieldsCase{&fields_outcome<RunBody>, R"({"memo":1,"memo":{"a":[1,{"b":null}]},"company_id":"c"})", 200,
             R"({"company_id":"c"})"},
        FieldsCase{&fields_outcome<ConfigImportBody>, R"({"mode":"m","data":null})", 200,
             R"({"company_id":null,"mode":"m","data":null})"},
        FieldsCase{&fields_outcome<ConfigImportBody>, R"({"mode":"m","data":{"b":1,"a":[true,null,1.5,-2,"x"],"b":{"c":2}}})", 200,
             R"({"company_id":null,"mode":"m","data":{"b":{"c":2},"a":[true,null,1.5,-2,"x"]}})"},
        FieldsCase{&fields_outcome<ConfigImportBody>, R"({"mode":"m","data":[1,2,]})", 400, "data: trailing comma at line 1 column 25"},
        FieldsCase{&fields_outcome<ConfigImportBody>, R"({"mode":"m","data":{"a" 1}})", 400, "data.a: expected `:` at line 1 column 25"},
        FieldsCase{&fields_outcome<ConfigImportBody>, R"({"mode":"m","data":[0,{"a":[x]}]})", 400,
             "data[1].a[0]: expected value at line 1 column 29"},
        FieldsCase{&fields_outcome<ConfigImportBody>, R"({"mode":"m"})", 422, "missing field `data` at line 1 column 12"}));

// A pair that is too short is a 422 about its length, but a third element is a 400, because the
// reader then looks for the closing bracket. An enumeration is given as a string or as an object
// with one key and a null value. An unknown name is a 422, while a number, list or boolean in its
// place is a 400. Once a variant is recognised its name joins the path, as in kind.Balance. Names
// are matched by exact case, so "Label" is not `label`.
INSTANTIATE_TEST_SUITE_P(
    ListsPairsEnumerations, Reading,
    ::testing::Values(
        FieldsCase{kinds, R"({"tags":"x"})", 422, "tags: invalid type: string \"x\", expected a sequence at line 1 column 11"},
        FieldsCase{kinds, R"({"tags":["a",1]})", 422, "tags[1]: invalid type: integer `1`, expected a string at line 1 column 14"},
        FieldsCase{kinds, R"({"tags":["a" "b"]})", 400, "tags: expected `,` or `]` at line 1 column 14"},
        FieldsCase{kinds, R"({"range":["1000"]})", 422, "range: invalid length 1, expected a tuple of size 2 at line 1 column 17"},
        FieldsCase{kinds, R"({"range":[]})", 422, "range: invalid length 0, expected a tuple of size 2 at line 1 column 11"},
        FieldsCase{kinds, R"({"range":["a","b","c"]})", 400, "range: trailing characters at line 1 column 19"},
        FieldsCase{kinds, R"({"range":"a"})", 422,
             "range: invalid type: string \"a\", expected a tuple of size 2 at line 1 column 12"},
        FieldsCase{kinds, R"({"range":["a",2]})", 422, "range[1]: invalid type: integer `2`, expected a string at line 1 column 15"},
        FieldsCase{kinds, R"({"kind":"profitloss"})", 422,
             "kind: unknown variant `profitloss`, expected `Balance` or `ProfitLoss` at line 1 column 20"},
        FieldsCase{kinds, R"({"journal":"bank"})", 422,
             "journal: unknown variant `bank`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, `Cash`, "
             "`Memorial` at line 1 column 17"},
        FieldsCase{kinds, R"({"kind":{"Balance":1}})", 422,
             "kind.Balance: invalid type: integer `1`, expected unit at line 1 column 20"},
        FieldsCase{kinds, R"({"kind":{"Balanc":null}})", 422,
             "kind: unknown variant `Balanc`, expected `Balance` or `ProfitLoss` at line 1 column 17"},
        FieldsCase{kinds, R"({"kind":{5:null}})", 422,
             "kind: invalid type: integer `5`, expected variant identifier at line 1 column 10"},
        FieldsCase{kinds, R"({"kind":{}})", 400, "kind: expected value at line 1 column 10"},
        FieldsCase{kinds, R"({"kind":{"Balance" null}})", 400, "kind: expected `:` at line 1 column 20"},
        FieldsCase{kinds, R"({"kind":{"Balance":null,"Cash":null}})", 400, "kind: expected value at line 1 column 23"},
        FieldsCase{kinds, R"({"kind":{"Balance":null)", 400, "kind: EOF while parsing an object at line 1 column 23"},
        FieldsCase{kinds, R"({"kind":3})", 400, "kind: expected value at line 1 column 9"},
        FieldsCase{kinds, R"({"kind":[]})", 400, "kind: expected value at line 1 column 9"},
        FieldsCase{kinds, R"({"kind":true})", 400, "kind: expected value at line 1 column 9"},
        FieldsCase{&fields_outcome<SortSpec>, R"({"direction":null})", 400, "direction: expected value at line 1 column 14"},
        FieldsCase{&fields_outcome<SortSpec>, R"({"by":"Label"})", 422,
             "by: unknown variant `Label`, expected one of `label`, `total`, `code` at line 1 column 13"},
        FieldsCase{&fields_outcome<SortSpec>, R"({"direction":"DESC"})", 422,
             "direction: unknown variant `DESC`, expected `asc` or `desc` at line 1 column 19"},
        FieldsCase{&fields_outcome<SortSpec>, R"({"by":{"total":null},"direction":"desc"})", 200, R"({"by":"total","direction":"desc"})"},
        FieldsCase{&fields_outcome<SortSpec>, R"([])", 200, R"({"by":"label","direction":"asc"})"},
        FieldsCase{&fields_outcome<SortSpec>, R"({})", 200, R"({"by":"label","direction":"asc"})"}));

// A record may be written as an array of its values in table order. Only trailing fields with
// defaults can be left out, and an element past the last field is refused as trailing text. In
// f[0] the inner [] stands where SortSpec expects the enumeration by, hence the syntax error. The
// two Nine objects with "d":null and "f":null show that a default does not replace a null that was
// sent.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, Reading,
    ::testing::Values(
        FieldsCase{reverse, R"([null, 42])", 200, R"({"company_id":null,"id":42,"reason":null})"},
        FieldsCase{reverse, R"(["c", 42, "why"])", 200, R"({"company_id":"c","id":42,"reason":"why"})"},
        FieldsCase{reverse, R"([null])", 422, "invalid length 1, expected struct ReverseBody with 3 elements at line 1 column 6"},
        FieldsCase{reverse, R"([])", 422, "invalid length 0, expected struct ReverseBody with 3 elements at line 1 column 2"},
        FieldsCase{reverse, R"([null,42,"r","x"])", 400, "trailing characters at line 1 column 14"},
        FieldsCase{reverse, R"([null,42,"r",])", 400, "trailing comma at line 1 column 14"},
        FieldsCase{reverse, R"([null,"42"])", 422, "[1]: invalid type: string \"42\", expected i64 at line 1 column 10"},
        FieldsCase{reverse, R"([null,42)", 400, "EOF while parsing a list at line 1 column 8"},
        FieldsCase{&fields_outcome<RunPayload>, R"(["c1"])", 422,
             "invalid length 1, expected struct RunPayload with 4 elements at line 1 column 6"},
        FieldsCase{&fields_outcome<RunPayload>, R"(["c1", "r1"])", 200, R"({"company_id":"c1","id":"r1","date_from":null,"date_to":null})"},
        FieldsCase{&fields_outcome<RunBody>, R"([])", 422, "invalid length 0, expected struct RunBody with 1 element at line 1 column 2"},
        FieldsCase{&fields_outcome<routes::ApplyBody>, R"(["c"])", 422,
             "invalid length 1, expected struct ApplyBody with 3 elements at line 1 column 5"},
        FieldsCase{&fields_outcome<routes::ApplyBody>, R"({"template_id":"t","selected_account_ids":["a"]})", 200,
             R"({"company_id":null,"template_id":"t","selected_account_ids":["a"]})"},
        FieldsCase{&fields_outcome<Nine>, R"(["a","b"])", 422, "invalid length 6, expected struct Nine with 9 elements at line 1 column 9"},
        FieldsCase{&fields_outcome<Nine>, R"(["a","b",null,"x",[],[],7])", 200,
             R"({"a":"a","b":"b","c":null,"d":"x","e":[],"f":{"by":"label","direction":"asc"},"g":7,"h":true,"i":"merge"})"},
        FieldsCase{&fields_outcome<Nine>, R"({"a":"a","b":"b","g":7})", 200,
             R"({"a":"a","b":"b","c":null,"d":"ledger","e":[],"f":{"by":"label","direction":"asc"},"g":7,"h":true,"i":"merge"})"},
        FieldsCase{&fields_outcome<Nine>, R"({"a":"a","b":"b","g":7,"d":null})", 422,
             "d: invalid type: null, expected a string at line 1 column 31"},
        FieldsCase{&fields_outcome<Nine>, R"({"a":"a","b":"b","g":7,"f":null})", 422,
             "f: invalid type: null, expected struct SortSpec at line 1 column 31"},
        FieldsCase{&fields_outcome<Nine>, R"({"a":"a","b":"b","g":7,"f":[[]]})", 400, "f[0]: expected value at line 1 column 29"}));

// Faults are found in the order of the body, so a wrong value is reported before a missing field,
// which is known only at the closing brace: {"currency":5} complains about currency, not
// company_id. A repeated declared key is an error even when its first value was null, and it is
// placed just before the colon, so the blank in "id" : moves it to column 20. A "?" in the path
// stands for a key that could not be read. The last case shows the normal forms written back:
// 2024-3-5 becomes 2024-03-05, 1.5e3 becomes 1500 and 1_000.00 becomes 1000.00, while 12.50 keeps
// its last zero.
INSTANTIATE_TEST_SUITE_P(
    RecordsAndPaths, Reading,
    ::testing::Values(
        FieldsCase{transaction, R"({})", 422, "missing field `company_id` at line 1 column 2"},
        FieldsCase{transaction, "null", 422, "invalid type: null, expected struct Transaction at line 1 column 4"},
        FieldsCase{transaction, R"("x")", 422, "invalid type: string \"x\", expected struct Transaction at line 1 column 3"},
        FieldsCase{transaction, "5", 422, "invalid type: integer `5`, expected struct Transaction at line 1 column 1"},
        FieldsCase{transaction,
             R"({"company_id":"c","id":1,"period_number":1,"fiscal_year":2024,"date":"2024-01-31","lines":[]})", 422,
             "missing field `journal_id` at line 1 column 93"},
        FieldsCase{transaction, R"({"id":1,"Id":2,"id" :3})", 422, "duplicate field `id` at line 1 column 20"},
        FieldsCase{transaction, R"({"currency":null,"currency":"EUR"})", 422, "duplicate field `currency` at line 1 column 27"},
        FieldsCase{transaction, R"({"currency":5})", 422, "currency: invalid type: integer `5`, expected a string at line 1 column 13"},
        FieldsCase{transaction, R"({"id":"12"})", 422, "id: invalid type: string \"12\", expected i64 at line 1 column 10"},
        FieldsCase{transaction, R"({"lines":null})", 422, "lines: invalid type: null, expected a sequence at line 1 column 13"},
        FieldsCase{transaction, R"({"lines":[{}]})", 422, "lines[0]: missing field `line_nr` at line 1 column 12"},
        FieldsCase{transaction, R"({"lines":[{"amount":12.5}]})", 422,
             "lines[0].amount: invalid type: floating point `12.5`, expected " + kDec + " at line 1 column 24"},
        FieldsCase{transaction, R"({"lines":[{"debit_credit":"debit"}]})", 422,
             "lines[0].debit_credit: unknown variant `debit`, expected `Debit` or `Credit` at line 1 column 33"},
        FieldsCase{transaction, R"({"lines":[{"debit_credit":1}]})", 400, "lines[0].debit_credit: expected value at line 1 column 27"},
        FieldsCase{transaction, R"({"lines":[{"line_nr":1,}]})", 400, "lines[0].?: trailing comma at line 1 column 24"},
        FieldsCase{transaction, R"({"lines":[{"line_nr":1 2}]})", 400, "lines[0].?: expected `,` or `}` at line 1 column 24"},
        FieldsCase{transaction, R"({"lines":[{},{}]})", 422, "lines[0]: missing field `line_nr` at line 1 column 12"},
        FieldsCase{transaction, R"({"lines":[[1,"8000",null,"2024-01-31","d",12.5]]})", 422,
             "lines[0][5]: invalid type: floating point `12.5`, expected " + kDec + " at line 1 column 46"},
        FieldsCase{transaction, R"({"memo":abc})", 400, "memo: expected value at line 1 column 9"},
        FieldsCase{transaction, R"({"memo":[1,]})", 400, "memo: expected value at line 1 column 12"},
        FieldsCase{transaction, R"({"memo":{"a":1,}})", 400, "memo: key must be a string at line 1 column 16"},
        FieldsCase{transaction,
             "{\"company_id\":\"c\",\"id\":7,\"journal_id\":\"MEM\",\"description\":\"d\",\"period_number\":3,"
             "\"fiscal_year\":2024,\"date\":\"2024-3-5\",\"lines\":[{\"line_nr\":1,\"account_id\":\"8000\","
             "\"effective_date\":\"2024-03-05\",\"description\":\"x\",\"amount\":\"12.50\",\"debit_credit\":"
             "{\"Credit\":null},\"base_amount\":\"1.5e3\"}],\"exchange_rate\":\"1_000.00\"}",
             200,
             R"({"company_id":"c","id":7,"journal_id":"MEM","description":"d","period_number":3,"fiscal_year":2024,)"
             R"("date":"2024-03-05","lines":[{"line_nr":1,"account_id":"8000","doc_ref":null,"effective_date":)"
             R"("2024-03-05","description":"x","amount":"12.50","debit_credit":"Credit","relation_id":null,)"
             R"("invoice_ref":null,"base_amount":"1500"}],"currency":null,"exchange_rate":"1000.00","reverses_id":null})"}));

// A macro, because only literals join with their neighbours at compile time. It is a complete
// transaction line in array form, 62 characters long. The column 150 below rests on that length:
// 10 characters before the first line, 62, a comma, 62, and 15 more up to the end of "x".
#define LINE R"([1,"8000",null,"2024-01-01","d","1.00","Debit",null,null,null])"
// Left open after the colon, so that a case adds the value and the closing brace. It is 62
// characters long: a value starts at column 63, where the refusals of 3 and null point, and "bank"
// ends at column 68.
#define JOURNAL R"({"company_id":"c","id":"MEM","description":"d","journal_type":)"

// The examples that the reading rules give, one by one.
INSTANTIATE_TEST_SUITE_P(
    SpecifiedExamples, Reading,
    ::testing::Values(
        FieldsCase{&fields_outcome<Journal>, JOURNAL R"("Bank"})", 200,
             R"({"company_id":"c","id":"MEM","description":"d","journal_type":"Bank"})"},
        FieldsCase{&fields_outcome<Journal>, JOURNAL R"({"Bank":null}})", 200,
             R"({"company_id":"c","id":"MEM","description":"d","journal_type":"Bank"})"},
        FieldsCase{&fields_outcome<Journal>, JOURNAL R"("bank"})", 422,
             "journal_type: unknown variant `bank`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, `Cash`, "
             "`Memorial` at line 1 column 68"},
        FieldsCase{&fields_outcome<Journal>, JOURNAL R"({"Bank":1}})", 422,
             "journal_type.Bank: invalid type: integer `1`, expected unit at line 1 column 71"},
        FieldsCase{&fields_outcome<Journal>, JOURNAL R"(3})", 400, "journal_type: expected value at line 1 column 63"},
        FieldsCase{&fields_outcome<Journal>, JOURNAL R"(null})", 400, "journal_type: expected value at line 1 column 63"},
        FieldsCase{reverse, R"({"company_id":null,"company_id":"c","id":1})", 422,
             "duplicate field `company_id` at line 1 column 31"},
        FieldsCase{&fields_outcome<Nine>, R"({})", 422, "missing field `a` at line 1 column 2"},
        FieldsCase{kinds, R"({"amount":"12.5"})", 200, ""},
        FieldsCase{kinds, R"({"amount":"1.5e3"})", 200, ""},
        FieldsCase{transaction, R"({"lines":[)" LINE "," LINE R"(,{"line_nr":"x"}]})", 422,
             "lines[2].line_nr: invalid type: string \"x\", expected i64 at line 1 column 150"},
        FieldsCase{transaction,
             R"({"lines":[{"line_nr":1,"account_id":"a","effective_date":"2024-01-01","description":"d","Amount":"1",)"
             R"("debit_credit":"Debit"}]})",
             422, "lines[0]: missing field `amount` at line 1 column 124"}));

// Shows only which values are accepted; the empty texts leave open what state was stored, which
// the next test checks.
INSTANTIATE_TEST_SUITE_P(
    ThreeStates, Reading,
    ::testing::Values(FieldsCase{kinds, R"({})", 200, ""}, FieldsCase{kinds, R"({"note":null})", 200, ""},
                      FieldsCase{kinds, R"({"note":"x"})", 200, ""},
                      FieldsCase{kinds, R"({"note":5})", 422, "note: invalid type: integer `5`, expected a string at line 1 column 9"}));

// Looks at the member itself, since a written record alone would not show how the reader set it.
// The three bodies must give three different states.
TEST(Reading, ThreeStatesTellAbsentNullAndValueApart) {
  const auto read = [](const std::string& body) {
    Request request;
    request.headers.add("content-type", "application/json");
    request.body = body;
    return rec::read_json_body<Kinds>(request).note;
  };
  EXPECT_EQ(read("{}"), rec::Tristate<std::string>::absent());
  EXPECT_EQ(read(R"({"note":null})"), rec::Tristate<std::string>::null());
  EXPECT_EQ(read(R"({"note":"x"})"), rec::Tristate<std::string>::of("x"));
  // Written: left out when not given, null when given as null.
  EXPECT_EQ(rec::to_json(Kinds{}).contains("note"), false);
  // The other fields are left empty and do not matter: this record differs from Kinds{} above only
  // in its note, so the key appears because of the null state. If the key were left out, at()
  // would throw and the test would fail.
  Kinds k;
  k.note = rec::Tristate<std::string>::null();
  EXPECT_TRUE(rec::to_json(k).at("note").is_null());
}

// The table cases for these limits check the status alone, so the stored values are compared here.
TEST(Reading, AcceptedNumbersKeepTheirValues) {
  Request request;
  request.headers.add("content-type", "application/json");
  // ratio is sent as the integer 5 and accepted as 5.0, though the reverse, 3.0 for an integer
  // field, is refused. The amount keeps its sign and its last zero. The integers are the largest
  // u8 and u32 and the smallest i64, where a narrower type on the way would change the value.
  request.body = R"({"small":255,"id":-9223372036854775808,"ratio":5,"top_n":4294967295,"amount":"-0.50"})";
  const Kinds k = rec::read_json_body<Kinds>(request);
  EXPECT_EQ(*k.small, 255);
  EXPECT_EQ(*k.id, INT64_MIN);
  EXPECT_EQ(*k.ratio, 5.0);
  EXPECT_EQ(*k.top_n, 4294967295u);
  EXPECT_EQ(k.amount->to_string(), "-0.50");
}

}  // namespace

#undef JOURNAL
#undef LINE
