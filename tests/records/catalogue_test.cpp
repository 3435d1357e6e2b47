// The catalogue against the tree: every declaration of src/ is in it, no two
// declarations share one field list unless they are kept apart on purpose,
// and the request records and query records have the names, fields and
// presence that the API promises.
#include "records/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/api_harness.hpp"

#ifndef MORVINTA_SOURCE_DIR
#error "MORVINTA_SOURCE_DIR names the src/ folder of this tree"
#endif

namespace morvinta::records_catalogue {
namespace {

namespace fs = std::filesystem;

struct Found {
  std::string name;
  std::string module;
  std::string file;  // relative to src/
};

std::string module_of(const std::string& relative) {
  const auto first = relative.find('/');
  const std::string top = relative.substr(0, first);
  if (top != "modules") return top;
  const auto second = relative.find('/', first + 1);
  return relative.substr(first + 1, second - first - 1);
}

bool is_comment(const std::string& line) {
  const auto at = line.find_first_not_of(" \t");
  return at != std::string::npos && line.compare(at, 2, "//") == 0;
}

// Every declaration the sources hold: a record, query or tagged name given
// as a member, or a name inside a RecordSpec/QuerySpec/TaggedSpec
// specialisation. Comments are skipped, so examples in them do not count.
std::vector<Found> scan_sources(const fs::path& root) {
  static const std::regex member(R"re(\b(record_name|query_name|tagged_name)\s*=\s*"(\w+)")re");
  static const std::regex specialisation(R"re(\bstruct\s+(RecordSpec|QuerySpec|TaggedSpec)<[^>])re");
  static const std::regex spec_name(R"re(\bname\s*=\s*"(\w+)")re");
  std::vector<Found> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp")) continue;
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (is_comment(lines[i])) continue;
      std::smatch m;
      if (std::regex_search(lines[i], m, member)) {
        out.push_back({m[2].str(), module_of(relative), relative});
      } else if (std::regex_search(lines[i], specialisation)) {
        for (std::size_t k = i + 1; k < std::min(lines.size(), i + 4); ++k) {
          if (!is_comment(lines[k]) && std::regex_search(lines[k], m, spec_name)) {
            out.push_back({m[1].str(), module_of(relative), relative});
            break;
          }
        }
      }
    }
  }
  return out;
}

std::string key_of(const std::string& name, const std::string& module) { return name + " (" + module + ")"; }

TEST(Catalogue, HoldsEveryDeclarationOfTheSources) {
  const auto found = scan_sources(MORVINTA_SOURCE_DIR);
  ASSERT_GT(found.size(), 100u) << "the scan of " << MORVINTA_SOURCE_DIR << " found too little";

  std::multiset<std::string> declared;
  for (const auto& f : found) {
    const bool local = std::any_of(local_declarations().begin(), local_declarations().end(), [&](const auto& l) {
      return l.name == f.name && l.module == f.module && l.file == f.file;
    });
    if (!local) declared.insert(key_of(f.name, f.module));
  }
  std::multiset<std::string> listed;
  for (const auto& d : catalogue()) listed.insert(key_of(d.name, d.module));

  std::vector<std::string> unlisted;
  std::set_difference(declared.begin(), declared.end(), listed.begin(), listed.end(), std::back_inserter(unlisted));
  std::vector<std::string> stale;
  std::set_difference(listed.begin(), listed.end(), declared.begin(), declared.end(), std::back_inserter(stale));
  for (const auto& name : unlisted) ADD_FAILURE() << "declared in src/ but not in the catalogue: " << name;
  for (const auto& name : stale) ADD_FAILURE() << "in the catalogue but not declared in src/: " << name;

  for (const auto& l : local_declarations()) {
    const bool present = std::any_of(found.begin(), found.end(), [&](const Found& f) {
      return l.name == f.name && l.module == f.module && l.file == f.file;
    });
    EXPECT_TRUE(present) << "no longer declared in " << l.file << ": " << l.name;
  }
}

TEST(Catalogue, DescribesFieldsFromTheirTables) {
  const auto find = [](std::string_view name, std::string_view module) -> const Declaration* {
    for (const auto& d : catalogue()) {
      if (d.name == name && d.module == module) return &d;
    }
    return nullptr;
  };
  const Declaration* reverse = find("ReverseBody", "journal");
  ASSERT_NE(reverse, nullptr);
  EXPECT_EQ(reverse->kind, Kind::Record);
  EXPECT_EQ(field_list_text(*reverse),
            "company_id text optional, id int64 required, reason text optional (may be left off)");
  const Declaration* trigger = find("RuleTrigger", "approvals");
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->kind, Kind::Tagged);
  EXPECT_EQ(field_list_text(*trigger), "Journal, AmountOver, JournalAndAmount, EntityChange");
  const Declaration* company = find("CompanyQuery", "http");
  ASSERT_NE(company, nullptr);
  EXPECT_EQ(company->kind, Kind::Query);
  EXPECT_EQ(field_list_text(*company), "company_id text optional");
}

