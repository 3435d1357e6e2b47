// The workbench's bulk actions: the workflow stage of many companies, and
// their annual reports as one ZIP archive (with a stand-in renderer).
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/api_error.hpp"
#include "formats/pdf_page.hpp"
#include "modules/workbench/routes.hpp"
#include "support/pdf_text.hpp"
#include "support/scoped_tmpdir.hpp"
#include "support/zip_read.hpp"
#include "world.hpp"

using namespace workbench_test;
namespace fs = std::filesystem;

namespace {

using morvinta::harness::read_zip;

// A stand-in renderer: a one-page PDF naming the company, or a refusal for
// the company "broken".
std::pair<std::string, std::string> stub_report(const morvinta::http::AppState&, const std::string& company,
                                                std::int32_t year, bool post_result, bool exclude) {
  // The error's text comes back as this company's "reason" in the archive's summary.
  if (company == "broken") throw morvinta::core::ApiError::not_found("AnnualReport", company);
  std::vector<morvinta::formats::DrawOp> ops;
  // The flags are written into the page so that a test can read back from the PDF what reached the
  // renderer.
  morvinta::formats::write_pdf_text(ops, "Jaarrekening " + company + (post_result ? " post" : "") +
                                             (exclude ? " exclude" : ""),
                                    12, 20, 270, morvinta::formats::PdfFont::Helvetica);
  // The company id goes into the name unchanged, so "x/y:z" hands the archive a name with a slash
  // and a colon to replace.
  return {"jaarrekening-" + std::to_string(year) + "-" + company + ".pdf",
          morvinta::formats::render_pdf("Jaarrekening", ops)};
}

ApiHarnessOptions with_stub() {
  ApiHarnessOptions options;
  // Mounts the workbench router a second time under its own path, with stub_report as its
  // renderer.
  options.modules.emplace_back("/api/v1/test-workbench", morvinta::workbench::build_workbench_router(stub_report));
  return options;
}

}  // namespace

