// Books written by the build before bookings were marked as placed by a
// plan (the fixture's dump, made by that build through its API), opened by
// this build, their start months changed and their years made and closed:
// the same figures as the same requests give on this build alone. A booking
// that build's plan placed follows the plan; one its writer named outside
// its year stays where it was named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <SQLiteCpp/SQLiteCpp.h>

#include "support/test_server.hpp"

#ifndef MORVINTA_PERIODS_FIXTURES
#error "MORVINTA_PERIODS_FIXTURES must name the folder of the periods fixtures"
#endif

namespace morvinta::periods_test {
namespace {

using harness::HeaderList;
using harness::HttpResult;
using harness::TestServer;
using harness::TestServerOptions;
using Json = nlohmann::json;

constexpr const char* kPassword = "Oude-Bouw-130!x";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Books {
  TestServer& server;
  HeaderList admin;

  explicit Books(TestServer& s) : server(s) {
    const auto login = server.client().post_json("/api/v1/auth/login", {{"username", "admin"}, {"password", kPassword}});
    EXPECT_EQ(login.status, 200) << login.body;
    admin = {{"x-session-id", login.json().value("session_id", std::string())}};
  }
  HttpResult send(const std::string& method, const std::string& path, const Json& body = Json()) {
    auto headers = admin;
    headers.emplace("Content-Type", "application/json");
    return server.client().request(method, path, body.is_null() ? std::string() : body.dump(), headers);
  }
  // The answer's status and what it says of the year, for the comparison.
  std::string ok(const std::string& method, const std::string& path, const Json& body = Json()) {
    const auto r = send(method, path, body);
    EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
    const auto j = Json::parse(r.body, nullptr, false);
    std::string out = method + " " + path + " " + std::to_string(r.status);
    if (j.is_object()) {
      for (const char* key : {"status", "net_result", "bookings_placed_again", "bookings_outside_year"}) {
        if (j.contains(key)) out += std::string(" ") + key + "=" + j[key].dump();
      }
    }
    return out + "\n";
  }
  static Json line(int nr, const char* side, const std::string& amount, const std::string& date) {
    return {{"line_nr", nr},     {"account_id", nr == 1 ? "11000" : "80000"}, {"effective_date", date},
            {"description", "regel"}, {"amount", amount}, {"debit_credit", side}};
  }
  void named(const std::string& c, int y, int p, const std::string& date, const std::string& amount,
             const std::string& description) {
    ok("POST", "/api/v1/journals/book?force=true&company_id=" + c,
       {{"company_id", c},
        {"id", 0},
        {"journal_id", "MEMO"},
        {"description", description},
        {"period_number", p},
        {"fiscal_year", y},
        {"date", date},
        {"lines", Json::array({line(1, "Debit", amount, date), line(2, "Credit", amount, date)})}});
  }
  void quick(const std::string& c, const std::string& date, const std::string& amount, const std::string& description) {
    ok("POST", "/api/v1/transactions/quick-book?company_id=" + c,
       {{"company_id", c}, {"kind", "income"}, {"amount_inc_vat", amount}, {"vat_rate", 21}, {"date", date},
        {"description", description}, {"category_account_id", "80000"}, {"payment_account_id", "11000"}});
  }
  void start_month(const std::string& c, int month) {
    ok("POST", "/api/v1/settings?company_id=" + c,
       {{"company_id", c}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
  }
  std::string rows(const std::string& sql) {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, sql);
    std::string out;
    while (q.executeStep()) {
      for (int i = 0; i < q.getColumnCount(); ++i) out += (i ? " " : "") + q.getColumn(i).getString();
      out += "\n";
    }
    return out;
  }
};

// What the build before wrote (the fixture's header says how).
void requests_of_the_build_before(Books& b) {
  for (const char* c : {"cal", "july"}) {
    b.ok("POST", std::string("/api/v1/coa-templates/apply?company_id=") + c, {{"company_id", c}, {"template_id", "algemeen"}});
  }
  b.ok("POST", "/api/v1/periods?company_id=cal&year=2026");
  b.named("cal", 2026, 6, "2026-06-10", "1.00", "in gebruik");
  b.quick("cal", "2025-03-14", "121.00", "verkoop maart");
  b.quick("cal", "2024-11-10", "605.00", "verkoop november");
  b.named("cal", 2024, 12, "2025-01-05", "50.00", "late factuur");
  b.start_month("july", 7);
  b.ok("POST", "/api/v1/periods?company_id=july&year=2026");
  b.named("july", 2026, 3, "2026-09-10", "1.00", "in gebruik");
  b.quick("july", "2028-02-10", "242.00", "verkoop februari");
  b.quick("july", "2025-08-20", "363.00", "verkoop augustus");
  b.named("july", 2025, 1, "2025-01-01", "70.00", "opening");
}

// What this build does with them: start months changed, years made and
// closed; the answers, then every booking with its lines and every period.
std::string requests_of_this_build(Books& b) {
  std::string out;
  b.start_month("cal", 4);
  out += b.ok("POST", "/api/v1/periods?company_id=cal&year=2025");
  out += b.ok("POST", "/api/v1/periods?company_id=cal&year=2024");
  out += b.ok("POST", "/api/v1/yearend/2024/close?company_id=cal");
  out += b.ok("POST", "/api/v1/yearend/2025/close?company_id=cal");
  b.start_month("july", 1);
  out += b.ok("POST", "/api/v1/yearend/2026/close?company_id=july");
  out += b.ok("POST", "/api/v1/periods?company_id=july&year=2025");
  out += b.rows(
      "SELECT t.company_id, t.id, t.fiscal_year || '/' || t.period_number, t.date, t.description, "
      "(SELECT group_concat(l.account_id || ' ' || l.debit_credit || ' ' || l.amount, ', ') FROM (SELECT * FROM "
      "transaction_lines l WHERE l.company_id = t.company_id AND l.transaction_id = t.id ORDER BY l.line_nr) l) "
      "FROM transactions t ORDER BY t.company_id, t.id");
  out += b.rows(
      "SELECT company_id, fiscal_year || '/' || period_number, start_date, end_date, status FROM fiscal_periods "
      "ORDER BY company_id, fiscal_year, period_number");
  return out;
}

TEST(BooksBeforePlanMarks, BooksOfTheBuildBeforeGiveTheFiguresOfThisBuildAlone) {
  // This build alone: the same companies added as rows, groups seeded at
  // the next start, as the fixture's were.
  TestServerOptions options;
  options.env = {{"ADMIN_PASSWORD", kPassword}};
  TestServer alone_server(options);
  {
    SQLite::Database db(alone_server.db_path().string(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO companies (id, name) VALUES ('cal', 'cal'), ('july', 'july')");
  }
  alone_server.restart();
  Books alone(alone_server);
  requests_of_the_build_before(alone);
  const std::string marks = "SELECT company_id, id, period_placed FROM transactions ORDER BY company_id, id";
  const std::string marked_alone = alone.rows(marks);
  const std::string expected = requests_of_this_build(alone);

  // The build before's file in place of a server's own, opened by this build.
  TestServer opened_server;
  opened_server.stop();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(opened_server.db_path().string() + suffix);
  }
  {
    SQLite::Database db(opened_server.db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(read_text(std::string(MORVINTA_PERIODS_FIXTURES) + "/books_before_plan_marks.sql"));
  }
  opened_server.restart();
  Books opened(opened_server);
  // Its plan's bookings read as placed by a plan, those named outside
  // their year as named, those in a stored period as they stand.
  EXPECT_EQ(opened.rows(marks), "cal 1 0\ncal 2 1\ncal 3 1\ncal 4 0\njuly 1 0\njuly 2 1\njuly 3 1\njuly 4 0\n");
  EXPECT_EQ(opened.rows(marks), marked_alone);
  const std::string got = requests_of_this_build(opened);
  EXPECT_EQ(got, expected);
  // The plan's sales follow the plan of April years; the late invoice
  // named in 2024 stays there.
  EXPECT_NE(expected.find("cal 2 2024/12 2025-03-14"), std::string::npos) << expected;
  EXPECT_NE(expected.find("cal 4 2024/12 2025-01-05"), std::string::npos) << expected;
  EXPECT_NE(expected.find("july 2 2028/2 2028-02-10"), std::string::npos) << expected;
  EXPECT_NE(expected.find("july 4 2025/1 2025-01-01"), std::string::npos) << expected;
}

}  // namespace
}  // namespace morvinta::periods_test