// The request bodies and nested records of the API with the number of keys
// of each: name (qualified where several modules use it), the module that
// declares it here, and its key count.
struct ListedRecord {
  std::string name;
  std::string module;
  std::size_t keys;
};

const std::vector<ListedRecord>& listed_bodies() {
  static const std::vector<ListedRecord> all = {{"AcceptInviteBody", "auth", 2},
                                                {"AddSectionAccountBody", "annual_report", 5},
                                                {"AdminResetPasswordBody", "auth", 1},
                                                {"AlertParams", "analysis", 5},
                                                {"ApplyBody", "ledger", 3},
                                                {"AutoAssignBody", "annual_report", 1},
                                                {"BackupFileBody", "settings", 2},
                                                {"BatchBody", "journal", 2},
                                                {"BookCorrectionBody", "annual_report", 8},
                                                {"BookingTemplate", "templates", 14},
                                                {"BookRequest", "bank", 5},
                                                {"BookVoorraadMutationBody", "annual_report", 9},
                                                {"budgets::BulkBody", "analysis", 3},
                                                {"journal::BulkBody", "journal", 4},
                                                {"BulkJaarrekeningBody", "workbench", 4},
                                                {"BulkMappingBody", "annual_report", 2},
                                                {"BulkRequest", "bulk", 3},
                                                {"BulkWorkflowBody", "workbench", 3},
                                                {"ChangeLocaleBody", "auth", 1},
                                                {"ChangeOwnPasswordBody", "auth", 2},
                                                {"ChangePasswordBody", "auth", 2},
                                                {"ChecklistStepBody", "periods", 4},
                                                {"ConfigImportBody", "annual_report", 3},
                                                {"ConfirmBody", "integrations", 1},
                                                {"CopyBody", "templates", 4},
                                                {"CopyFromBody", "analysis", 5},
                                                {"CreateApiKeyBody", "auth", 3},
                                                {"CreateCompanyBody", "companies", 2},
                                                {"CreateEntryBody", "workbench", 5},
                                                {"CreateFixedAssetBody", "annual_report", 13},
                                                {"CreateGoodBody", "vat", 9},
                                                {"custom_reports::CreatePayload", "reports", 9},
                                                {"groups::CreatePayload", "access", 4},
                                                {"integrations::CreatePayload", "integrations", 8},
                                                {"approvals::CreateRulePayload", "approvals", 7},
                                                {"CreateScenarioBody", "analysis", 3},
                                                {"CreateSectionBody", "annual_report", 7},
                                                {"CreateStakeholderBody", "annual_report", 8},
                                                {"CreateUserBody", "auth", 5},
                                                {"DecidePayload", "approvals", 4},
                                                {"DimensionPayload", "analysis", 7},
                                                {"DisableBody", "vat", 2},
                                                {"anomalies::DismissBody", "checks", 3},
                                                {"bank::DismissBody", "bank", 2},
                                                {"DismissRuleBody", "documents", 2},
                                                {"EmailBundleBody", "companies", 5},
                                                {"EnableBody", "vat", 3},
                                                {"ExclusionRuleDto", "templates", 7},
                                                {"FilterBody", "mailbox", 7},
                                                {"ForgotPasswordBody", "auth", 1},
                                                {"analysis::IdPayload", "http", 2},
                                                {"approvals::IdPayload", "http", 2},
                                                {"custom_reports::IdPayload", "http", 2},
                                                {"groups::IdPayload", "http", 2},
                                                {"ImportBody", "templates", 3},
                                                {"ImportEntriesBody", "journal", 2},
                                                {"IntegrationUpdate", "integrations", 7},
                                                {"InviteClientBody", "auth", 4},
                                                {"Journal", "journal", 4},
                                                {"LearnBody", "documents", 5},
                                                {"LedgerAccount", "ledger", 6},
                                                {"LoginRequest", "auth", 2},
                                                {"MarkFiledBody", "vat", 6},
                                                {"PollNowBody", "mailbox", 1},
                                                {"PostMessageBody", "workbench", 2},
                                                {"PreviewPayload", "reports", 2},
                                                {"ProfitShareRow", "annual_report", 7},
                                                {"PromoteBody", "templates", 3},
                                                {"QuickBookBody", "journal", 9},
                                                {"Relation", "relations", 14},
                                                {"ReorderBody", "annual_report", 2},
                                                {"ResetPasswordTokenBody", "auth", 2},
                                                {"RestoreAsScenarioBody", "settings", 3},
                                                {"ReverseBody", "journal", 3},
                                                {"ReviewBody", "journal", 4},
                                                {"bank_rules::RulePayload", "bank", 16},
                                                {"RunBody", "templates", 1},
                                                {"RunOneBody", "templates", 2},
                                                {"RunPayload", "reports", 4},
                                                {"SaveCurrencyBody", "currency", 5},
                                                {"SaveObMappingBody", "vat", 4},
                                                {"SaveProfileBody", "bank", 14},
                                                {"SaveProviderBody", "oidc", 9},
                                                {"SaveRateBody", "currency", 4},
                                                {"SaveSettingBody", "settings", 4},
                                                {"SeedBody", "companies", 2},
                                                {"SellGoodBody", "vat", 7},
                                                {"SendMonthlyPlBody", "mail", 4},
                                                {"SendWeeklySummaryBody", "mail", 2},
                                                {"SetCompaniesBody", "auth", 2},
                                                {"SetPermissionsPayload", "access", 3},
                                                {"SetupBody", "auth", 3},
                                                {"SetUserGroupsBody", "auth", 3},
                                                {"StartConsentBody", "integrations", 4},
                                                {"SuggestionRuleDto", "templates", 8},
                                                {"SuppletiePdfBody", "vat", 9},
                                                {"TagBatchPayload", "analysis", 2},
                                                {"TagPayload", "analysis", 5},
                                                {"TestEmailBody", "settings", 1},
                                                {"ToggleCurrencyBody", "currency", 2},
                                                {"TotpDisableBody", "auth", 1},
                                                {"TotpLoginBody", "auth", 2},
                                                {"TotpSetupBody", "auth", 0},
                                                {"TotpVerifyBody", "auth", 1},
                                                {"Transaction", "journal", 11},
                                                {"UntagPayload", "analysis", 4},
                                                {"UpdateBody", "integrations", 3},
                                                {"UpdateCompanyBody", "companies", 8},
                                                {"UpdateDimensionPayload", "analysis", 8},
                                                {"UpdateFixedAssetBody", "annual_report", 14},
                                                {"custom_reports::UpdatePayload", "reports", 8},
                                                {"groups::UpdatePayload", "access", 4},
                                                {"approvals::UpdateRulePayload", "approvals", 8},
                                                {"UpdateSectionBody", "annual_report", 8},
                                                {"UpdateStakeholderBody", "annual_report", 9},
                                                {"UpdateUserBody", "auth", 4},
                                                {"UpdateValuePayload", "analysis", 11},
                                                {"UpsertBody", "analysis", 6},
                                                {"UpsertTextBody", "annual_report", 3},
                                                {"UserGroupPayload", "access", 3},
                                                {"ValuePayload", "analysis", 10},
                                                {"VatCode", "vat", 6},
                                                {"VatRatePeriod", "vat", 7},
                                                {"WorkflowBody", "companies", 2},
                                                {"WriteOffBody", "vat", 3}};
  return all;
}

