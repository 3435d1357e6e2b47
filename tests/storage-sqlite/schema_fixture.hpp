#pragma once
// A real database file in a temporary directory, brought up by the real
// migrations, with the log written to a file the test can read.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "modules/access/catalogue.hpp"
#include "core/log.hpp"
#include "storage-sqlite/integrity.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/seeds.hpp"
#include "support/process.hpp"

namespace morvinta::schema_test {

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path_ = (dir_ / "test.log").string();
    core::log::install(*core::log::Filter::parse("warn,morvinta=debug,morvinta_storage_sqlite::query=off"),
                       std::fopen(log_path_.c_str(), "a"), true);
    pool_ = storage::Pool::connect("sqlite:" + (dir_ / "books.db").string());
  }
  void TearDown() override { core::log::install(core::log::Filter::default_filter(), nullptr, true); }

  // What a start does to the database before the first administrator.
  void start() {
    storage::migrate(*pool_);
    const auto orphans = storage::check_company_integrity(*pool_);
    if (orphans > 0) {
      core::log::warnf("morvinta", "Found {} rows with a company_id that no longer matches any company. "
                                   "Review the warnings above.", orphans);
    }
    storage::ensure_company(*pool_, "default", "Mijn Administratie");
    storage::ensure_company(*pool_, "system", "System");
    storage::seed_bank_profiles(*pool_);
    storage::seed_settings(*pool_);
    access::seed_permissions_and_groups(*pool_);
  }

  // Log text written since the last call.
  std::string new_log() {
    std::fflush(nullptr);
    const std::string all = harness::read_file(log_path_);
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }
  // The messages ("LEVEL target: text") of the new log lines.
  std::vector<std::string> new_messages() {
    std::vector<std::string> out;
    const std::string text = new_log();
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      const std::string line = text.substr(pos, nl - pos);
      // Without the time stamp and the level's padding ("INFO morvinta: ...");
      // a line that continues a multi-line message stays whole.
      if (line.size() > 28 && line[26] == 'Z') {
        out.push_back(line.substr(line.find_first_not_of(' ', 27)));
      } else {
        out.push_back(line);
      }
      pos = nl + 1;
    }
    return out;
  }

  std::int64_t count(const std::string& sql) {
    auto conn = pool_->acquire();
    return conn->execAndGet(sql).getInt64();
  }
  std::string text(const std::string& sql) {
    auto conn = pool_->acquire();
    SQLite::Statement stmt(conn.db(), sql);
    return stmt.executeStep() && !stmt.getColumn(0).isNull() ? stmt.getColumn(0).getString() : "<null>";
  }
  void exec(const std::string& sql) {
    auto conn = pool_->acquire();
    conn->exec(sql);
  }
  // The error text of a statement that must fail ("" when it succeeded).
  std::string error_of(const std::string& sql) {
    try {
      exec(sql);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::vector<std::string> column(const std::string& sql) {
    auto conn = pool_->acquire();
    SQLite::Statement stmt(conn.db(), sql);
    std::vector<std::string> out;
    while (stmt.executeStep()) out.push_back(stmt.getColumn(0).isNull() ? "<null>" : stmt.getColumn(0).getString());
    return out;
  }

  harness::TempDir dir_;
  std::string log_path_;
  std::size_t seen_ = 0;
  storage::PoolPtr pool_;
};

}  // namespace morvinta::schema_test
