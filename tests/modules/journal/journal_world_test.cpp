/*
 * Sets up a server with companies, users, accounts and journals, and lets tests reach it two ways:
 * requests over HTTP and SQL on the database behind it. The constructor must finish first, as it
 * stores the users whose names later fill the session headers. Request helpers end in `get`,
 * `send` or `del`, while the look-ups and the `add_` helpers each take a connection from the
 * server's pool. A typical test adds periods or accounts by SQL, builds a body with
 * `simple_booking`, posts it with `book`, and compares `books_state` or `count` afterwards.
 */
#include "journal_world_test.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>


namespace morvinta::journal_test {
using namespace morvinta::http;

namespace {

// SQLite numbers its parameters from 1, hence the increment before the bind: the first value goes
// to ?1, the second to ?2. Values are bound as text, whatever the column holds.
void bind_all(SQLite::Statement& q, const std::vector<std::string>& params) {
  int i = 0;
  for (const auto& p : params) q.bind(++i, p);
}

}  // namespace

// `http_` is made from `api_`, so `api_` has to stay declared before it in the class: members are
// built in order of declaration, not in the order written here.
BooksWorld::BooksWorld(Journals journals) : http_(api_.client()) {
  api_.add_companies_with_groups({"acme", "beta"});
  admin = api_.add_user("admin", {{"default", "Admin"}});
  keeper = api_.add_user("keeper", {{"acme", "Boekhouder"}}, {"acme"});
  client = api_.add_user("client", {{"acme", "Klant"}}, {"acme"});
  robot = api_.add_user("robot", {{"acme", "Api"}}, {"acme"});
  // Every company has the accounts the bookings here name: no booking is
  // stored on an account outside the chart.
  for (const char* company : {"default", "acme", "beta"}) {
    for (const char* account : kChart) add_account(company, account);
    // Nor in a journal the company does not have.
    if (journals == Journals::Standard) {
      for (const char* journal : kWorldJournals) add_journal(company, journal);
    }
  }
}

HeaderList BooksWorld::as(const std::string& user) { return api_.session_headers(user); }

HeaderList BooksWorld::key_of(const std::string& user, const std::string& company) {
  return {{"Authorization", "Bearer " + api_.add_api_key(user, company)}};
}

HttpResult BooksWorld::get(const std::string& path, const HeaderList& headers) const {
  return http_.request("GET", path, {}, headers);
}

HttpResult BooksWorld::send(const std::string& method, const std::string& path, const Json& body,
                            const HeaderList& headers) const {
  // A copy, so the caller's headers can serve again for a request without a body.
  HeaderList h = headers;
  h.emplace("Content-Type", "application/json");
  return http_.request(method, path, body.dump(), h);
}

HttpResult BooksWorld::del(const std::string& path, const HeaderList& headers) const {
  return http_.request("DELETE", path, {}, headers);
}

// Reads the first column of the first row and ignores further rows, so a query that can match
// several needs an ORDER BY. The statement is declared after the connection and therefore ends
// before it.
std::string BooksWorld::text(const std::string& sql, const std::vector<std::string>& params) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  bind_all(q, params);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "" : q.getColumn(0).getString();
}

// The query must yield a row, as COUNT(*) does even on an empty table. A NULL, such as SUM over no
// rows, reads as 0.
std::int64_t BooksWorld::count(const std::string& sql, const std::vector<std::string>& params) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  bind_all(q, params);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

void BooksWorld::exec(const std::string& sql) { api_.exec(sql); }

std::string BooksWorld::books_state(const std::string& company) {
  auto conn = api_.pool().acquire();
  std::string out;
  // In SQL, joining text with NULL gives NULL for the whole row, which would hide the other
  // columns; IFNULL puts "-" in its place. The sequences are included so that a refused booking
  // which still used up a number shows as a difference.
  const std::vector<std::string> queries = {
      "SELECT id || '|' || journal_id || '|' || description || '|' || period_number || '|' || fiscal_year || '|' || "
      "date || '|' || currency || '|' || IFNULL(exchange_rate, '-') || '|' || IFNULL(reverses_id, '-') || '|' || "
      "review_status || '|' || IFNULL(review_note, '-') || '|' || is_posted FROM transactions WHERE company_id = ?1 "
      "ORDER BY id",
      "SELECT transaction_id || '|' || line_nr || '|' || account_id || '|' || amount || '|' || debit_credit || '|' || "
      "description || '|' || IFNULL(base_amount, '-') FROM transaction_lines WHERE company_id = ?1 "
      "ORDER BY transaction_id, line_nr",
      "SELECT name || '=' || value FROM sequences WHERE company_id = ?1",
      "SELECT id || '|' || description || '|' || journal_type FROM journals WHERE company_id = ?1 ORDER BY id"};
  for (const auto& sql : queries) {
    SQLite::Statement q(conn.db(), sql);
    q.bind(1, company);
    while (q.executeStep()) out += q.getColumn(0).getString() + "\n";
    // Closes the section of each query, so an empty table still leaves its mark and rows of
    // neighbouring tables cannot run together.
    out += "--\n";
  }
  return out;
}