const std::vector<ListedRecord>& listed_nested_records() {
  static const std::vector<ListedRecord> all = {
      {"Address", "relations", 4},          {"BankAccount", "relations", 2},
      {"BatchRow", "journal", 11},          {"BookEntry", "bank", 8},
      {"BookEntrySplit", "bank", 2},        {"BulkFilter", "bulk", 6},
      {"BulkItem", "analysis", 4},          {"BulkMappingItem", "annual_report", 5},
      {"DateRange", "reports", 2},          {"DimensionFilter", "reports", 2},
      {"ExclusionRuleDto", "templates", 7}, {"ImportData", "templates", 2},
      {"ImportEntry", "journal", 4},        {"ImportLine", "journal", 6},
      {"InsightConfig", "reports", 4},      {"ReorderItem", "annual_report", 2},
      {"ReportConfig", "reports", 6},       {"ReportFilter", "reports", 6},
      {"SortSpec", "reports", 2},           {"SuggestedBooking", "integrations", 4},
      {"SuggestedLine", "integrations", 6}, {"SuggestionRuleDto", "templates", 8},
      {"SuppletieRow", "vat", 5},           {"TagBatchItem", "analysis", 4},
      {"TemplateLine", "templates", 5},     {"TransactionLine", "journal", 10}};
  return all;
}

