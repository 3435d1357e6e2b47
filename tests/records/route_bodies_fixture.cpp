/*
 * Turns a record type's declared fields into one line of plain words, and holds a table that pairs
 * record types with a line in that same notation. documented_fields walks the fields, takes the
 * type from type_word and hands a default to default_word, which settles the simple cases and
 * leaves the rest to value_word. value_word calls itself for optionals and lists and goes back to
 * type_word to name a record. The only state is two constant tables, each built on first use, so
 * calls can come in any order. The wording is repeated literally in the table, so a changed word
 * here has to be changed in the rows that use it.
 */
#include "records/route_bodies_fixture.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

namespace morvinta::records_test {

namespace {

using records_catalogue::DefaultKind;
using records_catalogue::FieldInfo;
using records_catalogue::TypeForm;
using B = TypeForm::Base;
using Json = nlohmann::ordered_json;

// Gives the type half of a field's description. The nesting of the form becomes a chain of
// prefixes read from the outside in: an optional list of a named type `BookEntrySplit` reads
// "optional list of `BookEntrySplit`". value_word also relies on this wording when it describes a
// record's default, so a change here shows up on both sides of the " = " in a field's text.
std::string type_word(const TypeForm& form) {
  // The vocabulary is built once, on the first call, and only read after that. The map covers
  // bases whose word never varies; the lambdas cover those that need something from the form. The
  // ones that take strings receive an inner type already put into words and just add to it, so
  // they must not add punctuation of their own: "; " and " = " are what documented_fields uses to
  // separate its parts. The entries are matched by position, and several lambdas share a
  // signature, so swapping two of them would still compile and change the text.
  static const records_catalogue::TypeWords words{
      {{B::Text, "text"},
       {B::Boolean, "flag"},
       {B::Float, "floating-point number"},
       {B::Decimal, "decimal"},
       {B::Date, "date"},
       {B::Json, "JSON value"},
       {B::Other, "value"}},
      [](const TypeForm& f) {
        // Width and signedness both appear in the text, so widening a field changes its
        // description: 8 bits unsigned gives "8-bit unsigned integer", 64 bits signed gives
        // "64-bit integer". Signed is the unmarked case. The parentheses matter, because + binds
        // tighter than ?: and the suffix has to be chosen before it is appended.
        return std::to_string(f.bits) + (f.is_signed ? "-bit integer" : "-bit unsigned integer");
      },
      [](const std::string& inner) { return "optional " + inner; },
      [](const std::string& inner) { return "optional optional " + inner; },
      [](const std::string& inner) { return "list of " + inner; },
      [](const std::string& first, const std::string& second) {
        // Two texts get a short plural form, as in the "optional pair of texts" of account_range;
        // another mix is spelled out, so a text and a date give "pair of text and date". The test
        // compares finished words, not bases, so it depends on the map above calling B::Text
        // exactly "text". An optional text arrives as "optional text", fails the test and takes
        // the long form.
        return first == "text" && second == "text" ? std::string("pair of texts")
                                                   : "pair of " + first + " and " + second;
      },
      [](const TypeForm& f) { return "`" + f.name + "`"; }};
  // The result holds the type alone. The name before it and the default after it are added by
  // documented_fields, which lets value_word reuse this text in the middle of a sentence.
  return records_catalogue::words_of(form, words);
}

// A default value in words: "empty text", "0", "\"any\"", "the list \"a\", \"b\"".
std::string value_word(const TypeForm& form, const Json& v) {
  // The form decides how the JSON is read, not the other way round, so v has to hold what the form
  // promises. The get calls of nlohmann::json throw a type_error on a mismatch, for example when a
  // Text form comes with a number, so a wrong declaration surfaces as an exception and not as odd
  // wording. Wrapping forms strip one layer and recurse with the inner form, so the depth of
  // recursion follows the nesting of the type.
  switch (form.base) {
    case B::Text:
      // Empty text gets words instead of a pair of bare quotes, which would be easy to overlook in
      // a long line: company_name reads "text = empty text". Other text is quoted as it stands,
      // with no escaping, so the literal "merge" comes out as "merge" with its quotes. This
      // differs from the text branch in default_word, which always quotes.
      return v.get<std::string>().empty() ? "empty text" : "\"" + v.get<std::string>() + "\"";
    case B::Boolean:
      // Spelled as the JSON literals and left unquoted, which sets a flag apart from a text
      // default that happens to contain the word: enabled reads "flag = true", while a text "true"
      // would carry quotes.
      return v.get<bool>() ? "true" : "false";
    case B::Float: {
      // Reading as double also accepts a JSON number stored as an integer, so a default held as 20
      // and one held as 20.0 are described the same way. The form has already said that the field
      // is floating point; how the JSON happens to store the number does not matter.
      const double d = v.get<double>();
      // Whole numbers are forced to one decimal so that they still look like floating-point
      // values: 20 equals its floor and becomes "20.0", where an integer field would show "20". A
      // value such as 0.25 has the floor 0, fails the test and is printed by fmt in the shortest
      // form that reads back as the same double, "0.25". Using the fixed format for both would
      // round 0.25 to a single decimal and hide part of the default.
      return d == std::floor(d) ? fmt::format("{:.1f}", d) : fmt::format("{}", d);
    }
    case B::Integer:
      // One read serves each integer width, since a default within the signed 64-bit range keeps
      // its value here whatever the field's own size. The width is already named by type_word, so
      // the number stands bare: top_n gives "5" after "32-bit unsigned integer = ".
      return std::to_string(v.get<std::int64_t>());
    case B::Json:
      // The object check comes first because empty() is also true for a null and for an empty
      // array. Those two must not be called an object, so they fall through to the dump and read
      // "JSON null" and "JSON []". The config field of an integration is a case that ends up here,
      // as "JSON value = empty JSON object".
      if (v.is_object() && v.empty()) return "empty JSON object";
      // dump() without an indent writes everything on one line, which keeps the description a
      // single line. Json is the ordered variant, so keys come out in the order they were inserted
      // and not alphabetically; a default with the same keys in another order gives another text.
      return "JSON " + v.dump();
    case B::Optional:
      // A null means that the optional holds nothing, at whichever layer it is met. Anything else
      // is described by the wrapped form, so a present default reads just like that of a plain
      // field: an optional integer holding 15 gives "15", with no mention of the optional. The
      // null check has to come before the recursion, since the inner form would try to read the
      // null as its own type.
      return v.is_null() ? "none" : value_word(form.of.front(), v);
    case B::List: {
      // Without this the result would be the dangling words "the list ". A null JSON value also
      // counts as empty for nlohmann::json, so it gives "empty list" too.
      if (v.empty()) return "empty list";
      std::string out = "the list ";
      // A list has one element form, so each element is worded with of.front() and keeps its place
      // in the default. The separator goes in front of every element but the first. For the kinds
      // field of CopyBody, i = 0 adds "suggestion" in quotes and i = 1 adds a comma, a space and
      // "exclusion" in quotes, giving: the list "suggestion", "exclusion". The comma is used here
      // because "; " already separates fields.
      for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + value_word(form.of.front(), v[i]);
      return out;
    }
    case B::Record:
      // The contents of v are not looked at, so this text claims that the record's default equals
      // its members' own defaults; the members have to be looked up under the record's own
      // declaration. The article is fixed, so a name that starts with a vowel still reads "a
      // `InsightConfig`", and the table's rows spell it that way too.
      return "a " + type_word(form) + " with all its defaults";
    case B::Enumeration:
      // An enumeration's default is expected in JSON as a string, the form a client would send,
      // and is quoted like text: the measure field of ReportConfig gives "debit_minus_credit" in
      // quotes. A default stored as a number would make get throw. Unlike the Text case there is
      // no special wording for an empty string.
      return "\"" + v.get<std::string>() + "\"";
    default:
      // Bases without a case of their own, such as Decimal, Date and Other, end here, and v is not
      // read at all. Two different decimal defaults would therefore both read "a value", and a
      // change from one to the other would not show in the text. Such a base needs its own case
      // above before its defaults can be told apart.
      return "a value";
  }
}

// Gives the text that follows " = " in a field's description. The kind of default is looked at
// before its value, because some kinds carry their whole meaning in themselves and their
// default_value must not be read.
std::string default_word(const FieldInfo& f) {
  // There is no default label, so a compiler that warns about unhandled enumerators will point
  // here when a new DefaultKind is added. Until it gets its own case, a new kind would leave the
  // switch and be worded by the return at the end.
  switch (f.default_kind) {
    case DefaultKind::None:
      // documented_fields tests for None itself and leaves out the " = " as well, so this empty
      // result is not reached through it. It keeps the function complete for a direct call.
      return "";
    case DefaultKind::NoneValue:
      // Answers without touching default_value, so the field does not need a null stored there.
      // The word is the same one value_word gives for a null optional, so both routes to an absent
      // value read alike.
      return "none";
    case DefaultKind::Literal:
      // The flag outranks the form: a literal written as text is quoted even when the field's form
      // is something other than Text. It also means that an empty literal gives a pair of bare
      // quotes here, while the words "empty text" come from value_word. Moving this line below the
      // optional check would send flagged optionals through the inner form instead.
      if (f.default_is_text) return "\"" + f.default_value.get<std::string>() + "\"";
      // A literal on an optional field is a present value, so the optional layer is taken off here
      // and the null check in value_word is skipped; an absent value is expected to come as
      // NoneValue. One layer is removed. If the inner form is itself an optional, value_word deals
      // with that layer, null included.
      if (f.form.base == B::Optional) return value_word(f.form.of.front(), f.default_value);
      return value_word(f.form, f.default_value);
    case DefaultKind::Empty:
    // Both kinds leave the switch and share the return below, because their value is already
    // worked out in default_value and can be worded like any other. A list field with an empty
    // default gives "empty list" this way.
    case DefaultKind::Computed:
      break;
  }
  // The full form is passed, optional layer included, so a null is still recognised here and reads
  // "none". That is the difference from the literal branch, which hands over the inner form.
  return value_word(f.form, f.default_value);
}

}  // namespace

// Each field becomes "name: type", with " = default" when one is declared, and the fields are
// joined by "; ". A type with the two fields company_id, an optional text, and id, a text, gives
// "company_id: optional text; id: text". Fields keep the order of the declaration and are not
// sorted, so moving a member changes the result even though the JSON it accepts may stay the same.
// A declaration without fields gives an empty string.
std::string documented_fields(const records_catalogue::Declaration& d) {
  std::string out;
  for (const auto& f : d.fields) {
    // An empty result marks the first field. This holds because the line below always adds at
    // least ": ", so from the second field on the text cannot be empty, and no separator ends up
    // at the front or the back.
    if (!out.empty()) out += "; ";
    out += f.name + ": " + type_word(f.form);
    // The kind is tested, not the returned text, so that a field without a default gets no
    // trailing " = ". This keeps apart two things that look similar: "optional text" has no
    // declared default, while "optional text = none" declares that it is absent by default.
    if (f.default_kind != DefaultKind::None) out += " = " + default_word(f);
  }
  return out;
}

// Each row holds a type's bare name, the address of `declared` for that type and its field line.
// The bare name is not a unique key: IdPayload occurs for access, reports, analysis and approvals,
// and CreatePayload, UpdatePayload, BulkBody and DismissBody also occur more than once. A lookup
// by name alone would find just one of them, so the second column is what tells them apart.
// Because it names the real type, renaming or removing a record breaks the build here instead of
// leaving a stale row behind.
const std::vector<CatalogueRow>& request_body_catalogue() {
  // The field lines must match the notation of documented_fields to the character, including the
  // order of fields, the backticks around named types and the quotes around text defaults. Long
  // lines are split into adjacent literals that the compiler joins with nothing in between, so
  // each piece that is followed by another ends in "; " with its space. Losing that space gives
  // "text;id" and a line that no longer equals the generated one. When a member is added, moved,
  // retyped or given another default, its row has to change along with it.
  static const std::vector<CatalogueRow> rows = {
    // bookings, ledger accounts and relations
    {"Transaction", &declared<morvinta::core::Transaction>,
     "company_id: text; id: 64-bit integer; journal_id: text; description: text; "
     "period_number: 8-bit unsigned integer; fiscal_year: 32-bit integer; date: date; "
     "lines: list of `TransactionLine`; currency: optional text = none; "
     "exchange_rate: optional decimal = none; reverses_id: optional 64-bit integer = none"},
    {"TransactionLine", &declared<morvinta::core::TransactionLine>,
     "line_nr: 64-bit integer; account_id: text; doc_ref: optional text; effective_date: date; "
     "description: text; amount: decimal; debit_credit: `DebitCredit`; relation_id: optional text; "
     "invoice_ref: optional text; base_amount: optional decimal = none"},
    {"Journal", &declared<morvinta::core::Journal>,
     "company_id: text; id: text; description: text; journal_type: `JournalType`"},
    {"BatchBody", &declared<morvinta::journal::BatchBody>, "company_id: optional text; items: list of `BatchRow`"},
    {"BatchRow", &declared<morvinta::journal::BatchRow>,
     "date: text; journal_id: text; description: text; expense_account_id: text; counter_account_id: text; "
     "amount: text; vat_rate: optional 8-bit unsigned integer = none; vat_account_id: optional text = none; "
     "kind: optional text = none; relation_id: optional text = none; invoice_ref: optional text = none"},
    {"ImportEntriesBody", &declared<morvinta::journal::ImportEntriesBody>,
     "company_id: optional text; entries: list of `ImportEntry`"},
    {"ImportEntry", &declared<morvinta::journal::ImportEntry>,
     "journal_id: optional text; date: text; description: text; lines: list of `ImportLine`"},
    {"ImportLine", &declared<morvinta::journal::ImportLine>,
     "account_id: text; debit: optional text; credit: optional text; description: optional text; "
     "relation_id: optional text; invoice_ref: optional text"},
    {"QuickBookBody", &declared<morvinta::journal::QuickBookBody>,
     "company_id: optional text; kind: text; amount_inc_vat: text; vat_rate: 8-bit unsigned integer; "
     "date: text; description: optional text; category_account_id: text; payment_account_id: text; "
     "relation_id: optional text"},
    {"ReverseBody", &declared<morvinta::journal::ReverseBody>,
     "company_id: optional text; id: 64-bit integer; reason: optional text = none"},
    {"ReviewBody", &declared<morvinta::journal::ReviewBody>,
     "company_id: optional text; id: 64-bit integer; status: text; note: optional text"},
    {"BulkBody", &declared<morvinta::journal::BulkBody>,
     "company_id: optional text; ids: list of 64-bit integer; action: text; note: optional text"},
    {"LedgerAccount", &declared<morvinta::core::LedgerAccount>,
     "company_id: text; id: text; description: text; account_type: `AccountType`; "
     "category: optional text = none; rgs_code: optional text = none"},
    {"Relation", &declared<morvinta::core::Relation>,
     "company_id: text; id: text; name: text; contact: optional text; telephone: optional text; "
     "fax: optional text; email: optional text; website: optional text; commerce_nr: optional text; "
     "tax_registration_country: text; tax_ident: optional text; street_address: `Address`; "
     "postal_address: optional `Address`; bank_accounts: list of `BankAccount`"},
    {"Address", &declared<morvinta::core::Address>, "street: text; city: text; postal_code: text; country: text"},
    {"BankAccount", &declared<morvinta::core::BankAccount>, "account_nr: text; bank_id: optional text"},
    {"ApplyBody", &declared<morvinta::ledger::ApplyBody>,
     "company_id: optional text; template_id: text; selected_account_ids: optional list of text = none"},
    {"ChecklistStepBody", &declared<morvinta::periods::ChecklistStepBody>,
     "company_id: optional text; completed: optional flag; marked_na: optional flag; notes: optional text"},
    // VAT, margin scheme and currencies
    {"VatCode", &declared<morvinta::core::VatCode>,
     "company_id: text; id: text; description: text; rate: decimal; to_pay_account_id: optional text; "
     "to_claim_account_id: optional text"},
    {"VatRatePeriod", &declared<morvinta::vat::VatRatePeriod>,
     "id: optional 64-bit integer; company_id: text; vat_code_id: text; rate: decimal; valid_from: date; "
     "valid_to: optional date; description: optional text"},
    {"SaveObMappingBody", &declared<morvinta::vat::SaveObMappingBody>,
     "company_id: optional text; rubriek: text; account_ids: list of text; description: optional text"},
    {"MarkFiledBody", &declared<morvinta::vat::MarkFiledBody>,
     "company_id: optional text; fiscal_year: 32-bit integer; period_type: text; "
     "period_number: 64-bit integer; reference: optional text = none; rubrieken: optional JSON value = none"},
    {"SuppletiePdfBody", &declared<morvinta::vat::SuppletiePdfBody>,
     "company_name: text = empty text; kvk: optional text = none; btw_nr: optional text = none; "
     "fiscal_year: 32-bit integer; rows: list of `SuppletieRow`; total_aangegeven: text = empty text; "
     "total_correct: text = empty text; total_verschil: text = empty text; generated_on: text = empty text"},
    {"SuppletieRow", &declared<morvinta::vat::SuppletieRow>,
     "rubriek: text; label: text; aangegeven: text = empty text; correct: text = empty text; "
     "verschil: text = empty text"},
    {"EnableBody", &declared<morvinta::vat::EnableBody>,
     "company_id: optional text; start_date: optional text = none; threshold: optional text = none"},
    {"DisableBody", &declared<morvinta::vat::DisableBody>, "company_id: optional text; reason: optional text = none"},
    {"CreateGoodBody", &declared<morvinta::vat::CreateGoodBody>,
     "company_id: optional text; description: text; purchase_date: text; purchase_price: text; "
     "purchase_relation_id: optional text; category: optional text; auto_book: optional flag; "
     "payment_account: optional text; journal_id: optional text"},
    {"SellGoodBody", &declared<morvinta::vat::SellGoodBody>,
     "company_id: optional text; good_id: text; sale_date: text; sale_price: text; "
     "sale_relation_id: optional text; payment_account: optional text; journal_id: optional text"},
    {"WriteOffBody", &declared<morvinta::vat::WriteOffBody>,
     "company_id: optional text; good_id: text; reason: optional text"},
    {"SaveCurrencyBody", &declared<morvinta::currency::SaveCurrencyBody>,
     "code: text; name: text; symbol: optional text; decimals: optional 32-bit integer; active: optional flag"},
    {"ToggleCurrencyBody", &declared<morvinta::currency::ToggleCurrencyBody>, "code: text; active: flag"},
    {"SaveRateBody", &declared<morvinta::currency::SaveRateBody>,
     "from_currency: text; to_currency: optional text; rate: text; date: text"},
    // booking templates, account rules and bulk edits
    {"BookingTemplate", &declared<morvinta::templates::BookingTemplate>,
     "id: optional text; company_id: text; name: text; description: optional text; journal_id: text; "
     "lines: list of `TemplateLine`; relation_id: optional text; match_iban: optional text; "
     "match_name_contains: optional text; is_recurring: optional flag; recurrence_interval: optional text; "
     "recurring_day: optional 32-bit integer; next_run_date: optional text; last_run_date: optional text"},
    {"TemplateLine", &declared<morvinta::templates::TemplateLine>,
     "account_id: text; description: text; amount: optional text; debit_credit: text; "
     "relation_id: optional text"},
    {"RunBody", &declared<morvinta::templates::RunBody>, "company_id: optional text"},
    {"RunOneBody", &declared<morvinta::templates::RunOneBody>, "company_id: optional text; id: text"},
    {"SuggestionRuleDto", &declared<morvinta::templates::SuggestionRuleDto>,
     "id: optional 64-bit integer = none; scope: text; company_id: optional text = none; prefix: text; "
     "account_type: text = \"any\"; section_label: text; priority: 64-bit integer = 0; "
     "notes: optional text = none"},
    {"ExclusionRuleDto", &declared<morvinta::templates::ExclusionRuleDto>,
     "id: optional 64-bit integer = none; scope: text; company_id: optional text = none; match_type: text; "
     "pattern: text; target_scope: text = \"pl_all\"; notes: optional text = none"},
    {"CopyBody", &declared<morvinta::templates::CopyBody>,
     "source_company_id: text; target_company_id: text; rule_ids: list of 64-bit integer = empty list; "
     "kinds: list of text = the list \"suggestion\", \"exclusion\""},
    {"PromoteBody", &declared<morvinta::templates::PromoteBody>,
     "kind: text; rule_ids: list of 64-bit integer; company_id: optional text"},
    {"ImportBody", &declared<morvinta::templates::ImportBody>,
     "company_id: optional text = none; mode: text = \"merge\"; data: `ImportData`"},
    {"ImportData", &declared<morvinta::templates::ImportData>,
     "suggestions: list of `SuggestionRuleDto` = empty list; "
     "exclusions: list of `ExclusionRuleDto` = empty list"},
    {"BulkRequest", &declared<morvinta::bulk::BulkRequest>,
     "company_id: optional text; filter: `BulkFilter` = a `BulkFilter` with all its defaults; "
     "action: `BulkAction`"},
    {"BulkFilter", &declared<morvinta::bulk::BulkFilter>,
     "account_id: optional text; journal_id: optional text; date_from: optional text; date_to: optional text; "
     "fiscal_year: optional 32-bit integer; relation_id: optional text"},
    // bank statements and match rules
    {"BookRequest", &declared<morvinta::bank::BookRequest>,
     "company_id: optional text; journal_id: text; bank_account_id: text; fiscal_year: 32-bit integer; "
     "entries: list of `BookEntry`"},
    {"BookEntry", &declared<morvinta::bank::BookEntry>,
     "date: text; amount: text; credit_debit: text; description: text; counter_account_id: text; "
     "relation_id: optional text; invoice_ref: optional text = none; "
     "splits: optional list of `BookEntrySplit` = none; staging_id: optional 64-bit integer = none"},
    {"BookEntrySplit", &declared<morvinta::bank::BookEntrySplit>, "invoice_ref: text; amount: text"},
    {"SaveProfileBody", &declared<morvinta::bank::SaveProfileBody>,
     "id: text; name: text; description: optional text; delimiter: text; has_header: flag; "
     "date_column: 32-bit integer; date_format: text; amount_column: 32-bit integer; "
     "description_column: 32-bit integer; counterparty_name_column: optional 32-bit integer; "
     "counterparty_iban_column: optional 32-bit integer; reference_column: optional 32-bit integer; "
     "amount_is_signed: flag; credit_debit_column: optional 32-bit integer"},
    {"DismissBody", &declared<morvinta::bank::DismissBody>, "company_id: optional text; ids: list of 64-bit integer"},
    {"RulePayload", &declared<morvinta::bank::RulePayload>,
     "company_id: optional text = none; name: text; enabled: flag = true; priority: 64-bit integer = 100; "
     "counterparty_iban_pattern: optional text = none; counterparty_name_pattern: optional text = none; "
     "description_pattern: optional text = none; amount_min: optional text = none; "
     "amount_max: optional text = none; direction: text = \"any\"; target_account_id: text; "
     "target_relation_id: optional text = none; target_vat_code: optional text = none; "
     "confidence_override: text = \"0.95\"; match_mode: text = \"like\"; note: optional text = none"},
    // annual-report configuration
    {"CreateSectionBody", &declared<morvinta::annual_report::CreateSectionBody>,
     "company_id: optional text; parent: text; label: text; sort_order: optional 64-bit integer; "
     "show_detail: optional flag; calculated: optional flag; calculated_formula: optional text"},
    {"UpdateSectionBody", &declared<morvinta::annual_report::UpdateSectionBody>,
     "id: 64-bit integer; company_id: optional text; parent: optional text; label: optional text; "
     "sort_order: optional 64-bit integer; show_detail: optional flag; calculated: optional flag; "
     "calculated_formula: optional text"},
    {"ReorderBody", &declared<morvinta::annual_report::ReorderBody>,
     "company_id: optional text; items: list of `ReorderItem`"},
    {"ReorderItem", &declared<morvinta::annual_report::ReorderItem>,
     "id: 64-bit integer; sort_order: 64-bit integer"},
    {"AddSectionAccountBody", &declared<morvinta::annual_report::AddSectionAccountBody>,
     "company_id: optional text; section_id: 64-bit integer; account_id: text; sub_label: optional text; "
     "sort_order: optional 64-bit integer"},
    {"BulkMappingBody", &declared<morvinta::annual_report::BulkMappingBody>,
     "company_id: optional text; mappings: list of `BulkMappingItem`"},
    {"BulkMappingItem", &declared<morvinta::annual_report::BulkMappingItem>,
     "section_id: 64-bit integer; company_id: optional text; account_id: text; sub_label: optional text; "
     "sort_order: optional 64-bit integer"},
    {"AutoAssignBody", &declared<morvinta::annual_report::AutoAssignBody>, "company_id: optional text"},
    {"UpsertTextBody", &declared<morvinta::annual_report::UpsertTextBody>,
     "company_id: optional text; key: text; value: text"},
    {"ConfigImportBody", &declared<morvinta::annual_report::ConfigImportBody>,
     "company_id: optional text = none; mode: text = \"merge\"; data: JSON value"},
    // annual-report data
    {"CreateFixedAssetBody", &declared<morvinta::annual_report::CreateFixedAssetBody>,
     "company_id: optional text; description: text; category: optional text; purchase_date: text; "
     "purchase_price: text; depreciation_method: optional text; depreciation_years: optional 64-bit integer; "
     "asset_account_id: optional text; accumulated_depreciation_account_id: optional text; "
     "expense_account_id: optional text; disposed_date: optional text; residual_value: optional text; "
     "notes: optional text"},
    {"UpdateFixedAssetBody", &declared<morvinta::annual_report::UpdateFixedAssetBody>,
     "id: text; company_id: optional text; description: optional text; category: optional text; "
     "purchase_date: optional text; purchase_price: optional text; depreciation_method: optional text; "
     "depreciation_years: optional 64-bit integer; asset_account_id: optional text; "
     "accumulated_depreciation_account_id: optional text; expense_account_id: optional text; "
     "disposed_date: optional text; residual_value: optional text; notes: optional text"},
    {"CreateStakeholderBody", &declared<morvinta::annual_report::CreateStakeholderBody>,
     "company_id: optional text; name: text; role: optional text; share_pct: optional text; "
     "capital_account_id: optional text; current_account_id: optional text; interest_rate_pct: optional text; "
     "sort_order: optional 64-bit integer"},
    {"UpdateStakeholderBody", &declared<morvinta::annual_report::UpdateStakeholderBody>,
     "id: text; company_id: optional text; name: optional text; role: optional text; "
     "share_pct: optional text; capital_account_id: optional text; current_account_id: optional text; "
     "interest_rate_pct: optional text; sort_order: optional 64-bit integer"},
    {"ProfitShareRow", &declared<morvinta::annual_report::ProfitShareRow>,
     "id: optional 64-bit integer = none; company_id: optional text = none; stakeholder_id: text; "
     "fiscal_year: 32-bit integer; share_pct: text; fixed_interest_amount: text = \"0\"; "
     "notes: optional text = none"},
    {"BookCorrectionBody", &declared<morvinta::annual_report::BookCorrectionBody>,
     "company_id: optional text = none; fiscal_year: 32-bit integer; stakeholder_id: text; "
     "target_opening_balance: text; target_account_id: optional text = none; offset_account_id: text; "
     "description: optional text = none; journal_id: optional text = none"},
    {"BookVoorraadMutationBody", &declared<morvinta::annual_report::BookVoorraadMutationBody>,
     "company_id: optional text = none; fiscal_year: 32-bit integer; voorraad_account_id: text; "
     "kostprijs_account_id: text; target_closing_balance: optional text = none; "
     "mutation_amount: optional text = none; period_number: optional 8-bit unsigned integer = none; "
     "journal_id: optional text = none; description: optional text = none"},
    // users, groups and sign-on
    {"LoginRequest", &declared<morvinta::auth::LoginRequest>, "username: text; password: text"},
    {"TotpLoginBody", &declared<morvinta::auth::TotpLoginBody>, "session_id: text; code: text"},
    {"SetupBody", &declared<morvinta::auth::SetupBody>,
     "username: text; password: text; display_name: optional text = none"},
    {"TotpVerifyBody", &declared<morvinta::auth::TotpVerifyBody>, "code: text"},
    {"TotpDisableBody", &declared<morvinta::auth::TotpDisableBody>, "password: text"},
    {"ChangeOwnPasswordBody", &declared<morvinta::auth::ChangeOwnPasswordBody>,
     "current_password: text; new_password: text"},
    {"ChangeLocaleBody", &declared<morvinta::auth::ChangeLocaleBody>, "locale: text"},
    {"ForgotPasswordBody", &declared<morvinta::auth::ForgotPasswordBody>, "email: text"},
    {"ResetPasswordTokenBody", &declared<morvinta::auth::ResetPasswordTokenBody>, "token: text; new_password: text"},
    {"InviteClientBody", &declared<morvinta::auth::InviteClientBody>,
     "company_id: text; email: text; display_name: text; group_ids: optional list of text = none"},
    {"AcceptInviteBody", &declared<morvinta::auth::AcceptInviteBody>, "token: text; password: text"},
    {"CreateUserBody", &declared<morvinta::auth::CreateUserBody>,
     "username: text; password: text; display_name: text; companies: optional list of text = none; "
     "groups: list of text = empty list"},
    {"UpdateUserBody", &declared<morvinta::auth::UpdateUserBody>,
     "id: text; display_name: optional text; active: optional flag; email: optional text"},
    {"ChangePasswordBody", &declared<morvinta::auth::ChangePasswordBody>, "user_id: text; new_password: text"},
    {"AdminResetPasswordBody", &declared<morvinta::auth::AdminResetPasswordBody>, "user_id: text"},
    {"SetCompaniesBody", &declared<morvinta::auth::SetCompaniesBody>, "user_id: text; companies: list of text"},
    {"SetUserGroupsBody", &declared<morvinta::auth::SetUserGroupsBody>,
     "user_id: text; company_id: text = \"default\"; groups: list of text"},
    {"CreateApiKeyBody", &declared<morvinta::auth::CreateApiKeyBody>,
     "name: text; company_id: text; user_id: optional text"},
    {"CreatePayload", &declared<morvinta::access::CreatePayload>,
     "company_id: optional text = none; name: text; description: optional text = none; "
     "permissions: list of text = empty list"},
    {"UpdatePayload", &declared<morvinta::access::UpdatePayload>,
     "id: text; company_id: optional text = none; name: optional text = none; "
     "description: optional text = none"},
    {"IdPayload", &declared<morvinta::access::IdPayload>, "id: text; company_id: optional text = none"},
    {"SetPermissionsPayload", &declared<morvinta::access::SetPermissionsPayload>,
     "company_id: optional text = none; group_id: text; permissions: list of text"},
    {"UserGroupPayload", &declared<morvinta::access::UserGroupPayload>,
     "company_id: optional text = none; group_id: text; user_id: text"},
    {"SaveProviderBody", &declared<morvinta::oidc::SaveProviderBody>,
     "id: text; name: text; enabled: flag; issuer_url: text; client_id: text; client_secret: text; "
     "scopes: optional text; auto_create_users: optional flag; default_role: optional text"},
    // companies, settings, mail and the workbench
    {"CreateCompanyBody", &declared<morvinta::companies::CreateCompanyBody>, "id: text; name: text"},
    {"UpdateCompanyBody", &declared<morvinta::companies::UpdateCompanyBody>,
     "name: optional text; tax_ident: optional text; tax_registration_country: optional text; "
     "street: optional text; city: optional text; postal_code: optional text; country: optional text; "
     "kvk_number: optional text"},
    {"WorkflowBody", &declared<morvinta::companies::WorkflowBody>, "status: text; note: optional text"},
    {"SeedBody", &declared<morvinta::companies::SeedBody>, "company_id: optional text; wipe_existing: flag = false"},
    {"EmailBundleBody", &declared<morvinta::companies::EmailBundleBody>,
     "company_id: optional text; year: 32-bit integer; to: optional text; message: optional text; "
     "include_attachments: flag = true"},
    {"SendMonthlyPlBody", &declared<morvinta::mail::SendMonthlyPlBody>,
     "company_id: optional text; year: 32-bit integer; month: 8-bit unsigned integer; to: optional text"},
    {"SendWeeklySummaryBody", &declared<morvinta::mail::SendWeeklySummaryBody>,
     "company_id: optional text; to: optional text"},
    {"TestEmailBody", &declared<morvinta::settings::TestEmailBody>, "to: optional text"},
    {"SaveSettingBody", &declared<morvinta::settings::SaveSettingBody>,
     "company_id: optional text; key: text; value: text; description: optional text"},
    {"BackupFileBody", &declared<morvinta::settings::BackupFileBody>,
     "filename: text; password: optional text = none"},
    {"RestoreAsScenarioBody", &declared<morvinta::settings::RestoreAsScenarioBody>,
     "filename: text; password: optional text = none; source_company_id: text = \"default\""},
    {"BulkWorkflowBody", &declared<morvinta::workbench::BulkWorkflowBody>,
     "company_ids: list of text; status: text; note: optional text"},
    {"BulkJaarrekeningBody", &declared<morvinta::workbench::BulkJaarrekeningBody>,
     "company_ids: list of text; fiscal_year: 32-bit integer; post_result_destination: flag = false; "
     "exclude_result_accounts: flag = false"},
    {"PostMessageBody", &declared<morvinta::workbench::PostMessageBody>, "company_id: optional text; body: text"},
    {"CreateEntryBody", &declared<morvinta::workbench::CreateEntryBody>,
     "company_id: optional text; action: text; minutes: 64-bit integer; note: optional text; "
     "entry_date: optional text"},
    // custom reports
    {"CreatePayload", &declared<morvinta::reports::CreatePayload>,
     "company_id: optional text = none; name: text; description: optional text = none; "
     "report_type: text = \"ledger\"; visibility: text = \"private\"; owner_user_id: optional text = none; "
     "config: `ReportConfig`; chart_type: text = \"none\"; pinned_dashboard: flag = false"},
    {"UpdatePayload", &declared<morvinta::reports::UpdatePayload>,
     "id: text; company_id: optional text = none; name: optional text = none; "
     "description: optional optional text = none; visibility: optional text = none; "
     "config: optional `ReportConfig` = none; chart_type: optional text = none; "
     "pinned_dashboard: optional flag = none"},
    {"IdPayload", &declared<morvinta::reports::IdPayload>, "id: text; company_id: optional text = none"},
    {"RunPayload", &declared<morvinta::reports::RunPayload>,
     "company_id: optional text = none; id: text; date_from: optional text = none; "
     "date_to: optional text = none"},
    {"PreviewPayload", &declared<morvinta::reports::PreviewPayload>,
     "company_id: optional text = none; config: `ReportConfig`"},
    {"ReportConfig", &declared<morvinta::reports::ReportConfig>,
     "rows: `RowSpec`; columns: `ColumnSpec`; measure: `Measure` = \"debit_minus_credit\"; "
     "filter: `ReportFilter` = a `ReportFilter` with all its defaults; "
     "sort: `SortSpec` = a `SortSpec` with all its defaults; "
     "insights: `InsightConfig` = a `InsightConfig` with all its defaults"},
    {"ReportFilter", &declared<morvinta::reports::ReportFilter>,
     "account_range: optional pair of texts = none; account_ids: optional list of text = none; "
     "journal_ids: optional list of text = none; date_range: optional `DateRange` = none; "
     "relation_ids: optional list of text = none; dimension_filters: list of `DimensionFilter` = empty list"},
    {"DateRange", &declared<morvinta::reports::DateRange>, "from: text; to: text"},
    {"DimensionFilter", &declared<morvinta::reports::DimensionFilter>, "dimension_id: text; value_ids: list of text"},
    {"SortSpec", &declared<morvinta::reports::SortSpec>,
     "by: `SortKey` = \"label\"; direction: `SortDirection` = \"asc\""},
    {"InsightConfig", &declared<morvinta::reports::InsightConfig>,
     "enabled: flag = false; percent_threshold: floating-point number = 20.0; "
     "amount_threshold: floating-point number = 100.0; top_n: 32-bit unsigned integer = 5"},
    // analysis, budgets, scenarios and anomalies
    {"DimensionPayload", &declared<morvinta::analysis::DimensionPayload>,
     "company_id: optional text = none; code: text; name: text; description: optional text = none; "
     "icon: optional text = none; sort_order: 64-bit integer = 0; active: flag = true"},
    {"UpdateDimensionPayload", &declared<morvinta::analysis::UpdateDimensionPayload>,
     "id: text; company_id: optional text = none; code: optional text = none; name: optional text = none; "
     "description: optional optional text = none; icon: optional optional text = none; "
     "sort_order: optional 64-bit integer = none; active: optional flag = none"},
    {"ValuePayload", &declared<morvinta::analysis::ValuePayload>,
     "company_id: optional text = none; dimension_id: text; code: text; name: text; "
     "description: optional text = none; parent_id: optional text = none; start_date: optional text = none; "
     "end_date: optional text = none; lead_user_id: optional text = none; budget_amount: optional text = none"},
    {"UpdateValuePayload", &declared<morvinta::analysis::UpdateValuePayload>,
     "id: text; company_id: optional text = none; code: optional text = none; name: optional text = none; "
     "description: optional optional text = none; parent_id: optional optional text = none; "
     "status: optional text = none; start_date: optional optional text = none; "
     "end_date: optional optional text = none; lead_user_id: optional optional text = none; "
     "budget_amount: optional optional text = none"},
    {"IdPayload", &declared<morvinta::analysis::IdPayload>, "id: text; company_id: optional text = none"},
    {"TagPayload", &declared<morvinta::analysis::TagPayload>,
     "company_id: optional text = none; transaction_id: 64-bit integer; line_nr: 64-bit integer; "
     "dimension_id: text; value_id: text"},
    {"UntagPayload", &declared<morvinta::analysis::UntagPayload>,
     "company_id: optional text = none; transaction_id: 64-bit integer; line_nr: 64-bit integer; "
     "dimension_id: text"},
    {"TagBatchPayload", &declared<morvinta::analysis::TagBatchPayload>,
     "company_id: optional text = none; tags: list of `TagBatchItem`"},
    {"TagBatchItem", &declared<morvinta::analysis::TagBatchItem>,
     "transaction_id: 64-bit integer; line_nr: 64-bit integer; dimension_id: text; value_id: text"},
    {"UpsertBody", &declared<morvinta::analysis::UpsertBody>,
     "company_id: optional text; fiscal_year: 32-bit integer; account_id: text; "
     "month: 8-bit unsigned integer; amount: text; note: optional text = none"},
    {"BulkBody", &declared<morvinta::analysis::BulkBody>,
     "company_id: optional text; fiscal_year: 32-bit integer; items: list of `BulkItem`"},
    {"BulkItem", &declared<morvinta::analysis::BulkItem>,
     "account_id: text; month: 8-bit unsigned integer; amount: text; note: optional text = none"},
    {"CopyFromBody", &declared<morvinta::analysis::CopyFromBody>,
     "company_id: optional text; source_year: 32-bit integer; target_year: 32-bit integer; "
     "multiplier: optional text = none; overwrite: flag = false"},
    {"AlertParams", &declared<morvinta::analysis::AlertParams>,
     "company_id: optional text; year: 32-bit integer; through_month: optional 8-bit unsigned integer; "
     "to: optional text; dry_run: flag = false"},
    {"CreateScenarioBody", &declared<morvinta::analysis::CreateScenarioBody>,
     "company_id: optional text; label: text; note: optional text"},
    {"DismissBody", &declared<morvinta::checks::DismissBody>,
     "company_id: optional text; transaction_id: 64-bit integer; anomaly_type: text"},
    // integrations and their drafts
    {"CreatePayload", &declared<morvinta::integrations::CreatePayload>,
     "company_id: optional text = none; provider: text; name: text; sandbox: flag = false; "
     "credentials: JSON value; config: JSON value = empty JSON object; sync_journal_id: optional text = none; "
     "sync_interval_minutes: 64-bit integer = 15"},
    {"IntegrationUpdate", &declared<morvinta::integrations::IntegrationUpdate>,
     "name: optional text; enabled: optional flag; sandbox: optional flag; credentials: optional JSON value; "
     "config: optional JSON value; sync_journal_id: optional optional text; "
     "sync_interval_minutes: optional 64-bit integer"},
    {"StartConsentBody", &declared<morvinta::integrations::StartConsentBody>,
     "company_id: optional text; id: text; bank_id: text; market: optional text = none"},
    {"ConfirmBody", &declared<morvinta::integrations::ConfirmBody>, "journal_id: optional text = none"},
    {"UpdateBody", &declared<morvinta::integrations::UpdateBody>,
     "suggestion: optional `SuggestedBooking` = none; matched_invoice_id: optional text = none; "
     "matched_relation_id: optional text = none"},
    {"SuggestedBooking", &declared<morvinta::integrations::SuggestedBooking>,
     "date: text; description: text; lines: list of `SuggestedLine`; issues: list of text"},
    {"SuggestedLine", &declared<morvinta::integrations::SuggestedLine>,
     "account_id: text; debit: decimal; credit: decimal; description: text; relation_id: optional text; "
     "matched_transaction_id: optional text"},
    // approvals, OCR and the mailbox
    {"CreateRulePayload", &declared<morvinta::approvals::CreateRulePayload>,
     "company_id: optional text = none; name: text; trigger: `RuleTrigger`; "
     "approver_group_id: text = empty text; mode: text = empty text; enabled: flag = true; "
     "sort_order: 64-bit integer = 0"},
    {"UpdateRulePayload", &declared<morvinta::approvals::UpdateRulePayload>,
     "id: text; company_id: optional text = none; name: optional text = none; "
     "trigger: optional `RuleTrigger` = none; approver_group_id: optional text = none; "
     "mode: optional text = none; enabled: optional flag = none; sort_order: optional 64-bit integer = none"},
    {"DecidePayload", &declared<morvinta::approvals::DecidePayload>,
     "company_id: optional text = none; id: text; decision: text; reason: optional text = none"},
    {"IdPayload", &declared<morvinta::approvals::IdPayload>, "id: text; company_id: optional text = none"},
    {"LearnBody", &declared<morvinta::documents::LearnBody>,
     "supplier: text; account_id: text; vat_rate: optional 8-bit unsigned integer = none; "
     "relation_id: optional text = none; company_id: optional text = none"},
    {"DismissRuleBody", &declared<morvinta::documents::DismissRuleBody>,
     "company_id: optional text; supplier_pattern: text"},
    {"FilterBody", &declared<morvinta::mailbox::FilterBody>,
     "company_id: optional text; name: text; enabled: flag = true; sender_pattern: optional text; "
     "subject_pattern: optional text; require_attachment: text = \"any\"; sort_order: 64-bit integer = 0"},
    {"PollNowBody", &declared<morvinta::mailbox::PollNowBody>, "company_id: optional text"},
  };
  // The vector is built on the first call, with initialisation that C++ makes thread-safe, and
  // lives until the program ends. Callers get the same constant object each time, so references to
  // its rows stay valid and nothing needs to be copied. Not every type named in backticks has a
  // row of its own: `TransactionLine` and `DateRange` do, while `DebitCredit`, `RowSpec` and
  // `RuleTrigger` do not, so code that follows such names must allow for a miss.
  return rows;
}


}  // namespace morvinta::records_test
