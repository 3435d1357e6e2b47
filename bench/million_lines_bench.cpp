// The server over a million booking lines, beside the bare SQL of the same
// answers in the same run: the transaction list filtered by year and
// period (a recent period and the oldest one), the year-end status, and a
// second start-up against the bare integrity-report queries. Then 10,000
// staged bank lines booked in one request against the journal batch route's
// rate, and single bookings from 16 clients alone and while such a bank
// booking runs, each with the machine idle and with busy threads on half and
// on all of its cores. Last, the time a single booking waits beside each
// long writer: a bank booking, four statement uploads at once, a journal
// batch, an entry import and a scenario copy. Numbers, not a gate.
// MORVINTA_BENCH_LINES sets the number of lines (default 1,000,000),
// MORVINTA_BENCH_SECONDS the length of each wrk run (default 3).
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bare_booking.hpp"
#include "core/child_process.hpp"
#include "million_lines.hpp"
#include "server_process.hpp"
#include "storage-sqlite/decimal_sum.hpp"
#include "storage-sqlite/integrity.hpp"
#include "storage-sqlite/pool.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

// `count` unbooked staging lines of 2025, each of its own description
// starting with `tag`, and the POST /bank/book body that books them all.
std::string stage_bank_lines(const fs::path& db_path, const std::string& tag, int count) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(60000);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement insert(db,
                           "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
                           "description, dedup_hash) VALUES ('default', ?1, ?2, 'Credit', ?3, ?4)");
  std::string entries;
  for (int i = 0; i < count; ++i) {
    char date[40];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", i % 12 + 1, i % 28 + 1);
    const std::string description = tag + " " + std::to_string(i);
    const std::string amount = std::to_string(10 + i % 990) + ".50";
    insert.bind(1, date);
    insert.bind(2, amount);
    insert.bind(3, description);
    insert.bind(4, tag + std::to_string(i));
    insert.exec();
    insert.reset();
    entries += std::string(entries.empty() ? "" : ",") + "{\"date\":\"" + date + "\",\"amount\":\"" + amount +
               "\",\"credit_debit\":\"Credit\",\"description\":\"" + description +
               "\",\"counter_account_id\":\"8000\"}";
  }
  tx.commit();
  return R"({"journal_id":"MEMO","bank_account_id":"1100","fiscal_year":2025,"entries":[)" + entries + "]}";
}

// The same number of bookings through POST /journals/book-batch.
std::string batch_body(int count) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    char date[40];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", i % 12 + 1, i % 28 + 1);
    items += std::string(items.empty() ? "" : ",") + "{\"date\":\"" + date +
             "\",\"journal_id\":\"MEMO\",\"description\":\"Batch " + std::to_string(i) +
             "\",\"expense_account_id\":\"4000\",\"counter_account_id\":\"1100\",\"amount\":\"" +
             std::to_string(10 + i % 990) + ".50\"}";
  }
  return R"({"items":[)" + items + "]}";
}

// Threads that keep `count` cores busy while they live: the machine's load
// beside the server.
class MachineLoad {
 public:
  explicit MachineLoad(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      busy_.emplace_back([](std::stop_token stop) {
        volatile std::uint64_t spins = 0;
        while (!stop.stop_requested()) spins = spins + 1;
      });
    }
  }

 private:
  std::vector<std::jthread> busy_;
};

using Clock = std::chrono::steady_clock;
double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

const std::string kSingleBooking =
    R"({"company_id":"default","id":0,"journal_id":"MEMO","description":"wrk",)"
    R"("period_number":5,"fiscal_year":2025,"date":"2025-05-05","lines":[)"
    R"({"line_nr":1,"account_id":"4000","doc_ref":null,"effective_date":"2025-05-05",)"
    R"("description":"x","amount":"1.00","debit_credit":"Debit","relation_id":null,"invoice_ref":null},)"
    R"({"line_nr":2,"account_id":"1100","doc_ref":null,"effective_date":"2025-05-05",)"
    R"("description":"x","amount":"1.00","debit_credit":"Credit","relation_id":null,"invoice_ref":null}]})";