void expect_listed(const ListedRecord& listed) {
  const std::string bare =
      listed.name.substr(listed.name.rfind(':') == std::string::npos ? 0 : listed.name.rfind(':') + 1);
  std::vector<const Declaration*> matches;
  for (const auto& d : catalogue()) {
    if (d.kind == Kind::Record && d.name == bare && d.module == listed.module) matches.push_back(&d);
  }
  ASSERT_EQ(matches.size(), 1u) << listed.name << " in " << listed.module;
  EXPECT_EQ(matches.front()->fields.size(), listed.keys) << listed.name << ": " << field_list_text(*matches.front());
}

TEST(Catalogue, HoldsEveryListedRequestBodyWithItsKeyCount) {
  ASSERT_EQ(listed_bodies().size(), 125u);
  for (const auto& listed : listed_bodies()) {
    SCOPED_TRACE(listed.name);
    expect_listed(listed);
  }
}

TEST(Catalogue, HoldsEveryListedNestedRecordWithItsKeyCount) {
  ASSERT_EQ(listed_nested_records().size(), 26u);
  for (const auto& listed : listed_nested_records()) {
    SCOPED_TRACE(listed.name);
    expect_listed(listed);
  }
}

// A query record as the API promises it: its name there, the declaration
// that serves it here, and its keys in order ("key type", "required" where
// the reader refuses its absence; a parenthesis names the routes that
// require a key the record holds as optional). Where the declaration differs
// on purpose, its keys and the reason follow.
struct ListedQuery {
  std::string name;
  std::string declared_as;
  std::string module;
  std::string keys;
  std::string declared_keys;
  std::string why;
};

