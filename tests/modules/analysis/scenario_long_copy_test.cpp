// The copy of a large company into a scenario, through the real server: it
// writes in short transactions, so single bookings sent meanwhile are
// answered while it runs (and stay out of the copy when they go to its
// parent), and a failure part-way leaves nothing of the scenario.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "analysis_world_test.hpp"
#include "books/scenario_copy.hpp"
#include "held_long_request_test.hpp"
#include "storage-sqlite/pause_points.hpp"

using namespace morvinta::analysis_test;

namespace {

constexpr int kCopiedBookings = 15000;

// acme with kCopiedBookings bookings of two lines each, written straight into the
// tables.
void fill_large(World& w) {
  w.add_account("acme", "8000", "Omzet");
  w.add_account("acme", "1100", "Bank", true);
  w.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
         "VALUES ('acme', 'MEMO', 'Memoriaal', 'Memorial')");
  w.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kCopiedBookings) +
         ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
         "currency) SELECT 'acme', i, 'MEMO', 'Boeking ' || i, 1, 2025, '2025-01-15', 'EUR' FROM n");
  for (const auto* line : {"1, '1100', 'Debit'", "2, '8000', 'Credit'"}) {
    w.exec(std::string("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "debit_credit, effective_date, description, amount) SELECT 'acme', id, ") +
           line + ", '2025-01-15', description, '10.00' FROM transactions WHERE company_id = 'acme'");
  }
}

Json copy_single_booking(int n, const std::string& company = "default") {
  const auto line = [](int nr, const char* account, const char* side) {
    return Json{{"line_nr", nr},      {"account_id", account}, {"doc_ref", nullptr},   {"effective_date", "2025-04-01"},
                {"description", "x"}, {"amount", "3.00"},      {"debit_credit", side}, {"relation_id", nullptr},
                {"invoice_ref", nullptr}};
  };
  return {{"company_id", company}, {"id", 0},           {"journal_id", "MEMO"},
          {"description", "Kas " + std::to_string(n)},    {"period_number", 4},
          {"fiscal_year", 2025},     {"date", "2025-04-01"},
          {"lines", Json::array({line(1, "8000", "Credit"), line(2, "1100", "Debit")})}};
}

std::int64_t copied_bookings(World& w) {
  return w.count("SELECT COUNT(*) FROM transactions WHERE company_id LIKE 'acme__scn_%'");
}

// Copies acme into a scenario and holds the copy between two of its
// transactions, once it has stored a part of the bookings (neither none nor
// all), while `meanwhile` runs; `reply` is the copy's answer once it has gone
// on to its end. The gate is its first booking: the commit held is the one
// right after the first slice of bookings, whatever it committed before.
void copy_held_part_way(World& w, const std::function<void()>& meanwhile, HttpResult& reply) {
  hold_long_request(
      w, morvinta::storage::kLongWriteCommitted,
      "CREATE TRIGGER copy_gate_at_first_booking AFTER INSERT ON transactions WHEN NEW.id = 1 AND "
      "NEW.company_id LIKE 'acme__scn_%' BEGIN SELECT test_write_gate(); END",
      [&] { return w.post("/api/v1/scenarios/", {{"company_id", "acme"}, {"label", "Groot"}, {"note", nullptr}}); },
      [&] {
        const std::int64_t part = copied_bookings(w);
        ASSERT_GT(part, 0) << "held before it stored a booking";
        ASSERT_LT(part, kCopiedBookings) << "held after it stored every booking";
        meanwhile();
      },
      reply);
}

std::int64_t scenario_rows(World& w) {
  std::int64_t rows = w.count("SELECT COUNT(*) FROM companies WHERE id LIKE 'acme__scn_%'");
  for (const auto table : morvinta::books::kScenarioTables) {
    rows += w.count("SELECT COUNT(*) FROM \"" + std::string(table) + "\" WHERE company_id LIKE 'acme__scn_%'");
  }
  for (const auto table : morvinta::books::kScenarioAccessTables) {
    rows += w.count("SELECT COUNT(*) FROM \"" + std::string(table) + "\" WHERE company_id LIKE 'acme__scn_%'");
  }
  return rows;
}

}  // namespace

// Bookings of another company, sent while the copy stands between two of its
// transactions, are answered before the copy has ended.
TEST(ScenarioLongCopy, SingleBookingsAreAnsweredWhileALargeCopyRuns) {
  World w;
  fill_large(w);
  w.add_account("default", "8000", "Omzet");
  w.add_account("default", "1100", "Bank", true);
  w.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
         "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  HttpResult copy;
  ASSERT_NO_FATAL_FAILURE(copy_held_part_way(
      w,
      [&] {
        for (int i = 0; i < 6; ++i) {
          const auto r = w.post("/api/v1/journals/book?force=true", copy_single_booking(i));
          EXPECT_EQ(r.status, 200) << r.body;
        }
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"), 6);
      },
      copy));
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(body_of(copy)["rows_copied"]["transaction_lines"], 2 * kCopiedBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id LIKE 'acme__scn_%'"), 2 * kCopiedBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"), 6);
}

// Bookings into the parent while its copy runs stay out of the copy: it is
// the parent as it was when the copy began. They are stored while the copy
// stands between two of its transactions, part of the bookings copied and the
// rest, the lines and the numbering still to come.
TEST(ScenarioLongCopy, TheCopyIsTheParentAsItWasWhenItBegan) {
  World w;
  fill_large(w);
  // The parent's numbers go on after the bookings written into it.
  w.exec("INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES ('acme', 'transaction_id', " +
         std::to_string(kCopiedBookings) + ")");
  HttpResult copy;
  ASSERT_NO_FATAL_FAILURE(copy_held_part_way(
      w,
      [&] {
        for (int i = 0; i < 6; ++i) {
          const auto r = w.post("/api/v1/journals/book?force=true&company_id=acme", copy_single_booking(i, "acme"));
          EXPECT_EQ(r.status, 200) << r.body;
        }
        // Stored in the parent before the copy goes on.
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), kCopiedBookings + 6);
      },
      copy));
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(body_of(copy)["rows_copied"]["transactions"], kCopiedBookings);
  EXPECT_EQ(body_of(copy)["rows_copied"]["transaction_lines"], 2 * kCopiedBookings);
  EXPECT_EQ(copied_bookings(w), kCopiedBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id LIKE 'acme__scn_%' AND id > " +
                    std::to_string(kCopiedBookings)),
            0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id LIKE 'acme__scn_%'"), 2 * kCopiedBookings);
  EXPECT_EQ(w.count("SELECT value FROM sequences WHERE company_id LIKE 'acme__scn_%' AND name = 'transaction_id'"),
            kCopiedBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), kCopiedBookings + 6);
}

TEST(ScenarioLongCopy, AFailurePartWayLeavesNothingOfTheScenario) {
  World w;
  fill_large(w);
  // Refused in the last table, after the bookings have been copied in
  // transactions of their own.
  w.exec("CREATE TRIGGER refuse_scenario_sequences BEFORE INSERT ON sequences WHEN NEW.company_id LIKE "
         "'%scn%' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  w.exec("INSERT INTO sequences (company_id, name, value) VALUES ('acme', 'transaction_id', " +
         std::to_string(kCopiedBookings) + ")");
  const std::int64_t companies = w.count("SELECT COUNT(*) FROM companies");
  const auto r = w.post("/api/v1/scenarios/", {{"company_id", "acme"}, {"label", "Fout"}, {"note", nullptr}});
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(error_key(r), "error.scenario.copy_failed");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies"), companies);
  EXPECT_EQ(scenario_rows(w), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme'"), 2 * kCopiedBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
}