// 10,000 bank lines booked in one request against the journal batch route,
// and single bookings from 16 clients alone and beside such a booking, with
// `load` cores kept busy.
void bank_figures(bench::ServerProcess& server, const fs::path& db, const fs::path& dir, const std::string& session,
                  unsigned load) {
  constexpr int kBankLines = 10'000;
  const int seconds = std::getenv("MORVINTA_BENCH_SECONDS") ? std::atoi(std::getenv("MORVINTA_BENCH_SECONDS")) : 3;
  const auto timed_post = [&](const std::string& path, const std::string& body) {
    const auto [s, status] = bench::timed_request(server.url(path), session, "POST", body);
    if (status != 200) throw std::runtime_error(path + " answered " + std::to_string(status));
    return s;
  };
  const std::string tag = std::to_string(load);
  const std::string first = stage_bank_lines(db, "Ontvangst" + tag, kBankLines);
  const std::string second = stage_bank_lines(db, "Tweede" + tag, kBankLines);
  const auto single = bench::wrk_script(dir, "single", "POST", kSingleBooking, session);
  const auto url = server.url("/api/v1/journals/book?force=true");

  MachineLoad busy(load);
  std::printf("\n-- %u cores kept busy beside the server\n", load);
  const double bank_s = timed_post("/api/v1/bank/book", first);
  const double batch_s = timed_post("/api/v1/journals/book-batch", batch_body(kBankLines));
  std::printf("%d bank lines booked: %.2f s (%.0f lines/s); journal batch of as many: %.2f s (%.0f/s); "
              "ratio %.2f (goal 0.5: %s)\n",
              kBankLines, bank_s, kBankLines / bank_s, batch_s, kBankLines / batch_s, batch_s / bank_s,
              batch_s / bank_s >= 0.5 ? "met" : "NOT MET");

  const double alone = bench::wrk_rate(url, 16, seconds, session, single);
  double beside = 0;
  std::string bank_failure;
  Clock::time_point bank_end;
  const auto bank_start = Clock::now();
  std::thread bank([&] {
    try {
      timed_post("/api/v1/bank/book", second);
    } catch (const std::exception& e) {
      bank_failure = e.what();
    }
    bank_end = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the booking under way
  const auto wrk_start = Clock::now();
  try {
    beside = bench::wrk_rate(url, 16, seconds, session, single);
  } catch (const std::exception& e) {
    std::printf("single bookings beside a bank booking failed: %s\n", e.what());
  }
  const auto wrk_end = Clock::now();
  bank.join();
  if (!bank_failure.empty()) std::printf("the second bank booking failed: %s\n", bank_failure.c_str());
  const double overlap =
      std::clamp(seconds_between(wrk_start, std::min(bank_end, wrk_end)) / seconds_between(wrk_start, wrk_end), 0.0,
                 1.0);
  std::printf("single bookings, 16 clients: %.0f/s alone, %.0f/s beside a bank booking: %.0f %% (goal 80 %%: %s); "
              "the booking took %.2f s beside them and ran through %.0f %% of their run\n",
              alone, beside, 100.0 * beside / alone, beside >= 0.8 * alone ? "met" : "NOT MET",
              seconds_between(bank_start, bank_end), 100.0 * overlap);
}

// A booking import of `count` entries, two lines each.
std::string import_body(int count) {
  std::string entries;
  for (int i = 0; i < count; ++i) {
    char date[40];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", i % 12 + 1, i % 28 + 1);
    const std::string amount = std::to_string(10 + i % 990) + ".50";
    entries += std::string(entries.empty() ? "" : ",") + "{\"date\":\"" + date + "\",\"description\":\"Import " +
               std::to_string(i) + "\",\"lines\":[{\"account_id\":\"4000\",\"debit\":\"" + amount +
               "\"},{\"account_id\":\"1100\",\"credit\":\"" + amount + "\"}]}";
  }
  return R"({"entries":[)" + entries + "]}";
}

// A CAMT.053 statement of `count` received payments, each of its own text.
std::string camt_statement(const std::string& tag, int count) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">"
      "<BkToCstmrStmt><GrpHdr><MsgId>1</MsgId></GrpHdr><Stmt><Id>S1</Id><Acct><Id><IBAN>NL02RABO0123456789</IBAN>"
      "</Id><Ccy>EUR</Ccy></Acct>";
  for (int i = 0; i < count; ++i) {
    char date[20];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", i % 12 + 1, i % 28 + 1);
    out += "<Ntry><Amt Ccy=\"EUR\">" + std::to_string(10 + i % 990) +
           ".25</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>" + date +
           "</Dt></BookgDt><NtryDtls><TxDtls><RmtInf><Ustrd>" + tag + " " + std::to_string(i) +
           "</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>";
  }
  return out + "</Stmt></BkToCstmrStmt></Document>\n";
}

// A statement file uploaded through curl; its status.
int upload_statement(const std::string& url, const std::string& session, const fs::path& file) {
  const auto result = core::run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                         "x-session-id: " + session, "-F", "file=@" + file.string(), url},
                                        std::chrono::seconds(600));
  return std::atoi(result.out.c_str());
}