// The query records of the route modules, by the names their routes give.
const std::vector<ListedQuery>& listed_route_queries() {
  static const std::vector<ListedQuery> all = {
      // shared by several modules
      {"CompanyQuery", "CompanyQuery", "http", "company_id text", "", ""},
      {"IdQuery", "IdQuery", "http", "id text", "", ""},
      {"NumericIdQuery", "NumericIdCompanyQuery", "http", "id int64 (required on the profit-share delete)",
       "id int64, company_id text", "the rate and profit-share deletes also read the company they act in"},
      {"IdCompanyQuery", "IdCompanyQuery", "http",
       "id text (required on the stakeholder and fixed-asset deletes), company_id text", "", ""},
      {"NumericIdCompanyQuery", "NumericIdCompanyQuery", "http",
       "id int64 (required on the section delete), company_id text", "", ""},
      {"CompanyIdQuery", "CompanyIdQuery", "http", "company_id text, id text required", "", ""},
      {"CompanyNumericIdQuery", "CompanyNumericIdQuery", "documents", "company_id text, id int64 required", "", ""},
      {"CompanyYearQuery", "CompanyYearQuery", "http",
       "company_id text, year int32 (required on the annual-report routes and the budgets)", "", ""},
      {"CompanyFiscalYearQuery", "CompanyFiscalYearQuery", "http",
       "company_id text, fiscal_year int32 (required on the return status, invoice references, capital mutations and "
       "margin period totals)",
       "", ""},
      {"CompanyTransactionIdQuery", "CompanyTransactionIdQuery", "http",
       "company_id text, transaction_id int64 (required on the approvals and analysis lines of a booking)", "", ""},
      {"CompanyStatusQuery", "CompanyStatusQuery", "http", "company_id text, status text", "", ""},
      // lists
      {"TransactionListQuery", "TransactionListQuery", "journal",
       "company_id text, journal_id text, fiscal_year int32, period_number uint8, search text, page uint32, per_page "
       "uint32, sort_by text, sort_dir text",
       "", ""},
      {"LedgerListQuery", "LedgerListQuery", "ledger",
       "search text, account_type text, category text, page uint32, per_page uint32, company_id text, sort_by text, "
       "sort_dir text",
       "", ""},
      {"RelationListQuery", "RelationListQuery", "relations",
       "search text, page uint32, per_page uint32, company_id text, sort_by text, sort_dir text", "", ""},
      {"LedgerEntriesQuery", "LedgerEntriesQuery", "ledger",
       "id text, company_id text, fiscal_year int32, page uint32, per_page uint32", "", ""},
      {"AuditListQuery", "AuditLogQuery", "access",
       "company_id text, entity_type text, entity_id text, page uint32, per_page uint32", "", ""},
      {"ClientTransactionListQuery", "ClientTransactionListQuery", "workbench",
       "company_id text, page uint32, per_page uint32, filter text", "", ""},
      {"DraftListQuery", "DraftListQuery", "integrations",
       "company_id text, status text, integration_id text, limit int64", "", ""},
      {"TimeEntryListQuery", "TimeEntryQuery", "workbench",
       "company_id text, from text, to text, action text, limit int64", "", ""},
      {"SearchQuery", "SearchQuery", "checks", "q text required, company_id text", "", ""},
      // one module each
      {"BookQuery", "BookQuery", "journal", "force boolean", "", ""},
      {"LedgerBalanceQuery", "LedgerBalanceQuery", "ledger",
       "id text, company_id text, fiscal_year int32, up_to_period uint8", "", ""},
      {"KvkLookupQuery", "KvkLookupQuery", "relations", "nr text", "", ""},
      {"TemplateCountryQuery", "CountryQuery", "ledger", "country text", "", ""},
      {"CsvImportQuery", "CsvImportQuery", "ledger", "company_id text, dry_run boolean", "", ""},
      {"PeriodsQuery", "PeriodsQuery", "periods", "company_id text, year int32, period uint8", "", ""},
      {"YearEndCloseQuery", "YearEndQuery", "periods",
       "company_id text, result_account_id text, capital_account_id text, skip_opening_balance boolean, confirm_filed "
       "boolean",
       "", ""},
      {"ObWorksheetQuery", "ObWorksheetQuery", "vat",
       "company_id text, fiscal_year int32 required, from_period int64 required, to_period int64 required", "", ""},
      {"IcpQuery", "CompanyYearQuarterQuery", "vat", "company_id text, year int32 required, quarter uint8 required", "",
       ""},
      {"ReturnStatusKeyQuery", "VatReturnPeriodQuery", "vat",
       "company_id text, fiscal_year int32 required, period_type text required, period_number int64 required", "", ""},
      {"VatRateListQuery", "VatRateListQuery", "vat", "company_id text, vat_code_id text", "", ""},
      {"EffectiveRateQuery", "EffectiveRateQuery", "vat",
       "company_id text, vat_code_id text required, date text required", "", ""},
      {"MarginGoodsQuery", "MarginGoodsQuery", "vat",
       "company_id text, status text, category text, date_from text, date_to text", "", ""},
      {"MarginReportQuery", "MarginReportQuery", "vat", "company_id text, fiscal_year int32 required, quarter uint8",
       "", ""},
      {"StandardReportQuery", "ReportQuery", "reports",
       "company_id text, fiscal_year int32, date text, from text, to text", "", ""},
      {"AgingQuery", "AgingQuery", "reports", "company_id text, fiscal_year int32, type text", "", ""},
      {"ComparisonQuery", "ComparisonQuery", "reports", "company_id text, year1 int32, year2 int32", "", ""},
      {"CashForecastQuery", "CashForecastQuery", "reports", "company_id text, weeks uint32, payment_days int64", "",
       ""},
      {"MonthlyTrendQuery", "FiscalYearKindQuery", "reports", "company_id text, fiscal_year int32, kind text", "", ""},
      {"DashboardDataQuery", "DashboardDataQuery", "reports", "company_id text, ids text", "", ""},
      {"StatementParseQuery", "StatementParseQuery", "bank", "company_id text, format text, account_iban text", "", ""},
      {"OpenItemsQuery", "OpenItemsQuery", "bank",
       "company_id text, relation_id text, kind text, amount text, min_open text", "", ""},
      {"RuleScopeQuery", "RuleScopeQuery", "templates", "company_id text, scope text", "", ""},
      {"AllowGlobalQuery", "AllowGlobalQuery", "templates", "company_id text, allow_global boolean", "", ""},
      {"RulesExportQuery", "RuleExportQuery", "templates", "company_id text, include_global boolean, kind text", "",
       ""},
      {"SupplierQuery", "SupplierQuery", "documents", "company_id text, supplier text", "", ""},
      {"SupplierPatternQuery", "SupplierPatternQuery", "documents", "company_id text, supplier_pattern text", "", ""},
      {"XafImportQuery", "XafImportQuery", "xaf", "company_id text, opening_balance_mode text", "", ""},
      {"SectionListQuery", "SectionListQuery", "annual_report", "company_id text, parent text", "", ""},
      {"SectionAccountsQuery", "SectionAccountListQuery", "annual_report", "section_id int64 required, company_id text",
       "", ""},
      {"SectionAccountQuery", "SectionAccountDeleteQuery", "annual_report",
       "section_id int64 required, account_id text required, company_id text", "", ""},
      {"ApplyTemplateQuery", "ApplyTemplateQuery", "annual_report", "legal_form text required, company_id text", "",
       ""},
      {"LegalFormQuery", "TextDefaultsQuery", "annual_report", "legal_form text required", "", ""},
      {"DepreciationRunQuery", "CompanyYearQuery", "http", "year int32 required, company_id text",
       "company_id text, year int32",
       "one record with the depreciation posting: with one required key the order of the keys changes no refusal"},
      {"FixedAssetListQuery", "FixedAssetListQuery", "annual_report", "company_id text, category text, year int32", "",
       ""},
      {"AnnualReportQuery", "GenerateReportQuery", "annual_report",
       "company_id text, fiscal_year int32 required, post_result_destination boolean, exclude_result_accounts boolean",
       "", ""},
      {"MultiYearQuery", "MultiYearQuery", "annual_report", "company_id text, fiscal_year int32, years int32", "", ""},
      {"ConfigExportQuery", "ConfigExportQuery", "annual_report", "company_id text, include_global_rules boolean", "",
       ""},
      {"AuditExportQuery", "AuditExportQuery", "access", "company_id text, format text", "", ""},
      {"PurgeQuery", "PurgeQuery", "companies", "company_id text required, confirm text", "", ""},
      {"AccountantPackageQuery", "AccountantPackageQuery", "companies",
       "company_id text, year int32 required, include_attachments boolean", "", ""},
      {"SettingKeyQuery", "SettingsQuery", "settings", "company_id text, key text", "", ""},
      {"BackupFileQuery", "BackupDownloadQuery", "settings", "filename text", "", ""},
      {"BudgetKeyQuery", "BudgetKeyQuery", "analysis",
       "company_id text, fiscal_year int32 required, account_id text required, month uint8 required", "", ""},
      {"BudgetVarianceQuery", "VarianceQuery", "analysis", "company_id text, year int32 required, account_id text", "",
       ""},
      {"DimensionValuesQuery", "DimensionValuesQuery", "analysis",
       "company_id text, dimension_id text, include_archived boolean", "", ""},
      {"ValueUsageQuery", "ValueIdQuery", "analysis", "company_id text, value_id text required", "", ""},
      {"LineTagsQuery", "TransactionLineQuery", "analysis",
       "company_id text, transaction_id int64 required, line_nr int64 required", "", ""},
      {"ScenarioListQuery", "ScenarioListQuery", "analysis", "parent_company_id text", "", ""},
      {"RateListQuery", "RateListQuery", "currency", "from text", "", ""},
      {"ConversionQuery", "ConvertQuery", "currency", "amount text required, from text required, to text, date text",
       "", ""},
      {"RateFetchQuery", "RateFetchQuery", "currency", "provider text, base text, date text, currencies text", "", ""},
      {"RevaluationQuery", "RevaluationQuery", "currency",
       "company_id text, year int32 required, period uint8 required, as_of text", "", ""},
      {"CurrencyCodeQuery", "CurrencyCodeQuery", "currency", "code text", "", ""},
      {"ConsentCallbackQuery", "Psd2CallbackQuery", "integrations", "state text required, code text, error text", "",
       ""},
      {"OauthLoginQuery", "OauthLoginQuery", "oidc", "provider text required, redirect_uri text", "", ""},
      {"OauthCallbackQuery", "OauthCallbackQuery", "oidc", "code text required, state text", "", ""},
      {"InviteTokenQuery", "TokenQuery", "auth", "token text required", "", ""},
  };
  return all;
}

