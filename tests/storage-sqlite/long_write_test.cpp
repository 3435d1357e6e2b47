// A long write in short transactions: a writer that waits meanwhile is
// served before the long write goes on, and a failure part-way takes back
// what the committed transactions stored, last first. A recorded write is
// in the record of unfinished long writes exactly while it runs, and what a
// killed run left in it is taken back by the same undo.
#include <atomic>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "core/temp_file.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/process.hpp"

using namespace morvinta;

namespace {

storage::PoolPtr pool_with_table(const harness::TempDir& dir) {
  auto pool = storage::Pool::connect("sqlite:" + (dir / "long.db").string());
  auto lease = pool->acquire();
  lease->exec("CREATE TABLE rows (n INTEGER PRIMARY KEY, who TEXT NOT NULL)");
  // The record keeps the incarnation of its company (none here).
  lease->exec("CREATE TABLE companies (id TEXT PRIMARY KEY, name TEXT NOT NULL)");
  for (const auto& script : storage::embedded_scripts()) {
    const std::string_view name(script.file_name);
    if (name.find("unfinished_long_writes") != std::string_view::npos ||
        name.find("company_incarnations") != std::string_view::npos) {
      lease->exec(std::string(script.text));
    }
  }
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

namespace {

// A recorded write of rows: each piece holds the numbers its transaction
// wrote, separated by blanks; the undo deletes the newest piece's rows.
bool undo_rows(storage::Lease& conn, const storage::UnfinishedWrite& write, std::size_t& taken_back) {
  const auto piece = storage::newest_piece(conn, write.id);
  if (!piece) return false;
  std::istringstream numbers(piece->stored);
  for (std::int64_t n = 0; numbers >> n;) {
    SQLite::Statement q(conn.db(), "DELETE FROM rows WHERE n = ?1");
    q.bind(1, n);
    taken_back += static_cast<std::size_t>(q.exec());
  }
  storage::forget_piece(conn, piece->id);
  return storage::newest_piece(conn, write.id).has_value();
}

// Rows 0 to count - 1, each transaction one row; the row `failing` fails
// (none: none does). `seen` gets the number of records while each row is
// written.
void recorded_rows(storage::Pool& pool, std::size_t count, std::optional<std::size_t> failing,
                   std::vector<std::int64_t>& seen, const storage::UndoStep& undo = undo_rows) {
  std::size_t next = 0;
  std::string piece;
  storage::LongWrite work;
  work.write_next = [&](storage::Lease& conn) {
    seen.push_back(conn->execAndGet("SELECT COUNT(*) FROM unfinished_long_writes").getInt64());
    if (failing && next == *failing) throw std::runtime_error("refused");
    insert(conn, next, "long");
    piece += std::to_string(next) + " ";
    return ++next < count;
  };
  storage::RecordedWrite recorded;
  recorded.kind = "rows";
  recorded.company_id = "default";
  recorded.stored = [&] { return std::exchange(piece, std::string()); };
  recorded.undo = undo;
  work.recorded = std::move(recorded);
  storage::write_in_short_transactions(pool, work, kEveryUnit);
}

std::int64_t records(storage::Pool& pool) {
  return count(pool, "SELECT (SELECT COUNT(*) FROM unfinished_long_writes) + "
                     "(SELECT COUNT(*) FROM unfinished_long_write_pieces)");
}

}  // namespace

TEST(LongWrite, ARecordedWriteIsInTheRecordWhileItRunsAndNotAfter) {
  harness::TempDir dir;
  auto pool = pool_with_table(dir);
  std::vector<std::int64_t> seen;
  recorded_rows(*pool, 4, std::nullopt, seen);
  // The first transaction makes the record, the last deletes it.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 1, 1}));
  EXPECT_EQ(records(*pool), 0);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM rows"), 4);

  // One transaction alone makes no record.
  storage::LongWrite work;
  work.write_next = [&](storage::Lease& conn) {
    insert(conn, 10, "one");
    return false;
  };
  work.recorded = storage::RecordedWrite{"rows", "default", [] { return std::string("10"); }, undo_rows};
  storage::write_in_short_transactions(*pool, work, kEveryUnit);
  EXPECT_EQ(records(*pool), 0);
}

TEST(LongWrite, AFailedRecordedWriteIsTakenBackFromItsRecordAndLeavesNone) {
  harness::TempDir dir;
  auto pool = pool_with_table(dir);
  for (const std::size_t failing : {0u, 1u, 5u}) {
    std::vector<std::int64_t> seen;
    EXPECT_THROW(recorded_rows(*pool, 8, failing, seen), std::runtime_error) << failing;
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM rows"), 0) << failing;
    EXPECT_EQ(records(*pool), 0) << failing;
  }
  // An undo that fails itself leaves the rest in the record, for the start.
  std::vector<std::int64_t> seen;
  std::size_t undo_calls = 0;
  const storage::UndoStep fails_second = [&](storage::Lease& conn, const storage::UnfinishedWrite& write,
                                             std::size_t& taken_back) {
    if (++undo_calls == 2) throw std::runtime_error("disk trouble");
    return undo_rows(conn, write, taken_back);
  };
  EXPECT_THROW(recorded_rows(*pool, 8, 5u, seen, fails_second), std::runtime_error);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM rows"), 4);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM unfinished_long_write_pieces"), 4);
  // The record is this run's: nobody else's to take back yet.
  EXPECT_TRUE(storage::interrupted_writes(*pool).empty());
}

