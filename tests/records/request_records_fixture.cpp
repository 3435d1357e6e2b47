/*
 * Turns request records into one-line shapes and derives from such a line what a reader must
 * accept or refuse. shape_text writes the line from a declaration, while the expected lines in the
 * two tables are typed by hand, so a changed declaration shows as a difference. parse_shape reads
 * a line back into fields, from which come the sample bodies, their array form and the refusals of
 * an empty array or object. Samples of nested records find their shape in expected_shapes, filled
 * from both tables on first use. expect_case compares one reading with its expected outcome.
 */
#include "records/request_records_fixture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "modules/access/records.hpp"
#include "modules/analysis/records.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/report_records.hpp"
#include "modules/approvals/records.hpp"
#include "modules/auth/records.hpp"
#include "modules/bank/records.hpp"
#include "modules/bulk/records.hpp"
#include "modules/checks/records.hpp"
#include "modules/companies/records.hpp"
#include "modules/currency/records.hpp"
#include "modules/documents/records.hpp"
#include "modules/integrations/records.hpp"
#include "modules/integrations/suggestion.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/journal/records.hpp"
#include "modules/ledger/chart_template_records.hpp"
#include "modules/ledger/records.hpp"
#include "modules/mail/records.hpp"
#include "modules/mailbox/records.hpp"
#include "modules/oidc/records.hpp"
#include "modules/periods/yearend_records.hpp"
#include "modules/relations/records.hpp"
#include "modules/reports/custom_records.hpp"
#include "modules/settings/records.hpp"
#include "modules/templates/account_rules_records.hpp"
#include "modules/templates/records.hpp"
#include "modules/vat/records.hpp"
#include "modules/workbench/records.hpp"

namespace morvinta::request_records_test {

namespace {

using records_catalogue::DefaultKind;
using records_catalogue::FieldInfo;
using records_catalogue::Presence;
using records_catalogue::TypeForm;
using B = TypeForm::Base;

// Names a type in the short words of the expected lines. The table gives words_of a word for the
// plain bases and functions for the rest: one for integers by width and sign, and others that wrap
// the word of an inner type. A list of texts comes out as "list<text>"; an enumeration or a record
// comes out under its own name.
std::string kind_of(const TypeForm& form) {
  // Built once and shared by later calls. Two of the functions hand the inner word back unchanged,
  // so such a wrapper leaves no trace in the word; whether a field may be absent is told by the
  // mark that presence_of adds.
  static const records_catalogue::TypeWords words{
      {{B::Text, "text"},
       {B::Boolean, "flag"},
       {B::Float, "number"},
       {B::Decimal, "decimal"},
       {B::Date, "date"},
       {B::Json, "json"},
       {B::Other, "?"}},
      [](const TypeForm& f) -> std::string {
        // sample_value knows the four words i64, i32, u8 and u32. An integer of another width or
        // sign still gets a word, such as int16 or int16u, but no sample can be built for it until
        // sample_value learns that word.
        if (f.bits == 64 && f.is_signed) return "i64";
        if (f.bits == 32 && f.is_signed) return "i32";
        if (f.bits == 8 && !f.is_signed) return "u8";
        if (f.bits == 32 && !f.is_signed) return "u32";
        return "int" + std::to_string(f.bits) + (f.is_signed ? "" : "u");
      },
      [](const std::string& inner) { return inner; },
      [](const std::string& inner) { return inner; },
      [](const std::string& inner) { return "list<" + inner + ">"; },
      [](const std::string& first, const std::string& second) { return "pair<" + first + "," + second + ">"; },
      [](const TypeForm& f) { return f.name; }};
  return records_catalogue::words_of(form, words);
}

// A literal default as written: texts quoted, enumerations by their name.
std::string literal_text(const FieldInfo& f) {
  const auto& v = f.default_value;
  // Text and enumeration defaults are both stored as JSON strings, and the flag tells them apart.
  // The text any is written with quotes, the enumeration value label without, as in
  // by:SortKey=label. The quotes matter for the comparison with the expected lines; parse_shape
  // drops the default altogether.
  if (f.default_is_text) return "\"" + v.get<std::string>() + "\"";
  if (v.is_string()) return v.get<std::string>();
  // A stream writes 20.0 as 20, which is how the expected lines spell it; dump() would give 20.0.
  // A stream also stops at six significant digits by default, so a longer default would be written
  // rounded.
  if (v.is_number_float()) {
    std::ostringstream out;
    out << v.get<double>();
    return out.str();
  }
  // Integers and flags end here, giving for example 100 or true.
  return v.dump();
}

// Gives the mark that follows the type word: ~ or ? for the two optional presences, = with the
// default for a field that has one, and nothing for a field that must be given. The presence is
// tested first, so the default kind of an optional field never shows in the line.
std::string presence_of(const FieldInfo& f) {
  if (f.presence == Presence::ThreeState) return "~";
  if (f.presence == Presence::Optional) return "?";
  // The two kinds without an answer of their own are named instead of being left to a default
  // label, so a compiler can warn when a kind is added. Both leave the switch and are written
  // =computed: the line records that there is a default, not its value.
  switch (f.default_kind) {
    case DefaultKind::None:
      return "";
    case DefaultKind::Empty:
      return "=empty";
    case DefaultKind::Literal:
      return "=" + literal_text(f);
    case DefaultKind::NoneValue:
    case DefaultKind::Computed:
      break;
  }
  return "=computed";
}

}  // namespace

// Writes the fields as name:type with a mark, then a bar and one or two numbers for the array
// form. The line company_id:text? group_id:text user_id:text | 3 @1 says that an array needs at
// least 3 elements and that the field at index 1 is the first without a default. The tables and
// parse_shape use this same spelling, so a change here must be made there too.
std::string shape_text(const records_catalogue::Declaration& d) {
  std::string out;
  // One more than the index of the last field without a default, hence the shortest array that
  // reads. Fields with a default that stand before it still need an element, as an array fills the
  // fields by position.
  std::size_t least = 0;
  // Starts at the number of fields, a value that no index reaches, so it means none found.
  std::size_t first = d.fields.size();
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const auto& f = d.fields[i];
    if (!out.empty()) out += ' ';
    out += f.name + ":" + kind_of(f.form) + presence_of(f);
    // has_default decides here, not the mark. AutoAssignBody and groups::IdPayload both have
    // company_id:text?, but the first counts it as an element that must be given, hence | 1, while
    // the second may leave it off the end. So a field marked ? can still be needed in the array
    // form.
    if (!f.has_default) {
      // Fields are visited in order, so the last assignment wins for least and the first one stays
      // for first. In bank_rules::RulePayload the last field without a default is
      // target_account_id, the eleventh, and the first is name at index 1, which gives | 11 @1.
      least = i + 1;
      if (first > i) first = i;
    }
  }
  out += " | " + std::to_string(least);
  // The index is left out when it is 0 or when no field lacks a default. A record without fields
  // gives the line " | 0", leading space included, and parse_shape needs that space to find the
  // bar.
  if (least > 0 && first > 0) out += " @" + std::to_string(first);
  return out;
}