// The same records by the names of the shared payloads.
const std::vector<ListedQuery>& listed_shared_queries() {
  static const std::vector<ListedQuery> all = {
      {"CompanyQuery", "CompanyQuery", "http", "company_id text", "", ""},
      {"IdQuery", "IdCompanyQuery", "http", "id text", "id text, company_id text",
       "the document download and delete also read the company the document lies in"},
      {"NumericIdQuery", "NumericIdCompanyQuery", "http", "id int64", "id int64, company_id text",
       "the rate delete also reads the company it acts in"},
      {"IdCompanyQuery", "IdCompanyQuery", "http", "id text, company_id text", "", ""},
      {"DeleteByIdQuery", "IdCompanyQuery", "http", "id text (required by its routes), company_id text", "", ""},
      {"CompanyIdQuery", "CompanyIdQuery", "http", "company_id text, id text required", "", ""},
      {"CompanyYearQuery", "CompanyYearQuery", "http",
       "company_id text, year int32 (required by the depreciation posting)", "", ""},
      {"YearCompanyQuery", "CompanyYearQuery", "http", "year int32 required, company_id text",
       "company_id text, year int32",
       "one record with the depreciation posting: with one required key the order of the keys changes no refusal"},
      {"CompanyFiscalYearQuery", "CompanyFiscalYearQuery", "http", "company_id text, fiscal_year int32", "", ""},
      {"ReturnStatusQuery", "CompanyFiscalYearQuery", "http",
       "company_id text, fiscal_year int32 (required by its route)", "", ""},
      {"FiledPeriodQuery", "VatReturnPeriodQuery", "vat",
       "company_id text, fiscal_year int32 required, period_type text required, period_number int64 required", "", ""},
      {"AgingQuery", "AgingQuery", "reports", "company_id text, fiscal_year int32, type text", "", ""},
      {"ReportPeriodQuery", "ReportQuery", "reports",
       "company_id text, fiscal_year int32, date text, from text, to text", "", ""},
      {"ComparisonQuery", "ComparisonQuery", "reports", "company_id text, year1 int32, year2 int32", "", ""},
      {"MonthlyTrendQuery", "FiscalYearKindQuery", "reports", "company_id text, fiscal_year int32, kind text", "", ""},
      {"LiquidityForecastQuery", "CashForecastQuery", "reports", "company_id text, weeks uint32, payment_days int64",
       "", ""},
      {"DocumentListQuery", "CompanyTransactionIdQuery", "http", "company_id text, transaction_id int64", "", ""},
      {"ClientTransactionsQuery", "ClientTransactionListQuery", "workbench",
       "company_id text, page uint32, per_page uint32, filter text", "", ""},
      {"LegalFormQuery", "TextDefaultsQuery", "annual_report", "legal_form text required", "", ""},
      {"ObWorksheetQuery", "ObWorksheetQuery", "vat",
       "company_id text, fiscal_year int32 required, from_period int64 required, to_period int64 required", "", ""},
      {"FixedAssetListQuery", "FixedAssetListQuery", "annual_report", "company_id text, category text, year int32", "",
       ""},
      {"IcpQuery", "CompanyYearQuarterQuery", "vat", "company_id text, year int32 required, quarter uint8 required", "",
       ""},
      {"VatRateListQuery", "VatRateListQuery", "vat", "company_id text, vat_code_id text", "", ""},
      {"EffectiveRateQuery", "EffectiveRateQuery", "vat",
       "company_id text, vat_code_id text required, date text required", "", ""},
      {"TimeEntryListQuery", "TimeEntryQuery", "workbench",
       "company_id text, from text, to text, action text, limit int64", "", ""},
      {"CompanyStatusQuery", "CompanyStatusQuery", "http", "company_id text, status text", "", ""},
  };
  return all;
}

