// Malformed JSON: every syntax message with its path, line and column.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/records/records.hpp"
#include "records_prefixes.hpp"

namespace {

// Each case sends a body through read_probe, which returns a status with either the record's JSON
// or the refusal's text. The test puts the prefix for the expected status in front of the row's
// text and compares the whole. Probe mixes optional strings, an integer and a list, so the rows
// can reach errors inside strings, numbers and arrays, both under a field's path and outside one.
// Besides malformed bodies, the table holds a repeated key, refused with 422, and a body that is
// read.
struct Probe {
  std::optional<std::string> company_id;
  std::int64_t id = 0;
  std::optional<std::string> note;
  std::vector<std::int64_t> ids;
};

}  // namespace

// An explicit specialization must stand in a namespace enclosing its template, so the unnamed
// namespace is closed above and reopened below.
template <>
struct morvinta::http::records::RecordSpec<Probe> {
  static constexpr std::string_view name = "Probe";
  // The order also matters for a body sent as an array, where elements fill the fields by
  // position. In "[null,1,null,[],5]" the first four fill the record and the 5 at column 17 is
  // refused.
  static constexpr auto fields = std::make_tuple(field("company_id", &Probe::company_id), field("id", &Probe::id),
                                                 field("note", &Probe::note),
                                                 field("ids", &Probe::ids, defaults_to_empty));
};

namespace {

using namespace morvinta::http;
using namespace morvinta::http::records;

struct Outcome {
  int status;
  std::string text;
};

Outcome read_probe(const std::string& body) {
  Request request;
  request.headers.add("content-type", "application/json");
  request.body = body;
  try {
    // The 200 is set here to mark a normal return, so read bodies and refusals fit one table.
    return {200, to_json_text(read_json_body<Probe>(request))};
  } catch (const Rejection& r) {
    return {r.status, r.text};
  }
}

struct Case {
  std::string body;
  int status;
  std::string text;  // after the status's prefix
};

using morvinta::records_test::kData;
using morvinta::records_test::kSyntax;

class SyntaxMessages : public ::testing::TestWithParam<Case> {};

TEST_P(SyntaxMessages, GivesStatusAndExactText) {
  const Case& c = GetParam();
  const Outcome got = read_probe(c.body);
  EXPECT_EQ(got.status, c.status) << c.body;
  // Rows with status 200 get no prefix, and their text is the record's full JSON.
  EXPECT_EQ(got.text, (c.status == 400 ? kSyntax : c.status == 422 ? kData : std::string()) + c.text) << c.body;
}

// Lines count from 1 and columns count bytes. A newline starts column 0 of the next line, so "tru"
// cut off by one is reported at column 0. The path appears once a key is read and is gone after
// its value: "{"id"" has it, a missing comma between fields does not. A raw tab is reported where
// it stands, but the byte FF only at the closing quote, column 11. The repeated "id" is refused at
// the end of its key, column 6, before its value.
INSTANTIATE_TEST_SUITE_P(
    Table, SyntaxMessages,
    ::testing::Values(
        Case{"", 400, "EOF while parsing a value at line 1 column 0"},
        Case{"   ", 400, "EOF while parsing a value at line 1 column 3"},
        Case{"{", 400, "EOF while parsing an object at line 1 column 1"},
        Case{R"({"id":1)", 400, "EOF while parsing an object at line 1 column 7"},
        Case{R"({"id":1,)", 400, "EOF while parsing a value at line 1 column 8"},
        Case{R"({"id")", 400, "id: EOF while parsing an object at line 1 column 5"},
        Case{R"({"id":)", 400, "id: EOF while parsing a value at line 1 column 6"},
        Case{R"({"ids":[1)", 400, "ids: EOF while parsing a list at line 1 column 9"},
        Case{R"({"note":"abc)", 400, "note: EOF while parsing a string at line 1 column 12"},
        Case{R"({"note":"\u12)", 400, "note: EOF while parsing a string at line 1 column 13"},
        Case{R"({"no)", 400, "EOF while parsing a string at line 1 column 4"},
        Case{R"({"id" 1})", 400, "id: expected `:` at line 1 column 7"},
        Case{R"({"id":1 "note":"x"})", 400, "expected `,` or `}` at line 1 column 9"},
        Case{R"({"ids":[1 2]})", 400, "ids: expected `,` or `]` at line 1 column 11"},
        Case{R"({"id":tru})", 400, "id: expected ident at line 1 column 10"},
        Case{R"({"id":nul})", 400, "id: expected ident at line 1 column 10"},
        Case{R"({"note":nul})", 400, "note: expected ident at line 1 column 12"},
        Case{R"({"id":x})", 400, "id: expected value at line 1 column 7"},
        Case{R"({"id":+3})", 400, "id: expected value at line 1 column 7"},
        Case{"\xEF\xBB\xBF{}", 400, "expected value at line 1 column 1"},
        Case{R"({"note":"a\q"})", 400, "note: invalid escape at line 1 column 12"},
        Case{R"({"note":"\u12x4"})", 400, "note: invalid escape at line 1 column 14"},
        Case{R"({"id":03})", 400, "id: invalid number at line 1 column 8"},
        Case{R"({"id":-})", 400, "id: invalid number at line 1 column 8"},
        Case{R"({"id":1.})", 400, "id: invalid number at line 1 column 9"},
        Case{R"({"id":1.)", 400, "id: EOF while parsing a value at line 1 column 8"},
        Case{R"({"id":1e})", 400, "id: invalid number at line 1 column 9"},
        Case{R"({"id":1e999})", 400, "id: number out of range at line 1 column 11"},
        Case{"{\"note\":\"\xff\"}", 400, "note: invalid unicode code point at line 1 column 11"},
        Case{"{\"note\":\"a\tb\"}", 400,
             "note: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        Case{R"({"note":"Ac\u0000me"})", 400,
             "note: NUL character (\\u0000) is not allowed in a string at line 1 column 17"},
        Case{R"({"note":"\u0000"})", 400,
             "note: NUL character (\\u0000) is not allowed in a string at line 1 column 15"},
        Case{R"({1:2})", 400, "key must be a string at line 1 column 2"},
        Case{R"({,})", 400, "key must be a string at line 1 column 2"},
        Case{R"({"id":1,2})", 400, "key must be a string at line 1 column 9"},
        Case{R"({"note":"\udc00"})", 400, "note: lone leading surrogate in hex escape at line 1 column 15"},
        Case{R"({"note":"\ud800\u0041"})", 400, "note: lone leading surrogate in hex escape at line 1 column 21"},
        Case{R"({"note":"\ud800x"})", 400, "note: unexpected end of hex escape at line 1 column 16"},
        Case{R"({"id":1,})", 400, "trailing comma at line 1 column 9"},
        Case{R"({"ids":[1,]})", 400, "ids: trailing comma at line 1 column 11"},
        Case{R"([null,1,null,[],5])", 400, "trailing characters at line 1 column 17"},
        Case{R"([null,1,null,[],])", 400, "trailing comma at line 1 column 17"},
        Case{"{\n  \"id\": 1,\n  \"note\": tru\n}", 400, "note: expected ident at line 4 column 0"},
        Case{"{\n  \"id\": 1,\n  \"id\": 2\n}", 422, "duplicate field `id` at line 3 column 6"},
        // Escapes decode; a surrogate pair joins; text after the record is not read.
        Case{R"({"id":1,"note":"\u00e9\ud83d\ude00\n"} trailing {)", 200,
             "{\"company_id\":null,\"id\":1,\"note\":\"\xC3\xA9\xF0\x9F\x98\x80\\n\",\"ids\":[]}"}));

}  // namespace