// Looks at the mark and not at the array numbers, since an object may leave out what an array must
// give. BatchBody, written company_id:text? items:list<BatchRow> | 2, needs both elements in an
// array, while the first field that an object must have is items.
std::string Shape::first_required() const {
  for (const auto& f : fields) {
    if (f.presence == 0) return f.name;
  }
  // No field is required, which empty_object_refusal takes to mean that {} reads.
  return {};
}

// Reverses shape_text, apart from the defaults, of which it keeps just that there is one. Blanks
// separate the fields and may not occur inside one, so a type word such as pair<text,text> is
// written without a space and a text default must not contain one either.
Shape parse_shape(const std::string& text) {
  Shape shape;
  // Searched from the end because the numbers close the line. A line without them throws, so a row
  // typed without its array length is noticed at once.
  const auto bar = text.rfind(" | ");
  if (bar == std::string::npos) throw std::invalid_argument("shape without its array length: " + text);
  const auto tail = text.substr(bar + 3);
  // stoul stops at the first character that is no digit, so "3 @1" gives 3 and "14" gives 14.
  shape.least = std::stoul(tail);
  // shape_text writes no @ when the index is 0 or when no field lacks a default; the member then
  // keeps its initial value.
  if (const auto at = tail.find(" @"); at != std::string::npos)
    shape.first_without_default = std::stoul(tail.substr(at + 2));
  std::istringstream in(text.substr(0, bar));
  std::string token;
  while (in >> token) {
    FieldShape f;
    // The first colon ends the name; what follows is the type word with its mark, as in text? or
    // flag=true, and is taken apart below.
    const auto colon = token.find(':');
    f.name = token.substr(0, colon);
    f.kind = token.substr(colon + 1);
    // The default is looked for before the end marks and cut off: direction:text="any" gives the
    // type text and the mark =. In the other order a default ending in ? would pass for an
    // optional field.
    const auto eq = f.kind.find('=');
    if (eq != std::string::npos) {
      f.kind = f.kind.substr(0, eq);
      f.presence = '=';
    } else if (!f.kind.empty() && (f.kind.back() == '?' || f.kind.back() == '~')) {
      // The mark is the last character and is taken off the type word, so list<text>? becomes
      // list<text> with the mark ?, a word that sample_value can match.
      f.presence = f.kind.back();
      f.kind.pop_back();
    }
    // A field without a mark keeps the initial presence, which first_required compares with 0.
    shape.fields.push_back(f);
  }
  return shape;
}

namespace {

// Gives one value for a type word, chosen by the word and for texts also by the field name. nested
// maps record names to their shape lines, and a record inside a record is built by going back
// through sample_object, as deep as the shapes go. A shape that contained itself would therefore
// never end.
Json sample_value(const std::string& name, const std::string& kind, const std::map<std::string, std::string>& nested) {
  // The word inside the list is cut out by its length: 5 characters in front and 1 behind, so
  // list<text> with 10 characters leaves the 4 of text. A list gets exactly one element, which is
  // why index 0 in the pointers of nested_rows can be resolved. The name is passed on, so texts in
  // a list follow the same rule for dates.
  if (kind.rfind("list<", 0) == 0) {
    return Json::array({sample_value(name, kind.substr(5, kind.size() - 6), nested)});
  }
  if (kind == "text") {
    // A text field with "date" anywhere in its name gets a date, date_format included; valid_from
    // and valid_to are named apart because the word is missing there. The fields from and to of
    // DateRange are texts as well and get x.
    if (name.find("date") != std::string::npos || name == "valid_from" || name == "valid_to") return "2025-01-31";
    return "x";
  }
  // 1 serves as an id as well as a month or period number, and the 2025 below serves as a fiscal
  // year. An i32 field that holds a column number gets 2025 too.
  if (kind == "i64" || kind == "u8") return 1;
  if (kind == "i32") return 2025;
  if (kind == "u32") return 5;
  if (kind == "number") return 1.5;
  if (kind == "flag") return true;
  // Decimals are given as JSON texts, so the digits and both decimals reach the reader unchanged.
  if (kind == "decimal") return "21.00";
  if (kind == "date") return "2025-01-31";
  if (kind == "json") return Json::object();
  // Compared with the whole word: a pair of other types has no sample and ends in the exception
  // below.
  if (kind == "pair<text,text>") return Json::array({"1000", "1999"});
  // Samples for words that have no shape line in the tables. An enumeration gets the name of one
  // value; a record chosen by a tag gets its type and the members that go with it, so the journal
  // trigger comes with a journal_id, whereas recompute_margin stands alone.
  static const std::map<std::string, Json> named = {
      {"JournalType", "Memorial"},
      {"AccountType", "Balance"},
      {"DebitCredit", "Debit"},
      {"Measure", "line_count"},
      {"SortKey", "total"},
      {"SortDirection", "desc"},
      {"RuleTrigger", {{"type", "journal"}, {"journal_id", "MEMO"}}},
      {"BulkAction", {{"type", "recompute_margin"}}},
      {"RowSpec", {{"type", "account"}}},
      {"ColumnSpec", {{"type", "total"}}},
  };
  // Names with a fixed sample go before the shape lines. For ImportBody the word ImportData is
  // found in nested, its shape is parsed, and its list of suggestions leads on to
  // SuggestionRuleDto in the same way.
  if (const auto it = named.find(kind); it != named.end()) return it->second;
  if (const auto it = nested.find(kind); it != nested.end()) return sample_object(parse_shape(it->second), nested);
  // A new type word fails here until it has a sample above or a shape in the tables, instead of
  // giving a body with a hole in it.
  throw std::invalid_argument("no sample for the kind " + kind);
}

}  // namespace

// Fills in optional and defaulted fields too, in the order of the shape, so one sample covers the
// whole record and a single member can be taken out or changed from there. as_array relies on
// this, because it looks up the fields by name.
Json sample_object(const Shape& shape, const std::map<std::string, std::string>& nested) {
  Json out = Json::object();
  for (const auto& f : shape.fields) out[f.name] = sample_value(f.name, f.kind, nested);
  return out;
}

// Takes the first count fields by position and stops at the number of fields if count is larger.
// With count equal to shape.least this is the shortest array that should read; one element less,
// where least is above 0, should be refused. The object must contain the fields taken: at() throws
// for a missing one.
Json as_array(const Shape& shape, const Json& object, std::size_t count) {
  Json out = Json::array();
  for (std::size_t i = 0; i < count && i < shape.fields.size(); ++i) out.push_back(object.at(shape.fields[i].name));
  return out;
}

// Gives the refusal of [], or an empty string when [] reads. The length passed to too_short is the
// index of the first field without a default: 1 for UserGroupPayload, whose leading company_id has
// a default, and 0 for SaveProviderBody, refused with "invalid length 0, expected struct
// SaveProviderBody with 9 elements". Column 2 is the closing bracket.
std::string empty_array_refusal(const std::string& name, const Shape& shape) {
  if (shape.least == 0) return {};
  return kUnfit + too_short(shape.first_without_default, name, shape.fields.size()) + " at line 1 column 2";
}

