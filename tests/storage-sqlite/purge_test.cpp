// Purging a company: every table with a company_id loses the company's rows
// and no other company's; a failing delete leaves everything in place.
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "schema_fixture.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/company_purges.hpp"
#include "storage-sqlite/purge.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::schema_test {
namespace {

// Both companies get the same kinds of rows, so a purge that falls short shows as a non-zero count
// for acme, and one that reaches too far as a changed count for beta.
class PurgeTest : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    start();
    for (const char* id : {"acme", "beta"}) {
      storage::ensure_company(*pool_, id, id);
    }
    access::seed_permissions_and_groups(*pool_);
    auto conn = pool_->acquire();
    int n = 0;
    for (const char* id : {"acme", "beta"}) {
      const std::string c = id;
      // Message ids are unique across companies: acme's message is 1 and beta's is 2. The
      // attachment row names its message by that number alone, which is why rows_of has to reach
      // attachments through mailbox_messages.
      const std::string m = std::to_string(++n);
      conn->exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('" + c +
                 "', 'MEMO', 'Memoriaal', 'Memorial')");
      conn->exec("INSERT INTO relations (company_id, id, name) VALUES ('" + c + "', 'R1', 'Smit')");
      conn->exec("INSERT INTO mailbox_messages (id, company_id, imap_uid, received_at) VALUES (" + m + ", '" + c +
                 "', 1, '2026-01-01')");
      conn->exec("INSERT INTO mailbox_attachments (message_id, filename, bytes) VALUES (" + m + ", 'f.pdf', X'00')");
    }
  }

  // Rows per company_id table for one company, plus its attachments.
  std::map<std::string, std::int64_t> rows_of(const std::string& company) {
    std::map<std::string, std::int64_t> out;
    auto conn = pool_->acquire();
    for (const auto& t : storage::company_tables(conn.db())) {
      // A table name cannot be a bound parameter, so it is spliced in as a quoted identifier; the
      // company id is bound. An empty table still gets an entry of 0, so comparing two maps also
      // compares the set of tables.
      SQLite::Statement q(conn.db(), "SELECT COUNT(*) FROM \"" + t + "\" WHERE company_id = ?1");
      q.bind(1, company);
      q.executeStep();
      out[t] = q.getColumn(0).getInt64();
    }
    SQLite::Statement a(conn.db(),
                        "SELECT COUNT(*) FROM mailbox_attachments WHERE message_id IN "
                        "(SELECT id FROM mailbox_messages WHERE company_id = ?1)");
    a.bind(1, company);
    a.executeStep();
    out["mailbox_attachments"] = a.getColumn(0).getInt64();
    return out;
  }
};

TEST_F(PurgeTest, TakesEveryRowOfTheCompanyAndNoneOfAnother) {
  const auto beta_before = rows_of("beta");
  // Without rows to begin with, the zero counts after the purge would prove nothing.
  ASSERT_GT(rows_of("acme")["groups"], 0);
  storage::purge_company(*pool_, "acme");
  for (const auto& [table, n] : rows_of("acme")) EXPECT_EQ(n, 0) << table;
  EXPECT_EQ(rows_of("beta"), beta_before);
  // The companies table is not among company_tables, so rows_of does not cover it and it needs its
  // own count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'acme'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'beta'"), 1);
}

TEST_F(PurgeTest, CompanyTablesComeFromTheSchema) {
  auto conn = pool_->acquire();
  const auto tables = storage::company_tables(conn.db());
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "audit_log"), 0);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "companies"), 0);
  // Exactly 1 also rules out a table being listed twice.
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "transaction_lines"), 1);
  // A doubled quote inside a quoted identifier stands for one, so the table is called odd"name. It
  // exists only in this test's schema, so a fixed list of tables would miss it. Of its two rows
  // only beta's stays, hence the count of 1.
  conn->exec("CREATE TABLE \"odd\"\"name\" (company_id TEXT, v TEXT)");
  conn->exec("INSERT INTO \"odd\"\"name\" VALUES ('acme', 'x'), ('beta', 'y')");
  storage::purge_company(*pool_, "acme");
  EXPECT_EQ(count("SELECT COUNT(*) FROM \"odd\"\"name\""), 1);
}

TEST_F(PurgeTest, AFailingDeleteLeavesEverything) {
  const auto before = rows_of("acme");
  {
    auto conn = pool_->acquire();
    // RAISE(ABORT) undoes only the failing statement and leaves an open transaction open, so rows
    // already deleted from other tables come back only if the purge rolls back. The trigger fires
    // per row; R1 from SetUp is the row that sets it off.
    conn->exec("CREATE TRIGGER keep_relations BEFORE DELETE ON relations BEGIN SELECT RAISE(ABORT, 'kept'); END");
  }
  EXPECT_THROW(storage::purge_company(*pool_, "acme"), core::ApiError);
  EXPECT_EQ(rows_of("acme"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'acme'"), 1);
}

// A request that looked at the company while the transaction beginning its
// purge was still open writes once that transaction has ended, before the
// purge is under way: refused when the beginning committed, stored when it
// was taken back.
TEST_F(PurgeTest, AWriteOfARequestThatLookedAsThePurgeBeganStandsOnlyIfTheBeginningWasTakenBack) {
  // The round that is taken back must come first, because it leaves acme in use for the second; a
  // committed beginning would have the company refused from then on.
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed);
    std::optional<core::ApiErrorKind> refused;
    // These two promises fix the order: the transaction ends only after the request has looked,
    // and the request writes only after the transaction has ended.
    std::promise<void> looked;
    std::promise<void> ended;
    std::thread request;
    {
      auto lease = pool_->acquire();
      storage::WriteTransaction tx(lease);
      storage::UnfinishedWrite begun;
      // A failed ASSERT returns from the test, so it stands before the thread starts; returning
      // with a joinable thread would terminate the program.
      ASSERT_TRUE(storage::begin_company_purge(lease, "acme", begun));
      request = std::thread([&] {
        storage::ResolvedCompanies companies;
        storage::note_resolved_company(*pool_, "acme");
        looked.set_value();
        ended.get_future().wait();
        // The try spans the lease, the write and its commit, so a refusal at any of these steps is
        // recorded.
        try {
          auto conn = pool_->acquire();
          storage::WriteTransaction write(conn);
          conn->exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R2', 'Jansen')");
          write.commit();
        } catch (const core::ApiError& e) {
          refused = e.kind();
        }
      });
      looked.get_future().wait();
      // In the first round tx reaches the end of the block uncommitted. The promise is fulfilled
      // after the block, when tx and its lease are gone.
      if (committed) tx.commit();
    }
    ended.set_value();
    request.join();
    auto conn = pool_->acquire();
    const auto stored = conn->execAndGet("SELECT COUNT(*) FROM relations WHERE company_id = 'acme' AND id = 'R2'");
    if (committed) {
      // An empty optional never equals a kind, so this also fails when the write was let through.
      EXPECT_EQ(refused, core::ApiErrorKind::NotFound);
      EXPECT_EQ(stored.getInt(), 0);
    } else {
      EXPECT_FALSE(refused.has_value());
      EXPECT_EQ(stored.getInt(), 1);
      // The next round expects no R2, so this round's row must go.
      conn->exec("DELETE FROM relations WHERE id = 'R2'");
    }
  }
}

}  // namespace
}  // namespace morvinta::schema_test