TEST(BulkWorkflow, SetsTheStageOfEveryListedCompanyInOneStep) {
  World w;
  w.api.add_company("S");
  // Marked with 2 here and with 1 in the archive test; both values must count as a scenario.
  w.api.exec("UPDATE companies SET is_scenario = 2 WHERE id = 'S'");
  // The old note is there to be cleared: the request below sends none, and the column must then be
  // NULL, read as "none".
  w.api.exec("UPDATE companies SET workflow_note = 'old' WHERE id = 'K'");
  const std::string path = "/api/v1/workbench/bulk-workflow";

  // "Active" is an invalid status too, so this also shows that the empty list is reported first.
  auto r = w.post(w.admin, path, {{"company_ids", Json::array()}, {"status", "Active"}});
  EXPECT_EQ(error_of(r), "error.workbench.no_clients_selected");
  for (const char* status : {"Active", "in progress"}) {
    r = w.post(w.admin, path, {{"company_ids", {"K"}}, {"status", status}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["error_key"], "error.workflow.invalid_status");
    EXPECT_EQ(r.json()["error_params"], Json({{"status", status}}));
  }

  // Companies that can't be changed don't fail the request: K is updated, the other two are listed
  // with their reasons in the order asked, and the status is still 200.
  r = w.post(w.admin, path, {{"company_ids", {"K", "nope", "S"}}, {"status", "intake"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"applied","updated":1,"failed":[{"company_id":"nope","error_key":"error.company.not_found"},)"
                    R"({"company_id":"S","error_key":"error.workbench.scenario_excluded"}],"new_status":"intake"})");
  EXPECT_EQ(w.text("SELECT workflow_status || '/' || COALESCE(workflow_note, 'none') || '/' || workflow_status_by FROM "
                   "companies WHERE id = 'K'"),
            "intake/none/" + w.admin);
  const std::string at = w.text("SELECT workflow_status_at FROM companies WHERE id = 'K'");
  EXPECT_EQ(at.substr(at.size() - 6), "+00:00");
  EXPECT_EQ(w.text("SELECT workflow_status FROM companies WHERE id = 'S'"), "active");
  // The audit row stands under "system" and not under a client company, with the updated and the
  // failed companies counted apart: 1 and 2.
  EXPECT_EQ(w.text("SELECT company_id || '/' || entity_id || '/' || details || '/' || COALESCE(user_id, 'none') FROM "
                   "audit_log WHERE action = 'bulk_workflow_status'"),
            "system/1/status=intake count=1 failed=2/none");

  // A repeated id isn't merged: K listed twice counts as 2 updates.
  r = w.post(w.admin, path, {{"company_ids", {"K", "K"}}, {"status", "approved"}, {"note", "ok"}});
  EXPECT_EQ(r.json()["updated"], 2);
}

TEST(BulkWorkflow, AFailureHalfwayChangesNoCompany) {
  World w;
  // ABORT undoes just the statement that failed. K comes first in the list and is updated before O
  // is refused, so finding K "active" again shows that the whole request was rolled back.
  w.api.exec("CREATE TRIGGER refuse_o BEFORE UPDATE OF workflow_status ON companies WHEN NEW.id = 'O' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto r = w.post(w.admin, "/api/v1/workbench/bulk-workflow", {{"company_ids", {"K", "O"}}, {"status", "closed"}});
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(w.text("SELECT group_concat(workflow_status) FROM companies WHERE id IN ('K', 'O')"), "active,active");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'bulk_workflow_status'"), 0);
}

TEST(BulkAnnualReports, OnePdfPerCompanyInOrderAndTheSummaryLast) {
  // The archive's temporary files go to a folder of this test's own.
  const fs::path tmp = fs::temp_directory_path() / ("wb-zip-" + std::to_string(::getpid()));
  // The process id in the name keeps test processes running side by side out of each other's
  // folder, which matters because the leftovers are counted below.
  fs::create_directories(tmp);
  {
  // Declared before the World, so it is destroyed after it: the server is gone before the
  // temporary folder setting ends.
  morvinta::harness::ScopedTmpdir own_tmp(tmp);
  World w(with_stub());
  w.api.add_company("A");
  w.api.add_company("x/y:z");
  w.api.add_company("S");
  w.api.add_company("broken");
  w.api.exec("UPDATE companies SET is_scenario = 1 WHERE id = 'S'");
  const std::string path = "/api/v1/test-workbench/bulk-jaarrekening";

  // One id for each outcome: A is included, the second A clashes with it, "x/y:z" needs a new file
  // name, "missing" and S are skipped, and "broken" fails in the renderer. None of these stops the
  // rest.
  auto r = w.post(w.admin, path,
                  {{"company_ids", {"A", "A", "x/y:z", "missing", "S", "broken"}},
                   {"fiscal_year", 2024},
                   {"post_result_destination", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/zip");
  EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"jaarrekeningen-2024.zip\"");
  const auto entries = read_zip(r.body);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "jaarrekening-2024-A.pdf");
  EXPECT_EQ(entries[1].name, "jaarrekening-2024-x_y_z.pdf");
  EXPECT_EQ(entries[2].name, "_summary.json");
  // 1980-01-01 00:00 local time, the earliest moment a ZIP entry's DOS time can hold. tm_year
  // counts from 1900, the month stays 0 for January, and -1 lets mktime work out daylight saving.
  // Every entry must carry this time instead of the time of the request.
  struct tm dos_epoch {};
  dos_epoch.tm_year = 80;
  dos_epoch.tm_mday = 1;
  dos_epoch.tm_isdst = -1;
  for (const auto& e : entries) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.mode, 0644u) << e.name;
    EXPECT_EQ(e.mtime, static_cast<std::int64_t>(mktime(&dos_epoch))) << e.name;
  }
  // " post" in the page shows that post_result_destination travelled from the body to the
  // renderer.
  EXPECT_NE(morvinta::harness::read_pdf_text(entries[0].content).pages.at(0).text.find("Jaarrekening A post"),
            std::string::npos);

  const std::string& summary = entries[2].content;
  EXPECT_NE(summary.back(), '\n');
  EXPECT_EQ(summary.rfind("{\n  \"fiscal_year\": 2024,\n  \"generated_at\": \"", 0), 0u) << summary;
  // ordered_json keeps the keys as written, so the dump() comparisons below check their order too;
  // plain nlohmann::json would sort them.
  const auto s = nlohmann::ordered_json::parse(summary);
  EXPECT_EQ(s["generated_at"].get<std::string>().substr(s["generated_at"].get<std::string>().size() - 6), "+00:00");
  const auto& items = s["items"];
  // One item for each id asked for, in that order, repeats and refusals included, though just two
  // of the six gave a PDF.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].dump(), nlohmann::ordered_json({{"company_id", "A"}, {"status", "included"},
                                                     {"filename", "jaarrekening-2024-A.pdf"},
                                                     {"bytes", entries[0].content.size()}})
                                 .dump());
  // The second A would add another "jaarrekening-2024-A.pdf". The clash is reported on this item
  // and leaves the first A's entry intact; only the start of the reason is fixed here.
  EXPECT_EQ(items[1]["status"], "failed");
  EXPECT_EQ(items[1]["reason"].get<std::string>().rfind("zip-entry: ", 0), 0u);
  EXPECT_EQ(items[2]["filename"], "jaarrekening-2024-x_y_z.pdf");
  EXPECT_EQ(items[3].dump(), R"({"company_id":"missing","status":"skipped","reason":"not_found"})");
  EXPECT_EQ(items[4].dump(), R"({"company_id":"S","status":"skipped","reason":"scenario"})");
  EXPECT_EQ(items[5].dump(),
            R"({"company_id":"broken","status":"failed","reason":"Not found: AnnualReport with id 'broken'"})");
  // count=6 is the number of ids asked for, not of reports included, and the entity id is the
  // fiscal year.
  EXPECT_EQ(w.text("SELECT company_id || '/' || entity_id || '/' || details FROM audit_log WHERE action = "
                   "'bulk_jaarrekening'"),
            "system/2024/year=2024 count=6");
  // The archive and its parts are gone once the answer has been sent (the
  // server lets go of the archive just after the last byte).
  const auto leftovers = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp)) n += e.path().filename().string().rfind("morvinta_", 0) == 0;
    return n;
  };
  // Waits at most about two seconds, 200 rounds of 10 ms, and stops as soon as the folder is
  // clear; the check after it decides.
  for (int i = 0; i < 200 && leftovers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(leftovers(), 0);
  }
  // Runs after the inner block has closed, when the World and its server no longer use the folder.
  fs::remove_all(tmp);
}

