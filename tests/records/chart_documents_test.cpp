// The chart-of-accounts template documents as the template routes read and
// write them: a local file in the folder beside the database read leniently
// and written back in its compact form, and files that do not read left out
// of the set with a warning that names them.
#include <gtest/gtest.h>

#include <fstream>

#include "documents_fixture.hpp"
#include "modules/ledger/chart_templates.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/captured_log.hpp"

using namespace morvinta;
using namespace morvinta::records_test;
namespace fs = std::filesystem;

namespace {

Json body_of(const HttpResult& r) { return Json::parse(r.body); }

struct ChartWorld : DocumentsWorld {
  fs::path local = *ledger::templates_dir(api().pool().url());
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(local);
    std::ofstream(local / name, std::ios::binary) << text;
  }
};

const std::string kRequired =
    R"("schema_version":"2.0","id":"klein","name":{"nl":"Klein"},"description":{"nl":"Een kleine"},"country":"NL",)"
    R"("accounts":[],"journals":[])";

}  // namespace

TEST(ChartDocuments, ALocalTemplateReadAndWrittenBack) {
  ChartWorld w;
  struct Row {
    std::string name;
    std::string file;
    std::string written;
  };
  const std::vector<Row> rows{
      {"the seven required keys", "{" + kRequired + "}",
       R"({"schema_version":"2.0","id":"klein","name":{"nl":"Klein"},"description":{"nl":"Een kleine"},)"
       R"("country":"NL","branches":[],"accounts":[],"journals":[],"default_widgets":[]})"},
      {"undeclared keys at every level, nulls and the array forms",
       R"({"extends":null,"icon":null,"later":{"x":[1]},"tax_year_min":3000,)"
       R"("accounts":[{"id":"8000","description":{"nl":"Omzet","es":"Ventas","de":null},"account_type":"Asset",)"
       R"("default_vat_code":null,"category":"Omzet","rgs":"x"},["1000",["Kas"],"Balance"]],)"
       R"("journals":[["MEMO","Memoriaal","Memorial"]],"branches":["a"],)" +
           kRequired.substr(0, kRequired.find(",\"accounts\"")) + "}",
       R"({"schema_version":"2.0","id":"klein","name":{"nl":"Klein"},"description":{"nl":"Een kleine"},)"
       R"("country":"NL","tax_year_min":3000,"branches":["a"],)"
       R"("accounts":[{"id":"8000","description":{"nl":"Omzet"},"account_type":"Asset","category":"Omzet"},)"
       R"({"id":"1000","description":{"nl":"Kas"},"account_type":"Balance"}],)"
       R"("journals":[{"id":"MEMO","description":"Memoriaal","journal_type":"Memorial"}],"default_widgets":[]})"},
      {"an array-form document of the first six fields",
       R"(["1.0","klein",{"nl":"Klein"},["Een kleine","Small"],"*","NL"])",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    w.write("klein.json", row.file);
    const auto r = w.get("/api/v1/coa-templates/klein");
    if (row.written.empty()) {
      EXPECT_EQ(r.status, 404) << r.body;
    } else {
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.body, row.written);
    }
  }
}

TEST(ChartDocuments, FilesThatDoNotReadAreLeftOut) {
  ChartWorld w;
  harness::CapturedLog log;
  struct Row {
    std::string file;
    std::string text;
    std::string error;  // the reader's message in the warning
  };
  const std::vector<Row> rows{
      {"no-country.json", R"({"schema_version":"1.0","id":"x1","name":{"nl":"X"},"description":{"nl":"X"},)"
                          R"("accounts":[],"journals":[]})",
       "missing field `country` at line 1 column 105"},
      {"branches-null.json", "{" + kRequired + R"(,"branches":null})", "branches: invalid type: null, expected a sequence"},
      {"year-text.json", "{" + kRequired + R"(,"tax_year_min":"2024"})", "tax_year_min: invalid type: string \"2024\", expected i32"},
      {"name-text.json", R"({"name":"X"})", "name: invalid type: string \"X\", expected struct I18nString"},
      {"en-only.json", R"({"name":{"en":"X"}})", "name: missing field `nl`"},
      {"short.json", R"(["1.0","x",{"nl":"X"},{"nl":"X"}])",
       "invalid length 5, expected struct Template with 12 elements at line 1 column 33"},
      {"two.json", "{" + kRequired + "} {}", "trailing characters at line 1 column"},
      {"bom.json", "\xEF\xBB\xBF{" + kRequired + "}", "expected value at line 1 column 1"},
  };
  for (const auto& row : rows) w.write(row.file, row.text);
  const auto r = w.get("/api/v1/coa-templates");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["items"].size(), 10u);
  const std::string text = log.text();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string head = "local template " + (w.local / row.file).string() + " parse error: ";
    const auto at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + head.size(), row.error.size()), row.error) << text.substr(at, 300);
  }
}
