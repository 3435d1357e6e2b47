/*
 * Migrates one SQLite file per test program, seeds three companies into it and gives each test its
 * own copy, so a test pays for a file copy and not for the migrations. The helpers that run SQL
 * borrow a connection from the fixture's pool for the length of the call. The free functions build
 * bookings in memory only: they store nothing, and a caller that passes its own lines must see to
 * it that they balance.
 */
#include "support/books_fixture.hpp"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <SQLiteCpp/SQLiteCpp.h>

#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/seeds.hpp"

namespace morvinta::books_test {

namespace fs = std::filesystem;

namespace {

// The template is built in memory-backed storage where there is one: the
// migrations commit a few hundred times, and syncing each to disk would
// dominate every test program's start.
class TemplateDir {
 public:
  TemplateDir() {
    std::error_code ec;
    // The error_code overload answers false for a missing /dev/shm where the plain one could
    // throw. The access check sends a directory that exists but can't be written to the temp
    // directory as well.
    const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    // mkdtemp overwrites the six X's in place, so it needs a mutable string, and the real name is
    // known only after the call.
    std::string pattern = (base / "morvinta-books-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemplateDir() {
    // With an error_code, a failed removal leaves the directory behind instead of throwing out of
    // a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

const fs::path& migrated_template() {
  // Static, so the template lasts until the program exits. If the body of call_once throws, the
  // flag stays unset and the next test tries again.
  static TemplateDir dir;
  static std::once_flag once;
  std::call_once(once, [] {
    auto pool = storage::Pool::connect("sqlite:" + (dir / "template.db").string());
    storage::migrate(*pool);
    storage::ensure_company(*pool, "default", "Mijn Administratie");
    storage::ensure_company(*pool, "acme", "Acme BV");
    storage::ensure_company(*pool, "other", "Other BV");
    auto lease = pool->acquire();
    // Tests copy template.db alone, without a -wal file beside it. The checkpoint moves the
    // committed pages into the main file; without it a copy could lack the last commits.
    lease->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  });
  static const fs::path path = dir / "template.db";
  return path;
}

}  // namespace

void BooksTest::SetUp() {
  // copy_file throws when the target exists. It doesn't here, as GoogleTest makes a new fixture
  // object, and with it a new dir_, for each test.
  fs::copy_file(migrated_template(), dir_ / "books.db");
  pool_ = storage::Pool::connect("sqlite:" + (dir_ / "books.db").string());
}

storage::PoolPtr BooksTest::other_pool() { return storage::Pool::connect("sqlite:" + (dir_ / "books.db").string()); }

void BooksTest::exec(const std::string& sql) {
  auto conn = pool_->acquire();
  conn->exec(sql);
}

// The query must yield a row, as COUNT(*) does; a NULL in it reads as 0.
std::int64_t BooksTest::count(const std::string& sql) {
  auto conn = pool_->acquire();
  return conn->execAndGet(sql).getInt64();
}

std::string BooksTest::text(const std::string& sql) {
  auto conn = pool_->acquire();
  SQLite::Statement stmt(conn.db(), sql);
  if (!stmt.executeStep()) return "<none>";
  return stmt.getColumn(0).isNull() ? "<null>" : stmt.getColumn(0).getString();
}

// Rows come in the query's order, so a test that compares the whole list needs an ORDER BY. No
// rows give an empty vector.
std::vector<std::string> BooksTest::column(const std::string& sql) {
  auto conn = pool_->acquire();
  SQLite::Statement stmt(conn.db(), sql);
  std::vector<std::string> out;
  while (stmt.executeStep()) out.push_back(stmt.getColumn(0).isNull() ? "<null>" : stmt.getColumn(0).getString());
  return out;
}

void BooksTest::add_account(const std::string& company, const std::string& id, const std::string& description,
                            core::AccountType type) {
  auto conn = pool_->acquire();
  SQLite::Statement stmt(conn.db(),
                         "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?, ?, ?, ?)");
  stmt.bind(1, company);
  stmt.bind(2, id);
  stmt.bind(3, description);
  stmt.bind(4, std::string(core::to_text(type)));
  stmt.exec();
}

// The dates are fixed: period 5 of 2025 still runs from 2024-01-01 to 2024-01-31. Only the year,
// number and status follow the arguments.
void BooksTest::add_period(const std::string& company, std::int32_t year, int period, core::PeriodStatus status) {
  auto conn = pool_->acquire();
  SQLite::Statement stmt(conn.db(),
                         "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                         "end_date, status) VALUES (?, ?, ?, 'P', '2024-01-01', '2024-01-31', ?)");
  stmt.bind(1, company);
  stmt.bind(2, year);
  stmt.bind(3, period);
  stmt.bind(4, std::string(core::to_text(status)));
  stmt.exec();
}

core::TransactionLine line(std::int64_t nr, std::string account, std::string_view amount, core::DebitCredit side) {
  core::TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  // The same day whatever the booking's year or period, so a line's date can differ from that of
  // its booking.
  l.effective_date = *core::Date::from_ymd(2024, 3, 15);
  l.description = "line " + std::to_string(nr);
  l.amount = core::Decimal::parse(amount);
  l.debit_credit = side;
  return l;
}

core::Transaction booking(std::string company, std::int32_t year, std::uint8_t period,
                          std::vector<core::TransactionLine> lines) {
  core::Transaction t;
  t.company_id = std::move(company);
  t.journal_id = "MEM";
  t.description = "booking";
  t.fiscal_year = year;
  t.period_number = period;
  // A period outside 1 to 12 has no month and falls back to January: period 3 of 2024 gives
  // 2024-03-15, period 0 gives 2024-01-15.
  t.date = *core::Date::from_ymd(year, period >= 1 && period <= 12 ? period : 1, 15);
  t.lines = std::move(lines);
  return t;
}

core::Transaction simple_booking(std::string company, std::int32_t year, std::uint8_t period, std::string_view amount,
                                 std::string debit_account, std::string credit_account) {
  return booking(std::move(company), year, period,
                 {line(1, std::move(debit_account), amount, core::DebitCredit::Debit),
                  line(2, std::move(credit_account), amount, core::DebitCredit::Credit)});
}

// An exception of another type passes through to the test. ADD_FAILURE doesn't end the function,
// so a value must still be returned.
core::ApiError api_error(const std::function<void()>& body) {
  try {
    body();
  } catch (const core::ApiError& e) {
    return e;
  }
  ADD_FAILURE() << "expected an ApiError";
  return core::ApiError::internal("no error thrown");
}

}  // namespace morvinta::books_test
