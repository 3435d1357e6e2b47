// The body as a whole: content type, length limit, nesting budget, values of
// undeclared keys, text after the record, the optional body.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/records/records.hpp"
#include "records_prefixes.hpp"

namespace {

using Json = nlohmann::ordered_json;

// An object that names neither key still reads, and both members are then written back as null.
// data takes arbitrary JSON, which lets the nesting cases open arrays below a declared key.
struct Body {
  std::optional<std::string> company_id;
  std::optional<Json> data;
};

struct Empty {};

}  // namespace

namespace morvinta::http::records {
// The specialisation has to stand in the primary template's namespace and ahead of the first
// read_json_body<Body>, so the unnamed namespace is closed before it and opened again after. The
// order of the tuple is also the order of the array form: ["c",null] fills company_id, then data.
template <>
struct RecordSpec<Body> {
  static constexpr std::string_view name = "Body";
  static constexpr auto fields = std::make_tuple(field("company_id", &Body::company_id), field("data", &Body::data));
};
// With an empty tuple an object's keys are all undeclared, and the array form has room for no
// element.
template <>
struct RecordSpec<Empty> {
  static constexpr std::string_view name = "TotpSetupBody";
  static constexpr auto fields = std::make_tuple();
};
}  // namespace morvinta::http::records

namespace {

using namespace morvinta::http;
namespace rec = morvinta::http::records;

struct BodyOutcome {
  int status;
  std::string text;
};

// Turns a read into a value that can be compared: 200 with the record written back as JSON, or the
// status and text of the Rejection. Other exceptions are not caught and fail the calling test. An
// empty optional sends no header at all, which is a different case from a header with an empty
// value.
BodyOutcome read_body(const std::optional<std::string>& content_type, const std::string& body) {
  Request request;
  if (content_type) request.headers.add("Content-Type", *content_type);
  request.body = body;
  try {
    return {200, rec::to_json_text(rec::read_json_body<Body>(request))};
  } catch (const rec::Rejection& r) {
    return {r.status, r.text};
  }
}

const std::string kWrongType = "Expected request with `Content-Type: application/json`";
using morvinta::records_test::kSyntax;

struct TypeCase {
  std::optional<std::string> content_type;
  int status;
};

// GoogleTest finds this overload through the parameter's namespace; "(none)" keeps the missing
// header apart from the empty one in its output.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << (c.content_type ? *c.content_type : "(none)"); }

class ContentType : public ::testing::TestWithParam<TypeCase> {};

// The first body is valid, so its status can depend on the header alone.
TEST_P(ContentType, DecidesBeforeTheBodyIsRead) {
  const TypeCase& c = GetParam();
  const BodyOutcome got = read_body(c.content_type, R"({"company_id":"c"})");
  EXPECT_EQ(got.status, c.status);
  if (c.status == 415) {
    EXPECT_EQ(got.text, kWrongType);
    // A malformed body with a refused type is still a 415.
    EXPECT_EQ(read_body(c.content_type, "{").status, 415);
  }
}

// The near misses mark the edges of the rule: a +json suffix needs a name before it, a parameter
// needs a value, and a trailing blank or control character refuses the type. Letter case does not
// matter, and the charset may be quoted.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentType,
    ::testing::Values(TypeCase{std::nullopt, 415}, TypeCase{"", 415}, TypeCase{"text/plain", 415},
                      TypeCase{"text/json", 415}, TypeCase{"application/jsonx", 415},
                      TypeCase{"application/xjson", 415}, TypeCase{"application/+json", 415},
                      TypeCase{"application/json ", 415}, TypeCase{"application/json\x01", 415},
                      TypeCase{"application/json; charset", 415}, TypeCase{"multipart/form-data", 415},
                      TypeCase{"application/json", 200}, TypeCase{"Application/JSON", 200},
                      TypeCase{"application/json; charset=utf-8", 200}, TypeCase{"application/json;charset=UTF-8", 200},
                      TypeCase{"application/json; charset=\"utf-8\"", 200}, TypeCase{"application/vnd.api+json", 200},
                      TypeCase{"application/problem+json; charset=utf-8", 200}));

