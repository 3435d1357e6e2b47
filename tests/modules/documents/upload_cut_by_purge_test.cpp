// An upload in file mode cut by the purge of its company, between writing
// its file and putting it in place: the purge removes the company's folder
// with the upload's file in it. The upload answers as every write a purge
// cuts does, 404 "Company 'A' not found", and nothing of it is left: no row,
// no file, no folder, also once a company is made again under the id.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "documents_world.hpp"
#include "storage-sqlite/pause_points.hpp"

using namespace morvinta;
using namespace morvinta::documents_test;
namespace fs = std::filesystem;

TEST(UploadCutByPurge, AnswersThePurgesRefusalAndLeavesNothing) {
  for (const bool made_again : {false, true}) {
    SCOPED_TRACE(made_again ? "company made again" : "company purged");
    DocumentsWorld w;
    w.file_mode();
    // Eight megabytes, as a scanned contract may be.
    const std::string pdf = "%PDF-1.7 groot " + std::string(8 * 1024 * 1024, 'x');

    HttpResult answer;
    std::jthread upload;  // joined after the hold ends, also when an assertion fails
    {
      storage::PausePoints::Hold written(w.api.pool().pause_points(), std::string(storage::kDocumentFileWritten));
      upload = std::jthread([&] {
        answer = w.post_form("/api/v1/documents/?company_id=A", {{"file", pdf, "contract.pdf", "application/pdf"}});
      });
      ASSERT_TRUE(written.wait_reached(std::chrono::minutes(5))) << "the upload never wrote its file";
      const auto purged = w.api.client().request("POST", "/api/v1/companies/purge?company_id=A&confirm=YES", "",
                                                 w.session(w.admin));
      ASSERT_EQ(purged.status, 200) << purged.body;
      if (made_again) {
        const auto made = w.api.client().post_json("/api/v1/companies", {{"id", "A"}, {"name", "Opnieuw"}},
                                                   w.session(w.admin));
        ASSERT_EQ(made.status, 200) << made.body;
      }
    }
    upload.join();
    EXPECT_EQ(answer.status, 404) << answer.body;
    EXPECT_EQ(error_key_of(answer), "error.not_found") << answer.body;
    EXPECT_NE(answer.body.find("Company 'A' not found"), std::string::npos) << answer.body;
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents WHERE company_id = 'A'"), 0);
    EXPECT_TRUE(w.stored_files().empty());
    EXPECT_FALSE(fs::exists(w.files.path() / "A"));
  }
}
