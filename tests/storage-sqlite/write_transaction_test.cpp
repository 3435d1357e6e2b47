// A write transaction stores the audit row of the request it serves with
// its change, or neither.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/write_transaction.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

class WriteTransactionTest : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    exec("CREATE TABLE notes (text TEXT NOT NULL)");
  }
  static storage::AuditRow request_row(const std::string& company, const std::string& path) {
    storage::AuditRow row;
    row.company_id = company;
    row.action = "POST";
    row.entity_type = "notes";
    row.entity_id = "-";
    row.details = "POST " + path + "?";
    return row;
  }
  // Adds a note in a WriteTransaction; commits unless told otherwise.
  void add_note(const std::string& text, bool commit = true) {
    auto lease = pool().acquire();
    storage::WriteTransaction tx(lease);
    SQLite::Statement insert(lease.db(), "INSERT INTO notes (text) VALUES (?1)");
    insert.bind(1, text);
    insert.exec();
    if (commit) tx.commit();
  }
  std::int64_t audit_rows(const std::string& path) {
    return count("SELECT COUNT(*) FROM audit_log WHERE details = 'POST " + path + "?'");
  }
};

TEST_F(WriteTransactionTest, TheRequestRowIsStoredWithTheCommitOnce) {
  storage::RequestAudit audit(request_row("acme", "/api/v1/notes"), "");
  add_note("first");
  EXPECT_TRUE(audit.written());
  EXPECT_EQ(audit_rows("/api/v1/notes"), 1);
  EXPECT_EQ(text("SELECT user_id FROM audit_log"), "api-or-anon");
  // A second transaction of the same request writes no second row.
  add_note("second");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 2);
  EXPECT_EQ(audit_rows("/api/v1/notes"), 1);
  EXPECT_FALSE(storage::store_request_audit(pool()));
  EXPECT_EQ(audit_rows("/api/v1/notes"), 1);
}

TEST_F(WriteTransactionTest, ARollbackTakesTheRowWithTheChangeAndLeavesItPending) {
  storage::RequestAudit audit(request_row("acme", "/api/v1/notes"), "");
  add_note("undone", false);
  EXPECT_FALSE(audit.written());
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 0);
  EXPECT_EQ(audit_rows("/api/v1/notes"), 0);
  // A failing statement ends the transaction by its exception alike.
  EXPECT_THROW(
      {
        auto lease = pool().acquire();
        storage::WriteTransaction tx(lease);
        lease->exec("INSERT INTO notes (text) VALUES ('kept?')");
        lease->exec("INSERT INTO notes (text) VALUES (NULL)");
        tx.commit();
      },
      SQLite::Exception);
  EXPECT_FALSE(audit.written());
  EXPECT_EQ(audit_rows("/api/v1/notes"), 0);
  // The row is still the request's: the next change that commits takes it.
  add_note("done");
  EXPECT_TRUE(audit.written());
  EXPECT_EQ(column("SELECT text FROM notes"), std::vector<std::string>{"done"});
  EXPECT_EQ(audit_rows("/api/v1/notes"), 1);
}

// A transaction that changed no row (a delete that found nothing) stores no
// row: a request refused after it leaves every table as it was. The row
// stays pending for a change that follows.
TEST_F(WriteTransactionTest, ATransactionThatChangedNothingStoresNoRow) {
  storage::RequestAudit audit(request_row("acme", "/api/v1/notes"), "");
  {
    auto lease = pool().acquire();
    storage::WriteTransaction tx(lease);
    lease->exec("DELETE FROM notes WHERE text = 'absent'");
    tx.commit();
  }
  EXPECT_FALSE(audit.written());
  EXPECT_EQ(audit_rows("/api/v1/notes"), 0);
  add_note("then a change");
  EXPECT_TRUE(audit.written());
  EXPECT_EQ(audit_rows("/api/v1/notes"), 1);
}

TEST_F(WriteTransactionTest, WithoutARequestOnlyTheChangeIsStored) {
  add_note("background");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
}

// A change that committed alone: its row is written on its own, once;
// nothing for a request that stored nothing or names no known company.
TEST_F(WriteTransactionTest, ARowNotTakenInIsStoredOnItsOwn) {
  struct Case {
    const char* name;
    const char* company;
    bool discard;
    bool stored;
  };
  for (const Case c : {Case{"pending", "acme", false, true}, Case{"discarded", "acme", true, false},
                       Case{"unknown company", "nowhere", false, false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/api/v1/") + c.name;
    storage::RequestAudit audit(request_row(c.company, path), "");
    exec("INSERT INTO notes (text) VALUES ('alone')");
    if (c.discard) storage::discard_request_audit();
    EXPECT_EQ(storage::store_request_audit(pool()), c.stored);
    EXPECT_EQ(audit.written(), c.stored);
    EXPECT_EQ(audit_rows(path), c.stored ? 1 : 0);
    EXPECT_FALSE(storage::store_request_audit(pool()) && c.stored) << "a second row";
    EXPECT_EQ(audit_rows(path), c.stored ? 1 : 0);
  }
}

}  // namespace
}  // namespace morvinta::books_test