// The record is 18 bytes, so 2,097,134 blanks fill it up to the limit. The blanks come after the
// closing brace and still count, because the limit is on the whole body and not on the part that
// is parsed.
TEST(BodyLength, TwoMebibytesAreReadOneByteMoreIsRefused) {
  const std::string record = R"({"company_id":"c"})";
  std::string at_limit = record + std::string(rec::kJsonBodyLimit - record.size(), ' ');
  ASSERT_EQ(at_limit.size(), 2'097'152u);
  EXPECT_EQ(read_body("application/json", at_limit).status, 200);

  const BodyOutcome over = read_body("application/json", at_limit + " ");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.text, "Failed to buffer the request body: length limit exceeded");
  // The content type is judged first.
  EXPECT_EQ(read_body("text/plain", at_limit + " ").status, 415);
}

// The record's own object is the first level; "data" opens the rest.
std::string nested_body(int levels) {
  // The object takes one level, so 127 levels are the object and 126 arrays.
  const int arrays = levels - 1;
  return R"({"data":)" + std::string(static_cast<std::size_t>(arrays), '[') + std::string(static_cast<std::size_t>(arrays), ']') + "}";
}

// For 128 levels there are 127 arrays. The first 126 are entered, which gives the path its 126
// "[0]" steps, and the 127th bracket is refused. It stands after the 8 characters of {"data": and
// so at column 135.
TEST(Nesting, OneHundredTwentySevenLevelsAreReadTheNextIsRefused) {
  EXPECT_EQ(read_body("application/json", nested_body(127)).status, 200);

  const BodyOutcome deep = read_body("application/json", nested_body(128));
  std::string path = "data";
  for (int i = 0; i < 126; ++i) path += "[0]";
  // The refused bracket is counted in the column.
  EXPECT_EQ(deep.status, 400);
  EXPECT_EQ(deep.text, kSyntax + path + ": recursion limit exceeded at line 1 column " + std::to_string(8 + 127));
}

// Both values are 10,000 levels deep, far past the 127 allowed under a declared key. The second
// alternates objects and arrays, two levels a round for 5,000 rounds, so that skipping is tried on
// mixed brackets too.
TEST(Nesting, ValuesOfUndeclaredKeysSpendNoBudget) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(read_body("application/json", R"({"extra":)" + deep + R"(,"company_id":"c"})").text,
            R"({"company_id":"c","data":null})");
  const std::string deep_object = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += R"({"k":[)";
    for (int i = 0; i < 5000; ++i) s += "]}";
    return s;
  }();
  EXPECT_EQ(read_body("application/json", R"({"extra":)" + deep_object + "}").status, 200);
}

struct UnknownCase {
  std::string body;
  int status;
  std::string text;
};

void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.body; }

class UndeclaredKeys : public ::testing::TestWithParam<UnknownCase> {};

// The text in the table leaves out the syntax prefix, which is put in front for 400 only; a 200 is
// compared with the written record.
TEST_P(UndeclaredKeys, AreSkippedButMustBeWellFormed) {
  const UnknownCase& c = GetParam();
  const BodyOutcome got = read_body("application/json", c.body);
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.text, (c.status == 400 ? kSyntax : std::string()) + c.text);
}

// Skipping checks the grammar but not the meaning: a repeated undeclared key, a byte that is not
// UTF-8 and the number 1e400 pass. Error paths stop at the top key, so a fault inside "a" is still
// reported under "extra".
INSTANTIATE_TEST_SUITE_P(
    Table, UndeclaredKeys,
    ::testing::Values(
        UnknownCase{R"({"extra":{"a":[1,2.5e-3,-0,"x\u00e9",true,false,null,{}]},"extra":7})", 200,
                    R"({"company_id":null,"data":null})"},
        UnknownCase{"{\"extra\":\"\xff\"}", 200, R"({"company_id":null,"data":null})"},
        UnknownCase{R"({"extra":abc})", 400, "extra: expected value at line 1 column 10"},
        UnknownCase{R"({"extra":{"a":[1,]}})", 400, "extra: expected value at line 1 column 18"},
        UnknownCase{R"({"extra":{"a":1,}})", 400, "extra: key must be a string at line 1 column 17"},
        UnknownCase{R"({"extra":{"a" 1}})", 400, "extra: expected `:` at line 1 column 15"},
        UnknownCase{R"({"extra":[1 2]})", 400, "extra: expected `,` or `]` at line 1 column 13"},
        UnknownCase{R"({"extra":{"a":1 "b":2}})", 400, "extra: expected `,` or `}` at line 1 column 17"},
        UnknownCase{R"({"extra":[[[)", 400, "extra: EOF while parsing a list at line 1 column 12"},
        UnknownCase{R"({"extra":[1)", 400, "extra: EOF while parsing a list at line 1 column 11"},
        UnknownCase{R"({"extra":"ab)", 400, "extra: EOF while parsing a string at line 1 column 12"},
        UnknownCase{R"({"extra":"a\x"})", 400, "extra: invalid escape at line 1 column 13"},
        UnknownCase{R"({"extra":01})", 400, "extra: invalid number at line 1 column 11"},
        UnknownCase{R"({"extra":1.})", 400, "extra: invalid number at line 1 column 12"},
        UnknownCase{R"({"extra":-})", 400, "extra: invalid number at line 1 column 11"},
        UnknownCase{R"({"extra":1e400})", 200, R"({"company_id":null,"data":null})"},
        UnknownCase{R"({"extra":nul})", 400, "extra: expected ident at line 1 column 13"}));