// The counterpart for {}, but judged by the marks: the one field of AutoAssignBody is optional yet
// has no default, so {} reads while [] is refused. The refusal names just the first required field
// in declared order, at the closing brace in column 2.
std::string empty_object_refusal(const Shape& shape) {
  const auto first = shape.first_required();
  if (first.empty()) return {};
  return kUnfit + missing(first) + " at line 1 column 2";
}

// Runs one reading and checks it by its outcome. For a case that reads, c.text is a JSON object
// with the members to look for; for a refusal it is the message without its prefix.
void expect_case(const Case& c) {
  SCOPED_TRACE(c.what + ": " + c.body);
  const Outcome got = c.read(c.body);
  // Ends the check when the status differs, since c.text means something else for a reading than
  // for a refusal. The text received is added to the failure.
  ASSERT_EQ(got.status, c.status) << got.text;
  if (c.status == 200) {
    const Json written = Json::parse(got.text);
    const Json members = Json::parse(c.text);
    // Just the members named in the case are compared; what the reader wrote for other fields is
    // not looked at.
    for (const auto& [key, value] : members.items()) {
      // Has to stop here when the key is absent: written is const, and nlohmann::json leaves
      // operator[] on a const object undefined for a missing key.
      ASSERT_TRUE(written.contains(key)) << key << " in " << got.text;
      EXPECT_EQ(written[key], value) << key << " in " << got.text;
    }
    return;
  }
  // A 422 takes the prefix kUnfit and any other refusal kSyntax, so the cases hold the part that
  // differs.
  const std::string want = (c.status == 422 ? kUnfit : kSyntax) + c.text;
  // An expected text ending in three dots fixes just the beginning: with "missing field..." the
  // received text must start with the prefix and "missing field", and the rest is left open. A
  // received text shorter than that still fails.
  if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
    EXPECT_EQ(got.text.substr(0, want.size() - 3), want.substr(0, want.size() - 3));
  } else {
    EXPECT_EQ(got.text, want);
  }
}

namespace {

// Takes name, declared shape and reader from one record type, so that they cannot belong to
// different records. The label is given apart because records of different modules share a name,
// such as the IdPayload of groups and of analysis; it is the key for body_row.
template <class T>
BodyRow body(std::string label, std::string expected, std::vector<Route> routes) {
  // read_body<T> is stored as a pointer to the instance for this record, so code that walks the
  // table can call the reader without knowing the type.
  return {std::move(label), std::string(rec::RecordSpec<T>::name), shape_of<T>(), std::move(expected), &read_body<T>,
          std::move(routes)};
}

// Does the same for a record that occurs inside a body. outer is the label of that body's row,
// module included; pointer leads to the record within the outer body as a JSON pointer, and path
// spells the same place with dots and brackets: /entries/0/splits/0 beside entries[0].splits[0].
// The reader stored is the one for the inner record.
template <class T>
NestedRow nested(std::string expected, std::string outer, std::string pointer, std::string path) {
  return {std::string(rec::RecordSpec<T>::name),
          shape_of<T>(),
          std::move(expected),
          &read_body<T>,
          std::move(outer),
          std::move(pointer),
          std::move(path)};
}

}  // namespace

