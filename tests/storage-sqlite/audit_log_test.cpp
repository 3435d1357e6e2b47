/*
 * Checks how audit events are appended to a hash chain in the audit_log table and how that table
 * refuses later changes. One test pins the hash function to a known digest; the others write rows
 * through the storage functions or by raw SQL, read them back in id order and recompute the chain.
 * A row's hash covers the previous hashed row's hash, so the order of the writes inside a test
 * decides the expected links. Rows without a hash may stand between chained ones and are stepped
 * over.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

// The fixed digest holds the argument order and the separator in place: changing either would make
// hashes already stored fail when recomputed. Without a separator the last two calls would both
// hash the text "abcdefg".
TEST(AuditRowHash, JoinsTheEightTextsWithTheRecordSeparator) {
  // The first chained event of an installation: its hashed text begins with the separator.
  EXPECT_EQ(storage::compute_audit_row_hash("", "default", "", "kor_enable", "settings", "kor", "",
                                            "2024-05-01 12:00:00"),
            "569890a15a2c79d7991c60cba332fcd031a96b73755d454173c4588d3599af3f");
  // Moving a character across a boundary changes the hash: the separator counts.
  EXPECT_NE(storage::compute_audit_row_hash("", "a", "b", "c", "d", "e", "f", "g"),
            storage::compute_audit_row_hash("", "ab", "", "c", "d", "e", "f", "g"));
}

class AuditLog : public BooksTest {
 protected:
  // Nullable columns are optionals, so that a test can tell NULL from an empty text.
  struct Row {
    std::string company_id;
    std::optional<std::string> user_id;
    std::string action, entity_type, entity_id;
    std::optional<std::string> details;
    std::string timestamp;
    std::optional<std::string> prev_hash, row_hash;
  };
  // Ordering by id gives the rows in the order they were appended, which the chain check and the
  // tests' indexes rely on.
  std::vector<Row> rows() {
    auto conn = pool().acquire();
    SQLite::Statement q(conn.db(),
                        "SELECT company_id, user_id, action, entity_type, entity_id, details, timestamp, prev_hash, "
                        "row_hash FROM audit_log ORDER BY id");
    std::vector<Row> out;
    const auto opt = [&](int i) {
      return q.getColumn(i).isNull() ? std::nullopt : std::optional(q.getColumn(i).getString());
    };
    while (q.executeStep()) {
      out.push_back({q.getColumn(0).getString(), opt(1), q.getColumn(2).getString(), q.getColumn(3).getString(),
                     q.getColumn(4).getString(), opt(5), q.getColumn(6).getString(), opt(7), opt(8)});
    }
    return out;
  }
  // What a later verification does: recompute every chained row's hash and link.
  void expect_intact_chain() {
    // Starts empty because the first hashed row must carry an empty prev_hash; a NULL there fails
    // the comparison.
    std::string last;
    for (const auto& r : rows()) {
      // A skipped row leaves the last hash as it was, so the next hashed row must link past it.
      if (!r.row_hash || r.row_hash->empty()) continue;
      EXPECT_EQ(r.prev_hash, last);
      // NULL user and details enter the hash as empty texts, so the hash alone does not tell NULL
      // from empty.
      EXPECT_EQ(*r.row_hash, storage::compute_audit_row_hash(*r.prev_hash, r.company_id, r.user_id.value_or(""),
                                                             r.action, r.entity_type, r.entity_id,
                                                             r.details.value_or(""), r.timestamp));
      last = *r.row_hash;
    }
  }
};

TEST_F(AuditLog, AppendsLinkIntoOneChainAcrossCompanies) {
  exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('acme', 'old', 'x', '1')");
  // Stored times are fixed-width text to the second, so comparing them as text compares them in
  // time; the bounds are inclusive because the whole test may run within one second.
  const auto before = core::format_sqlite_utc(core::now());
  storage::record_audit_event(pool(), "acme", "kor_enable", "settings", "kor", std::nullopt);
  storage::append_audit_log(pool(), "other", "u-1", "POST", "transactions", "7", "POST /api/v1/transactions");
  exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('acme', 'legacy', 'x', '2')");
  storage::append_audit_log(pool(), "acme", std::string(""), "year_reopen", "fiscal_year", "2024", std::string(""));
  const auto after = core::format_sqlite_utc(core::now());

  const auto all = rows();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].row_hash, std::nullopt);
  EXPECT_EQ(all[1].prev_hash, "");  // the chain starts at the first hashed row, not NULL
  EXPECT_EQ(all[1].user_id, std::nullopt);
  EXPECT_EQ(all[1].details, std::nullopt);
  EXPECT_GE(all[1].timestamp, before);
  EXPECT_LE(all[1].timestamp, after);
  EXPECT_EQ(all[1].timestamp.size(), 19u);
  EXPECT_EQ(all[2].prev_hash, all[1].row_hash);
  EXPECT_EQ(all[2].user_id, "u-1");
  EXPECT_EQ(all[4].prev_hash, all[2].row_hash);  // past the legacy row
  EXPECT_EQ(all[4].user_id, "");                 // an empty user is stored as given
  EXPECT_EQ(all[4].row_hash->size(), 64u);
  expect_intact_chain();
}

TEST_F(AuditLog, AnEmptyRowHashIsNoLink) {
  storage::record_audit_event(pool(), "acme", "a", "t", "1", std::nullopt);
  // The row has an empty hash rather than NULL, the other form that must not be taken as the
  // chain's end.
  exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id, prev_hash, row_hash) "
       "VALUES ('acme', 'by-hand', 't', '2', '', '')");
  storage::record_audit_event(pool(), "acme", "b", "t", "3", std::nullopt);
  const auto all = rows();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].prev_hash, all[0].row_hash);
  expect_intact_chain();
}

TEST_F(AuditLog, FailuresAreSilentAndWriteNothing) {
  // A throw here would fail the test, so the call must both return normally and leave the table
  // empty.
  storage::append_audit_log(pool(), "nobody", std::nullopt, "x", "y", "z", std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);

  // The statements below have no WHERE and need a row to act on; the count of 1 afterwards shows
  // that it survived the DELETE.
  storage::record_audit_event(pool(), "acme", "upload", "document", "d1", "bon.pdf");
  // Returns the error's text, or "accepted" if the statement went through, so that an unexpected
  // success shows up as a mismatch.
  const auto refusal = [&](const std::string& sql) {
    try {
      exec(sql);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(refusal("UPDATE audit_log SET details = 'x'"), "audit_log is append-only: updates zijn niet toegestaan");
  EXPECT_EQ(refusal("DELETE FROM audit_log"), "audit_log is append-only: deletes zijn niet toegestaan");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 1);
  expect_intact_chain();
}

}  // namespace
}  // namespace morvinta::books_test