// "company_id text, year int32 required" of a query declaration.
std::string query_keys_text(const Declaration& d) {
  std::string out;
  for (const auto& f : d.fields) {
    if (!out.empty()) out += ", ";
    out += f.name + " " + f.type + (f.presence == Presence::Required ? " required" : "");
  }
  return out;
}

// The keys without the parentheses that name requiring routes.
std::string without_notes(std::string keys) {
  for (auto open = keys.find(" ("); open != std::string::npos; open = keys.find(" (")) {
    keys.erase(open, keys.find(')', open) - open + 1);
  }
  return keys;
}

void expect_query(const ListedQuery& listed) {
  SCOPED_TRACE(listed.name + " as " + listed.declared_as + " (" + listed.module + ")");
  const Declaration* found = nullptr;
  for (const auto& d : catalogue()) {
    if (d.kind == Kind::Query && d.name == listed.declared_as && d.module == listed.module) found = &d;
  }
  ASSERT_NE(found, nullptr);
  if (listed.declared_keys.empty()) {
    EXPECT_EQ(query_keys_text(*found), without_notes(listed.keys));
  } else {
    EXPECT_NE(without_notes(listed.keys), listed.declared_keys) << "no longer differs: " << listed.why;
    EXPECT_EQ(query_keys_text(*found), listed.declared_keys) << listed.why;
  }
}

TEST(Catalogue, QueryRecordsOfTheRouteModulesHaveTheirKeys) {
  for (const auto& listed : listed_route_queries()) expect_query(listed);
}

TEST(Catalogue, QueryRecordsOfTheSharedPayloadsHaveTheirKeys) {
  for (const auto& listed : listed_shared_queries()) expect_query(listed);
}

// Declarations that share one field list but stay apart, each with why.
struct KeptApart {
  std::set<std::string> members;  // "Name (module)"
  std::string reason;
};

const std::vector<KeptApart>& kept_apart() {
  static const std::vector<KeptApart> all = {
      {{"AutoAssignBody (annual_report)", "PollNowBody (mailbox)"},
       "two routes' bodies that name themselves in their refusals (\"struct PollNowBody with 1 element\")"},
  };
  return all;
}

TEST(Catalogue, NoTwoDeclarationsShareAFieldList) {
  std::map<std::string, std::set<std::string>> by_fields;
  for (const auto& d : catalogue()) {
    if (d.kind == Kind::Tagged || d.fields.empty()) continue;
    std::string signature(kind_text(d.kind));
    signature += ": " + field_list_text(d);
    by_fields[signature].insert(key_of(d.name, d.module));
  }
  for (const auto& [signature, members] : by_fields) {
    if (members.size() < 2) continue;
    const bool allowed =
        std::any_of(kept_apart().begin(), kept_apart().end(), [&](const KeptApart& k) { return k.members == members; });
    if (allowed) continue;
    std::string names;
    for (const auto& m : members) names += (names.empty() ? "" : ", ") + m;
    ADD_FAILURE() << "one field list, several declarations: " << names << "\n    " << signature;
  }
}

