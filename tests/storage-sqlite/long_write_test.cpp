// A long write in short transactions: a writer that waits meanwhile is
// served before the long write goes on, and a failure part-way takes back
// what the committed transactions stored, last first.
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/process.hpp"

using namespace morvinta;

namespace {

storage::PoolPtr pool_with_table(const harness::TempDir& dir) {
  auto pool = storage::Pool::connect("sqlite:" + (dir / "long.db").string());
  auto lease = pool->acquire();
  lease->exec("CREATE TABLE rows (n INTEGER PRIMARY KEY, who TEXT NOT NULL)");
  return pool;
}

std::int64_t count(storage::Pool& pool, const std::string& sql) {
  auto lease = pool.acquire();
  return lease->execAndGet(sql).getInt64();
}

void insert(storage::Lease& conn, std::size_t n, const std::string& who) {
  SQLite::Statement q(conn.db(), "INSERT INTO rows (n, who) VALUES (?1, ?2)");
  q.bind(1, static_cast<std::int64_t>(n));
  q.bind(2, who);
  q.exec();
}

// Every unit its own transaction.
constexpr storage::LongWritePace kEveryUnit{std::chrono::milliseconds(0), 4};

}  // namespace

TEST(LongWrite, AWriterThatWaitsIsServedBeforeTheNextTransaction) {
  harness::TempDir dir;
  auto pool = pool_with_table(dir);
  std::thread other;
  std::int64_t others_seen_later = -1;
  storage::write_units_in_short_transactions(
      *pool, 20,
      [&](storage::Lease& conn, std::size_t i) {
        if (i == 5) {
          // Holding the write transaction: the other writer has to wait.
          other = std::thread([&] {
            auto lease = pool->acquire_writer();
            SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
            insert(lease, 1000, "other");
            tx.commit();
          });
          while (pool->waiting_writers() == 0) std::this_thread::yield();
        }
        if (i == 6) {
          SQLite::Statement q(conn.db(), "SELECT COUNT(*) FROM rows WHERE who = 'other'");
          q.executeStep();
          others_seen_later = q.getColumn(0).getInt64();
        }
        insert(conn, i, "long");
      },
      {}, kEveryUnit);
  other.join();
  EXPECT_EQ(others_seen_later, 1);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM rows WHERE who = 'long'"), 20);
}

TEST(LongWrite, AFailurePartWayTakesBackWhatWasStoredLastFirst) {
  harness::TempDir dir;
  auto pool = pool_with_table(dir);
  {
    auto lease = pool->acquire();
    lease->exec("INSERT INTO rows (n, who) VALUES (500, 'before')");
  }
  const struct {
    const char* name;
    std::size_t failing;  // the unit that fails
    bool by_sqlite;       // SQLite refuses, else the caller's rule
    storage::LongWritePace pace;
  } cases[] = {
      {"own refusal, a transaction per unit", 7, false, kEveryUnit},
      {"constraint, a transaction per unit", 7, true, kEveryUnit},
      {"own refusal in the first transaction", 0, false, kEveryUnit},
      {"constraint, all in one transaction", 9, true, storage::LongWritePace{std::chrono::minutes(1), 4}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> undone;
    try {
      storage::write_units_in_short_transactions(
          *pool, 10,
          [&](storage::Lease& conn, std::size_t i) {
            if (i == c.failing && !c.by_sqlite) throw std::runtime_error("refused");
            insert(conn, i == c.failing ? 500 : i, "long");  // 500 is taken
          },
          [&](storage::Lease& conn, std::size_t i) {
            undone.push_back(i);
            SQLite::Statement q(conn.db(), "DELETE FROM rows WHERE n = ?1");
            q.bind(1, static_cast<std::int64_t>(i));
            q.exec();
          },
          c.pace);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(dynamic_cast<const SQLite::Exception*>(&e) != nullptr, c.by_sqlite) << c.name << ": " << e.what();
    }
    std::vector<std::size_t> expected;
    if (c.pace.slice == kEveryUnit.slice) {
      for (std::size_t i = c.failing; i-- > 0;) expected.push_back(i);
    }
    EXPECT_EQ(undone, expected) << c.name;
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM rows WHERE who = 'long'"), 0) << c.name;
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM rows"), 1) << c.name;
  }
}