// Company "bron": the first `bookings` bookings of "default", for a
// scenario copy of its own size.
void fill_scenario_source(const fs::path& db_path, int bookings) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(60000);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("INSERT OR IGNORE INTO companies (id, name) VALUES ('bron', 'Bron')");
  db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
          "SELECT 'bron', id, description, journal_type FROM journals WHERE company_id = 'default'");
  db.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
          "SELECT 'bron', id, description, account_type FROM ledger_accounts WHERE company_id = 'default'");
  const std::string last = std::to_string(bookings);
  db.exec("INSERT OR IGNORE INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
          "date, currency) SELECT 'bron', id, journal_id, description, period_number, fiscal_year, date, currency "
          "FROM transactions WHERE company_id = 'default' AND id <= " + last);
  db.exec("INSERT OR IGNORE INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
          "description, amount, debit_credit) SELECT 'bron', transaction_id, line_nr, account_id, effective_date, "
          "description, amount, debit_credit FROM transaction_lines WHERE company_id = 'default' "
          "AND transaction_id <= " + last);
  tx.commit();
}

// How long a single booking waits beside each long writer: bookings sent
// one after the other while the writer runs, their median and longest time
// against the same alone.
void latency_figures(bench::ServerProcess& server, const fs::path& db, const fs::path& dir,
                     const std::string& session) {
  const auto url = server.url("/api/v1/journals/book?force=true");
  const auto single = [&] {
    const auto [s, status] = bench::timed_request(url, session, "POST", kSingleBooking);
    if (status != 200) throw std::runtime_error("a single booking answered " + std::to_string(status));
    return s;
  };
  const auto summary = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return std::make_pair(times[times.size() / 2], times.back());
  };
  std::vector<double> alone_times;
  for (int i = 0; i < 30; ++i) alone_times.push_back(single());
  const auto [alone_median, alone_max] = summary(alone_times);
  std::printf("\n%-44s %9s %8s %11s %11s\n", "a single booking beside", "writer s", "singles", "median ms",
              "longest ms");
  std::printf("%-44s %9s %8zu %11.1f %11.1f\n", "nothing", "-", alone_times.size(), 1000 * alone_median,
              1000 * alone_max);

  const auto beside = [&](const char* name, const std::function<void()>& writer) {
    std::atomic<bool> done{false};
    std::string failure;
    const auto start = Clock::now();
    Clock::time_point end;
    std::thread long_writer([&] {
      try {
        writer();
      } catch (const std::exception& e) {
        failure = e.what();
      }
      end = Clock::now();
      done = true;
    });
    std::vector<double> times;
    while (!done) times.push_back(single());
    long_writer.join();
    if (!failure.empty()) std::printf("%s failed: %s\n", name, failure.c_str());
    if (times.empty()) times.push_back(0);
    const auto [median, longest] = summary(times);
    std::printf("%-44s %9.2f %8zu %11.1f %11.1f\n", name, seconds_between(start, end), times.size(), 1000 * median,
                1000 * longest);
  };
  const auto post = [&](const std::string& path, const std::string& body) {
    const auto [s, status] = bench::timed_request(server.url(path), session, "POST", body);
    if (status != 200) throw std::runtime_error(path + " answered " + std::to_string(status));
  };

  const std::string bank = stage_bank_lines(db, "Latentie", 10'000);
  beside("bank booking of 10,000 lines", [&] { post("/api/v1/bank/book", bank); });
  std::vector<fs::path> files;
  for (int k = 0; k < 4; ++k) {
    files.push_back(dir / ("afschrift" + std::to_string(k) + ".xml"));
    std::ofstream(files.back()) << camt_statement("Upload" + std::to_string(k), 100'000);
  }
  beside("4 statement uploads of 100,000 lines at once", [&] {
    std::vector<std::thread> uploads;
    std::vector<int> statuses(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
      uploads.emplace_back(
          [&, k] { statuses[k] = upload_statement(server.url("/api/v1/bank/parse"), session, files[k]); });
    }
    for (auto& upload : uploads) upload.join();
    for (const int status : statuses) {
      if (status != 200) throw std::runtime_error("an upload answered " + std::to_string(status));
    }
  });
  beside("journal batch of 10,000 bookings", [&] { post("/api/v1/journals/book-batch", batch_body(10'000)); });
  beside("entry import of 8,000 bookings", [&] { post("/api/v1/journals/import-entries", import_body(8'000)); });
  fill_scenario_source(db, 50'000);
  beside("scenario copy of 200,000 lines", [&] {
    post("/api/v1/scenarios/?company_id=bron", R"({"company_id":"bron","label":"Bench","note":null})");
  });
}

}  // namespace

int main(int, char** argv) {
  const std::int64_t lines = bench::lines_to_fill();
  const fs::path dir = bench::make_temp_dir("morvinta-million");
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  bench::make_million_lines_database(binary, dir, db, lines);
  { std::printf("first start on these lines: %.3f s\n", bench::ServerProcess(binary, dir, db).start_seconds()); }

  // The bare integrity-report queries, on a pool of its own.
  double integrity = 0;
  {
    auto pool = storage::Pool::connect("sqlite:" + db.string());
    integrity = bench::median_seconds(3, [&] {
      storage::check_tenant_triggers(*pool);
      storage::check_company_integrity(*pool);
    });
  }

  bench::ServerProcess server(binary, dir, db);
  const double restart = server.start_seconds();
  const auto session = bench::add_admin_session(db);

  SQLite::Database bare(db.string(), SQLite::OPEN_READONLY);
  storage::register_decimal_sum(bare.getHandle());
  const auto bare_run = [&](const std::string& sql, std::vector<std::int64_t> params) {
    SQLite::Statement q(bare, sql);
    for (std::size_t i = 0; i < params.size(); ++i) q.bind(static_cast<int>(i + 1), params[i]);
    while (q.executeStep()) {
    }
  };

  // The list, filtered by year and period: the count, the page, its lines;
  // a recent period, and the oldest one (the lowest numbers).
  const auto list_bare_of = [&](std::int64_t year, std::int64_t period) {
    return bench::median_seconds(7, [&] {
      bare_run("SELECT COUNT(*) FROM transactions WHERE company_id = 'default' AND fiscal_year = ?1 AND "
               "period_number = ?2",
               {year, period});
      bare_run("SELECT * FROM transaction_lines WHERE company_id = 'default' AND transaction_id IN (SELECT id FROM "
               "transactions INDEXED BY idx_transactions_period WHERE company_id = 'default' AND fiscal_year = ?1 "
               "AND period_number = ?2 ORDER BY id DESC LIMIT 50)",
               {year, period});
    });
  };
  const double list_http =
      bench::median_request_seconds(7, server.url("/api/v1/transactions?fiscal_year=2024&period_number=6"), session);
  const double list_bare = list_bare_of(2024, 6);
  const double old_list_http =
      bench::median_request_seconds(7, server.url("/api/v1/transactions?fiscal_year=2022&period_number=1"), session);
  const double old_list_bare = list_bare_of(2022, 1);
  // curl's own time of a request with no work behind it: what HTTP adds.
  const double http_floor = bench::median_request_seconds(7, server.url("/api/v1/auth/me"), session);

  const double status_http = bench::median_request_seconds(3, server.url("/api/v1/yearend/status"), session);
  const double status_bare = bench::median_seconds(3, [&] {
    bare_run("SELECT DISTINCT fiscal_year FROM transactions WHERE company_id = 'default'", {});
    // The lines of the year's bookings (by the period index), summed per
    // profit-and-loss account and year; the accounts read once.
    bare_run("SELECT t.fiscal_year, tl.account_id, decimal_sum(CASE WHEN tl.debit_credit = 'Credit' THEN "
             "COALESCE(tl.base_amount, tl.amount) END), decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN "
             "COALESCE(tl.base_amount, tl.amount) END) FROM transactions t CROSS JOIN transaction_lines tl ON "
             "tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE t.company_id = 'default' AND "
             "t.is_posted = 1 AND tl.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = 'default' AND "
             "account_type = 'ProfitLoss') GROUP BY t.fiscal_year, tl.account_id",
             {});
  });

  std::printf("\n%-52s %10s %10s %7s %s\n", "figure (median)", "server s", "bare s", "ratio", "goal");
  const auto row = [](const char* name, double server_s, double bare_s, double goal) {
    std::printf("%-52s %10.4f %10.4f %7.2f %.1f %s\n", name, server_s, bare_s, server_s / bare_s, goal,
                server_s / bare_s <= goal ? "met" : "NOT MET");
  };
  row("GET /transactions?fiscal_year&period_number", list_http, list_bare, 2.0);
  row("  the same less HTTP (GET /auth/me)", list_http - http_floor, list_bare, 2.0);
  row("GET /transactions?fiscal_year=2022&period_number=1", old_list_http, old_list_bare, 2.0);
  row("GET /yearend/status", status_http, status_bare, 2.0);
  row("second start-up (to listening)", restart, integrity, 2.0);
  std::printf("second start-up %.3f s (goal: within 0.5 s, or 2 x the integrity queries)\n", restart);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (const unsigned load : {0u, cores / 2, cores}) bank_figures(server, db, dir, session, load);
  latency_figures(server, db, dir, session);
  bench::remove_unless_kept(dir, db);
  return 0;
}
