// A backup an earlier build wrote, restored as a scenario company by this
// one: the scenario reads as the same file opened in place, every row of its
// books as this build's start leaves them (bookings named by the base they
// were kept in, each company's base, the periods' marks), and its audit file
// says the same.
//
// The backups are the databases of the audit-file tests' fixtures (SQLite
// dumps of files earlier builds made through their routes): a euro
// installation whose companies "euro", "pond" (its own setting GBP) and
// "dollar" (its own USD) were kept in euros; after_132 is the same file once
// the build that named every booking's currency had started on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "books/scenario_copy.hpp"
#include "support/api_harness.hpp"
#include "support/process.hpp"
#include "support/scoped_tmpdir.hpp"
#include "support/waits.hpp"

namespace morvinta {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  const fs::path path = fs::path(MORVINTA_XAF_FIXTURES_DIR) / name;
  EXPECT_TRUE(fs::exists(path)) << name;
  return harness::read_file(path);
}

std::string element(const std::string& xml, const std::string& name) {
  std::smatch m;
  return std::regex_search(xml, m, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? m[1].str() : "";
}

// Every row of the company in one of the scenario tables, its company left
// out, sorted: the same for two companies holding the same books.
std::vector<std::string> rows_of(storage::Pool& pool, std::string_view table, const std::string& company) {
  auto lease = pool.acquire();
  SQLite::Statement q(lease.db(), "SELECT * FROM \"" + std::string(table) + "\" WHERE company_id = ?1");
  q.bind(1, company);
  std::vector<std::string> out;
  while (q.executeStep()) {
    std::string row;
    for (int i = 0; i < q.getColumnCount(); ++i) {
      if (std::string(q.getColumnName(i)) == "company_id") continue;
      row += std::string(q.getColumnName(i)) + "=" + (q.isColumnNull(i) ? "NULL" : q.getColumn(i).getString()) + ";";
    }
    out.push_back(std::move(row));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Restored {
  std::string fixture;
  std::string company;
  std::string base;     // the audit file's curCode, as opened in place
  std::string debtors;  // the audit file's totalDebit
};

TEST(BackupOfAnEarlierBuild, RestoredAsAScenarioReadsAsTheSameFileOpenedInPlace) {
  const Restored cases[] = {
      {"books_before_own_bases.sql", "euro", "EUR", "383.57"},
      {"books_before_own_bases.sql", "pond", "EUR", "383.57"},
      {"books_before_own_bases.sql", "dollar", "EUR", "242.00"},
      {"books_own_bases_after_132.sql", "pond", "EUR", "383.57"},
      {"books_own_bases_after_132.sql", "fresh", "GBP", "242.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture + " " + c.company);
    const std::string sql = fixture(c.fixture);
    harness::TempDir backups;
    // The backup: the earlier build's file as it left it.
    const std::string name = "morvinta_2026-12-30_19-10.db";
    {
      SQLite::Database image((backups.path() / name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      image.exec(sql);
    }
    // The same file opened in place by this build.
    harness::ApiHarnessOptions options;
    options.database_sql = sql;
    harness::ApiHarness api(std::move(options));
    harness::TempDir tmp;
    harness::ScopedTmpdir own_tmp(tmp.path());
    api.set_setting("default", "backup_path", backups.path().string());
    std::string admin_id;
    {
      auto lease = api.pool().acquire();
      SQLite::Statement q(lease.db(), "SELECT id FROM users WHERE username = 'admin'");
      ASSERT_TRUE(q.executeStep());
      admin_id = q.getColumn(0).getString();
    }
    const auto admin = api.session_headers(admin_id);

    const auto r = api.client().post_json("/api/v1/settings/backup/restore-as-scenario",
                                          {{"filename", name}, {"source_company_id", c.company}}, admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string scenario = r.json()["scenario_id"];
    for (const auto table : books::kScenarioTables) {
      EXPECT_EQ(rows_of(api.pool(), table, scenario), rows_of(api.pool(), table, c.company)) << table;
    }
    EXPECT_FALSE(rows_of(api.pool(), "transactions", scenario).empty());
    for (const auto& company : {c.company, scenario}) {
      SCOPED_TRACE(company);
      const auto exported = api.client().get("/api/v1/xaf/export?company_id=" + company + "&year=2026", admin);
      ASSERT_EQ(exported.status, 200) << exported.body;
      EXPECT_EQ(element(exported.body, "curCode"), c.base);
      EXPECT_EQ(element(exported.body, "totalDebit"), c.debtors);
    }
    // The export's reply file goes once its last bytes are sent, which may
    // be just after the client has read them.
    EXPECT_TRUE(harness::eventually([&] { return fs::is_empty(tmp.path()); })) << "no work file is left";
  }
}

}  // namespace
}  // namespace morvinta
