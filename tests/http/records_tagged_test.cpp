// Tagged records: the "type" member chooses the variant, whose fields are read
// after the whole object; object and array forms; their refusals and places.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "http/records/records.hpp"
#include "records_prefixes.hpp"

namespace {

using morvinta::core::Decimal;

// In array form this variant takes exactly one element after the tag. ["journal","a","b"] leaves
// two and is refused with "invalid length 2, expected 1 element in sequence".
struct JournalTrigger {
  std::string journal_id;
};
// The amount is accepted as a JSON string: "5" passes, while the bare number 5000 is refused with
// "expected a Decimal type". In array form both fields must follow the tag, so ["amount_over","5"]
// is refused for length 1.
struct AmountOver {
  Decimal amount;
  std::string side;
};
struct JournalAndAmount {
  std::string journal_id;
  Decimal amount;
  std::string side;
};
struct EntityChange {
  std::string entity_type;
  std::string operation;
};
// The order of the alternatives matters to the refusal text: an unknown tag is answered with the
// tags listed in this order, which kTags repeats by hand. Adding, removing or moving an
// alternative means changing kTags too.
struct RuleTrigger {
  std::variant<JournalTrigger, AmountOver, JournalAndAmount, EntityChange> value;
};

struct MoveAccount {
  std::string new_account_id;
};
// Having no fields does not make the two forms equally tolerant. As an object, an extra
// "new_account_id" is skipped and dropped from the written reply; as an array, one extra element,
// even null, is refused with "expected 0 elements in sequence".
struct RecomputeMargin {};
struct BulkAction {
  std::variant<MoveAccount, RecomputeMargin> value;
  // Here the name is carried by the type itself, in place of the TaggedSpec specialization that
  // RuleTrigger and ColumnSpec use, so both ways of naming a tagged type are exercised.
  static constexpr std::string_view tagged_name = "BulkAction";
};

// Read from either a bare string or a map with a single key whose value is null: "quarter" and
// {"quarter":null} give the same value, and both are written back as "quarter". {"quarter":1}
// fails because a unit is expected, and {} because there is no key.
enum class Granularity { Month, Quarter, Year };
struct Total {};
struct Period {
  Granularity granularity = Granularity::Month;
};
// A "granularity" member sent with this variant belongs to Period, so it is ignored and left out
// of the written object.
struct Comparison {
  std::int32_t current_year = 0;
  std::int32_t previous_year = 0;
  bool include_variance = false;
};
struct ColumnSpec {
  std::variant<Total, Period, Comparison> value;
};

// The place of a refused trigger depends on what follows it. In {"trigger":{"type":"amount_over"}}
// the outer brace is consumed as well, giving column 34. With ,"name":"n" after the trigger,
// reading stops at the trigger's own closing brace, which is column 47 in the journal_id 5000
// case.
struct CreateRulePayload {
  std::string name;
  RuleTrigger trigger;
};
// A null trigger is accepted here, although CreateRulePayload refuses it, because the field is
// optional. A missing name likewise becomes an empty optional, and both are written as null.
struct UpdateRulePayload {
  std::optional<RuleTrigger> trigger;
  std::optional<std::string> name;
};
struct BulkRequest {
  BulkAction action;
};
// The refusal names the element by its index, as in columns[0]. The column counts the character
// after the refused element, be it a bracket or a comma, so the "week" cases with one and with two
// elements both report column 51.
struct Columns {
  std::vector<ColumnSpec> columns;
};

}  // namespace

