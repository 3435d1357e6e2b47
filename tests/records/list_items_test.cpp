// Items that routes build row by row, and the error's debug form: the
// company list rows, the duplicate invoice references of number control,
// the rewrite of one "config.env" key, and ApiError's one-line form.
#include <gtest/gtest.h>

#include <fstream>

#include "core/api_error.hpp"
#include "core/decimal.hpp"
#include "documents_fixture.hpp"
#include "modules/settings/config_env_file.hpp"
#include "support/process.hpp"

using namespace morvinta;
using namespace morvinta::records_test;

namespace {

// Members keep the order of the reply text, because Json is the ordered type; the row texts and
// the place of "created_at" checked below depend on that. A body that is not JSON throws, so
// callers assert the status first.
Json body_of(const HttpResult& r) { return Json::parse(r.body); }

}  // namespace

// The reply must hold three companies: "default", "zeta" with the flag 7 and "acme" with the text
// 'ja'. SQLite sorts numbers before texts, so acme comes last although its name would sort first.
TEST(ListItems, CompanyRows) {
  DocumentsWorld w;
  w.api().add_company("zeta");
  // SQLite keeps 'ja' as text because it does not convert to a number. The reply shows such a flag
  // as false, while the 7 of zeta shows as true.
  w.exec("UPDATE companies SET is_scenario = 'ja' WHERE id = 'acme'");
  w.exec("UPDATE companies SET is_scenario = 7, parent_company_id = 'acme', scenario_label = 'Krimp', "
         "workflow_status = 'intake', workflow_status_at = '2025-01-02T03:04:05+00:00', workflow_note = 'n' "
         "WHERE id = 'zeta'");
  const auto r = w.get("/api/v1/companies");
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> rows;
  // Named before the loop, since before C++23 a range-for over a member of the temporary from
  // body_of would read a destroyed value.
  const Json items = body_of(r)["items"];
  for (auto item : items) {
    // The creation time differs per run, so it is left out of the comparison. The loop erases it
    // from a copy of the row, and items keeps it for the position check at the end.
    item.erase("created_at");
    rows.push_back(item.dump());
  }
  ASSERT_EQ(rows.size(), 3u) << r.body;
  // Ordered by the stored flag as it is (numbers before texts), then name.
  EXPECT_EQ(rows[2], R"({"id":"acme","name":"acme","parent_company_id":null,"is_scenario":false,)"
                     R"("scenario_label":null,"workflow_status":"active","workflow_status_at":null,"workflow_note":null})");
  EXPECT_EQ(rows[0].substr(0, 22), R"({"id":"default","name")");
  EXPECT_EQ(rows[1], R"({"id":"zeta","name":"zeta","parent_company_id":"acme","is_scenario":true,)"
                     R"("scenario_label":"Krimp","workflow_status":"intake",)"
                     R"("workflow_status_at":"2025-01-02T03:04:05+00:00","workflow_note":"n"})");
  EXPECT_EQ(std::next(items[0].begin(), 2).key(), "created_at");
}

// Four transactions carry F-1, F-1, F-2 and F-1, each on both of its lines. F-1 thus stands on six
// lines but must count 3, once per transaction, and F-2 with one transaction is no duplicate.
TEST(ListItems, DuplicateInvoiceReferences) {
  DocumentsWorld w;
  w.add_journal("VERK", "Sales");
  w.add_account("1300", "Balance");
  w.add_account("8000");
  int id = 0;
  for (const char* ref : {"F-1", "F-1", "F-2", "F-1"}) {
    ++id;
    w.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
           "is_posted) VALUES ('default', ?1, 'VERK', 'Factuur', 3, 2024, '2024-03-01', 1)",
           {std::to_string(id)});
    for (const auto& [nr, account, side] : {std::tuple{"1", "1300", "Debit"}, std::tuple{"2", "8000", "Credit"}}) {
      w.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
             "description, amount, debit_credit, invoice_ref) VALUES ('default', ?1, ?2, ?3, '2024-03-01', 'r', "
             "'10.00', ?4, ?5)",
             {std::to_string(id), nr, account, side, ref});
    }
  }
  const auto r = w.get("/api/v1/number-control/invoice-refs?fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"("duplicates":[{"ref":"F-1","count":3}])"), std::string::npos) << r.body;
}

