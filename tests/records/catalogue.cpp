/*
 * Builds two lists of record types, one described from the types themselves and one written out by
 * hand for types kept inside their own source files, and puts the parts of a description into
 * words. catalogue() and local_declarations() each fill a static list on first use and hand out a
 * reference to it, so no call has to come before another. type_text gives words_of a fixed word
 * table for its walk over a nested type form. field_list_text joins the fields and variants of one
 * declaration into a line and takes the wording of each field's presence from presence_text.
 */
#include "records/catalogue.hpp"

#include <fmt/format.h>

#include "http/records/company_query.hpp"
#include "http/records/id_payload.hpp"
#include "modules/access/records.hpp"
#include "modules/analysis/records.hpp"
#include "http/records/paginated.hpp"
#include "modules/annual_report/config_records.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/report_records.hpp"
#include "modules/approvals/records.hpp"
#include "modules/approvals/row_records.hpp"
#include "modules/approvals/triggers.hpp"
#include "modules/auth/records.hpp"
#include "modules/bank/records.hpp"
#include "modules/bank/row_records.hpp"
#include "modules/bulk/records.hpp"
#include "modules/checks/records.hpp"
#include "modules/companies/records.hpp"
#include "modules/currency/records.hpp"
#include "modules/documents/records.hpp"
#include "modules/integrations/providers/payroll.hpp"
#include "modules/integrations/records.hpp"
#include "modules/integrations/settlements.hpp"
#include "modules/integrations/store.hpp"
#include "modules/integrations/suggestion.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/journal/opening_balance_records.hpp"
#include "modules/journal/records.hpp"
#include "modules/ledger/chart_template_records.hpp"
#include "modules/ledger/import_records.hpp"
#include "modules/ledger/records.hpp"
#include "modules/mail/records.hpp"
#include "modules/mailbox/records.hpp"
#include "modules/oidc/records.hpp"
#include "modules/periods/records.hpp"
#include "modules/periods/yearend_records.hpp"
#include "modules/relations/records.hpp"
#include "modules/reports/custom_records.hpp"
#include "modules/reports/records.hpp"
#include "modules/reports/row_records.hpp"
#include "modules/settings/records.hpp"
#include "modules/templates/account_rules_records.hpp"
#include "modules/templates/records.hpp"
#include "modules/templates/row_records.hpp"
#include "modules/vat/records.hpp"
#include "modules/vat/row_records.hpp"
#include "modules/workbench/records.hpp"
#include "modules/xaf/records.hpp"

