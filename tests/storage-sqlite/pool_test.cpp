// The connection pool: callers served in the order they asked, a broken
// connection closed instead of handed on, one connection per request scope,
// and settings read through the pool's memo never stale.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/work_share.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/settings.hpp"
#include "support/process.hpp"

using namespace morvinta;

namespace {

storage::PoolPtr small_pool(const harness::TempDir& dir, std::size_t connections) {
  storage::PoolSettings settings;
  settings.max_connections = connections;
  return storage::Pool::connect("sqlite:" + (dir / "pool.db").string(), settings);
}

// Waits for a state another thread reaches; no time is measured.
void wait_until(const std::function<bool()>& reached) {
  while (!reached()) std::this_thread::yield();
}

}  // namespace

TEST(Pool, HandsConnectionsOverInTheOrderAsked) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 1);
  std::mutex mutex;
  std::vector<int> served;
  std::vector<std::thread> callers;
  {
    auto held = pool->acquire();
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&, i] {
        auto lease = pool->acquire();
        std::lock_guard lock(mutex);
        served.push_back(i);
      });
      wait_until([&] { return pool->waiting_callers() == static_cast<std::size_t>(i + 1); });
    }
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(pool->open_connections(), 1u);
  EXPECT_EQ(pool->waiting_callers(), 0u);
}

// A person alone holds every connection, and one more is kept for
// whoever holds none: a newcomer is served at once, even while the
// connections' holders wait for more. Once connections come back, whoever
// holds fewer is served first, each person's own callers in the order they
// asked.
TEST(Pool, AConnectionGoesToThePersonHoldingTheFewest) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 2);
  const auto as = [](const char* person, const std::function<void()>& work) {
    core::WorkScope scope(nullptr, core::person_key(person));
    work();
  };
  std::mutex mutex;
  std::vector<std::string> served;
  std::vector<std::thread> callers;
  std::optional<storage::Lease> a1, a2, b1;
  as("a", [&] {
    a1.emplace(pool->acquire());
    a2.emplace(pool->acquire());  // alone, "a" may hold both
  });
  const auto caller = [&](const char* person, std::string name) {
    callers.emplace_back([&, person, name] {
      as(person, [&] {
        auto lease = pool->acquire();
        std::lock_guard lock(mutex);
        served.push_back(name);
      });
    });
    wait_until([&, n = callers.size()] { return pool->waiting_callers() == n; });
  };
  caller("a", "a3");                           // "a" holds two: waits
  as("b", [&] { b1.emplace(pool->acquire()); });  // "b" holds none: served at once
  EXPECT_EQ(pool->open_connections(), 3u);
  caller("a", "a4");
  caller("b", "b2");  // "b" holds the kept one: waits like the others
  caller("c", "c1");  // and "c" waits too: the kept one is lent
  const auto served_count = [&] {
    std::lock_guard lock(mutex);
    return served.size();
  };
  a1.reset();  // to "c", who holds none; "a" and "b" hold one each
  wait_until([&] { return served_count() >= 1; });
  b1.reset();  // to "b", who holds none now, then to "a"'s in the order asked
  for (auto& t : callers) t.join();
  EXPECT_EQ(served, (std::vector<std::string>{"c1", "b2", "a3", "a4"}));
  EXPECT_EQ(pool->open_connections(), 3u);
}

TEST(Pool, ABrokenConnectionIsClosedNotHandedOn) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 1);
  const auto junk = (dir / "junk.db").string();
  std::ofstream(junk) << std::string(4096, 'x');
  {
    auto lease = pool->acquire();
    SQLite::Statement attach(lease.db(), "ATTACH DATABASE ?1 AS junk");
    attach.bind(1, junk);
    EXPECT_THROW(attach.exec(), SQLite::Exception);  // "file is not a database"
  }
  EXPECT_EQ(pool->open_connections(), 0u);
  auto lease = pool->acquire();
  EXPECT_EQ(lease->execAndGet("SELECT COUNT(*) FROM pragma_database_list WHERE name = 'junk'").getInt(), 0);
  EXPECT_EQ(pool->open_connections(), 1u);
}