namespace morvinta::http::records {

template <>
struct RecordSpec<JournalTrigger> {
  // The tag on the wire is the snake_case form of this name, not of the C++ type: "Journal"
  // becomes `journal`. Matching is case sensitive, so sending "Journal" is an unknown variant.
  static constexpr std::string_view name = "Journal";
  static constexpr auto fields = std::make_tuple(field("journal_id", &JournalTrigger::journal_id));
};
template <>
struct RecordSpec<AmountOver> {
  // Joined to the tagged type's name in the array length refusal: "struct variant
  // RuleTrigger::AmountOver with 2 elements".
  static constexpr std::string_view name = "AmountOver";
  static constexpr auto fields = std::make_tuple(field("amount", &AmountOver::amount), field("side", &AmountOver::side));
};
template <>
struct RecordSpec<JournalAndAmount> {
  static constexpr std::string_view name = "JournalAndAmount";
  // This order is also the order of the elements after the tag in array form:
  // ["journal_and_amount","J","1.5e2","credit"] fills journal_id, amount and side in turn, and the
  // amount is written back as "150". Reordering the fields would change what such arrays mean.
  static constexpr auto fields =
      std::make_tuple(field("journal_id", &JournalAndAmount::journal_id), field("amount", &JournalAndAmount::amount),
                      field("side", &JournalAndAmount::side));
};
template <>
struct RecordSpec<EntityChange> {
  static constexpr std::string_view name = "EntityChange";
  static constexpr auto fields =
      std::make_tuple(field("entity_type", &EntityChange::entity_type), field("operation", &EntityChange::operation));
};
template <>
struct TaggedSpec<RuleTrigger> {
  // Shown to the client when the value is neither an object nor an array: "expected internally
  // tagged enum RuleTrigger".
  static constexpr std::string_view name = "RuleTrigger";
};

template <>
struct RecordSpec<MoveAccount> {
  static constexpr std::string_view name = "MoveAccount";
  static constexpr auto fields = std::make_tuple(field("new_account_id", &MoveAccount::new_account_id));
};
template <>
struct RecordSpec<RecomputeMargin> {
  static constexpr std::string_view name = "RecomputeMargin";
  static constexpr auto fields = std::make_tuple();
};

template <>
struct EnumSpec<Granularity> {
  static constexpr std::string_view name = "Granularity";
  // The strings are both the accepted input and the written output, and the refusal of "week"
  // lists them in this order.
  static constexpr EnumName<Granularity> variants[] = {
      {Granularity::Month, "month"}, {Granularity::Quarter, "quarter"}, {Granularity::Year, "year"}};
};
template <>
struct RecordSpec<Total> {
  static constexpr std::string_view name = "Total";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordSpec<Period> {
  static constexpr std::string_view name = "Period";
  static constexpr auto fields = std::make_tuple(field("granularity", &Period::granularity));
};
template <>
struct RecordSpec<Comparison> {
  static constexpr std::string_view name = "Comparison";
  // Without the default, the comparison case that omits include_variance would be refused as a
  // missing field; with it, the reply shows "include_variance":false.
  static constexpr auto fields =
      std::make_tuple(field("current_year", &Comparison::current_year), field("previous_year", &Comparison::previous_year),
                      field("include_variance", &Comparison::include_variance, defaults_to(false)));
};
template <>
struct TaggedSpec<ColumnSpec> {
  static constexpr std::string_view name = "ColumnSpec";
};

template <>
struct RecordSpec<CreateRulePayload> {
  static constexpr std::string_view name = "CreateRulePayload";
  static constexpr auto fields =
      std::make_tuple(field("name", &CreateRulePayload::name), field("trigger", &CreateRulePayload::trigger));
};
template <>
struct RecordSpec<UpdateRulePayload> {
  static constexpr std::string_view name = "UpdateRulePayload";
  // The trigger comes first here, the reverse of CreateRulePayload, so the reply reads
  // {"trigger":null,"name":null}.
  static constexpr auto fields =
      std::make_tuple(field("trigger", &UpdateRulePayload::trigger), field("name", &UpdateRulePayload::name));
};
template <>
struct RecordSpec<BulkRequest> {
  static constexpr std::string_view name = "BulkRequest";
  static constexpr auto fields = std::make_tuple(field("action", &BulkRequest::action));
};
template <>
struct RecordSpec<Columns> {
  static constexpr std::string_view name = "Columns";
  static constexpr auto fields = std::make_tuple(field("columns", &Columns::columns));
};

}  // namespace morvinta::http::records

namespace {

using namespace morvinta::http;
namespace rec = morvinta::http::records;

// On success the text is the record written back as JSON; on a refusal it is the rejection's own
// text.
struct TaggedOutcome {
  int status;
  std::string text;
};

// Reads the body as T and writes it straight back, so an accepted case checks the reader and the
// writer together. Rejection is the one exception turned into an outcome; a different one escapes
// and fails the test.
template <class T>
TaggedOutcome tagged_outcome(const std::string& body) {
  Request request;
  request.headers.add("content-type", "application/json");
  request.body = body;
  try {
    return {200, rec::to_json_text(rec::read_json_body<T>(request))};
  } catch (const rec::Rejection& r) {
    return {r.status, r.text};
  }
}

// For refusals the text leaves out the fixed prefix, which the test puts in front according to the
// status.
struct TaggedCase {
  TaggedOutcome (*read)(const std::string&);
  std::string body;
  int status;
  std::string text;
};

// Makes GoogleTest name a failing case by its request body instead of dumping the bytes of the
// struct.
void PrintTo(const TaggedCase& c, std::ostream* os) { *os << c.body; }

using morvinta::records_test::kData;
using morvinta::records_test::kSyntax;
const std::string kTags = "expected one of `journal`, `amount_over`, `journal_and_amount`, `entity_change`";

class Tagged : public ::testing::TestWithParam<TaggedCase> {};

TEST_P(Tagged, GivesStatusAndExactText) {
  const TaggedCase& c = GetParam();
  const TaggedOutcome got = c.read(c.body);
  EXPECT_EQ(got.status, c.status);
  // The status selects the prefix: 400 puts kSyntax in front, 422 puts kData, and 200 adds
  // nothing, so the comparison covers the full text.
  EXPECT_EQ(got.text, (c.status == 400 ? kSyntax : c.status == 422 ? kData : std::string()) + c.text);
}

// Each instantiation has the same signature whatever its payload type, which lets one table mix
// payloads through a plain function pointer.
constexpr auto create = &tagged_outcome<CreateRulePayload>;
constexpr auto update = &tagged_outcome<UpdateRulePayload>;
constexpr auto bulk = &tagged_outcome<BulkRequest>;
constexpr auto columns = &tagged_outcome<Columns>;

// Refusals of the tag itself point at the tag: in {"trigger":{"type":"Journal"}} the closing quote
// of the value is column 28. The tag may come after other members, yet it is written first. Since
// the object is read to its end before its fields are judged, the broken literal `tru` gives a 400
// at column 37 rather than a complaint about the missing journal_id.
INSTANTIATE_TEST_SUITE_P(
    Tags, Tagged,
    ::testing::Values(
        TaggedCase{create, R"({"name":"n","trigger":{"journal_id":"MEMO","type":"journal"}})", 200,
             R"({"name":"n","trigger":{"type":"journal","journal_id":"MEMO"}})"},
        TaggedCase{create, R"({"name":"n","trigger":["journal_and_amount","J","1.5e2","credit"]})", 200,
             R"({"name":"n","trigger":{"type":"journal_and_amount","journal_id":"J","amount":"150","side":"credit"}})"},
        TaggedCase{create, R"({"trigger":{"type":"Journal"}})", 422,
             "trigger.type: unknown variant `Journal`, " + kTags + " at line 1 column 28"},
        TaggedCase{create, R"({"trigger":{"type":0}})", 422,
             "trigger.type: invalid type: integer `0`, expected variant identifier at line 1 column 20"},
        TaggedCase{create, R"({"trigger":[5]})", 422,
             "trigger[0]: invalid type: integer `5`, expected variant identifier at line 1 column 13"},
        TaggedCase{create, R"({"trigger":{"type":"journal","type":"journal"}})", 422,
             "trigger: duplicate field `type` at line 1 column 35"},
        TaggedCase{create, R"({"trigger":{}})", 422, "trigger: missing field `type` at line 1 column 13"},
        TaggedCase{create, R"({"trigger":[]})", 422, "trigger: missing field `type` at line 1 column 13"},
        TaggedCase{create, R"({"trigger":"journal"})", 422,
             "trigger: invalid type: string \"journal\", expected internally tagged enum RuleTrigger at line 1 column 20"},
        TaggedCase{create, R"({"trigger":null})", 422,
             "trigger: invalid type: null, expected internally tagged enum RuleTrigger at line 1 column 15"},
        TaggedCase{create, R"({"trigger":{"type":"journal","x":tru}})", 400, "trigger.x: expected ident at line 1 column 37"},
        TaggedCase{update, R"({"trigger":null})", 200, R"({"trigger":null,"name":null})"}));

// A variant's fields are judged once the whole document is read; the refusal
// names the tagged field and takes the place where the enclosing array or
// object stopped.
INSTANTIATE_TEST_SUITE_P(
    VariantFields, Tagged,
    ::testing::Values(
        TaggedCase{create, R"({"trigger":{"type":"amount_over"}})", 422, "trigger: missing field `amount` at line 1 column 34"},
        TaggedCase{create, R"({"trigger":{"type":"amount_over","amount":"5"}})", 422,
             "trigger: missing field `side` at line 1 column 47"},
        TaggedCase{create, R"({"trigger":{"type":"amount_over","amount":5000,"side":"debit"}})", 422,
             "trigger: invalid type: integer `5000`, expected a Decimal type representing a fixed-point number at line 1 "
             "column 63"},
        TaggedCase{create, R"({"trigger":{"type":"journal","journal_id":5000},"name":"n"})", 422,
             "trigger: invalid type: integer `5000`, expected a string at line 1 column 47"},
        TaggedCase{create, R"({"trigger":{"type":"journal","journal_id":"a","journal_id":"b"}})", 422,
             "trigger: duplicate field `journal_id` at line 1 column 64"},
        TaggedCase{create, R"({"trigger":["amount_over","5"]})", 422,
             "trigger: invalid length 1, expected struct variant RuleTrigger::AmountOver with 2 elements at line 1 "
             "column 31"},
        TaggedCase{create, R"({"trigger":["journal","a","b"]})", 422,
             "trigger: invalid length 2, expected 1 element in sequence at line 1 column 31"},
        TaggedCase{bulk, R"({"action":{"type":"recompute_margin","new_account_id":"x"}})", 200,
             R"({"action":{"type":"recompute_margin"}})"},
        TaggedCase{bulk, R"({"action":["recompute_margin"]})", 200, R"({"action":{"type":"recompute_margin"}})"},
        TaggedCase{bulk, R"({"action":["recompute_margin",null]})", 422,
             "action: invalid length 1, expected 0 elements in sequence at line 1 column 36"},
        TaggedCase{bulk, R"({"action":{"type":"move_account"}})", 422, "action: missing field `new_account_id` at line 1 column 34"},
        TaggedCase{columns,
             R"({"columns":[{"type":"comparison","granularity":"month","current_year":2024,"previous_year":2023}]})", 200,
             R"({"columns":[{"type":"comparison","current_year":2024,"previous_year":2023,"include_variance":false}]})"},
        TaggedCase{columns, R"({"columns":[{"type":"period","granularity":{"quarter":null}}]})", 200,
             R"({"columns":[{"type":"period","granularity":"quarter"}]})"},
        TaggedCase{columns, R"({"columns":[{"type":"period","granularity":"week"}]})", 422,
             "columns[0]: unknown variant `week`, expected one of `month`, `quarter`, `year` at line 1 column 51"},
        TaggedCase{columns, R"({"columns":[{"type":"period","granularity":"week"},{"type":"total"}]})", 422,
             "columns[0]: unknown variant `week`, expected one of `month`, `quarter`, `year` at line 1 column 51"},
        TaggedCase{columns, R"({"columns":[{"type":"period","granularity":5}]})", 422,
             "columns[0]: invalid type: integer `5`, expected string or map at line 1 column 46"},
        TaggedCase{columns, R"({"columns":[{"type":"period","granularity":{"quarter":1}}]})", 422,
             "columns[0]: invalid type: integer `1`, expected unit at line 1 column 58"},
        TaggedCase{columns, R"({"columns":[{"type":"period","granularity":{}}]})", 422,
             "columns[0]: invalid value: map, expected map with a single key at line 1 column 47"}));

}  // namespace
