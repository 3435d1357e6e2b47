// The statement cache of a connection: a statement someone holds is neither
// freed, reset nor rebound by later look-ups, however small the cache.
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "storage-sqlite/pool.hpp"
#include "support/process.hpp"

using namespace morvinta;

namespace {

constexpr const char* kFrom = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";

storage::PoolPtr pool_with_cache(const harness::TempDir& dir, std::size_t statements) {
  storage::PoolSettings settings;
  settings.statement_cache = statements;
  auto pool = storage::Pool::connect("sqlite:" + (dir / "cache.db").string(), settings);
  pool->acquire()->exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3), (4)");
  return pool;
}

std::vector<int> rest_of(storage::CachedQuery& q) {
  std::vector<int> rows;
  while (q->executeStep()) rows.push_back(q->getColumn(0).getInt());
  return rows;
}

}  // namespace

// The fault this guards against: a full cache freed every statement without
// a row, including one bound and not yet stepped, which its holder then used.
TEST(StatementCache, HeldStatementsOutliveAHundredOtherLookUps) {
  for (const std::size_t size : {1u, 2u, 5u, 100u}) {
    SCOPED_TRACE(size);
    harness::TempDir dir;
    auto pool = pool_with_cache(dir, size);
    auto lease = pool->acquire();
    storage::CachedQuery bound(lease, kFrom);  // bound, not stepped
    bound->bind(1, 3);
    storage::CachedQuery stepping(lease, "SELECT x FROM t ORDER BY x DESC");  // one row read
    ASSERT_TRUE(stepping->executeStep());
    for (int i = 0; i < 100; ++i) {
      storage::CachedQuery other(lease, "SELECT count(*) + " + std::to_string(i) + " FROM t WHERE x <> ?1");
      other->bind(1, 1);
      ASSERT_TRUE(other->executeStep());
      EXPECT_EQ(other->getColumn(0).getInt(), 3 + i);
    }
    EXPECT_EQ(rest_of(bound), (std::vector<int>{3, 4}));
    EXPECT_EQ(rest_of(stepping), (std::vector<int>{3, 2, 1}));
  }
}

// Asking again for a text whose statement is bound and unstepped gives a
// statement of its own; the first keeps its binding. Once both are given
// back the cached one serves again, without the old binding.
TEST(StatementCache, SameTextAskedTwiceWhileTheFirstIsBound) {
  for (const std::size_t size : {1u, 2u, 100u}) {
    SCOPED_TRACE(size);
    harness::TempDir dir;
    auto pool = pool_with_cache(dir, size);
    auto lease = pool->acquire();
    SQLite::Statement* first_statement = nullptr;
    {
      storage::CachedQuery first(lease, kFrom);
      first_statement = &*first;
      first->bind(1, 2);
      {
        storage::CachedQuery second(lease, kFrom);
        EXPECT_NE(&*second, first_statement);
        second->bind(1, 4);
        EXPECT_EQ(rest_of(second), (std::vector<int>{4}));
      }
      EXPECT_EQ(rest_of(first), (std::vector<int>{2, 3, 4}));
    }
    storage::CachedQuery again(lease, kFrom);
    EXPECT_EQ(&*again, first_statement);
    EXPECT_EQ(rest_of(again), std::vector<int>{});  // ?1 unbound: NULL matches nothing
  }
}

// A nested lease of the same request shares the connection and its cache:
// the outer lease's half-read statement stays as it was.
TEST(StatementCache, NestedLeaseLeavesTheOuterStatementAlone) {
  harness::TempDir dir;
  auto pool = pool_with_cache(dir, 2);
  storage::RequestLease request(*pool);
  auto outer = pool->acquire();
  auto rows = outer.cached(kFrom);
  rows->bind(1, 1);
  ASSERT_TRUE(rows->executeStep());
  {
    auto inner = pool->acquire();
    EXPECT_EQ(&inner.connection(), &outer.connection());
    for (int i = 0; i < 10; ++i) {
      auto q = inner.cached(i % 2 == 0 ? std::string(kFrom) : "SELECT " + std::to_string(i));
      if (i % 2 == 0) q->bind(1, 4);
      ASSERT_TRUE(q->executeStep());
    }
  }
  EXPECT_EQ(rest_of(rows), (std::vector<int>{2, 3, 4}));
}