namespace morvinta::records_catalogue {

// The view points at a string literal, which lives as long as the program, so a caller may keep it
// without copying. Building the answer in a local std::string instead would leave the view
// dangling.
std::string_view kind_text(Kind kind) {
  // There is no default label on purpose of coverage: a compiler that warns about unhandled
  // enumerators can then point here when Kind gains one.
  switch (kind) {
    case Kind::Record:
      return "record";
    case Kind::Query:
      return "query";
    case Kind::Tagged:
      return "tagged";
  }
  // Reached only when the value matches none of the cases above, for instance an integer cast to
  // Kind. Without this return the function would run off its end, which is undefined behaviour.
  // Such a value comes out as an empty word and not as an error.
  return "";
}

// Gives the word that field_list_text prints after a field's type. The four words differ from each
// other, so a change of presence always shows in the line. As in kind_text, the views refer to
// literals and stay valid after the call.
std::string_view presence_text(Presence presence) {
  switch (presence) {
    case Presence::Required:
      return "required";
    case Presence::Optional:
      return "optional";
    case Presence::Defaulted:
      return "defaulted";
    // Spelled with a hyphen, so the presence stays one word in a line whose parts are separated by
    // spaces.
    case Presence::ThreeState:
      return "three-state";
  }
  // The same fallback as in kind_text: a value outside the enumerators gives an empty word, which
  // would leave a field's line ending in a space after its type.
  return "";
}

// Walks the form from the outside in and builds the text from the inside out: the inner form is
// put into words first, and the wrapper's function then gets that finished text. The vocabulary
// comes from the caller, so the walk holds no wording of its own. With the words of type_text, a
// list of optional signed 64-bit integers becomes "int64", passes through optional unchanged, and
// ends as "list of int64".
std::string words_of(const TypeForm& form, const TypeWords& words) {
  using B = TypeForm::Base;
  // The cases are the bases that need more than a fixed word: a width, an inner form or a name.
  // Simple bases such as Text and Boolean leave the switch and are looked up in the table below
  // it.
  switch (form.base) {
    case B::Integer:
      // The whole form is passed on, not just its base, because the width and the sign are stored
      // beside it and the vocabulary decides how to write them.
      return words.integer(form);
    case B::Optional:
      // Optional, ThreeState and List each wrap one inner form, so form.of must hold at least one
      // element here; front() on an empty container is undefined. Each level of wrapping costs one
      // recursive call, and the walk ends at a form that wraps nothing.
      return words.optional(words_of(form.of.front(), words));
    case B::ThreeState:
      // Kept apart from Optional so that a vocabulary can word the two differently, even though
      // type_text treats them alike.
      return words.three_state(words_of(form.of.front(), words));
    case B::List:
      return words.list(words_of(form.of.front(), words));
    case B::Pair:
      // A pair needs two inner forms, at index 0 and 1. Both are put into words before the pair
      // function runs, even if that function ignores them, as the one in type_text does. The order
      // in which the two arguments are worked out is not fixed by the language, which has no
      // effect here as long as the vocabulary's functions keep no state.
      return words.pair(words_of(form.of[0], words), words_of(form.of[1], words));
    case B::Record:
    case B::Tagged:
    case B::Enumeration:
      // These three are worded from the form itself and the walk does not go into their fields or
      // variants. A record that contains a list of its own type therefore ends here with its name
      // and does not recurse without end.
      return words.named(form);
    // A base added to the enumeration later also lands here. Unless it gets a case of its own or
    // an entry in the table, it is worded as Other.
    default:
      break;
  }
  // The table is reached through a const reference, so operator[] is not available; find also
  // keeps an unlisted base apart from a listed one without adding an entry.
  const auto word = words.plain.find(form.base);
  // An unlisted base falls back to the word for Other. A vocabulary must therefore have an entry
  // for Other: at() throws std::out_of_range when it is needed and absent. The table in type_text
  // has one, so a base it does not list reads "value" there.
  return word != words.plain.end() ? word->second : words.plain.at(B::Other);
}

// Words a type in neutral terms that belong to no programming language. Some differences are
// dropped: optional and three-state wrappers disappear, a pair is just "value", and an enumeration
// loses its name. Two different types can thus give the same text, so equal texts do not prove
// equal types. An optional text and a plain text both read "text"; in a field line the difference
// is told by the presence word.
std::string type_text(const TypeForm& form) {
  using B = TypeForm::Base;
  // Built once, on the first call, and only read afterwards. The initialisers are matched to the
  // members by position, and several of the functions have the same signature, so swapping two of
  // them would still compile but change the wording. The brackets around the choice of "int" or
  // "uint" matter: without them the width would be added to "uint" alone, and a signed 32-bit
  // integer would read "int" instead of "int32". The functions capture nothing; B is a type alias
  // and needs no capture.
  static const TypeWords words{
      {{B::Text, "text"}, {B::Boolean, "boolean"}, {B::Float, "float"}, {B::Decimal, "decimal"}, {B::Other, "value"}},
      [](const TypeForm& f) { return (f.is_signed ? "int" : "uint") + std::to_string(f.bits); },
      [](const std::string& inner) { return inner; },
      [](const std::string& inner) { return inner; },
      [](const std::string& inner) { return "list of " + inner; },
      [](const std::string&, const std::string&) { return std::string("value"); },
      [](const TypeForm& f) { return f.base == B::Enumeration ? std::string("enumeration") : f.name; }};
  // A nested form keeps its structure only through lists: a list of lists of unsigned 8-bit
  // integers gives "list of list of uint8", while a list of pairs gives "list of value".
  return words_of(form, words);
}

// Puts one declaration on a single line, fields first and then variants, both in the order in
// which the declaration holds them. The order is part of the text, so moving a field changes the
// result. For a required decimal "amount" and an optional text "note" it gives "amount decimal
// required, note text optional".
std::string field_list_text(const Declaration& d) {
  std::string out;
  // Only the fields and variants go into the line. The declaration's kind is not written here;
  // kind_text words that separately.
  for (const auto& f : d.fields) {
    // The separator goes in front of each part except the first, so there is no trailing comma to
    // remove at the end.
    if (!out.empty()) out += ", ";
    // The note is added when a field has a default but its presence is not Defaulted, since
    // "defaulted" already says that the field can be left off. An optional int64 named "limit"
    // with a default gives "limit int64 optional (may be left off)"; with presence Defaulted it
    // gives "limit int64 defaulted" and no note.
    out += fmt::format("{} {} {}{}", f.name, f.type, presence_text(f.presence),
                       f.has_default && f.presence != Presence::Defaulted ? " (may be left off)" : "");
  }
  // Variants are written as bare names, without type or presence.
  for (const auto& v : d.variants) {
    // The same test on the same string also joins the two groups: after at least one field the
    // first variant gets a comma, and with no fields it starts the line.
    if (!out.empty()) out += ", ";
    out += v;
  }
  // Empty when the declaration has neither fields nor variants.
  return out;
}

// Lists the record types that can be named from here through their headers. The text given to
// describe is the module an entry is filed under, and it need not match the namespace:
// core::Relation is filed under "relations", formats::AccountRow under "journal" and
// checks::Warning under "journal". Short type names are not unique either, as CreatePayload occurs
// under access, integrations and reports, so a search by short name has to look at the module too.
const std::vector<Declaration>& catalogue() {
  // Each entry names its type as a template argument, so renaming or removing a record stops the
  // build here until the list follows. A newly added record gives no such signal and has to be
  // entered by hand, together with the include of its header. The list is not grouped strictly by
  // module: further annual_report, approvals, bank and templates rows come after the xaf entry, so
  // picking out one module means going through the whole list. PaginatedResult is a template and
  // is described for one element type, Relation.
  static const std::vector<Declaration> all = {
      describe<morvinta::access::AuditExportQuery>("access"),
      describe<morvinta::access::AuditLogQuery>("access"),
      describe<morvinta::access::CreatePayload>("access"),
      describe<morvinta::access::SetPermissionsPayload>("access"),
      describe<morvinta::access::UpdatePayload>("access"),
      describe<morvinta::access::UserGroupPayload>("access"),
      describe<morvinta::analysis::AlertParams>("analysis"),
      describe<morvinta::analysis::AnalysisDimensionRow>("analysis"),
      describe<morvinta::analysis::AnalysisValueRow>("analysis"),
      describe<morvinta::books::BudgetAlertItem>("analysis"),
      describe<morvinta::analysis::BudgetKeyQuery>("analysis"),
      describe<morvinta::analysis::BudgetLineRow>("analysis"),
      describe<morvinta::analysis::BulkBody>("analysis"),
      describe<morvinta::analysis::BulkItem>("analysis"),
      describe<morvinta::analysis::CopyFromBody>("analysis"),
      describe<morvinta::analysis::CreateScenarioBody>("analysis"),
      describe<morvinta::analysis::DimensionPayload>("analysis"),
      describe<morvinta::analysis::DimensionValuesQuery>("analysis"),
      describe<morvinta::analysis::LineAnalysisTagRow>("analysis"),
      describe<morvinta::analysis::ScenarioListQuery>("analysis"),
      describe<morvinta::analysis::TagBatchItem>("analysis"),
      describe<morvinta::analysis::TagBatchPayload>("analysis"),
      describe<morvinta::analysis::TagPayload>("analysis"),
      describe<morvinta::analysis::TransactionLineAnalysisRow>("analysis"),
      describe<morvinta::analysis::TransactionLineQuery>("analysis"),
      describe<morvinta::analysis::UntagPayload>("analysis"),
      describe<morvinta::analysis::UpdateDimensionPayload>("analysis"),
      describe<morvinta::analysis::UpdateValuePayload>("analysis"),
      describe<morvinta::analysis::UpsertBody>("analysis"),
      describe<morvinta::analysis::ValueIdQuery>("analysis"),
      describe<morvinta::analysis::ValuePayload>("analysis"),
      describe<morvinta::analysis::VarianceQuery>("analysis"),
      describe<morvinta::annual_report::AddSectionAccountBody>("annual_report"),
      describe<morvinta::annual_report::AnnualReportSection>("annual_report"),
      describe<morvinta::annual_report::ApplyTemplateQuery>("annual_report"),
      describe<morvinta::annual_report::AutoAssignBody>("annual_report"),
      describe<morvinta::annual_report::BookCorrectionBody>("annual_report"),
      describe<morvinta::annual_report::BookVoorraadMutationBody>("annual_report"),
      describe<morvinta::annual_report::BulkMappingBody>("annual_report"),
      describe<morvinta::annual_report::BulkMappingItem>("annual_report"),
      describe<morvinta::annual_report::ConfigExportQuery>("annual_report"),
      describe<morvinta::annual_report::ConfigImportBody>("annual_report"),
      describe<morvinta::annual_report::CreateFixedAssetBody>("annual_report"),
      describe<morvinta::annual_report::CreateSectionBody>("annual_report"),
      describe<morvinta::annual_report::CreateStakeholderBody>("annual_report"),
      describe<morvinta::annual_report::FixedAsset>("annual_report"),
      describe<morvinta::annual_report::FixedAssetListQuery>("annual_report"),
      describe<morvinta::annual_report::GenerateReportQuery>("annual_report"),
      describe<morvinta::annual_report::MultiYearQuery>("annual_report"),
      describe<morvinta::annual_report::ProfitShareRow>("annual_report"),
      describe<morvinta::annual_report::ReorderBody>("annual_report"),
      describe<morvinta::annual_report::ReorderItem>("annual_report"),
      describe<morvinta::annual_report::SectionAccount>("annual_report"),
      describe<morvinta::annual_report::SectionAccountDeleteQuery>("annual_report"),
      describe<morvinta::annual_report::SectionAccountListQuery>("annual_report"),
      describe<morvinta::annual_report::SectionListQuery>("annual_report"),
      describe<morvinta::annual_report::Stakeholder>("annual_report"),
      describe<morvinta::annual_report::TextDefaultsQuery>("annual_report"),
      describe<morvinta::annual_report::UpdateFixedAssetBody>("annual_report"),
      describe<morvinta::annual_report::UpdateSectionBody>("annual_report"),
      describe<morvinta::annual_report::UpdateStakeholderBody>("annual_report"),
      describe<morvinta::annual_report::UpsertTextBody>("annual_report"),
      describe<morvinta::approvals::AmountOverTrigger>("approvals"),
      describe<morvinta::approvals::CreateRulePayload>("approvals"),
      describe<morvinta::approvals::DecidePayload>("approvals"),
      describe<morvinta::approvals::EntityChangeTrigger>("approvals"),
      describe<morvinta::approvals::JournalTrigger>("approvals"),
      describe<morvinta::approvals::JournalAndAmountTrigger>("approvals"),
      describe<morvinta::approvals::RuleTrigger>("approvals"),
      describe<morvinta::approvals::UpdateRulePayload>("approvals"),
      describe<morvinta::auth::AcceptInviteBody>("auth"),
      describe<morvinta::auth::AdminResetPasswordBody>("auth"),
      describe<morvinta::auth::ApiKeyRow>("auth"),
      describe<morvinta::auth::ChangeLocaleBody>("auth"),
      describe<morvinta::auth::ChangeOwnPasswordBody>("auth"),
      describe<morvinta::auth::ChangePasswordBody>("auth"),
      describe<morvinta::auth::CreateApiKeyBody>("auth"),
      describe<morvinta::auth::CreateUserBody>("auth"),
      describe<morvinta::auth::ForgotPasswordBody>("auth"),
      describe<morvinta::auth::InviteClientBody>("auth"),
      describe<morvinta::auth::LoginRequest>("auth"),
      describe<morvinta::auth::ResetPasswordTokenBody>("auth"),
      describe<morvinta::auth::SetCompaniesBody>("auth"),
      describe<morvinta::auth::SetUserGroupsBody>("auth"),
      describe<morvinta::auth::SetupBody>("auth"),
      describe<morvinta::auth::TokenQuery>("auth"),
      describe<morvinta::auth::TotpDisableBody>("auth"),
      describe<morvinta::auth::TotpLoginBody>("auth"),
      describe<morvinta::auth::TotpSetupBody>("auth"),
      describe<morvinta::auth::TotpVerifyBody>("auth"),
      describe<morvinta::auth::UpdateUserBody>("auth"),
      describe<morvinta::auth::UserGroupRow>("auth"),
      describe<morvinta::bank::BookEntry>("bank"),
      describe<morvinta::bank::BookEntrySplit>("bank"),
      describe<morvinta::bank::BookRequest>("bank"),
      describe<morvinta::bank::DismissBody>("bank"),
      describe<morvinta::bank::OpenItemsQuery>("bank"),
      describe<morvinta::bank::RulePayload>("bank"),
      describe<morvinta::bank::SaveProfileBody>("bank"),
      describe<morvinta::bank::StatementParseQuery>("bank"),
      describe<morvinta::bulk::AddAttachment>("bulk"),
      describe<morvinta::bulk::BulkAction>("bulk"),
      describe<morvinta::bulk::BulkFilter>("bulk"),
      describe<morvinta::bulk::BulkLine>("bulk"),
      describe<morvinta::bulk::BulkRequest>("bulk"),
      describe<morvinta::bulk::ChangeVatCode>("bulk"),
      describe<morvinta::bulk::MoveAccount>("bulk"),
      describe<morvinta::bulk::RecomputeMargin>("bulk"),
      describe<morvinta::bulk::NumberGapRow>("bulk"),
      describe<morvinta::checks::DismissBody>("checks"),
      describe<morvinta::checks::SearchQuery>("checks"),
      describe<morvinta::companies::AccountantPackageQuery>("companies"),
      describe<morvinta::companies::CompanyPayload>("companies"),
      describe<morvinta::companies::CreateCompanyBody>("companies"),
      describe<morvinta::companies::EmailBundleBody>("companies"),
      describe<morvinta::companies::PurgeQuery>("companies"),
      describe<morvinta::companies::SeedBody>("companies"),
      describe<morvinta::companies::UpdateCompanyBody>("companies"),
      describe<morvinta::companies::WorkflowBody>("companies"),
      describe<morvinta::currency::ConvertQuery>("currency"),
      describe<morvinta::currency::CurrencyCodeQuery>("currency"),
      describe<morvinta::currency::CurrencyRow>("currency"),
      describe<morvinta::currency::ExchangeRateRow>("currency"),
      describe<morvinta::currency::RateFetchQuery>("currency"),
      describe<morvinta::currency::RateListQuery>("currency"),
      describe<morvinta::currency::RevaluationQuery>("currency"),
      describe<morvinta::currency::SaveCurrencyBody>("currency"),
      describe<morvinta::currency::SaveRateBody>("currency"),
      describe<morvinta::currency::ToggleCurrencyBody>("currency"),
      describe<morvinta::currency::RevaluationLineItem>("currency"),
      describe<morvinta::documents::CompanyNumericIdQuery>("documents"),
      describe<morvinta::documents::DismissRuleBody>("documents"),
      describe<morvinta::documents::LearnBody>("documents"),
      describe<morvinta::documents::SupplierPatternQuery>("documents"),
      describe<morvinta::documents::SupplierQuery>("documents"),
      describe<morvinta::http::records::CompanyFiscalYearQuery>("http"),
      describe<morvinta::http::records::CompanyIdQuery>("http"),
      describe<morvinta::http::records::CompanyQuery>("http"),
      describe<morvinta::http::records::CompanyStatusQuery>("http"),
      describe<morvinta::http::records::CompanyTransactionIdQuery>("http"),
      describe<morvinta::http::records::CompanyYearQuery>("http"),
      describe<morvinta::http::records::IdCompanyQuery>("http"),
      describe<morvinta::http::records::IdPayload>("http"),
      describe<morvinta::http::records::IdQuery>("http"),
      describe<morvinta::http::records::NumericIdCompanyQuery>("http"),
      describe<morvinta::integrations::ConfirmBody>("integrations"),
      describe<morvinta::integrations::MollieSettlementConfig>("integrations"),
      describe<morvinta::integrations::StripePayoutConfig>("integrations"),
      describe<morvinta::integrations::CreatePayload>("integrations"),
      describe<morvinta::integrations::DraftListQuery>("integrations"),
      describe<morvinta::integrations::Integration>("integrations"),
      describe<morvinta::integrations::IntegrationUpdate>("integrations"),
      describe<morvinta::integrations::PayrollBookingConfig>("integrations"),
      describe<morvinta::integrations::Psd2CallbackQuery>("integrations"),
      describe<morvinta::integrations::StartConsentBody>("integrations"),
      describe<morvinta::integrations::SuggestedBooking>("integrations"),
      describe<morvinta::integrations::SuggestedLine>("integrations"),
      describe<morvinta::integrations::UpdateBody>("integrations"),
      describe<morvinta::formats::AccountRow>("journal"),
      describe<morvinta::journal::BatchBody>("journal"),
      describe<morvinta::journal::BatchRow>("journal"),
      describe<morvinta::journal::BookQuery>("journal"),
      describe<morvinta::journal::BulkBody>("journal"),
      describe<morvinta::journal::BulkFailure>("journal"),
      describe<morvinta::journal::BulkResult>("journal"),
      describe<morvinta::formats::ColumnMapping>("journal"),
      describe<morvinta::journal::DuplicateCandidate>("journal"),
      describe<morvinta::journal::ImportEntriesBody>("journal"),
      describe<morvinta::journal::ImportEntry>("journal"),
      describe<morvinta::journal::ImportError>("journal"),
      describe<morvinta::journal::ImportLine>("journal"),
      describe<morvinta::core::Journal>("journal"),
      describe<morvinta::journal::Proposal>("journal"),
      describe<morvinta::journal::ProposalConfig>("journal"),
      describe<morvinta::journal::ProposalConfigEcho>("journal"),
      describe<morvinta::journal::ProposedEntry>("journal"),
      describe<morvinta::journal::ProposedLine>("journal"),
      describe<morvinta::journal::QuickBookAnswer>("journal"),
      describe<morvinta::journal::QuickBookBody>("journal"),
      describe<morvinta::journal::ReversalAnswer>("journal"),
      describe<morvinta::journal::ReverseBody>("journal"),
      describe<morvinta::journal::ReviewBody>("journal"),
      describe<morvinta::journal::ReviewState>("journal"),
      describe<morvinta::core::Transaction>("journal"),
      describe<morvinta::core::TransactionLine>("journal"),
      describe<morvinta::journal::TransactionListQuery>("journal"),
      describe<morvinta::checks::Warning>("journal"),
      describe<morvinta::storage::AccountBalance>("ledger"),
      describe<morvinta::ledger::ApplyBody>("ledger"),
      describe<morvinta::ledger::CountryQuery>("ledger"),
      describe<morvinta::ledger::CsvImportQuery>("ledger"),
      describe<morvinta::ledger::CsvImportResult>("ledger"),
      describe<morvinta::ledger::CsvRowError>("ledger"),
      describe<morvinta::ledger::I18nString>("ledger"),
      describe<morvinta::core::LedgerAccount>("ledger"),
      describe<morvinta::ledger::LedgerBalanceQuery>("ledger"),
      describe<morvinta::ledger::LedgerEntriesQuery>("ledger"),
      describe<morvinta::ledger::LedgerEntryRow>("ledger"),
      describe<morvinta::ledger::LedgerListQuery>("ledger"),
      describe<morvinta::ledger::Template>("ledger"),
      describe<morvinta::ledger::TemplateAccount>("ledger"),
      describe<morvinta::ledger::TemplateJournal>("ledger"),
      describe<morvinta::ledger::TemplateSummaryItem>("ledger"),
      describe<morvinta::mail::SendMonthlyPlBody>("mail"),
      describe<morvinta::mail::SendWeeklySummaryBody>("mail"),
      describe<morvinta::mailbox::FilterBody>("mailbox"),
      describe<morvinta::mailbox::PollNowBody>("mailbox"),
      describe<morvinta::mailbox::MailboxMessageRow>("mailbox"),
      describe<morvinta::oidc::OauthCallbackQuery>("oidc"),
      describe<morvinta::oidc::OauthLoginQuery>("oidc"),
      describe<morvinta::oidc::OauthProviderRow>("oidc"),
      describe<morvinta::oidc::SaveProviderBody>("oidc"),
      describe<morvinta::periods::ChecklistStepBody>("periods"),
      describe<morvinta::periods::PeriodsQuery>("periods"),
      describe<morvinta::periods::YearEndQuery>("periods"),
      describe<morvinta::core::FiscalPeriod>("periods"),
      describe<morvinta::storage::PaginatedResult<morvinta::core::Relation>>("http"),
      describe<morvinta::core::Address>("relations"),
      describe<morvinta::core::BankAccount>("relations"),
      describe<morvinta::relations::KvkLookupQuery>("relations"),
      describe<morvinta::core::Relation>("relations"),
      describe<morvinta::relations::RelationListQuery>("relations"),
      describe<morvinta::relations::RelationTransactionRow>("relations"),
      describe<morvinta::reports::AccountRows>("reports"),
      describe<morvinta::reports::AccountGroupRows>("reports"),
      describe<morvinta::reports::AgingQuery>("reports"),
      describe<morvinta::reports::CashForecastQuery>("reports"),
      describe<morvinta::reports::ColumnSpec>("reports"),
      describe<morvinta::reports::ComparisonColumns>("reports"),
      describe<morvinta::reports::ComparisonQuery>("reports"),
      describe<morvinta::reports::CreatePayload>("reports"),
      describe<morvinta::reports::DashboardDataQuery>("reports"),
      describe<morvinta::reports::DateRange>("reports"),
      describe<morvinta::reports::DimensionRows>("reports"),
      describe<morvinta::reports::DimensionFilter>("reports"),
      describe<morvinta::reports::FiscalYearKindQuery>("reports"),
      describe<morvinta::reports::InsightConfig>("reports"),
      describe<morvinta::reports::JournalRows>("reports"),
      describe<morvinta::reports::PeriodColumns>("reports"),
      describe<morvinta::reports::PeriodComparisonColumns>("reports"),
      describe<morvinta::reports::PreviewPayload>("reports"),
      describe<morvinta::reports::ReportConfig>("reports"),
      describe<morvinta::reports::ReportFilter>("reports"),
      describe<morvinta::reports::ReportQuery>("reports"),
      describe<morvinta::reports::RowSpec>("reports"),
      describe<morvinta::reports::RunPayload>("reports"),
      describe<morvinta::reports::SavedReportRow>("reports"),
      describe<morvinta::reports::SortSpec>("reports"),
      describe<morvinta::reports::TotalColumns>("reports"),
      describe<morvinta::reports::UpdatePayload>("reports"),
      describe<morvinta::settings::BackupDownloadQuery>("settings"),
      describe<morvinta::settings::BackupFileBody>("settings"),
      describe<morvinta::settings::RestoreAsScenarioBody>("settings"),
      describe<morvinta::settings::SaveSettingBody>("settings"),
      describe<morvinta::settings::SettingsQuery>("settings"),
      describe<morvinta::settings::TestEmailBody>("settings"),
      describe<morvinta::templates::AllowGlobalQuery>("templates"),
      describe<morvinta::templates::BookingTemplate>("templates"),
      describe<morvinta::templates::CopyBody>("templates"),
      describe<morvinta::templates::ExclusionRuleDto>("templates"),
      describe<morvinta::templates::ImportBody>("templates"),
      describe<morvinta::templates::ImportData>("templates"),
      describe<morvinta::templates::PromoteBody>("templates"),
      describe<morvinta::templates::RuleExportQuery>("templates"),
      describe<morvinta::templates::RuleScopeQuery>("templates"),
      describe<morvinta::templates::RunBody>("templates"),
      describe<morvinta::templates::RunOneBody>("templates"),
      describe<morvinta::templates::SuggestionRuleDto>("templates"),
      describe<morvinta::templates::TemplateLine>("templates"),
      describe<morvinta::vat::CompanyYearQuarterQuery>("vat"),
      describe<morvinta::vat::CreateGoodBody>("vat"),
      describe<morvinta::vat::DisableBody>("vat"),
      describe<morvinta::vat::EffectiveRateQuery>("vat"),
      describe<morvinta::vat::EnableBody>("vat"),
      describe<morvinta::vat::MarginGood>("vat"),
      describe<morvinta::vat::MarginGoodsQuery>("vat"),
      describe<morvinta::vat::MarginReportQuery>("vat"),
      describe<morvinta::vat::MarkFiledBody>("vat"),
      describe<morvinta::vat::ObWorksheetQuery>("vat"),
      describe<morvinta::vat::PeriodTotalRow>("vat"),
      describe<morvinta::vat::SaveObMappingBody>("vat"),
      describe<morvinta::vat::SellGoodBody>("vat"),
      describe<morvinta::vat::SuppletiePdfBody>("vat"),
      describe<morvinta::vat::SuppletieRow>("vat"),
      describe<morvinta::core::VatCode>("vat"),
      describe<morvinta::vat::VatRateListQuery>("vat"),
      describe<morvinta::vat::VatRatePeriod>("vat"),
      describe<morvinta::vat::VatRatePeriodRow>("vat"),
      describe<morvinta::vat::VatReturnPeriodQuery>("vat"),
      describe<morvinta::vat::VatReturnRow>("vat"),
      describe<morvinta::vat::WriteOffBody>("vat"),
      describe<morvinta::vat::ObRubriekMappingItem>("vat"),
      describe<morvinta::workbench::BulkJaarrekeningBody>("workbench"),
      describe<morvinta::workbench::BulkWorkflowBody>("workbench"),
      describe<morvinta::workbench::ClientPortalTransactionRow>("workbench"),
      describe<morvinta::workbench::ClientPortalTransactionListRow>("workbench"),
      describe<morvinta::workbench::ClientTransactionListQuery>("workbench"),
      describe<morvinta::workbench::CreateEntryBody>("workbench"),
      describe<morvinta::workbench::PostMessageBody>("workbench"),
      describe<morvinta::workbench::QuestionMessageRow>("workbench"),
      describe<morvinta::workbench::QuestionThreadRow>("workbench"),
      describe<morvinta::workbench::TimeEntryQuery>("workbench"),
      describe<morvinta::workbench::TimeEntryRow>("workbench"),
      describe<morvinta::workbench::TimeEntryTotalRow>("workbench"),
      describe<morvinta::xaf::XafImportQuery>("xaf"),
      describe<morvinta::annual_report::ConfigExclusionRuleRow>("annual_report"),
      describe<morvinta::annual_report::ConfigFixedAssetRow>("annual_report"),
      describe<morvinta::annual_report::ConfigProfitShareRow>("annual_report"),
      describe<morvinta::annual_report::ConfigSectionAccountRow>("annual_report"),
      describe<morvinta::annual_report::ConfigSectionRow>("annual_report"),
      describe<morvinta::annual_report::ConfigStakeholderRow>("annual_report"),
      describe<morvinta::annual_report::ConfigSuggestionRuleRow>("annual_report"),
      describe<morvinta::annual_report::ConfigTextRow>("annual_report"),
      describe<morvinta::annual_report::DepreciationLine>("annual_report"),
      describe<morvinta::approvals::ApprovalRequestRow>("approvals"),
      describe<morvinta::approvals::ApprovalRuleRow>("approvals"),
      describe<morvinta::approvals::PendingApprovalColumns>("approvals"),
      describe<morvinta::approvals::PendingApprovalRow>("approvals"),
      describe<morvinta::bank::BankCsvProfileRow>("bank"),
      describe<morvinta::bank::BankMatchRuleRow>("bank"),
      describe<morvinta::bank::BankStagingLineRow>("bank"),
      describe<morvinta::templates::BookingTemplateBriefRow>("templates"),
      describe<morvinta::templates::BookingTemplateRow>("templates"),
  };
  // The reference stays valid until the program's statics are destroyed, and repeated calls give
  // the same vector without describing the types again.
  return all;
}

// The counterpart of catalogue() for types defined inside a .cpp file, which no header makes
// available here, so describe cannot be applied to them. Each entry gives the type's name, its
// module, the source file that holds it and the reason it stays there. No name stands in both
// lists; a type moved into a header would go from this list to the other.
const std::vector<LocalDeclaration>& local_declarations() {
  // These are plain strings, so the compiler does not notice when a type is renamed or its file
  // moves; the entry has to be changed along with it. The four texts go by position, and mixing up
  // two of them would still compile. One file may appear in several entries, as
  // payment_matching.cpp does for the Mollie and Stripe booking configurations.
  static const std::vector<LocalDeclaration> all = {
      {"MollieBookingConfig", "integrations", "modules/integrations/providers/payment_matching.cpp",
       "a stored provider configuration, read only inside its provider"},
      {"StripeBookingConfig", "integrations", "modules/integrations/providers/payment_matching.cpp",
       "a stored provider configuration, read only inside its provider"},
      {"PipedriveConfig", "integrations", "modules/integrations/provider_http.cpp",
       "a stored provider configuration, read only inside its provider"},
      {"ShopifyConfig", "integrations", "modules/integrations/providers/shopify.cpp",
       "a stored provider configuration, read only inside its provider"},
      {"WebshopBookingConfig", "integrations", "modules/integrations/providers/webshop.cpp",
       "a stored provider configuration, read only inside its provider"},
      {"WooConfig", "integrations", "modules/integrations/providers/woocommerce.cpp",
       "a stored provider configuration, read only inside its provider"},
      {"AuditLogRow", "access", "modules/access/audit.cpp", "a list record, mapped and written beside its one handler"},
      {"GroupRow", "access", "modules/access/groups.cpp", "a list record, mapped and written beside its one handler"},
      {"GroupMemberRow", "access", "modules/access/groups.cpp",
       "a list record, mapped and written beside its one handler"},
      {"PermissionCatalogItem", "access", "modules/access/groups.cpp",
       "a list record, written beside its one handler"},
      {"RecapActivityRow", "checks", "modules/checks/insight_routes.cpp",
       "a list record, mapped and written beside its one handler"},
      {"SearchHitRow", "checks", "modules/checks/insight_routes.cpp",
       "a list record, mapped and written beside its one handler"},
      {"DocumentRow", "documents", "modules/documents/documents.cpp",
       "a list record, mapped and written beside its one handler"},
      {"PeppolInvoiceLineItem", "documents", "modules/documents/einvoice.cpp",
       "a list record, written beside the e-invoice proposal"},
      {"PeppolAttachmentItem", "documents", "modules/documents/einvoice.cpp",
       "a list record, written beside the e-invoice proposal"},
      {"IntegrationSyncRunRow", "integrations", "modules/integrations/sync_handlers.cpp",
       "a list record, mapped and written beside its one handler"},
      {"SettingRow", "settings", "modules/settings/settings_handlers.cpp",
       "a list record, mapped and written beside its one handler"},
  };
  // Handed out by const reference like the catalogue, so callers share one list and cannot change
  // it.
  return all;
}

}  // namespace morvinta::records_catalogue
