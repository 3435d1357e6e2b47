#pragma once
// A migrated database with company "bench" in its own temporary directory,
// removed with the object. Shared by the benchmark programs.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/seeds.hpp"

namespace morvinta::bench {

class BenchDatabase {
 public:
  BenchDatabase() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "morvinta-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    pool_ = storage::Pool::connect("sqlite:" + (dir_ / "bench.db").string());
    storage::migrate(*pool_);
    storage::ensure_company(*pool_, "bench", "Benchmark BV");
  }
  ~BenchDatabase() {
    pool_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;
  storage::Pool& pool() { return *pool_; }

  // An account of `company`'s chart. Every line a benchmark books must stand
  // on one: the journal service and the database itself refuse any other.
  void add_account(std::string_view company, std::string_view id, std::string_view description,
                   core::AccountType type) {
    auto lease = pool_->acquire();
    SQLite::Statement stmt(lease.db(),
                           "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?, ?, ?, ?)");
    stmt.bind(1, std::string(company));
    stmt.bind(2, std::string(id));
    stmt.bind(3, std::string(description));
    stmt.bind(4, std::string(core::to_text(type)));
    stmt.exec();
  }

 private:
  std::filesystem::path dir_;
  storage::PoolPtr pool_;
};

}  // namespace morvinta::bench