// Bodies with the routes that read them. The expected line is typed in the spelling of shape_text:
// when a field is added, moved or given a default, the line must follow, and so may the numbers
// behind the bar. If the first of two fields gets a default and the second has none, | 2 turns
// into | 2 @1. A record read by several routes, such as bank_rules::RulePayload, has one row that
// lists them.
const std::vector<BodyRow>& body_rows() {
  // Built on the first call and kept until the program ends, so references into the rows, such as
  // the one from body_row, stay valid.
  static const std::vector<BodyRow> rows = {
      body<auth::AcceptInviteBody>("AcceptInviteBody", "token:text password:text | 2",
                                   {{"POST", "/api/v1/auth/accept-invite"}}),
      body<auth::AdminResetPasswordBody>("AdminResetPasswordBody", "user_id:text | 1",
                                         {{"PUT", "/api/v1/auth/users/reset-password"}}),
      body<auth::ChangeLocaleBody>("ChangeLocaleBody", "locale:text | 1", {{"PUT", "/api/v1/auth/change-own-locale"}}),
      body<auth::ChangeOwnPasswordBody>("ChangeOwnPasswordBody", "current_password:text new_password:text | 2",
                                        {{"PUT", "/api/v1/auth/change-own-password"}}),
      body<auth::ChangePasswordBody>("ChangePasswordBody", "user_id:text new_password:text | 2",
                                     {{"PUT", "/api/v1/auth/users/password"}}),
      body<auth::CreateApiKeyBody>("CreateApiKeyBody", "name:text company_id:text user_id:text? | 3",
                                   {{"POST", "/api/v1/auth/api-keys"}}),
      body<auth::CreateUserBody>(
          "CreateUserBody",
          "username:text password:text display_name:text companies:list<text>? groups:list<text>=empty | 3",
          {{"POST", "/api/v1/auth/users"}}),
      body<auth::ForgotPasswordBody>("ForgotPasswordBody", "email:text | 1",
                                     {{"POST", "/api/v1/auth/forgot-password"}}),
      body<auth::InviteClientBody>("InviteClientBody",
                                   "company_id:text email:text display_name:text group_ids:list<text>? | 3",
                                   {{"POST", "/api/v1/auth/invite-client"}}),
      body<auth::LoginRequest>("LoginRequest", "username:text password:text | 2", {{"POST", "/api/v1/auth/login"}}),
      body<auth::ResetPasswordTokenBody>("ResetPasswordTokenBody", "token:text new_password:text | 2",
                                         {{"POST", "/api/v1/auth/reset-password-token"}}),
      body<auth::SetCompaniesBody>("SetCompaniesBody", "user_id:text companies:list<text> | 2",
                                   {{"PUT", "/api/v1/auth/users/companies"}}),
      body<auth::SetupBody>("SetupBody", "username:text password:text display_name:text? | 2",
                            {{"POST", "/api/v1/auth/setup"}}),
      body<auth::SetUserGroupsBody>("SetUserGroupsBody",
                                    "user_id:text company_id:text=\"default\" groups:list<text> | 3",
                                    {{"PUT", "/api/v1/auth/users/groups"}}),
      body<auth::TotpDisableBody>("TotpDisableBody", "password:text | 1", {{"POST", "/api/v1/auth/totp/disable"}}),
      body<auth::TotpLoginBody>("TotpLoginBody", "session_id:text code:text | 2",
                                {{"POST", "/api/v1/auth/totp/login"}}),
      body<auth::TotpSetupBody>("TotpSetupBody", " | 0", {{"POST", "/api/v1/auth/totp/setup"}}),
      body<auth::TotpVerifyBody>("TotpVerifyBody", "code:text | 1", {{"POST", "/api/v1/auth/totp/verify"}}),
      body<auth::UpdateUserBody>("UpdateUserBody", "id:text display_name:text? active:flag? email:text? | 4",
                                 {{"PUT", "/api/v1/auth/users/update"}}),
      body<access::CreatePayload>("groups::CreatePayload",
                                  "company_id:text? name:text description:text? permissions:list<text>=empty | 2 @1",
                                  {{"POST", "/api/v1/groups/create"}}),
      body<access::IdPayload>("groups::IdPayload", "id:text company_id:text? | 1", {{"POST", "/api/v1/groups/delete"}}),
      body<access::SetPermissionsPayload>("SetPermissionsPayload",
                                          "company_id:text? group_id:text permissions:list<text> | 3 @1",
                                          {{"POST", "/api/v1/groups/set-permissions"}}),
      body<access::UpdatePayload>("groups::UpdatePayload", "id:text company_id:text? name:text? description:text? | 1",
                                  {{"POST", "/api/v1/groups/update"}}),
      body<access::UserGroupPayload>("UserGroupPayload", "company_id:text? group_id:text user_id:text | 3 @1",
                                     {{"POST", "/api/v1/groups/add-user"}, {"POST", "/api/v1/groups/remove-user"}}),
      body<oidc::SaveProviderBody>("SaveProviderBody",
                                   "id:text name:text enabled:flag issuer_url:text client_id:text client_secret:text "
                                   "scopes:text? auto_create_users:flag? default_role:text? | 9",
                                   {{"POST", "/api/v1/oauth/providers"}}),
      body<journal::BatchBody>("BatchBody", "company_id:text? items:list<BatchRow> | 2",
                               {{"POST", "/api/v1/journals/book-batch"}}),
      body<journal::ImportEntriesBody>("ImportEntriesBody", "company_id:text? entries:list<ImportEntry> | 2",
                                       {{"POST", "/api/v1/journals/import-entries"}}),
      body<core::Journal>("Journal", "company_id:text id:text description:text journal_type:JournalType | 4",
                          {{"POST", "/api/v1/journals"}, {"PUT", "/api/v1/journals/update"}}),
      body<core::Transaction>(
          "Transaction",
          "company_id:text id:i64 journal_id:text description:text period_number:u8 fiscal_year:i32 date:date "
          "lines:list<TransactionLine> currency:text? exchange_rate:decimal? reverses_id:i64? | 8",
          {{"POST", "/api/v1/journals/book"}, {"PUT", "/api/v1/transactions/update"}}),
      body<journal::BulkBody>("journal::BulkBody", "company_id:text? ids:list<i64> action:text note:text? | 4",
                              {{"POST", "/api/v1/transactions/bulk"}}),
      body<journal::QuickBookBody>(
          "QuickBookBody",
          "company_id:text? kind:text amount_inc_vat:text vat_rate:u8 date:text description:text? "
          "category_account_id:text payment_account_id:text relation_id:text? | 9",
          {{"POST", "/api/v1/transactions/quick-book"}}),
      body<journal::ReverseBody>("ReverseBody", "company_id:text? id:i64 reason:text? | 2",
                                 {{"POST", "/api/v1/transactions/reverse"}}),
      body<journal::ReviewBody>("ReviewBody", "company_id:text? id:i64 status:text note:text? | 4",
                                {{"POST", "/api/v1/transactions/review"}}),
      body<core::LedgerAccount>(
          "LedgerAccount",
          "company_id:text id:text description:text account_type:AccountType category:text? rgs_code:text? | 4",
          {{"POST", "/api/v1/ledger"}, {"PUT", "/api/v1/ledger/update"}}),
      body<core::Relation>("Relation",
                           "company_id:text id:text name:text contact:text? telephone:text? fax:text? email:text? "
                           "website:text? commerce_nr:text? tax_registration_country:text tax_ident:text? "
                           "street_address:Address postal_address:Address? bank_accounts:list<BankAccount> | 14",
                           {{"POST", "/api/v1/relations"}, {"PUT", "/api/v1/relations/update"}}),
      body<templates::BookingTemplate>(
          "BookingTemplate",
          "id:text? company_id:text name:text description:text? journal_id:text lines:list<TemplateLine> "
          "relation_id:text? match_iban:text? match_name_contains:text? is_recurring:flag? recurrence_interval:text? "
          "recurring_day:i32? next_run_date:text? last_run_date:text? | 14",
          {{"POST", "/api/v1/templates"}}),
      body<templates::RunBody>("RunBody", "company_id:text? | 1", {{"POST", "/api/v1/templates/run-recurring"}}),
      body<templates::RunOneBody>("RunOneBody", "company_id:text? id:text | 2",
                                  {{"POST", "/api/v1/templates/run-one"}}),
      body<bulk::BulkRequest>("BulkRequest", "company_id:text? filter:BulkFilter=empty action:BulkAction | 3",
                              {{"POST", "/api/v1/bulk-edit/apply"}, {"POST", "/api/v1/bulk-edit/preview"}}),
      body<bank::BookRequest>(
          "BookRequest",
          "company_id:text? journal_id:text bank_account_id:text fiscal_year:i32 entries:list<BookEntry> | 5",
          {{"POST", "/api/v1/bank/book"}}),
      body<bank::DismissBody>("bank::DismissBody", "company_id:text? ids:list<i64> | 2",
                              {{"POST", "/api/v1/bank/staging/dismiss"}}),
      body<bank::SaveProfileBody>(
          "SaveProfileBody",
          "id:text name:text description:text? delimiter:text has_header:flag date_column:i32 date_format:text "
          "amount_column:i32 description_column:i32 counterparty_name_column:i32? counterparty_iban_column:i32? "
          "reference_column:i32? amount_is_signed:flag credit_debit_column:i32? | 14",
          {{"POST", "/api/v1/bank/profiles"}}),
      body<bank::RulePayload>(
          "bank_rules::RulePayload",
          "company_id:text? name:text enabled:flag=true priority:i64=100 counterparty_iban_pattern:text? "
          "counterparty_name_pattern:text? description_pattern:text? amount_min:text? amount_max:text? "
          "direction:text=\"any\" target_account_id:text target_relation_id:text? target_vat_code:text? "
          "confidence_override:text=\"0.95\" match_mode:text=\"like\" note:text? | 11 @1",
          {{"POST", "/api/v1/bank/match-rules"}, {"PUT", "/api/v1/bank/match-rules/1"}}),
      body<workbench::PostMessageBody>("PostMessageBody", "company_id:text? body:text | 2",
                                       {{"POST", "/api/v1/transactions/1/questions"}}),
      body<vat::MarkFiledBody>(
          "MarkFiledBody",
          "company_id:text? fiscal_year:i32 period_type:text period_number:i64 reference:text? rubrieken:json? | 4",
          {{"POST", "/api/v1/vat/return-status"}}),
      body<vat::SaveObMappingBody>("SaveObMappingBody",
                                   "company_id:text? rubriek:text account_ids:list<text> description:text? | 4",
                                   {{"POST", "/api/v1/vat/ob-mapping"}}),
      body<vat::SuppletiePdfBody>("SuppletiePdfBody",
                                  "company_name:text=empty kvk:text? btw_nr:text? fiscal_year:i32 "
                                  "rows:list<SuppletieRow> total_aangegeven:text=empty total_correct:text=empty "
                                  "total_verschil:text=empty generated_on:text=empty | 5 @3",
                                  {{"POST", "/api/v1/vat/suppletie/pdf"}}),
      body<core::VatCode>(
          "VatCode",
          "company_id:text id:text description:text rate:decimal to_pay_account_id:text? to_claim_account_id:text? | 6",
          {{"POST", "/api/v1/vat/codes"}, {"PUT", "/api/v1/vat/codes/update"}}),
      body<vat::VatRatePeriod>(
          "VatRatePeriod",
          "id:i64? company_id:text vat_code_id:text rate:decimal valid_from:date valid_to:date? description:text? | 7",
          {{"POST", "/api/v1/vat/rates"}}),
      body<periods::ChecklistStepBody>("ChecklistStepBody",
                                       "company_id:text? completed:flag? marked_na:flag? notes:text? | 4",
                                       {{"PUT", "/api/v1/yearend/2025/checklist/x"}}),
      body<vat::DisableBody>("DisableBody", "company_id:text? reason:text? | 1", {{"POST", "/api/v1/kor/disable"}}),
      body<vat::EnableBody>("EnableBody", "company_id:text? start_date:text? threshold:text? | 1",
                            {{"POST", "/api/v1/kor/enable"}}),
      body<vat::CreateGoodBody>(
          "CreateGoodBody",
          "company_id:text? description:text purchase_date:text purchase_price:text purchase_relation_id:text? "
          "category:text? auto_book:flag? payment_account:text? journal_id:text? | 9",
          {{"POST", "/api/v1/margin/goods"}}),
      body<vat::SellGoodBody>("SellGoodBody",
                              "company_id:text? good_id:text sale_date:text sale_price:text sale_relation_id:text? "
                              "payment_account:text? journal_id:text? | 7",
                              {{"POST", "/api/v1/margin/goods/sell"}}),
      body<vat::WriteOffBody>("WriteOffBody", "company_id:text? good_id:text reason:text? | 3",
                              {{"POST", "/api/v1/margin/goods/write-off"}}),
      body<currency::SaveCurrencyBody>("SaveCurrencyBody",
                                       "code:text name:text symbol:text? decimals:i32? active:flag? | 5",
                                       {{"POST", "/api/v1/currency/currencies"}}),
      body<currency::SaveRateBody>("SaveRateBody", "from_currency:text to_currency:text? rate:text date:text | 4",
                                   {{"POST", "/api/v1/currency/rates"}}),
      body<currency::ToggleCurrencyBody>("ToggleCurrencyBody", "code:text active:flag | 2",
                                         {{"POST", "/api/v1/currency/currencies/toggle"}}),
      body<annual_report::CreateSectionBody>("CreateSectionBody",
                                             "company_id:text? parent:text label:text sort_order:i64? "
                                             "show_detail:flag? calculated:flag? calculated_formula:text? | 7",
                                             {{"POST", "/api/v1/annual-report/sections"}}),
      body<annual_report::ReorderBody>("ReorderBody", "company_id:text? items:list<ReorderItem> | 2",
                                       {{"POST", "/api/v1/annual-report/sections/reorder"}}),
      body<annual_report::UpdateSectionBody>("UpdateSectionBody",
                                             "id:i64 company_id:text? parent:text? label:text? sort_order:i64? "
                                             "show_detail:flag? calculated:flag? calculated_formula:text? | 8",
                                             {{"PUT", "/api/v1/annual-report/sections/update"}}),
      body<annual_report::AddSectionAccountBody>(
          "AddSectionAccountBody",
          "company_id:text? section_id:i64 account_id:text sub_label:text? sort_order:i64? | 5",
          {{"POST", "/api/v1/annual-report/sections/accounts"}}),
      body<annual_report::BulkMappingBody>("BulkMappingBody", "company_id:text? mappings:list<BulkMappingItem> | 2",
                                           {{"POST", "/api/v1/annual-report/sections/accounts/bulk"}}),
      body<annual_report::AutoAssignBody>("AutoAssignBody", "company_id:text? | 1",
                                          {{"POST", "/api/v1/annual-report/auto-assign-mappings"}}),
      body<annual_report::UpsertTextBody>("UpsertTextBody", "company_id:text? key:text value:text | 3",
                                          {{"POST", "/api/v1/annual-report/texts"}}),
      body<annual_report::ConfigImportBody>("ConfigImportBody", "company_id:text? mode:text=\"merge\" data:json | 3 @2",
                                            {{"POST", "/api/v1/annual-report/config/import"}}),
      body<annual_report::CreateStakeholderBody>(
          "CreateStakeholderBody",
          "company_id:text? name:text role:text? share_pct:text? capital_account_id:text? current_account_id:text? "
          "interest_rate_pct:text? sort_order:i64? | 8",
          {{"POST", "/api/v1/annual-report/stakeholders"}}),
      body<annual_report::UpdateStakeholderBody>(
          "UpdateStakeholderBody",
          "id:text company_id:text? name:text? role:text? share_pct:text? capital_account_id:text? "
          "current_account_id:text? interest_rate_pct:text? sort_order:i64? | 9",
          {{"PUT", "/api/v1/annual-report/stakeholders/update"}}),
      body<annual_report::BookCorrectionBody>(
          "BookCorrectionBody",
          "company_id:text? fiscal_year:i32 stakeholder_id:text target_opening_balance:text target_account_id:text? "
          "offset_account_id:text description:text? journal_id:text? | 6 @1",
          {{"POST", "/api/v1/annual-report/capital-mutations/book-correction"}}),
      body<annual_report::BookVoorraadMutationBody>(
          "BookVoorraadMutationBody",
          "company_id:text? fiscal_year:i32 voorraad_account_id:text kostprijs_account_id:text "
          "target_closing_balance:text? mutation_amount:text? period_number:u8? journal_id:text? description:text? | 4 "
          "@1",
          {{"POST", "/api/v1/annual-report/capital-mutations/book-voorraadmutation"}}),
      body<annual_report::ProfitShareRow>("ProfitShareRow",
                                          "id:i64? company_id:text? stakeholder_id:text fiscal_year:i32 share_pct:text "
                                          "fixed_interest_amount:text=\"0\" notes:text? | 5 @2",
                                          {{"POST", "/api/v1/annual-report/profit-shares"}}),
      body<annual_report::CreateFixedAssetBody>(
          "CreateFixedAssetBody",
          "company_id:text? description:text category:text? purchase_date:text purchase_price:text "
          "depreciation_method:text? depreciation_years:i64? asset_account_id:text? "
          "accumulated_depreciation_account_id:text? expense_account_id:text? disposed_date:text? residual_value:text? "
          "notes:text? | 13",
          {{"POST", "/api/v1/annual-report/fixed-assets"}}),
      body<annual_report::UpdateFixedAssetBody>(
          "UpdateFixedAssetBody",
          "id:text company_id:text? description:text? category:text? purchase_date:text? purchase_price:text? "
          "depreciation_method:text? depreciation_years:i64? asset_account_id:text? "
          "accumulated_depreciation_account_id:text? expense_account_id:text? disposed_date:text? residual_value:text? "
          "notes:text? | 14",
          {{"PUT", "/api/v1/annual-report/fixed-assets/update"}}),
      body<reports::CreatePayload>(
          "custom_reports::CreatePayload",
          "company_id:text? name:text description:text? report_type:text=\"ledger\" visibility:text=\"private\" "
          "owner_user_id:text? config:ReportConfig chart_type:text=\"none\" pinned_dashboard:flag=false | 7 @1",
          {{"POST", "/api/v1/custom-reports/create"}}),
      body<reports::IdPayload>("custom_reports::IdPayload", "id:text company_id:text? | 1",
                               {{"POST", "/api/v1/custom-reports/delete"}}),
      body<reports::PreviewPayload>("PreviewPayload", "company_id:text? config:ReportConfig | 2 @1",
                                    {{"POST", "/api/v1/custom-reports/preview"}}),
      body<reports::RunPayload>("RunPayload", "company_id:text? id:text date_from:text? date_to:text? | 2 @1",
                                {{"POST", "/api/v1/custom-reports/run"}}),
      body<reports::UpdatePayload>("custom_reports::UpdatePayload",
                                   "id:text company_id:text? name:text? description:text~ visibility:text? "
                                   "config:ReportConfig? chart_type:text? pinned_dashboard:flag? | 1",
                                   {{"POST", "/api/v1/custom-reports/update"}}),
      body<analysis::DimensionPayload>(
          "DimensionPayload",
          "company_id:text? code:text name:text description:text? icon:text? sort_order:i64=0 active:flag=true | 3 @1",
          {{"POST", "/api/v1/analysis/dimensions"}}),
      body<analysis::IdPayload>(
          "analysis::IdPayload", "id:text company_id:text? | 1",
          {{"POST", "/api/v1/analysis/dimensions/delete"}, {"POST", "/api/v1/analysis/values/delete"}}),
      body<analysis::TagBatchPayload>("TagBatchPayload", "company_id:text? tags:list<TagBatchItem> | 2 @1",
                                      {{"POST", "/api/v1/analysis/lines/tag-batch"}}),
      body<analysis::TagPayload>(
          "TagPayload", "company_id:text? transaction_id:i64 line_nr:i64 dimension_id:text value_id:text | 5 @1",
          {{"POST", "/api/v1/analysis/lines/tag"}}),
      body<analysis::UntagPayload>("UntagPayload",
                                   "company_id:text? transaction_id:i64 line_nr:i64 dimension_id:text | 4 @1",
                                   {{"POST", "/api/v1/analysis/lines/untag"}}),
      body<analysis::UpdateDimensionPayload>("UpdateDimensionPayload",
                                             "id:text company_id:text? code:text? name:text? description:text~ "
                                             "icon:text~ sort_order:i64? active:flag? | 1",
                                             {{"POST", "/api/v1/analysis/dimensions/update"}}),
      body<analysis::UpdateValuePayload>(
          "UpdateValuePayload",
          "id:text company_id:text? code:text? name:text? description:text~ parent_id:text~ status:text? "
          "start_date:text~ end_date:text~ lead_user_id:text~ budget_amount:text~ | 1",
          {{"POST", "/api/v1/analysis/values/update"}}),
      body<analysis::ValuePayload>(
          "ValuePayload",
          "company_id:text? dimension_id:text code:text name:text description:text? parent_id:text? start_date:text? "
          "end_date:text? lead_user_id:text? budget_amount:text? | 4 @1",
          {{"POST", "/api/v1/analysis/values"}}),
      body<analysis::AlertParams>("AlertParams",
                                  "company_id:text? year:i32 through_month:u8? to:text? dry_run:flag=false | 4",
                                  {{"POST", "/api/v1/budgets/send-alerts"}}),
      body<analysis::BulkBody>("budgets::BulkBody", "company_id:text? fiscal_year:i32 items:list<BulkItem> | 3",
                               {{"POST", "/api/v1/budgets/bulk"}}),
      body<analysis::CopyFromBody>(
          "CopyFromBody", "company_id:text? source_year:i32 target_year:i32 multiplier:text? overwrite:flag=false | 3",
          {{"POST", "/api/v1/budgets/copy-from"}}),
      body<analysis::UpsertBody>("UpsertBody",
                                 "company_id:text? fiscal_year:i32 account_id:text month:u8 amount:text note:text? | 5",
                                 {{"POST", "/api/v1/budgets"}}),
      body<analysis::CreateScenarioBody>("CreateScenarioBody", "company_id:text? label:text note:text? | 3",
                                         {{"POST", "/api/v1/scenarios"}}),
      body<checks::DismissBody>("anomalies::DismissBody", "company_id:text? transaction_id:i64 anomaly_type:text | 3",
                                {{"POST", "/api/v1/anomalies/dismiss"}}),
      body<integrations::CreatePayload>(
          "integrations::CreatePayload",
          "company_id:text? provider:text name:text sandbox:flag=false credentials:json "
          "config:json=computed sync_journal_id:text? sync_interval_minutes:i64=15 | 5 @1",
          {{"POST", "/api/v1/integrations"}}),
      body<integrations::IntegrationUpdate>("IntegrationUpdate",
                                            "name:text? enabled:flag? sandbox:flag? credentials:json? config:json? "
                                            "sync_journal_id:text~ sync_interval_minutes:i64? | 7",
                                            {{"POST", "/api/v1/integrations/update?id=x"}}),
      body<integrations::StartConsentBody>("StartConsentBody", "company_id:text? id:text bank_id:text market:text? | 3",
                                           {{"POST", "/api/v1/integrations/psd2/start-consent"}}),
      body<integrations::ConfirmBody>("ConfirmBody", "journal_id:text? | 0",
                                      {{"POST", "/api/v1/integrations/drafts/confirm?id=1"}}),
      body<integrations::UpdateBody>(
          "UpdateBody", "suggestion:SuggestedBooking? matched_invoice_id:text? matched_relation_id:text? | 0",
          {{"POST", "/api/v1/integrations/drafts/update?id=1"}}),
      body<mailbox::FilterBody>("FilterBody",
                                "company_id:text? name:text enabled:flag=true sender_pattern:text? "
                                "subject_pattern:text? require_attachment:text=\"any\" sort_order:i64=0 | 5",
                                {{"POST", "/api/v1/mailbox/filters"}, {"PUT", "/api/v1/mailbox/filters/1"}}),
      body<mailbox::PollNowBody>("PollNowBody", "company_id:text? | 1",
                                 {{"POST", "/api/v1/mailbox/poll-now"}, {"POST", "/api/v1/mailbox/test-connection"}}),
      body<documents::DismissRuleBody>("DismissRuleBody", "company_id:text? supplier_pattern:text | 2",
                                       {{"POST", "/api/v1/ocr/rules/dismiss"}}),
      body<documents::LearnBody>("LearnBody",
                                 "supplier:text account_id:text vat_rate:u8? relation_id:text? company_id:text? | 2",
                                 {{"POST", "/api/v1/ocr/learn"}}),
      body<approvals::CreateRulePayload>("approvals::CreateRulePayload",
                                         "company_id:text? name:text trigger:RuleTrigger approver_group_id:text=empty "
                                         "mode:text=empty enabled:flag=true sort_order:i64=0 | 3 @1",
                                         {{"POST", "/api/v1/approvals/rules/create"}}),
      body<approvals::DecidePayload>("DecidePayload", "company_id:text? id:text decision:text reason:text? | 3 @1",
                                     {{"POST", "/api/v1/approvals/decide"}}),
      body<approvals::IdPayload>("approvals::IdPayload", "id:text company_id:text? | 1",
                                 {{"POST", "/api/v1/approvals/rules/delete"}}),
      body<approvals::UpdateRulePayload>("approvals::UpdateRulePayload",
                                         "id:text company_id:text? name:text? trigger:RuleTrigger? "
                                         "approver_group_id:text? mode:text? enabled:flag? sort_order:i64? | 1",
                                         {{"POST", "/api/v1/approvals/rules/update"}}),
      body<templates::CopyBody>(
          "CopyBody",
          "source_company_id:text target_company_id:text rule_ids:list<i64>=empty kinds:list<text>=computed | 2",
          {{"POST", "/api/v1/account-rules/copy-from-company"}}),
      body<templates::ExclusionRuleDto>(
          "ExclusionRuleDto",
          "id:i64? scope:text company_id:text? match_type:text pattern:text target_scope:text=\"pl_all\" notes:text? | "
          "5 @1",
          {{"POST", "/api/v1/account-rules/exclusions"}, {"PUT", "/api/v1/account-rules/exclusions/1"}}),
      body<templates::ImportBody>("ImportBody", "company_id:text? mode:text=\"merge\" data:ImportData | 3 @2",
                                  {{"POST", "/api/v1/account-rules/import"}}),
      body<templates::PromoteBody>("PromoteBody", "kind:text rule_ids:list<i64> company_id:text? | 3",
                                   {{"POST", "/api/v1/account-rules/promote-to-global"}}),
      body<templates::SuggestionRuleDto>(
          "SuggestionRuleDto",
          "id:i64? scope:text company_id:text? prefix:text account_type:text=\"any\" section_label:text priority:i64=0 "
          "notes:text? | 6 @1",
          {{"POST", "/api/v1/account-rules/suggestions"}, {"PUT", "/api/v1/account-rules/suggestions/1"}}),
      body<ledger::ApplyBody>("ApplyBody", "company_id:text? template_id:text selected_account_ids:list<text>? | 2",
                              {{"POST", "/api/v1/coa-templates/apply"}}),
      body<companies::CreateCompanyBody>("CreateCompanyBody", "id:text name:text | 2", {{"POST", "/api/v1/companies"}}),
      body<companies::UpdateCompanyBody>("UpdateCompanyBody",
                                         "name:text? tax_ident:text? tax_registration_country:text? street:text? "
                                         "city:text? postal_code:text? country:text? kvk_number:text? | 8",
                                         {{"PUT", "/api/v1/companies/1"}}),
      body<companies::WorkflowBody>("WorkflowBody", "status:text note:text? | 2",
                                    {{"PUT", "/api/v1/companies/1/workflow"}}),
      body<companies::SeedBody>("SeedBody", "company_id:text? wipe_existing:flag=false | 1",
                                {{"POST", "/api/v1/demo/seed"}}),
      body<settings::BackupFileBody>("BackupFileBody", "filename:text password:text? | 1",
                                     {{"POST", "/api/v1/settings/backup/delete"},
                                      {"POST", "/api/v1/settings/backup/preview"},
                                      {"POST", "/api/v1/settings/backup/restore-from-list"}}),
      body<settings::RestoreAsScenarioBody>("RestoreAsScenarioBody",
                                            "filename:text password:text? source_company_id:text=\"default\" | 1",
                                            {{"POST", "/api/v1/settings/backup/restore-as-scenario"}}),
      body<settings::SaveSettingBody>("SaveSettingBody", "company_id:text? key:text value:text description:text? | 4",
                                      {{"POST", "/api/v1/settings"}}),
      body<settings::TestEmailBody>("TestEmailBody", "to:text? | 1", {{"POST", "/api/v1/settings/send-test-email"}}),
      body<mail::SendMonthlyPlBody>("SendMonthlyPlBody", "company_id:text? year:i32 month:u8 to:text? | 4",
                                    {{"POST", "/api/v1/email/send-monthly-pl"}}),
      body<mail::SendWeeklySummaryBody>("SendWeeklySummaryBody", "company_id:text? to:text? | 2",
                                        {{"POST", "/api/v1/email/send-weekly-summary"}}),
      body<companies::EmailBundleBody>(
          "EmailBundleBody", "company_id:text? year:i32 to:text? message:text? include_attachments:flag=true | 4",
          {{"POST", "/api/v1/exports/accountant/email"}}),
      body<workbench::BulkJaarrekeningBody>("BulkJaarrekeningBody",
                                            "company_ids:list<text> fiscal_year:i32 post_result_destination:flag=false "
                                            "exclude_result_accounts:flag=false | 2",
                                            {{"POST", "/api/v1/workbench/bulk-jaarrekening"}}),
      body<workbench::BulkWorkflowBody>("BulkWorkflowBody", "company_ids:list<text> status:text note:text? | 3",
                                        {{"POST", "/api/v1/workbench/bulk-workflow"}}),
      body<workbench::CreateEntryBody>("CreateEntryBody",
                                       "company_id:text? action:text minutes:i64 note:text? entry_date:text? | 5",
                                       {{"POST", "/api/v1/time-entries"}}),
  };
  return rows;
}

