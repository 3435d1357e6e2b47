// The copy of a large company into a scenario, through the real server: it
// writes in short transactions, so single bookings sent meanwhile are
// answered while it runs (and stay out of the copy when they go to its
// parent), and a failure part-way leaves nothing of the scenario.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "analysis_world_test.hpp"
#include "books/scenario_copy.hpp"
#include "storage-sqlite/pause_points.hpp"

using namespace morvinta::analysis_test;

namespace {

constexpr int kBookings = 15000;

// acme with kBookings bookings of two lines each, written straight into the
// tables.
void fill_large(World& w) {
  w.add_account("acme", "8000", "Omzet");
  w.add_account("acme", "1100", "Bank", true);
  w.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
         "VALUES ('acme', 'MEMO', 'Memoriaal', 'Memorial')");
  w.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kBookings) +
         ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
         "currency) SELECT 'acme', i, 'MEMO', 'Boeking ' || i, 1, 2025, '2025-01-15', 'EUR' FROM n");
  for (const auto* line : {"1, '1100', 'Debit'", "2, '8000', 'Credit'"}) {
    w.exec(std::string("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "debit_credit, effective_date, description, amount) SELECT 'acme', id, ") +
           line + ", '2025-01-15', description, '10.00' FROM transactions WHERE company_id = 'acme'");
  }
}

Json single_booking(int n, const std::string& company = "default") {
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

// A gate in the copy's slice that holds its first booking: test_copy_gate()
// says it is there and returns once the test opens it, and no sooner than
// 400 ms after it came, past the quarter of a second a transaction of the
// copy runs alone, so that the copy commits right after that slice however
// fast or slow the machine is.
struct CopyGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool open = false;

  void let_through() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

void copy_gate(sqlite3_context* ctx, int, sqlite3_value**) {
  auto& gate = **static_cast<std::shared_ptr<CopyGate>*>(sqlite3_user_data(ctx));
  const auto earliest = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  {
    std::unique_lock lock(gate.mutex);
    gate.reached = true;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&] { return gate.open; });
  }
  std::this_thread::sleep_until(earliest);
  sqlite3_result_null(ctx);
}

// Copies acme into a scenario and holds the copy between two of its
// transactions, once it has stored a part of the bookings (neither none nor
// all), while `meanwhile` runs; `reply` is the copy's answer once it has gone
// on to its end. The hold is set while the copy stands at the gate, so the
// commit it holds is the one right after the first slice of bookings,
// whatever it committed before.
void copy_held_part_way(World& w, const std::function<void()>& meanwhile, HttpResult& reply) {
  const auto gate = std::make_shared<CopyGate>();
  {
    // Every write goes through the pool's writing connection; the
    // connection owns its copy of the pointer.
    auto writer = w.api.pool().acquire_writer();
    ASSERT_EQ(sqlite3_create_function_v2(
                  writer.db().getHandle(), "test_copy_gate", 0, SQLITE_UTF8, new std::shared_ptr<CopyGate>(gate),
                  &copy_gate, nullptr, nullptr, [](void* p) { delete static_cast<std::shared_ptr<CopyGate>*>(p); }),
              SQLITE_OK);
  }
  w.exec("CREATE TRIGGER copy_gate_at_first_booking AFTER INSERT ON transactions WHEN NEW.id = 1 AND "
         "NEW.company_id LIKE 'acme__scn_%' BEGIN SELECT test_copy_gate(); END");
  std::atomic<bool> answered{false};
  std::jthread copying;  // joined after the gate opens and the hold ends, also when an assertion fails
  struct Opens {
    CopyGate& gate;
    ~Opens() { gate.let_through(); }
  } opens{*gate};
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  copying = std::jthread([&] {
    reply = w.post("/api/v1/scenarios/", {{"company_id", "acme"}, {"label", "Groot"}, {"note", nullptr}});
    answered = true;
  });
  {
    std::unique_lock lock(gate->mutex);
    while (!gate->changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return gate->reached; }) &&
           !answered && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(gate->reached) << "the copy never came to its first booking: "
                               << (answered ? std::to_string(reply.status) + " " + reply.body : "no answer");
  }
  morvinta::storage::PausePoints::Hold between(w.api.pool().pause_points(),
                                               std::string(morvinta::storage::kLongWriteCommitted));
  gate->let_through();
  bool held = false;
  while (!(held = between.wait_reached(std::chrono::milliseconds(20))) && !answered &&
         std::chrono::steady_clock::now() < until) {
  }
  ASSERT_TRUE(held) << "the copy did not stop after its first slice of bookings: "
                    << (answered ? std::to_string(reply.status) + " " + reply.body : "no answer");
  const std::int64_t part = copied_bookings(w);
  ASSERT_GT(part, 0) << "held before it stored a booking";
  ASSERT_LT(part, kBookings) << "held after it stored every booking";
  meanwhile();
  EXPECT_FALSE(answered) << "the copy answered while it was held";
  between.release();
  copying.join();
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
          const auto r = w.post("/api/v1/journals/book?force=true", single_booking(i));
          EXPECT_EQ(r.status, 200) << r.body;
        }
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"), 6);
      },
      copy));
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(body_of(copy)["rows_copied"]["transaction_lines"], 2 * kBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id LIKE 'acme__scn_%'"), 2 * kBookings);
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
         std::to_string(kBookings) + ")");
  HttpResult copy;
  ASSERT_NO_FATAL_FAILURE(copy_held_part_way(
      w,
      [&] {
        for (int i = 0; i < 6; ++i) {
          const auto r = w.post("/api/v1/journals/book?force=true&company_id=acme", single_booking(i, "acme"));
          EXPECT_EQ(r.status, 200) << r.body;
        }
        // Stored in the parent before the copy goes on.
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), kBookings + 6);
      },
      copy));
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(body_of(copy)["rows_copied"]["transactions"], kBookings);
  EXPECT_EQ(body_of(copy)["rows_copied"]["transaction_lines"], 2 * kBookings);
  EXPECT_EQ(copied_bookings(w), kBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id LIKE 'acme__scn_%' AND id > " +
                    std::to_string(kBookings)),
            0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id LIKE 'acme__scn_%'"), 2 * kBookings);
  EXPECT_EQ(w.count("SELECT value FROM sequences WHERE company_id LIKE 'acme__scn_%' AND name = 'transaction_id'"),
            kBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), kBookings + 6);
}

TEST(ScenarioLongCopy, AFailurePartWayLeavesNothingOfTheScenario) {
  World w;
  fill_large(w);
  // Refused in the last table, after the bookings have been copied in
  // transactions of their own.
  w.exec("CREATE TRIGGER refuse_scenario_sequences BEFORE INSERT ON sequences WHEN NEW.company_id LIKE "
         "'%scn%' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  w.exec("INSERT INTO sequences (company_id, name, value) VALUES ('acme', 'transaction_id', " +
         std::to_string(kBookings) + ")");
  const std::int64_t companies = w.count("SELECT COUNT(*) FROM companies");
  const auto r = w.post("/api/v1/scenarios/", {{"company_id", "acme"}, {"label", "Fout"}, {"note", nullptr}});
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(error_key(r), "error.scenario.copy_failed");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies"), companies);
  EXPECT_EQ(scenario_rows(w), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme'"), 2 * kBookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
}