TEST(ListItems, OneKeyOfTheConfigFileRewritten) {
  harness::TempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // rewrite. Binary mode keeps the mix of \r\n and \n as written; here one \r\n is enough for the
  // result to use it throughout, and the last line loses its line end.
  std::ofstream(dir.path() / "config.env", std::ios::binary)
      << "# PORT=1 in a comment\r\n  PORT=8080\nSMTP_PORT=25\nDATABASE_URL=sqlite:./x.db\n";
  // Just the line that sets PORT may change: the spaces before the key are dropped, while the
  // comment that mentions PORT=1 and the key SMTP_PORT stay.
  settings::sync_config_env_value(dir.path(), "PORT", "9090");
  EXPECT_EQ(harness::read_file(dir.path() / "config.env"),
            "# PORT=1 in a comment\r\nPORT=9090\r\nSMTP_PORT=25\r\nDATABASE_URL=sqlite:./x.db");
  settings::sync_config_env_value(dir.path(), "BROWSER", "firefox");
  // No line sets the key: the new line is appended.
  const std::string appended = harness::read_file(dir.path() / "config.env");
  EXPECT_TRUE(appended.starts_with("# PORT=1 in a comment\r\nPORT=9090\r\nSMTP_PORT=25\r\nDATABASE_URL=sqlite:./x.db"));
  EXPECT_NE(appended.find("\nBROWSER=firefox"), std::string::npos) << appended;
}

TEST(ListItems, ErrorDebugForm) {
  using core::ApiError;
  // The "x\0y\r" row passes its length of 4, as a C string would end at the zero byte. One cause
  // is printed without a number, two are numbered from 0, and 99.5 keeps its single decimal.
  const std::vector<std::pair<ApiError, std::string>> rows{
      {ApiError::not_found("ledger_account", "8000"), R"(NotFound { entity: "ledger_account", id: "8000" })"},
      {ApiError::already_exists("Journal", "MEMO"), R"(AlreadyExists { entity: "Journal", id: "MEMO" })"},
      {ApiError::validation("error.permission_denied"), R"(Validation("error.permission_denied"))"},
      {ApiError::period_closed(2024, 3), "PeriodClosed { year: 2024, period: 3 }"},
      {ApiError::not_balanced(core::Decimal::parse("100.00").to_string(), core::Decimal::parse("99.5").to_string()),
       "NotBalanced { debit: 100.00, credit: 99.5 }"},
      {ApiError::auth_failed("say \"hi\"\n"), R"(AuthFailed("say \"hi\"\n"))"},
      {ApiError::access_denied("a\\b\tc\x01"), R"(AccessDenied("a\\b\tc\u{1}"))"},
      {ApiError::rate_limited("één"), R"(RateLimited("één"))"},
      {ApiError::storage(std::string("x\0y\r", 4)), R"(Storage("x\0y\r"))"},
      {ApiError::import_error("i"), R"(Import("i"))"},
      {ApiError::export_error("e"), R"(Export("e"))"},
      {ApiError::internal("boom"), "Internal(boom)"},
      {ApiError::internal(core::InternalError{"outer", {"inner"}}), "Internal(outer\n\nCaused by:\n    inner)"},
      {ApiError::internal(core::InternalError{"outer", {"a", "b"}}),
       "Internal(outer\n\nCaused by:\n    0: a\n    1: b)"},
  };
  for (const auto& [error, debug] : rows) {
    SCOPED_TRACE(debug);
    EXPECT_EQ(error.debug(), debug);
  }
}