// Records that occur within a body from body_rows. sample_value looks them up by record name, so a
// new nested record needs a row here or a fixed sample there; without either, building a body that
// contains it throws. Deeper levels have rows of their own: ReportConfig, its ReportFilter and the
// DateRange in that filter are three rows with the pointers /config, /config/filter and
// /config/filter/date_range.
const std::vector<NestedRow>& nested_rows() {
  // SuggestionRuleDto and ExclusionRuleDto stand in body_rows as well, since routes also read them
  // as a whole body; a change to either must be made in both lines.
  static const std::vector<NestedRow> rows = {
      nested<core::TransactionLine>(
          "line_nr:i64 account_id:text doc_ref:text? effective_date:date description:text amount:decimal "
          "debit_credit:DebitCredit relation_id:text? invoice_ref:text? base_amount:decimal? | 9",
          "Transaction", "/lines/0", "lines[0]"),
      nested<journal::BatchRow>(
          "date:text journal_id:text description:text expense_account_id:text counter_account_id:text amount:text "
          "vat_rate:u8? vat_account_id:text? kind:text? relation_id:text? invoice_ref:text? | 6",
          "BatchBody", "/items/0", "items[0]"),
      nested<bank::BookEntry>(
          "date:text amount:text credit_debit:text description:text counter_account_id:text relation_id:text? "
          "invoice_ref:text? splits:list<BookEntrySplit>? staging_id:i64? | 6",
          "BookRequest", "/entries/0", "entries[0]"),
      nested<bank::BookEntrySplit>("invoice_ref:text amount:text | 2", "BookRequest", "/entries/0/splits/0",
                                   "entries[0].splits[0]"),
      nested<journal::ImportEntry>("journal_id:text? date:text description:text lines:list<ImportLine> | 4",
                                   "ImportEntriesBody", "/entries/0", "entries[0]"),
      nested<journal::ImportLine>(
          "account_id:text debit:text? credit:text? description:text? relation_id:text? invoice_ref:text? | 6",
          "ImportEntriesBody", "/entries/0/lines/0", "entries[0].lines[0]"),
      nested<templates::TemplateLine>(
          "account_id:text description:text amount:text? debit_credit:text relation_id:text? | 5", "BookingTemplate",
          "/lines/0", "lines[0]"),
      nested<integrations::SuggestedBooking>(
          "date:text description:text lines:list<SuggestedLine> issues:list<text> | 4", "UpdateBody", "/suggestion",
          "suggestion"),
      nested<integrations::SuggestedLine>(
          "account_id:text debit:decimal credit:decimal description:text relation_id:text? "
          "matched_transaction_id:text? | 6",
          "UpdateBody", "/suggestion/lines/0", "suggestion.lines[0]"),
      nested<analysis::TagBatchItem>("transaction_id:i64 line_nr:i64 dimension_id:text value_id:text | 4",
                                     "TagBatchPayload", "/tags/0", "tags[0]"),
      nested<templates::ImportData>(
          "suggestions:list<SuggestionRuleDto>=empty exclusions:list<ExclusionRuleDto>=empty | 0", "ImportBody",
          "/data", "data"),
      nested<templates::SuggestionRuleDto>(
          "id:i64? scope:text company_id:text? prefix:text account_type:text=\"any\" section_label:text "
          "priority:i64=0 notes:text? | 6 @1",
          "ImportBody", "/data/suggestions/0", "data.suggestions[0]"),
      nested<templates::ExclusionRuleDto>(
          "id:i64? scope:text company_id:text? match_type:text pattern:text target_scope:text=\"pl_all\" "
          "notes:text? | 5 @1",
          "ImportBody", "/data/exclusions/0", "data.exclusions[0]"),
      nested<annual_report::BulkMappingItem>(
          "section_id:i64 company_id:text? account_id:text sub_label:text? sort_order:i64? | 5", "BulkMappingBody",
          "/mappings/0", "mappings[0]"),
      nested<annual_report::ReorderItem>("id:i64 sort_order:i64 | 2", "ReorderBody", "/items/0", "items[0]"),
      nested<analysis::BulkItem>("account_id:text month:u8 amount:text note:text? | 3", "budgets::BulkBody", "/items/0",
                                 "items[0]"),
      nested<vat::SuppletieRow>(
          "rubriek:text label:text aangegeven:text=empty correct:text=empty verschil:text=empty | 2",
          "SuppletiePdfBody", "/rows/0", "rows[0]"),
      nested<core::Address>("street:text city:text postal_code:text country:text | 4", "Relation", "/street_address",
                            "street_address"),
      nested<core::BankAccount>("account_nr:text bank_id:text? | 2", "Relation", "/bank_accounts/0",
                                "bank_accounts[0]"),
      nested<bulk::BulkFilter>(
          "account_id:text? journal_id:text? date_from:text? date_to:text? fiscal_year:i32? relation_id:text? | 6",
          "BulkRequest", "/filter", "filter"),
      nested<reports::ReportConfig>(
          "rows:RowSpec columns:ColumnSpec measure:Measure=debit_minus_credit filter:ReportFilter=empty "
          "sort:SortSpec=empty insights:InsightConfig=empty | 2",
          "custom_reports::CreatePayload", "/config", "config"),
      nested<reports::ReportFilter>(
          "account_range:pair<text,text>? account_ids:list<text>? journal_ids:list<text>? date_range:DateRange? "
          "relation_ids:list<text>? dimension_filters:list<DimensionFilter>=empty | 0",
          "custom_reports::CreatePayload", "/config/filter", "config.filter"),
      nested<reports::DateRange>("from:text to:text | 2", "custom_reports::CreatePayload", "/config/filter/date_range",
                                 "config.filter.date_range"),
      nested<reports::DimensionFilter>("dimension_id:text value_ids:list<text> | 2", "custom_reports::CreatePayload",
                                       "/config/filter/dimension_filters/0", "config.filter.dimension_filters[0]"),
      nested<reports::SortSpec>("by:SortKey=label direction:SortDirection=asc | 0", "PreviewPayload", "/config/sort",
                                "config.sort"),
      nested<reports::InsightConfig>(
          "enabled:flag=false percent_threshold:number=20 amount_threshold:number=100 top_n:u32=5 | 0",
          "PreviewPayload", "/config/insights", "config.insights"),
  };
  return rows;
}