// Names that several declarations carry, each with why they stay apart.
const std::map<std::string, std::string>& named_apart() {
  static const std::map<std::string, std::string> all = {
      {"BulkBody", "the budget cells of a year and the bulk action on bookings: other fields"},
      {"CreatePayload", "a group, an integration and a saved report: other fields"},
      {"DismissBody", "bank staging lines and an anomaly: other fields"},
      {"Journal", "the journal record, and the variants of the approval trigger and of the report rows"},
      {"UpdatePayload", "a group and a saved report: other fields"},
  };
  return all;
}

TEST(Catalogue, EachNameIsDeclaredOnceUnlessKeptApart) {
  std::map<std::string, std::vector<std::string>> by_name;
  for (const auto& d : catalogue()) by_name[d.name].push_back(key_of(d.name, d.module));
  for (const auto& [name, places] : by_name) {
    const bool apart = named_apart().count(name) != 0;
    if (places.size() > 1 && !apart) {
      std::string where;
      for (const auto& p : places) where += (where.empty() ? "" : ", ") + p;
      ADD_FAILURE() << "declared more than once: " << where;
    }
    if (places.size() == 1 && apart) ADD_FAILURE() << name << " is declared once now: drop it from the list";
  }
}

// A shared query record holds a key as optional where only some routes need
// it; those routes refuse its absence exactly as the reader refuses an absent
// required key, before anything else happens, and the other routes go on.
struct RouteKey {
  std::string method;
  std::string path;  // with company_id
  std::string key;   // the key this route requires, or empty where none
  bool numeric = false;
};

TEST(SharedQueryRoutes, RequireTheKeysTheirRoutesNeed) {
  harness::ApiHarness api;
  api.add_companies_with_groups({"acme"});
  const std::string admin = api.add_user("admin", {{"default", "Admin"}});
  const auto headers = api.session_headers(admin);
  const std::vector<RouteKey> routes = {
      {"GET", "/api/v1/budgets/?company_id=acme", "year", true},
      {"GET", "/api/v1/annual-report/fixed-assets/kia?company_id=acme", "year", true},
      {"POST", "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=acme", "year", true},
      {"POST", "/api/v1/annual-report/fixed-assets/calculate-depreciation?company_id=acme", "year", true},
      {"GET", "/api/v1/annual-report/capital-mutations?company_id=acme", "fiscal_year", true},
      {"DELETE", "/api/v1/annual-report/stakeholders/delete?company_id=acme", "id", false},
      {"DELETE", "/api/v1/annual-report/fixed-assets/delete?company_id=acme", "id", false},
      {"DELETE", "/api/v1/annual-report/sections/delete?company_id=acme", "id", true},
      {"DELETE", "/api/v1/annual-report/profit-shares/delete?company_id=acme", "id", true},
      {"GET", "/api/v1/vat/return-status?company_id=acme", "fiscal_year", true},
      {"GET", "/api/v1/margin/period-totals?company_id=acme", "fiscal_year", true},
      {"GET", "/api/v1/number-control/invoice-refs?company_id=acme", "fiscal_year", true},
      {"GET", "/api/v1/approvals/for-transaction?company_id=acme", "transaction_id", true},
      {"GET", "/api/v1/analysis/lines/by-transaction?company_id=acme", "transaction_id", true},
      {"GET", "/api/v1/kor/status?company_id=acme", "", false},
      {"GET", "/api/v1/annual-report/profit-shares?company_id=acme", "", false},
      {"GET", "/api/v1/reports/missing-bookings?company_id=acme", "", false},
      {"GET", "/api/v1/documents?company_id=acme", "", false},
      {"GET", "/api/v1/templates/get?company_id=acme", "", false},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.method + " " + route.path);
    const auto r = api.client().request(route.method, route.path, {}, headers);
    if (route.key.empty()) {
      EXPECT_EQ(r.body.find("Failed to deserialize query string"), std::string::npos) << r.body;
      continue;
    }
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Failed to deserialize query string: missing field `" + route.key + "`");
    if (!route.numeric) continue;
    // A value that does not convert is still the reader's own refusal.
    const auto bad = api.client().request(route.method, route.path + "&" + route.key + "=x1", {}, headers);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "Failed to deserialize query string: invalid digit found in string");
  }
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM transactions"), 0);
}

}  // namespace
}  // namespace morvinta::records_catalogue
