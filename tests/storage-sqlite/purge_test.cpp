// Purging a company: every table with a company_id loses the company's rows
// and no other company's; a failing delete leaves everything in place.
#include <map>

#include "schema_fixture.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/purge.hpp"

namespace morvinta::schema_test {
namespace {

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
  ASSERT_GT(rows_of("acme")["groups"], 0);
  storage::purge_company(*pool_, "acme");
  for (const auto& [table, n] : rows_of("acme")) EXPECT_EQ(n, 0) << table;
  EXPECT_EQ(rows_of("beta"), beta_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'acme'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'beta'"), 1);
}

TEST_F(PurgeTest, CompanyTablesComeFromTheSchema) {
  auto conn = pool_->acquire();
  const auto tables = storage::company_tables(conn.db());
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "audit_log"), 0);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "companies"), 0);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "transaction_lines"), 1);
  conn->exec("CREATE TABLE \"odd\"\"name\" (company_id TEXT, v TEXT)");
  conn->exec("INSERT INTO \"odd\"\"name\" VALUES ('acme', 'x'), ('beta', 'y')");
  storage::purge_company(*pool_, "acme");
  EXPECT_EQ(count("SELECT COUNT(*) FROM \"odd\"\"name\""), 1);
}

TEST_F(PurgeTest, AFailingDeleteLeavesEverything) {
  const auto before = rows_of("acme");
  {
    auto conn = pool_->acquire();
    conn->exec("CREATE TRIGGER keep_relations BEFORE DELETE ON relations BEGIN SELECT RAISE(ABORT, 'kept'); END");
  }
  EXPECT_THROW(storage::purge_company(*pool_, "acme"), core::ApiError);
  EXPECT_EQ(rows_of("acme"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'acme'"), 1);
}

}  // namespace
}  // namespace morvinta::schema_test