TEST(Pool, ATransactionLeftOpenIsRolledBackBeforeTheNextCaller) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 1);
  {
    auto lease = pool->acquire();
    lease->exec("CREATE TABLE t (x)");
    lease->exec("BEGIN");
    lease->exec("INSERT INTO t VALUES (1)");
  }
  auto lease = pool->acquire();
  EXPECT_NE(sqlite3_get_autocommit(lease.db().getHandle()), 0);
  EXPECT_EQ(lease->execAndGet("SELECT COUNT(*) FROM t").getInt(), 0);
}

TEST(RequestLease, EveryLookUpOfTheRequestSharesOneConnection) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 2);
  {
    auto setup = pool->acquire();
    setup->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3)");
  }
  storage::RequestLease request(*pool);
  storage::Connection* first = nullptr;
  {
    auto outer = pool->acquire();
    first = &outer.connection();
    auto rows = outer.cached("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(rows->executeStep());
    {
      // A nested look-up of the same text gets a statement of its own.
      auto inner = pool->acquire();
      EXPECT_EQ(&inner.connection(), first);
      auto again = inner.cached("SELECT x FROM t ORDER BY x");
      int count = 0;
      while (again->executeStep()) ++count;
      EXPECT_EQ(count, 3);
    }
    std::vector<int> rest;
    while (rows->executeStep()) rest.push_back(rows->getColumn(0).getInt());
    EXPECT_EQ(rest, (std::vector<int>{2, 3}));
  }
  {
    auto later = pool->acquire();
    EXPECT_EQ(&later.connection(), first);
  }
  EXPECT_EQ(pool->open_connections(), 1u);
}

TEST(RequestLease, AKeptConnectionGoesToACallerWhoWaitsForIt) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 1);
  std::atomic<int> step{0};
  std::thread request([&] {
    storage::RequestLease scope(*pool);
    { auto lease = pool->acquire(); }
    step = 1;
    // Busy elsewhere, without the database: the kept connection is not held
    // against the other caller.
    wait_until([&] { return step == 2; });
    auto lease = pool->acquire();
    lease->exec("SELECT 1");
  });
  wait_until([&] { return step == 1; });
  {
    auto lease = pool->acquire();
    lease->exec("SELECT 1");
  }
  step = 2;
  request.join();
  EXPECT_EQ(pool->open_connections(), 1u);
}

TEST(SettingsMemo, ASavedSettingIsReadAtOnceAndARolledBackOneNever) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 2);
  {
    auto lease = pool->acquire();
    lease->exec(
        "CREATE TABLE settings (company_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, "
        "description TEXT, PRIMARY KEY (company_id, key))");
  }
  const auto read = [&] { return storage::get_setting(*pool, "acme", "currency", "none"); };
  EXPECT_EQ(read(), "none");
  EXPECT_EQ(read(), "none");
  {
    auto lease = pool->acquire();
    storage::upsert_setting(lease, "default", "currency", "EUR");
  }
  EXPECT_EQ(read(), "EUR");
  {
    auto lease = pool->acquire();
    storage::upsert_setting(lease, "acme", "currency", "USD");
  }
  EXPECT_EQ(read(), "USD");
  EXPECT_EQ(storage::get_own_setting(*pool, "acme", "currency"), "USD");
  {
    auto lease = pool->acquire();
    SQLite::Transaction tx(lease.db());
    storage::upsert_setting(lease, "acme", "currency", "GBP");
    EXPECT_EQ(storage::get_setting(lease, "acme", "currency", "none"), "GBP");  // its own write
    EXPECT_EQ(read(), "USD");  // others see what is committed
  }  // rolled back
  EXPECT_EQ(read(), "USD");
  {
    auto lease = pool->acquire();
    lease->exec("DELETE FROM settings WHERE company_id = 'acme'");
  }
  EXPECT_EQ(read(), "EUR");
}