TEST(BulkAnnualReports, SelectionLimitsAndRights) {
  World w(with_stub());
  const std::string path = "/api/v1/test-workbench/bulk-jaarrekening";
  auto r = w.post(w.admin, path, {{"company_ids", Json::array()}, {"fiscal_year", 2024}});
  EXPECT_EQ(error_of(r), "error.workbench.no_clients_selected");
  // 51 is refused and 50 accepted. The ids are all the same, so the limit applies to the length of
  // the list, not to the distinct companies in it.
  r = w.post(w.admin, path, {{"company_ids", std::vector<std::string>(51, "nope")}, {"fiscal_year", 2024}});
  EXPECT_EQ(error_of(r), "error.workbench.bulk_limit_exceeded");
  r = w.post(w.admin, path, {{"company_ids", std::vector<std::string>(50, "nope")}, {"fiscal_year", 2024}});
  ASSERT_EQ(r.status, 200);
  const auto entries = read_zip(r.body);
  // With no company found the request still succeeds, and the archive holds the summary alone.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "_summary.json");
  // Without "report.export" in one of the companies, nothing is built; a
  // query naming one company of the list is refused as naming two.
  const auto before = w.api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'bulk_jaarrekening'");
  const auto mixed = w.api.add_user("mixed", {{"K", "Boekhouder"}, {"O", "Klant"}}, {"K", "O"});
  // Taking the permission from O's groups leaves the user with access to both companies but the
  // right to export in K alone.
  w.api.exec("DELETE FROM group_permissions WHERE company_id = 'O' AND permission_key = 'report.export'");
  r = w.post(mixed, path, {{"company_ids", {"K", "O"}}, {"fiscal_year", 2024}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.permission_denied");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'bulk_jaarrekening'"), before);
  EXPECT_EQ(w.post(mixed, path + "?company_id=K", {{"company_ids", {"K", "O"}}, {"fiscal_year", 2024}}).status, 403);
  // The body's booleans may be left out; an unknown id in another's
  // company is refused for the whole request.
  r = w.post(w.boek, path + "?company_id=K", {{"company_ids", {"K", "O"}}, {"fiscal_year", 2024}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(error_of(r), "error.access_denied.company");
}

TEST(BulkAnnualReports, AReportPastTheArchiveLimitIsListedAsFailed) {
  World w;
  w.api.add_company("A");
  w.api.add_company("B");
  const auto size = stub_report(w.api.state(), "A", 2024, false, false).second.size();
  morvinta::workbench::AnnualReportRequest request;
  request.company_ids = {"A", "B"};
  request.fiscal_year = 2024;
  // One and a half times A's report: A fits, but A and B together come to about twice its size and
  // pass the limit, so B is the one turned away.
  request.max_pdf_bytes = size + size / 2;
  const auto archive = morvinta::workbench::build_annual_report_archive(w.api.state(), request, stub_report);
  EXPECT_EQ(archive.items[0]["status"], "included");
  EXPECT_EQ(archive.items[1].dump(), R"({"company_id":"B","status":"failed","reason":"zip-write: archive size limit"})");
  std::ifstream in(archive.file->path(), std::ios::binary);
  const auto entries = read_zip(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  // A's report and the summary: reaching the limit doesn't keep the summary out.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "_summary.json");
}
