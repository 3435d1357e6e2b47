// A large bank booking and a large statement upload beside other writers,
// through the real server: they write in short transactions, so single
// bookings and new relations sent meanwhile are served between them; a
// failure part-way takes back what the request had stored.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bank_world_test.hpp"
#include "support/parallel.hpp"

namespace morvinta::bank_test {
namespace {

constexpr int kLines = 3000;

std::string description_of(int i) { return "Betaling " + std::to_string(i); }

// kLines staged lines, one per description, and the request that books them.
Json stage_and_request(BankWorld& w) {
  w.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(kLines) +
         ") INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, dedup_hash) "
         "SELECT 'default', '2025-03-05', '12.50', 'Credit', 'Betaling ' || i, 'h' || i FROM n");
  Json entries = Json::array();
  for (int i = 0; i < kLines; ++i) {
    entries.push_back({{"date", "2025-03-05"}, {"amount", "12.50"}, {"credit_debit", "Credit"},
                       {"description", description_of(i)}, {"counter_account_id", "8000"}});
  }
  return {{"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025}, {"entries", std::move(entries)}};
}

Json single_booking(int n) {
  const auto line = [](int nr, const char* account, const char* side) {
    return Json{{"line_nr", nr},      {"account_id", account}, {"doc_ref", nullptr},   {"effective_date", "2025-04-01"},
                {"description", "x"}, {"amount", "3.00"},      {"debit_credit", side}, {"relation_id", nullptr},
                {"invoice_ref", nullptr}};
  };
  return {{"company_id", "default"}, {"id", 0},           {"journal_id", "BANK"},
          {"description", "Kas " + std::to_string(n)},    {"period_number", 4},
          {"fiscal_year", 2025},     {"date", "2025-04-01"},
          {"lines", Json::array({line(1, "1300", "Debit"), line(2, "1100", "Credit")})}};
}

Json new_relation(const std::string& id) {
  const Json address = {{"street", "Dorpsstraat 1"}, {"city", "Utrecht"}, {"postal_code", "3511AA"}, {"country", "NL"}};
  return {{"company_id", "default"}, {"id", id},
          {"name", "Klant"},         {"tax_registration_country", "NL"},
          {"street_address", address}, {"postal_address", address},
          {"bank_accounts", Json::array()}};
}

// Six single bookings and six new relations, one after the other.
harness::HttpResult other_writer(BankWorld& w, std::size_t i) {
  const int n = static_cast<int>(i / 2);
  return i % 2 == 0 ? w.send("POST", "/api/v1/journals/book?force=true", single_booking(n))
                    : w.send("POST", "/api/v1/relations", new_relation("K" + std::to_string(n)));
}

void expect_others_served(BankWorld& w, const harness::BesideLong& run) {
  for (const auto& r : run.others) EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_GT(run.sent_while_running, 0u) << "the long request ended before the other writers came";
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE id LIKE 'K%'"), 6);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE description LIKE 'Kas %'"), 6);
}

// A statement of `lines` received payments, one per description.
std::string large_statement(int lines) {
  std::string entries;
  for (int i = 0; i < lines; ++i) {
    entries += "<Ntry><Amt Ccy=\"EUR\">12.50</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-04-02</Dt></BookgDt>"
               "<NtryDtls><TxDtls><RmtInf><Ustrd>" +
               description_of(i) + "</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>";
  }
  return camt(entries);
}


TEST(BankBookingConcurrency, OtherWritersAreServedWhileALargeBookingRuns) {
  BankWorld w;
  const Json request = stage_and_request(w);
  const auto run = harness::send_beside_long_request(
      [&] { return w.send("POST", "/api/v1/bank/book", request); },
      [&] { return w.count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'BANK'") > 0; }, 12,
      [&](std::size_t i) { return other_writer(w, i); });
  ASSERT_EQ(run.long_reply.status, 200) << run.long_reply.body;
  EXPECT_EQ(run.long_reply.body, R"({"status":"booked","count":)" + std::to_string(kLines) + "}");
  expect_others_served(w, run);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'"), kLines);
  // Every staged line points at the booking of its own description.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines s JOIN transactions t ON t.company_id = s.company_id "
                    "AND t.id = s.booked_transaction_id WHERE t.description = s.description"),
            kLines);
}

TEST(BankBookingConcurrency, OtherWritersAreServedWhileALargeUploadIsStaged) {
  BankWorld w;
  constexpr int kUploadLines = 20000;
  const std::string file = large_statement(kUploadLines);
  const auto run = harness::send_beside_long_request(
      [&] { return w.upload("", "afschrift.xml", file); },
      [&] { return w.count("SELECT COUNT(*) FROM bank_staging_lines") > 0; }, 12,
      [&](std::size_t i) { return other_writer(w, i); });
  ASSERT_EQ(run.long_reply.status, 200) << run.long_reply.body.substr(0, 500);
  expect_others_served(w, run);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'unbooked'"), kUploadLines);
}

TEST(BankBookingConcurrency, AFailurePartWayThroughAnUploadStagesNothing) {
  BankWorld w;
  constexpr int kUploadLines = 5000;
  w.exec("CREATE TRIGGER fail_last BEFORE INSERT ON bank_staging_lines WHEN NEW.description = '" +
         description_of(kUploadLines - 1) + "' BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  const std::string file = large_statement(kUploadLines);
  const std::string before = w.state();
  const auto r = w.upload("", "afschrift.xml", file);
  EXPECT_EQ(r.status, 500) << r.body.substr(0, 500);
  EXPECT_EQ(w.state(), before);
  w.exec("DROP TRIGGER fail_last");
  const auto again = w.upload("", "afschrift.xml", file);
  ASSERT_EQ(again.status, 200) << again.body.substr(0, 500);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), kUploadLines);
}

TEST(BankBookingConcurrency, AFailurePartWayTakesBackWhatWasStored) {
  BankWorld w;
  const Json request = stage_and_request(w);
  // A fault in the database that only the write of the last entry meets,
  // after earlier parts of the batch have been committed.
  w.exec("CREATE TRIGGER fail_last BEFORE INSERT ON transactions WHEN NEW.description = '" +
         description_of(kLines - 1) + "' BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  const std::string before = w.state();
  const auto r = w.send("POST", "/api/v1/bank/book", request);
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(w.state(), before);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'unbooked' AND "
                    "booked_transaction_id IS NULL AND booked_at IS NULL"),
            kLines);
  // The audit trail keeps the rows of the bookings committed on the way,
  // each followed by the row of its take-back.
  const auto rows = w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'bank_book'");
  EXPECT_GT(rows, 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log b WHERE b.action = 'bank_book' AND EXISTS (SELECT 1 FROM "
                    "audit_log u WHERE u.action = 'bank_book_undo' AND u.entity_id = b.entity_id AND u.id > b.id)"),
            rows);
  // Mended, the same request books everything.
  w.exec("DROP TRIGGER fail_last");
  const auto again = w.send("POST", "/api/v1/bank/book", request);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'"), kLines);
}

}  // namespace
}  // namespace morvinta::bank_test