// A long write done in short transactions lets the writers that found the
// database locked go between two of them; a writer that waits no more
// (here: gave its connection back) does not hold the long write up.
TEST(Pool, WritersWaitingForTheLockGoBetweenTheTransactionsOfALongWrite) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 3);
  pool->acquire()->exec("CREATE TABLE t (who TEXT)");
  std::vector<std::string> order;
  std::thread other;
  {
    auto lease = pool->acquire();
    SQLite::Transaction first(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    lease->exec("INSERT INTO t VALUES ('long 1')");
    other = std::thread([&] {
      auto mine = pool->acquire();
      SQLite::Transaction tx(mine.db(), SQLite::TransactionBehavior::IMMEDIATE);  // waits for the lock
      mine->exec("INSERT INTO t VALUES ('other')");
      tx.commit();
    });
    wait_until([&] { return pool->waiting_writers() == 1; });
    first.commit();
    pool->let_waiting_writers_in(std::chrono::minutes(1));
    EXPECT_EQ(pool->waiting_writers(), 0u);
    SQLite::Transaction second(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    lease->exec("INSERT INTO t VALUES ('long 2')");
    second.commit();
  }
  other.join();
  auto lease = pool->acquire();
  SQLite::Statement rows(lease.db(), "SELECT group_concat(who, ', ') FROM (SELECT who FROM t ORDER BY rowid)");
  ASSERT_TRUE(rows.executeStep());
  EXPECT_EQ(rows.getColumn(0).getString(), "long 1, other, long 2");
  // Nobody waiting: the long write goes on at once.
  pool->let_waiting_writers_in(std::chrono::minutes(1));
}

// Statistics taken on an empty table are taken again when the pool is told
// they are due (after a large write, or every few thousand commits): by the
// next connection given back.
TEST(Pool, StatisticsAreTakenAgainWhenDue) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 2);
  const auto rows_of_index = [&] {
    auto lease = pool->acquire();
    SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM sqlite_stat1 WHERE idx = 't_k'");
    q.executeStep();
    return q.getColumn(0).getInt();
  };
  {
    auto lease = pool->acquire();
    lease->exec("CREATE TABLE t (k INTEGER, v TEXT); CREATE INDEX t_k ON t (k); ANALYZE");
    lease->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO t SELECT i, 'v' FROM n");
  }
  EXPECT_EQ(rows_of_index(), 0);
  pool->refresh_statistics_soon();
  { auto lease = pool->acquire(); }
  EXPECT_EQ(rows_of_index(), 1);
}

// Readers and writers that always overlap kept the log from ever starting
// again: it grew with every commit, and every commit paid for a longer
// file. Now the log is copied into the database and started again once it
// is large, whoever reads meanwhile.
TEST(Pool, TheLogStaysSmallWhileReadersOverlap) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 5);
  pool->acquire()->exec("CREATE TABLE t (v BLOB)");
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      auto lease = pool->acquire();
      SQLite::Statement q(lease.db(), "SELECT MAX(rowid) FROM t");
      q.executeStep();
    }
  });
  // Writers that overlap too: each begins while the one before it commits.
  constexpr int kCommits = 6000;  // a row of 3,000 bytes each: the log passes its checkpoint size many times
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < kCommits / 3; ++i) pool->acquire()->exec("INSERT INTO t VALUES (zeroblob(3000))");
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  int page_size = 0;
  {
    auto lease = pool->acquire();
    SQLite::Statement q(lease.db(), "PRAGMA page_size");
    q.executeStep();
    page_size = q.getColumn(0).getInt();
  }
  // Without restarts the log ends at about three pages a commit. With them
  // it ends at what it reached before the last restart: a thousand pages or
  // two, more when the readers outlast a few restarts in a row (each waits a
  // few milliseconds, which a machine busy with other work may not give).
  const auto log_bytes = std::filesystem::file_size(dir / "pool.db-wal");
  EXPECT_LT(log_bytes, static_cast<std::uintmax_t>(kCommits * 3 / 2) * page_size) << "the log grew with every commit";
}

namespace {

// Two connections beside the writing one, a busy timeout of a second, and
// a table t (who TEXT) to write to.
storage::PoolPtr writers_pool(const harness::TempDir& dir) {
  storage::PoolSettings settings;
  settings.max_connections = 2;
  settings.busy_timeout = std::chrono::seconds(1);
  auto pool = storage::Pool::connect("sqlite:" + (dir / "pool.db").string(), settings);
  pool->acquire()->exec("CREATE TABLE t (who TEXT)");
  return pool;
}

}  // namespace