// Reading stops at the bracket that closes the record, in the object form and in the array form
// alike, so the surplus "]" of the second body is never met.
TEST(TrailingText, AfterTheRecordIsNotRead) {
  EXPECT_EQ(read_body("application/json", R"({"company_id":"c"} {{{ not json)").status, 200);
  EXPECT_EQ(read_body("application/json", R"(["c",null]])").status, 200);
}

// One request is changed step by step: no content type, then a malformed body, then bodies that
// fit. The header is added once and stays for the later reads. "[1]" is refused because the record
// has no field for the element, while unknown keys in an object are skipped.
TEST(OptionalBody, AnyRefusalYieldsNone) {
  Request request;
  EXPECT_FALSE(rec::read_optional_json_body<Empty>(request).has_value());
  request.headers.add("content-type", "application/json");
  request.body = "not json";
  EXPECT_FALSE(rec::read_optional_json_body<Empty>(request).has_value());
  request.body = R"({"anything":[1,2,3],"at":"all"})";
  EXPECT_TRUE(rec::read_optional_json_body<Empty>(request).has_value());
  request.body = "[]";
  EXPECT_TRUE(rec::read_optional_json_body<Empty>(request).has_value());
  request.body = "[1]";
  EXPECT_FALSE(rec::read_optional_json_body<Empty>(request).has_value());
}

// Unlike a request body, a stored document is read to its end, so the x after the closing brace at
// column 18 is an error at column 20. Failures arrive as RequestReadError, and the text has no
// status prefix.
TEST(StoredDocuments, AllowOnlyBlanksAfterTheValue) {
  EXPECT_EQ(rec::read_json_document<Body>(" {\"company_id\":\"c\"} \n").company_id, "c");
  try {
    rec::read_json_document<Body>(R"({"company_id":"c"} x)");
    FAIL() << "accepted trailing text";
  } catch (const rec::RequestReadError& f) {
    EXPECT_EQ(std::string(f.what()), "trailing characters at line 1 column 20");
  }
  try {
    rec::read_json_document<Body>(R"({"company_id":5})");
    FAIL() << "accepted a number";
  } catch (const rec::RequestReadError& f) {
    EXPECT_EQ(std::string(f.what()), "company_id: invalid type: integer `5`, expected a string at line 1 column 15");
  }
}

// An empty result means the text could not be read; the text null reads well and gives a JSON null
// inside the optional.
TEST(StoredDocuments, ParsedJsonTextFallsBackToNone) {
  EXPECT_EQ(rec::parse_json_text(" [1, 2]\n")->dump(), "[1,2]");
  EXPECT_EQ(rec::parse_json_text("\"x\"")->dump(), "\"x\"");
  EXPECT_TRUE(rec::parse_json_text("null")->is_null());
  EXPECT_FALSE(rec::parse_json_text("[1, 2] x").has_value());
  EXPECT_FALSE(rec::parse_json_text("").has_value());
  EXPECT_FALSE(rec::parse_json_text("{nope}").has_value());
  // No record surrounds the value here, so 127 arrays fit, one more than under a record's key.
  EXPECT_TRUE(rec::parse_json_text(std::string(127, '[') + std::string(127, ']')).has_value());
  EXPECT_FALSE(rec::parse_json_text(std::string(128, '[') + std::string(128, ']')).has_value());
  // A repeated key keeps its first place and takes its last value.
  EXPECT_EQ(rec::parse_json_text(R"({"a":1,"b":2,"a":3})")->dump(), R"({"a":3,"b":2})");
}

}  // namespace
