// The small routines beside the row mappers, called directly: file-name and
// supplier-text normalising, comma lists, month labels, the copy select list
// of a scenario, the backup file names and the suggestion rule choice.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "books/scenario_copy.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "formats/zip_writer.hpp"
#include "http/download_names.hpp"
#include "http/records/body.hpp"
#include "modules/annual_report/classification.hpp"
#include "modules/documents/store.hpp"
#include "modules/documents/supplier_match.hpp"
#include "modules/documents/ubl_invoice.hpp"
#include "modules/settings/backups.hpp"

namespace morvinta::records_test {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

std::string stored_name(std::string_view name) {
  std::string out;
  http::sanitize_stored_file_name(name, out);
  return out;
}

TEST(StoredJsonText, OneValueOfAtMost127LevelsParses) {
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(http::records::parse_json_text(nested(127)));
  EXPECT_FALSE(http::records::parse_json_text(nested(128)));
  EXPECT_EQ(http::records::parse_json_text(" [1, 2]\n")->dump(), "[1,2]");
  EXPECT_EQ(http::records::parse_json_text("\"tekst\"")->dump(), "\"tekst\"");
  EXPECT_EQ(http::records::parse_json_text("null")->dump(), "null");
  for (const char* text : {"[1, 2] x", "", "geen json"}) EXPECT_FALSE(http::records::parse_json_text(text)) << text;
}

TEST(FileNameRoutines, EachKeepsItsOwnCharacters) {
  const struct {
    const char* routine;
    std::string (*apply)(std::string_view);
    Cases cases;
  } tables[] = {
      {"upload",
       [](std::string_view n) { return documents::sanitize_upload_file_name(n); },
       {{"factuur 2024/03.pdf", "factuur_2024_03.pdf"},
        {"caf\u00e9.pdf", "caf\u00e9.pdf"},
        {"a\tb\nc", "a_b_c"},
        {"\u00bd\u00b2-x_y.z", "\u00bd\u00b2-x_y.z"},
        {"", ""}}},
      {"stored",
       stored_name,
       {{"factuur 2024/03.pdf", "factuur 2024_03.pdf"},
        {"a\nb\rc", "abc"},
        {"a\u00a0b", "a_b"},
        {"\x01\x02", ""}}},
      {"invoice number",
       [](std::string_view n) { return documents::sanitize_invoice_number(n); },
       {{"INV-2024.001", "INV-2024_001"}, {"R\u00e9 5", "R__5"}, {"", ""}}},
      {"archive entry",
       [](std::string_view n) { return formats::sanitize_file_name(n); },
       {{"A/B: jaar?.pdf", "A_B_ jaar_.pdf"}, {"\"*<>|\\", "______"}, {"# caf\u00e9", "# caf\u00e9"}}},
  };
  for (const auto& table : tables) {
    for (const auto& [in, out] : table.cases) EXPECT_EQ(table.apply(in), out) << table.routine << ": " << in;
  }
}

TEST(FileNameRoutines, DownloadNameIsCutNotTrimmedAndNeverEmpty) {
  EXPECT_EQ(http::sanitize_download_filename("\x01\x02"), "document");
  EXPECT_EQ(http::sanitize_download_filename(" a "), " a ");
  EXPECT_EQ(http::sanitize_download_filename(std::string(130, 'x')), std::string(120, 'x'));
}

TEST(SupplierText, LettersAndDigitsInLowerCaseOneBlankBetweenWords) {
  EXPECT_EQ(documents::normalize_supplier_text("Bakkerij De Molen B.V., Zaandam"), "bakkerij de molen b v zaandam");
  EXPECT_EQ(documents::normalize_supplier_text("\u00c9COLE  \u00d6ST"), "\u00c9cole \u00d6st");
}

TEST(CommaList, TrimmedItemsWithoutEmptyOnes) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {" a , b ,, c , ", {"a", "b", "c"}},
      {"", {}},
      {" , ,", {}},
      {"  alleen  ", {"alleen"}},
      {"x,\u00a0y\u00a0", {"x", "y"}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(core::split_comma_list(in), out) << in;
}

TEST(MonthLabels, DutchShortNamesAndQuestionMarksOutsideTheYear) {
  EXPECT_EQ(core::short_month_labels(1, 12), (std::vector<std::string>{"jan", "feb", "mrt", "apr", "mei", "jun", "jul",
                                                                       "aug", "sep", "okt", "nov", "dec"}));
  EXPECT_EQ(core::short_month_labels(11, 14), (std::vector<std::string>{"nov", "dec", "??", "??"}));
  EXPECT_EQ(core::short_month_labels(0, 0), (std::vector<std::string>{"??"}));
  EXPECT_TRUE(core::short_month_labels(5, 4).empty());
}

TEST(ScenarioCopy, OnlyTheExactCompanyColumnBecomesAPlaceholder) {
  EXPECT_EQ(books::scenario_copy_select_columns({"id", "company_id", "name", "Company_Id"}),
            (std::vector<std::string>{"\"id\"", "?", "\"name\"", "\"Company_Id\""}));
}

TEST(BackupFiles, TheNameAloneDecides) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"morvinta_2024-05-01_10-00.db", true}, {"morvinta_2024-05-02_10-00.db.enc", true},
      {"morvinta_.db", true},                 {"notes.txt", false},
      {"morvinta_x.DB", false},               {"other_2024.db", false},
      {"Morvinta_x.db", false},               {"morvinta_\xff.db", false},
  };
  for (const auto& [name, listed] : cases) EXPECT_EQ(settings::is_backup_name(name), listed) << name;
}

TEST(SuggestionRuleChoice, LongestPrefixThenCompanyThenPriorityThenLast) {
  using annual_report::SuggestionRule;
  const auto pick = [](const std::vector<SuggestionRule>& rules, std::string_view code, std::string_view type) {
    const auto* rule = annual_report::match_suggestion_rule(rules, code, type);
    return rule ? rule->section_label : std::string("<none>");
  };
  EXPECT_EQ(pick({{"4", "any", "vier", "company", 999}, {"40", "any", "veertig", "global", 0}}, "4010", "ProfitLoss"),
            "veertig");
  EXPECT_EQ(pick({{"40", "any", "globaal", "global", 100}, {"40", "any", "eigen", "company", 0}}, "4010", "ProfitLoss"),
            "eigen");
  EXPECT_EQ(pick({{"40", "any", "laag", "global", 50}, {"40", "any", "hoog", "global", 100}}, "4010", "ProfitLoss"),
            "hoog");
  EXPECT_EQ(pick({{"40", "any", "eerste", "global", 5}, {"40", "any", "laatste", "global", 5}}, "4010", "ProfitLoss"),
            "laatste");
  EXPECT_EQ(pick({{"40", "Balance", "balans", "global", 0}}, "4010", "ProfitLoss"), "<none>");
  EXPECT_EQ(pick({{"40", "Any", "hoofd", "global", 0}}, "4010", "ProfitLoss"), "<none>");
  EXPECT_EQ(pick({{"40100", "any", "lang", "global", 0}}, "4010", "ProfitLoss"), "<none>");
  EXPECT_EQ(pick({{"", "any", "alles", "global", 0}}, "4010", "Balance"), "alles");
}

}  // namespace
}  // namespace morvinta::records_test