// Write transactions taken from the writing connection run one after
// another in the order asked; a caller that waits longer than the busy
// timeout fails as SQLite would, and the callers after it still get their
// turn.
TEST(Pool, WritersTakeTurnsAtTheWritingConnection) {
  harness::TempDir dir;
  auto pool = writers_pool(dir);
  std::vector<std::thread> writers;
  std::atomic<bool> gave_up{false};
  {
    auto held = pool->acquire_writer();
    SQLite::Transaction tx(held.db(), SQLite::TransactionBehavior::IMMEDIATE);
    held->exec("INSERT INTO t VALUES ('first')");
    // One caller gives up before the turn comes to it.
    std::thread impatient([&] {
      try {
        auto lease = pool->acquire_writer();
      } catch (const SQLite::Exception& e) {
        gave_up = std::string(e.what()).find("database is locked") != std::string::npos;
      }
    });
    impatient.join();
    for (int i = 0; i < 3; ++i) {
      writers.emplace_back([&, i] {
        auto lease = pool->acquire_writer();
        SQLite::Transaction mine(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
        lease->exec("INSERT INTO t VALUES ('w" + std::to_string(i) + "')");
        mine.commit();
      });
      wait_until([&] { return pool->waiting_writers() == static_cast<std::size_t>(i + 1); });
    }
    tx.commit();
  }
  for (auto& t : writers) t.join();
  EXPECT_TRUE(gave_up);
  EXPECT_EQ(pool->waiting_writers(), 0u);
  auto lease = pool->acquire();
  SQLite::Statement rows(lease.db(), "SELECT group_concat(who, ', ') FROM (SELECT who FROM t ORDER BY rowid)");
  ASSERT_TRUE(rows.executeStep());
  EXPECT_EQ(rows.getColumn(0).getString(), "first, w0, w1, w2");
}

// The next turn at the writing connection goes to the person whose last
// turn is longest ago.
TEST(Pool, TheWriterGoesToThePersonWhoseLastTurnIsLongestAgo) {
  harness::TempDir dir;
  auto pool = writers_pool(dir);
  std::vector<std::thread> writers;
  {
    core::WorkScope scope(nullptr, core::person_key("a"));
    auto held = pool->acquire_writer();
    std::size_t waiting = 0;
    for (const auto& [person, name] : std::vector<std::pair<std::string, std::string>>{
             {"a", "a1"}, {"a", "a2"}, {"b", "b1"}, {"c", "c1"}, {"b", "b2"}}) {
      writers.emplace_back([&, person, name] {
        core::WorkScope mine(nullptr, core::person_key(person));
        auto lease = pool->acquire_writer();
        lease->exec("INSERT INTO t VALUES ('" + name + "')");
      });
      ++waiting;
      wait_until([&] { return pool->waiting_writers() == waiting; });
    }
  }
  for (auto& t : writers) t.join();
  auto lease = pool->acquire();
  SQLite::Statement rows(lease.db(), "SELECT group_concat(who, ', ') FROM (SELECT who FROM t ORDER BY rowid)");
  ASSERT_TRUE(rows.executeStep());
  EXPECT_EQ(rows.getColumn(0).getString(), "b1, c1, a1, b2, a2");
}

namespace {

std::string rows_of(storage::Lease& lease) {
  SQLite::Statement rows(lease.db(), "SELECT coalesce(group_concat(who, ', '), '') FROM (SELECT who FROM t ORDER BY rowid)");
  rows.executeStep();
  return rows.getColumn(0).getString();
}

// Lines up grouped writers behind a held turn, in the order of `works`,
// lets them go and gives each one's error text ("" when it returned).
std::vector<std::string> grouped_in_line(storage::Pool& pool, const std::vector<std::function<void(storage::Lease&)>>& works) {
  std::vector<std::string> errors(works.size());
  std::vector<std::thread> writers;
  {
    auto held = pool.acquire_writer();
    for (std::size_t i = 0; i < works.size(); ++i) {
      writers.emplace_back([&, i] {
        try {
          pool.write_grouped(works[i]);
        } catch (const std::exception& e) {
          errors[i] = e.what();
          if (errors[i].empty()) errors[i] = "?";
        }
      });
      wait_until([&] { return pool.waiting_writers() == i + 1; });
    }
  }
  for (auto& t : writers) t.join();
  return errors;
}

}  // namespace

// Writers that wait for the writing connection together share one
// transaction, each in a savepoint: the last one commits for all, and one
// that fails takes back its own rows only.
TEST(Pool, GroupedWritersShareOneCommitAndFailAlone) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 2);
  pool->acquire()->exec("CREATE TABLE t (who TEXT)");
  std::string seen_inside, seen_outside;
  const auto errors = grouped_in_line(
      *pool, {[](storage::Lease& l) { l->exec("INSERT INTO t VALUES ('w0')"); },
              [](storage::Lease& l) {
                l->exec("INSERT INTO t VALUES ('w1')");
                throw std::runtime_error("w1 refused");
              },
              [&](storage::Lease& l) {
                l->exec("INSERT INTO t VALUES ('w2')");
                seen_inside = rows_of(l);
                auto other = pool->acquire();
                seen_outside = rows_of(other);
              }});
  EXPECT_EQ(errors, (std::vector<std::string>{"", "w1 refused", ""}));
  EXPECT_EQ(seen_inside, "w0, w2");
  EXPECT_EQ(seen_outside, "") << "the first writer's rows were committed before the group ended";
  auto lease = pool->acquire();
  EXPECT_EQ(rows_of(lease), "w0, w2");
}