// Record name -> expected shape, for building samples of nested records.
const std::map<std::string, std::string>& expected_shapes() {
  // Keyed by record name, without the module of the label. For a name that comes back in
  // body_rows, emplace keeps the first shape, whereas the assignment for nested rows replaces what
  // is there. A nested record is thus built from its nested row, and the order of the two loops
  // matters.
  static const auto shapes = [] {
    std::map<std::string, std::string> out;
    for (const auto& row : body_rows()) out.emplace(row.name, row.expected);
    for (const auto& row : nested_rows()) out[row.name] = row.expected;
    return out;
  }();
  return shapes;
}

// Starts from the line typed in the table and not from the declared shape, so a sample follows
// what is expected of the record. It throws when the line has no array length or names a type
// without a sample.
Json sample_of(const std::string& expected) { return sample_object(parse_shape(expected), expected_shapes()); }

// Looks for the label and not the record name, so records that share a name need their prefix:
// groups::IdPayload, not IdPayload. An unknown label throws, so a typing error stops the test
// instead of checking nothing.
const BodyRow& body_row(const std::string& label) {
  for (const auto& row : body_rows()) {
    if (row.label == label) return row;
  }
  throw std::invalid_argument("no body row " + label);
}

// Turns a label into a bare record name: groups::IdPayload becomes IdPayload, and LoginRequest,
// which has no colons, stays as it is. The search runs from the end, so with several prefixes just
// the last part is left, and the 2 skips the colons themselves.
std::string without_module(const std::string& label) {
  const auto colons = label.rfind("::");
  return colons == std::string::npos ? label : label.substr(colons + 2);
}

}  // namespace morvinta::request_records_test
