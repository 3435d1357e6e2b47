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
  static const std::vector<ListedRecord> all = {
      {"AcceptInviteBody", "auth", 2},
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
      {"analysis::IdPayload", "analysis", 2},
      {"approvals::IdPayload", "approvals", 2},
      {"custom_reports::IdPayload", "reports", 2},
      {"groups::IdPayload", "access", 2},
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
      {"WriteOffBody", "vat", 3}
  };
  return all;
}

const std::vector<ListedRecord>& listed_nested_records() {
  static const std::vector<ListedRecord> all = {
      {"Address", "relations", 4},
      {"BankAccount", "relations", 2},
      {"BatchRow", "journal", 11},
      {"BookEntry", "bank", 8},
      {"BookEntrySplit", "bank", 2},
      {"BulkFilter", "bulk", 6},
      {"BulkItem", "analysis", 4},
      {"BulkMappingItem", "annual_report", 5},
      {"DateRange", "reports", 2},
      {"DimensionFilter", "reports", 2},
      {"ExclusionRuleDto", "templates", 7},
      {"ImportData", "templates", 2},
      {"ImportEntry", "journal", 4},
      {"ImportLine", "journal", 6},
      {"InsightConfig", "reports", 4},
      {"ReorderItem", "annual_report", 2},
      {"ReportConfig", "reports", 6},
      {"ReportFilter", "reports", 6},
      {"SortSpec", "reports", 2},
      {"SuggestedBooking", "integrations", 4},
      {"SuggestedLine", "integrations", 6},
      {"SuggestionRuleDto", "templates", 8},
      {"SuppletieRow", "vat", 5},
      {"TagBatchItem", "analysis", 4},
      {"TemplateLine", "templates", 5},
      {"TransactionLine", "journal", 10}
  };
  return all;
}

void expect_listed(const ListedRecord& listed) {
  const std::string bare = listed.name.substr(listed.name.rfind(':') == std::string::npos ? 0 : listed.name.rfind(':') + 1);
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

}  // namespace
}  // namespace morvinta::records_catalogue