TEST(LongWrite, TheWritesOfEveryOtherRunAreTakenBackByTheirUndo) {
  harness::TempDir dir;
  auto pool = pool_with_table(dir);
  const auto tag = core::work_file_tag();
  const std::string earlier_run = tag.substr(0, tag.find('.')) + ".00000000";
  {
    auto lease = pool->acquire();
    lease->exec("INSERT INTO rows (n, who) VALUES (1, 'a'), (2, 'a'), (3, 'a'), (7, 'b'), (8, 'c'), (9, 'd')");
    SQLite::Statement q(lease.db(),
                        "INSERT INTO unfinished_long_writes (id, kind, company, started_at, run) VALUES "
                        "(1, 'rows', 'a', '2026-01-01T00:00:00Z', ?1), "   // this process, an earlier run
                        "(2, 'rows', 'b', '2026-01-01T00:00:00Z', ?2), "   // this run
                        "(3, 'rows', 'c', '2026-01-01T00:00:00Z', '1.0123abcd'), "  // a process that runs
                        "(4, 'rows', 'd', '2026-01-01T00:00:00Z', 'unreadable')");
    q.bind(1, earlier_run);
    q.bind(2, tag);
    q.exec();
    lease->exec("INSERT INTO unfinished_long_write_pieces (write_id, stored) VALUES (1, '1 2'), (1, '3'), (2, '7'), "
                "(3, '8'), (4, '9')");
  }
  const auto interrupted = storage::interrupted_writes(*pool);
  std::vector<std::string> companies;
  for (const auto& w : interrupted) companies.push_back(w.company_id);
  // Another process's record goes too, though it runs: the file it wrote
  // was copied, or restored from a backup, beside it.
  EXPECT_EQ(companies, (std::vector<std::string>{"a", "c", "d"}));
  ASSERT_EQ(interrupted.size(), 3u);
  EXPECT_EQ(interrupted[0].started_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(storage::take_back_interrupted_write(*pool, interrupted[0], undo_rows), 3u);
  EXPECT_EQ(storage::take_back_interrupted_write(*pool, interrupted[1], undo_rows), 1u);
  EXPECT_EQ(storage::take_back_interrupted_write(*pool, interrupted[2], undo_rows), 1u);
  // Only the rows of this run stay, and its record.
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM rows"), 1);
  EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM rows WHERE n = 7"), 1);
  EXPECT_EQ(count(*pool, "SELECT group_concat(id) = '2' FROM unfinished_long_writes"), 1);
}
