// A company's files outside the database go with it: a purge of the
// company, or the deletion of a scenario, removes every document file it
// stored in file mode (also below a storage root it has left since) and
// what a cut-short upload left in its folder, and leaves every other
// company's files where they are.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents_world.hpp"

using namespace morvinta::documents_test;
namespace fs = std::filesystem;

namespace {

std::string uploaded(DocumentsWorld& w, const std::string& company, const std::string& name) {
  const auto r = w.post_form("/api/v1/documents?company_id=" + company,
                             {{"file", "%PDF-1.7 " + name, name, "application/pdf"}});
  EXPECT_EQ(r.status, 200) << r.body;
  return w.text("SELECT storage_path FROM documents WHERE id = '" + r.json().value("id", "") + "'");
}

}  // namespace

TEST(CompanyFiles, APurgeOrAScenarioDeletionRemovesEveryFileTheCompanyKept) {
  struct Case {
    const char* name;
    bool scenario;
  };
  for (const Case c : {Case{"company purge", false}, Case{"scenario deletion", true}}) {
    SCOPED_TRACE(c.name);
    DocumentsWorld w;
    w.file_mode();
    std::string company = "A";
    if (c.scenario) {
      const auto made = w.api.client().post_json("/api/v1/scenarios/", {{"company_id", "acme"}, {"label", "Plan"}},
                                                 w.session(w.admin));
      ASSERT_EQ(made.status, 200) << made.body;
      company = made.json()["scenario_id"];
    }
    // Files of the company's own and of its neighbours (a scenario's parent
    // among them).
    std::vector<fs::path> own{uploaded(w, company, "een.pdf"), uploaded(w, company, "twee.pdf")};
    const std::vector<fs::path> others{uploaded(w, "acme", "buur.pdf"), uploaded(w, "default", "thuis.pdf")};
    // One below the root the company used before, one an upload cut short
    // left in its folder.
    TempDir moved;
    const auto saved = w.api.client().post_json("/api/v1/settings?company_id=" + company,
                                                {{"key", "document_storage_path"}, {"value", moved.path().string()}},
                                                w.session(w.admin));
    ASSERT_EQ(saved.status, 200) << saved.body;
    own.push_back(uploaded(w, company, "drie.pdf"));
    const fs::path folder = w.files.path() / company;
    write_file(folder / ".upload-cut.tmp", "half");
    own.push_back(folder / ".upload-cut.tmp");
    for (const auto& file : own) ASSERT_TRUE(fs::exists(file)) << file;

    const auto r = c.scenario ? w.del("/api/v1/scenarios/" + company)
                              : w.api.client().request("POST", "/api/v1/companies/purge?company_id=" + company +
                                                                   "&confirm=YES",
                                                       "", w.session(w.admin));
    ASSERT_EQ(r.status, 200) << r.body;
    if (!c.scenario) {
      EXPECT_EQ(r.json()["deleted"]["documenten"], 3);
    }
    for (const auto& file : own) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(moved.path() / company));
    for (const auto& file : others) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM company_files_to_remove"), 0);
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents WHERE company_id = '" + company + "'"), 0);
  }
}
