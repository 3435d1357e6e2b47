// A recorded long write, taken back after a failure or at the next start
// after a kill, removes only what its own transactions stored, over many
// seeded random cases: between any two of its transactions other writers
// book into its company, purge it, and make a company of the same id again,
// whose numbers begin at 1 again. Its rows are numbered per company like
// bookings, and its undo takes back the numbers its pieces name, none once
// its company is gone. A failure names the seed and the case.
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/temp_file.hpp"
#include "storage-sqlite/company_incarnations.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/captured_log.hpp"
#include "support/process.hpp"

using namespace morvinta;

namespace {

const std::vector<std::string> kCompanies = {"ka", "kb"};
constexpr int kCasesPerSeed = 600;
// Every unit its own transaction.
constexpr storage::LongWritePace kEveryUnitPace{std::chrono::milliseconds(0), 4};

storage::PoolPtr numbered_rows(const harness::TempDir& dir) {
  auto pool = storage::Pool::connect("sqlite:" + (dir / "long.db").string());
  auto lease = pool->acquire();
  lease->exec("CREATE TABLE companies (id TEXT PRIMARY KEY, name TEXT NOT NULL)");
  lease->exec("CREATE TABLE bookings (company_id TEXT NOT NULL, n INTEGER NOT NULL, who TEXT NOT NULL, "
              "PRIMARY KEY (company_id, n))");
  for (const auto& script : storage::embedded_scripts()) {
    const std::string_view name(script.file_name);
    if (name.find("unfinished_long_writes") != std::string_view::npos ||
        name.find("company_incarnations") != std::string_view::npos) {
      lease->exec(std::string(script.text));
    }
  }
  return pool;
}

// The next number of the company, as a booking's.
std::int64_t book(storage::Lease& conn, const std::string& company, const std::string& who) {
  SQLite::Statement q(conn.db(),
                      "INSERT INTO bookings (company_id, n, who) SELECT ?1, COALESCE(MAX(n), 0) + 1, ?2 FROM bookings "
                      "WHERE company_id = ?1 RETURNING n");
  q.bind(1, company);
  q.bind(2, who);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

// The undo of a write of numbered rows: each piece names the numbers one
// transaction stored; once the company is gone (made again, perhaps),
// nothing is the write's.
bool take_back_numbers(storage::Lease& conn, const storage::UnfinishedWrite& write, std::size_t& taken_back) {
  if (storage::company_gone_since(conn, write)) {
    for (const auto& piece : storage::stored_pieces(conn, write.id)) storage::forget_piece(conn, piece.id);
    return false;
  }
  const auto piece = storage::newest_piece(conn, write.id);
  if (!piece) return false;
  std::istringstream numbers(piece->stored);
  for (std::int64_t n = 0; numbers >> n;) {
    SQLite::Statement q(conn.db(), "DELETE FROM bookings WHERE company_id = ?1 AND n = ?2");
    q.bind(1, write.company_id);
    q.bind(2, n);
    taken_back += static_cast<std::size_t>(q.exec());
  }
  storage::forget_piece(conn, piece->id);
  return storage::newest_piece(conn, write.id).has_value();
}

struct Killed : std::runtime_error {
  Killed() : std::runtime_error("killed") {}
};
struct Refused : std::runtime_error {
  Refused() : std::runtime_error("refused") {}
};

class RandomCases {
 public:
  explicit RandomCases(std::uint64_t seed) : seed_(seed), rng_(seed), pool_(numbered_rows(dir_)) {
    for (const auto& id : kCompanies) model_[id] = std::nullopt;
  }

  void run(int cases) {
    for (case_ = 1; case_ <= cases; ++case_) {
      story_.clear();
      one_case();
      check();
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "seed " << seed_ << ", case " << case_ << ":" << story_;
        return;
      }
    }
  }

 private:
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  void note(const std::string& what) { story_ += "\n  " + what; }

  // What other writers do between two transactions of the long write (or
  // before a kill), each in a transaction of its own on `conn`.
  void others(storage::Lease& conn) {
    for (auto n = below(5); n > 0; --n) {
      const auto& id = kCompanies[below(kCompanies.size())];
      SQLite::Transaction tx(conn.db(), SQLite::TransactionBehavior::IMMEDIATE);
      if (!model_[id]) {
        SQLite::Statement q(conn.db(), "INSERT INTO companies (id, name) VALUES (?1, ?1)");
        q.bind(1, id);
        q.exec();
        model_[id].emplace();
        note("make " + id);
      } else if (chance(0.25)) {
        for (const char* sql : {"DELETE FROM bookings WHERE company_id = ?1", "DELETE FROM companies WHERE id = ?1"}) {
          SQLite::Statement q(conn.db(), sql);
          q.bind(1, id);
          q.exec();
        }
        model_[id].reset();
        note("purge " + id);
      } else {
        const std::string who = fmt::format("other {}", ++serial_);
        const auto n = book(conn, id, who);
        EXPECT_EQ(model_[id]->count(n), 0u) << id << ": number " << n << " given twice";
        (*model_[id])[n] = who;
        note(fmt::format("book {} into {}", n, id));
      }
      tx.commit();
    }
  }

  void one_case() {
    const auto& company = kCompanies[below(kCompanies.size())];
    const std::size_t units = 2 + below(7);
    enum { Whole, Fails, Kill } fate = static_cast<decltype(Whole)>(below(3));
    const std::size_t at = 1 + below(units - 1);  // the unit that fails, the transaction the kill comes before
    note(fmt::format("a write of {} units into {}, {} at {}", units, company,
                     fate == Whole ? "whole" : fate == Fails ? "failing" : "killed", at));
    const std::string who = fmt::format("long {}", case_);

    std::size_t next = 0;
    std::size_t transaction = 0;
    std::optional<std::optional<std::int64_t>> began_in;  // the incarnation of its first transaction
    std::string piece;
    std::vector<std::int64_t> numbers;
    bool refused = false;
    bool undo_fails = false;  // the kill: nothing is taken back in the process
    storage::LongWrite work;
    work.before_transaction = [&](storage::Lease& conn) {
      const bool killed = fate == Kill && transaction == at;
      ++transaction;
      others(conn);
      if (killed) {
        undo_fails = true;
        throw Killed();
      }
    };
    work.write_next = [&](storage::Lease& conn) {
      // As a purge refuses the writes of requests that resolved its
      // company before it began.
      const auto now = storage::company_incarnation(conn, company);
      if (!began_in) began_in = now;
      if (!now || now != *began_in) {
        refused = true;
        throw Refused();
      }
      if (fate == Fails && next == at) throw std::runtime_error("refused late");
      const auto n = book(conn, company, who);
      numbers.push_back(n);
      piece += std::to_string(n) + " ";
      return ++next < units;
    };
    storage::RecordedWrite recorded;
    recorded.kind = "numbers";
    recorded.company_id = company;
    recorded.stored = [&] { return std::exchange(piece, std::string()); };
    recorded.undo = [&](storage::Lease& conn, const storage::UnfinishedWrite& write, std::size_t& taken_back) {
      if (undo_fails) throw std::runtime_error("the process is gone");
      return take_back_numbers(conn, write, taken_back);
    };
    work.recorded = std::move(recorded);

    bool whole = false;
    try {
      storage::write_in_short_transactions(*pool_, work, kEveryUnitPace);
      whole = true;
    } catch (const Killed&) {
      // The next start: the record is another run's now.
      const auto tag = core::work_file_tag();
      auto lease = pool_->acquire();
      SQLite::Statement q(lease.db(), "UPDATE unfinished_long_writes SET run = ?1");
      q.bind(1, tag.substr(0, tag.find('.')) + ".00000000");
      q.exec();
    } catch (const std::exception& e) {
      note(std::string("  ended: ") + e.what());
    }
    if (fate == Kill && !whole) {
      const auto interrupted = storage::interrupted_writes(*pool_);
      EXPECT_LE(interrupted.size(), 1u);
      for (const auto& write : interrupted) {
        storage::take_back_interrupted_write(*pool_, write, take_back_numbers);
        note("  taken back at the next start");
      }
    }
    if (whole) {
      EXPECT_FALSE(refused);
      for (const auto n : numbers) {
        EXPECT_EQ(model_[company]->count(n), 0u) << company << ": number " << n << " given twice";
        (*model_[company])[n] = who;
      }
      note("  whole");
    }
  }

  void check() {
    auto lease = pool_->acquire();
    for (const auto& id : kCompanies) {
      std::map<std::int64_t, std::string> stored;
      SQLite::Statement q(lease.db(), "SELECT n, who FROM bookings WHERE company_id = ?1");
      q.bind(1, id);
      while (q.executeStep()) stored[q.getColumn(0).getInt64()] = q.getColumn(1).getString();
      const std::map<std::int64_t, std::string> none;
      EXPECT_EQ(stored, model_[id] ? *model_[id] : none) << id;
    }
    EXPECT_EQ(lease->execAndGet("SELECT COUNT(*) FROM unfinished_long_writes").getInt64(), 0);
    EXPECT_EQ(lease->execAndGet("SELECT COUNT(*) FROM unfinished_long_write_pieces").getInt64(), 0);
  }

  std::uint64_t seed_;
  std::mt19937_64 rng_;
  harness::TempDir dir_;
  storage::PoolPtr pool_;
  std::map<std::string, std::optional<std::map<std::int64_t, std::string>>> model_;
  int case_ = 0;
  int serial_ = 0;
  std::string story_;
};

class LongWriteTakeBackProperty : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(LongWriteTakeBackProperty, ATakeBackRemovesOnlyWhatItsOwnTransactionsStored) {
  // Each kill logs that its write could not be taken back in the process.
  harness::CapturedLog log;
  RandomCases cases(GetParam());
  cases.run(kCasesPerSeed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LongWriteTakeBackProperty, ::testing::Values(3, 17, 29),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

}  // namespace