// ?2 fills both the id and the description. Because of OR IGNORE a test may name an account of
// `kChart` again without an error.
void BooksWorld::add_account(const std::string& company, const std::string& id) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(),
                      "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                      "VALUES (?1, ?2, ?2, 'ProfitLoss')");
  q.bind(1, company);
  q.bind(2, id);
  q.exec();
}

void BooksWorld::add_journal(const std::string& company, const std::string& id) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(),
                      "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                      "VALUES (?1, ?2, ?2, 'Memorial')");
  q.bind(1, company);
  q.bind(2, id);
  q.exec();
}

void BooksWorld::add_relation(const std::string& company, const std::string& id) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), "INSERT OR IGNORE INTO relations (company_id, id, name) VALUES (?1, ?2, ?2)");
  q.bind(1, company);
  q.bind(2, id);
  q.exec();
}

// A plain INSERT, unlike the helpers above: adding a period twice is not quietly passed over. The
// dates are stored as given, with no check that they follow each other.
void BooksWorld::add_period(const std::string& company, int year, int period, const std::string& start,
                            const std::string& end, bool closed) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(),
                      "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                      "end_date, status) VALUES (?1, ?2, ?3, 'Periode', ?4, ?5, ?6)");
  q.bind(1, company);
  q.bind(2, year);
  q.bind(3, period);
  q.bind(4, start);
  q.bind(5, end);
  q.bind(6, closed ? "Closed" : "Open");
  q.exec();
}

// For 2025 and month 2 this adds period 2 from 2025-02-01 to 2025-02-28, left open by the default
// of `add_period`.
void BooksWorld::add_calendar_year(const std::string& company, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    char start[16];
    char end[16];
    std::snprintf(start, sizeof start, "%04d-%02d-01", year, m);
    std::snprintf(end, sizeof end, "%04d-%02d-%02d", year, m, days[m - 1]);
    add_period(company, year, m, start, end);
  }
}

// Changes a period that is already there; when none matches, the UPDATE touches no row and reports
// nothing.
void BooksWorld::close_period(const std::string& company, int year, int period) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(),
                      "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2 "
                      "AND period_number = ?3");
  q.bind(1, company);
  q.bind(2, year);
  q.bind(3, period);
  q.exec();
}

// EXPECT is used because ASSERT cannot return from a function with a result. A refused booking is
// recorded as a failure and gives 0, so the caller goes on.
std::int64_t BooksWorld::book(const Json& body) {
  const auto r = send("POST", "/api/v1/journals/book?force=true", body, as_admin());
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.status != 200) return 0;
  const auto j = body_of(r);
  EXPECT_EQ(j.value("status", ""), "created") << r.body;
  return j.value("id", std::int64_t{0});
}

// The amount travels as text, so "12.50" arrives as written, without rounding through a
// floating-point number.
Json line(std::int64_t nr, const std::string& account, const std::string& amount, const std::string& side,
          const std::string& date, const std::string& description) {
  return Json{{"line_nr", nr},      {"account_id", account},   {"doc_ref", nullptr},
              {"effective_date", date}, {"description", description}, {"amount", amount},
              {"debit_credit", side}, {"relation_id", nullptr}, {"invoice_ref", nullptr}};
}

Json booking(const std::string& company, const std::string& date, int year, int period, Json lines,
             const std::string& description) {
  return Json{{"company_id", company},  {"id", 0},         {"journal_id", "MEMO"}, {"description", description},
              {"period_number", period}, {"fiscal_year", year}, {"date", date},       {"lines", std::move(lines)}};
}

// Takes year and period from fixed places in the date, which must read YYYY-MM-DD: "2025-04-01"
// gives year 2025 and period 4, matching the months of `add_calendar_year`. Both lines carry the
// same amount, so the booking balances.
Json simple_booking(const std::string& company, const std::string& date, const std::string& amount,
                    const std::string& debit_account, const std::string& credit_account) {
  const int year = std::stoi(date.substr(0, 4));
  const int month = std::stoi(date.substr(5, 2));
  return booking(company, date, year, month,
                 Json::array({line(1, debit_account, amount, "Debit", date), line(2, credit_account, amount, "Credit", date)}));
}

// Also gives "" when the reply is JSON but not an object, since `value` throws then. Nothing is
// recorded as a failure, unlike in `body_of`.
std::string error_key(const HttpResult& r) {
  try {
    return Json::parse(r.body).value("error_key", "");
  } catch (const std::exception&) {
    return "";
  }
}

Json body_of(const HttpResult& r) {
  try {
    return Json::parse(r.body);
  } catch (const std::exception&) {
    ADD_FAILURE() << "not JSON: " << r.body;
    return Json();
  }
}

}  // namespace morvinta::journal_test