// When the shared transaction itself ends in failure, every writer in it
// hears so, and nothing of the group stays; the next writer starts anew.
TEST(Pool, AGroupWhoseTransactionFailsFailsEveryWriterInIt) {
  harness::TempDir dir;
  auto pool = small_pool(dir, 2);
  pool->acquire()->exec("CREATE TABLE t (who TEXT)");
  const auto errors = grouped_in_line(*pool, {[](storage::Lease& l) { l->exec("INSERT INTO t VALUES ('w0')"); },
                                              [](storage::Lease& l) {
                                                l->exec("INSERT INTO t VALUES ('w1')");
                                                l->exec("ROLLBACK");  // the transaction as a whole is gone
                                              }});
  EXPECT_FALSE(errors[0].empty());
  EXPECT_EQ(errors[0], errors[1]);
  pool->write_grouped([](storage::Lease& l) { l->exec("INSERT INTO t VALUES ('after')"); });
  auto lease = pool->acquire();
  EXPECT_EQ(rows_of(lease), "after");
}

// The busy timeout is one deadline for a writer's whole wait: the wait in
// line for the writing connection and the wait for the write lock that
// another connection holds when its turn comes end together. Here the
// turn comes at half the deadline and the lock is let go between the
// deadline and its double: the writer has given up by then, where two
// deadlines one after the other would have let it in.
TEST(Pool, AWriterWaitsForTheLineAndTheLockWithinOneDeadline) {
  harness::TempDir dir;
  auto pool = writers_pool(dir);

  auto locker = pool->acquire();
  locker->exec("BEGIN IMMEDIATE");
  locker->exec("INSERT INTO t VALUES ('other')");
  std::string refusal;
  int code = 0;
  std::thread writer;
  {
    auto turn = pool->acquire_writer();
    writer = std::thread([&] {
      try {
        pool->write_grouped([](storage::Lease& l) { l->exec("INSERT INTO t VALUES ('late')"); });
      } catch (const SQLite::Exception& e) {
        refusal = e.what();
        code = e.getErrorCode();
      }
    });
    wait_until([&] { return pool->waiting_writers() == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  locker->exec("COMMIT");
  writer.join();
  EXPECT_EQ(code, SQLITE_BUSY);
  EXPECT_EQ(refusal, "database is locked");
  EXPECT_EQ(rows_of(locker), "other");
}
