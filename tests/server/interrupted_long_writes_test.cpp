// Long writes cut short by a killed server (kill -9), through the real server
// process: a journal batch, an entry import, an audit-file import and a
// scenario copy, killed once part of them is stored. The next start takes
// back what their committed transactions stored, so nothing of the request
// remains (no booking, no master data, no audit row) and the same request
// sent again is done once. A purge, which cannot be taken back, is finished
// by the next start instead.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/xaf/golden.hpp"
#include "support/multipart_form.hpp"
#include "support/server_calls.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 4000;

Json batch_body() {
  Json items = Json::array();
  for (int i = 0; i < kRows; ++i) {
    items.push_back({{"date", "2025-03-14"}, {"journal_id", "MEMO"}, {"description", "Lang " + std::to_string(i)},
                     {"expense_account_id", "4000"}, {"counter_account_id", "1100"}, {"amount", "12.50"}});
  }
  return {{"items", std::move(items)}};
}

Json import_body() {
  Json entries = Json::array();
  for (int i = 0; i < kRows; ++i) {
    entries.push_back({{"date", "2025-03-14"},
                       {"description", "Lang " + std::to_string(i)},
                       {"lines", Json::array({{{"account_id", "4000"}, {"debit", "12.50"}},
                                              {{"account_id", "1100"}, {"credit", "12.50"}}})}});
  }
  return {{"entries", std::move(entries)}};
}

// Enough that the import takes several of its transactions (of a quarter
// second each) even on an idle machine, so that the kill finds it part-way.
constexpr int kXafBookings = 20000;
// The copy commits four times a second while nothing else writes: its
// lines, copied last, come in several of its transactions.
constexpr int kAcmeBookings = 40000;

// `company` (acme unless named) with kAcmeBookings bookings of two lines
// each, for the scenario copy and the purges.
void fill_acme(SQLite::Database& db, const std::string& company = "acme") {
  if (company == "acme") db.exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  const std::string c = "'" + company + "'";
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "(" + c + ", '1100', 'Bank', 'Balance'), (" + c + ", '8000', 'Omzet', 'ProfitLoss')");
  db.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES (" + c + ", 'MEMO', 'Memoriaal', "
          "'Memorial')");
  db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kAcmeBookings) +
          ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
          "currency) SELECT " + c + ", i, 'MEMO', 'Boeking ' || i, 1, 2025, '2025-01-15', 'EUR' FROM n");
  for (const auto* line : {"1, '1100', 'Debit'", "2, '8000', 'Credit'"}) {
    db.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, debit_credit, "
            "effective_date, description, amount) SELECT " + c + ", id, " + line +
            ", '2025-01-15', description, '10.00' FROM transactions WHERE company_id = " + c);
  }
}

struct LongRequest {
  const char* name;  // as the start-up's log names it
  std::string company;
  std::string path;
  std::function<HttpResult(const HttpClient&, const HeaderList&)> send;
  // What the request has stored so far, and when it is done.
  std::string stored;
  std::int64_t whole;
};

std::vector<LongRequest> long_requests() {
  const auto json_post = [](std::string path, Json body) {
    return [path, body](const HttpClient& client, const HeaderList& session) {
      return client.post_json(path, body, session);
    };
  };
  const auto upload = [](std::string path, std::string file) {
    return [path, file](const HttpClient& client, HeaderList session) {
      session.emplace("Content-Type", multipart_content_type());
      return client.request("POST", path, multipart_body({{"file", file, std::string("books.xaf"), std::nullopt}}),
                            session);
    };
  };
  const std::string lang = "SELECT COUNT(*) FROM transactions WHERE description LIKE 'Lang %'";
  return {
      {"journal batch", "default", "/api/v1/journals/book-batch", json_post("/api/v1/journals/book-batch", batch_body()),
       lang, kRows},
      {"entry import", "default", "/api/v1/journals/import-entries",
       json_post("/api/v1/journals/import-entries", import_body()), lang, kRows},
      // Into a company the file makes, with its accounts, relation and journal.
      {"audit-file import", "demo", "/api/v1/xaf/import",
       upload("/api/v1/xaf/import?company_id=demo", morvinta::xaf_test::repeated_golden(kXafBookings)),
       "SELECT COUNT(*) FROM transactions WHERE company_id = 'demo'", kXafBookings},
      {"scenario copy", "acme", "/api/v1/scenarios",
       json_post("/api/v1/scenarios/", Json{{"company_id", "acme"}, {"label", "Groot"}, {"note", nullptr}}),
       "SELECT COUNT(*) FROM transaction_lines WHERE company_id LIKE 'acme\\_\\_scn\\_%' ESCAPE '\\'",
       2 * kAcmeBookings},
  };
}

// Every row of the books that a long write touches, every company's (their
// number sequences aside), and the audit rows but those of sign-ins, by table: the number of rows and a digest of
// them; with each company's trial balance of 2025.
std::map<std::string, std::string> books_state(SQLite::Database& db, const HttpClient& client,
                                               const HeaderList& session) {
  std::map<std::string, std::string> out;
  for (const char* table : {"companies", "fiscal_periods", "relations", "relation_bank_accounts", "ledger_accounts",
                            "vat_codes", "journals", "settings", "groups", "user_companies", "transactions",
                            "transaction_lines", "approval_requests", "xaf_imported_bookings", "xaf_imports",
                            "audit_log"}) {
    // Each sign-in has its audit row.
    const std::string but_sign_ins = std::string(table) == "audit_log" ? " WHERE action <> 'login_single_user'" : "";
    SQLite::Statement q(db, std::string("SELECT * FROM ") + table + but_sign_ins + " ORDER BY rowid");
    std::string rows;
    std::size_t n = 0;
    for (; q.executeStep(); ++n) {
      for (int i = 0; i < q.getColumnCount(); ++i) rows += q.getColumn(i).getString() + "|";
      rows += "\n";
    }
    out[table] = std::to_string(n) + " rows, digest " + std::to_string(std::hash<std::string>{}(rows));
  }
  for (const std::string company : {"default", "acme"}) {
    out["trial balance " + company] =
        client.get("/api/v1/reports/trial-balance?company_id=" + company + "&fiscal_year=2025", session).body;
  }
  return out;
}

std::int64_t audit_rows(SQLite::Database& db, const std::string& path) {
  SQLite::Statement q(db, "SELECT COUNT(*) FROM audit_log WHERE details LIKE ?1");
  q.bind(1, "POST " + path + "%");
  q.executeStep();
  return q.getColumn(0).getInt64();
}

}  // namespace

TEST(InterruptedLongWrites, KilledPartWayTheRequestIsTakenBackAtTheNextStartAndSentAgainDoneOnce) {
  for (const auto& c : long_requests()) {
    SCOPED_TRACE(c.name);
    TestServerOptions options;
    options.env["MORVINTA_SINGLE_USER"] = "1";
    TestServer server(options);
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(30000);
    db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
            "('default', '4000', 'Kosten', 'ProfitLoss'), ('default', '1100', 'Bank', 'Balance')");
    db.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
            "('default', 'MEMO', 'Memoriaal', 'Memorial')");
    fill_acme(db);
    // Once more, so that the start-up's seeds have acme's groups too.
    server.restart();
    auto client = server.client();
    auto session = signed_in(client);
    const auto before = books_state(db, client, session);

    std::thread request([&] {
      try {
        c.send(client, session);
      } catch (const std::exception&) {
        // the connection dies with the server
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (query_count(db, c.stored) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.terminate(SIGKILL);
    request.join();
    const std::int64_t stored = query_count(db, c.stored);
    ASSERT_GT(stored, 0);
    ASSERT_LT(stored, c.whole) << "the request ended before the kill";
    ASSERT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1);

    server.restart();
    client = server.client();
    session = signed_in(client);
    EXPECT_EQ(books_state(db, client, session), before);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_write_pieces"), 0);
    const std::string log = server.log();
    EXPECT_NE(log.find(std::string("An interrupted ") + c.name + " of company " + c.company), std::string::npos)
        << log;
    if (std::string(c.name) != "scenario copy") {
      EXPECT_NE(log.find("was taken back: " + std::to_string(stored) + " bookings"), std::string::npos) << log;
    }

    const auto again = c.send(client, session);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(query_count(db, c.stored), c.whole);
    EXPECT_EQ(audit_rows(db, c.path), 1);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
  }
}

// A purge killed part-way is finished at the next start: the company is gone
// with nothing of it left in any table, and the request keeps its one audit
// row.
TEST(InterruptedLongWrites, APurgeKilledPartWayIsFinishedAtTheNextStart) {
  struct Purge {
    const char* name;
    std::string company;
    std::string method;
    std::string path;
    std::string row;  // the purge's own audit row
  };
  const Purge purges[] = {
      {"company", "acme", "POST", "/api/v1/companies/purge?company_id=acme&confirm=YES",
       "company_id = 'system' AND action = 'purge' AND entity_id = 'acme' AND "
       "details = 'Purged: 0 relations, 40000 transactions'"},
      {"scenario", "acme__scn_groot", "DELETE", "/api/v1/scenarios/acme__scn_groot",
       "company_id = 'acme' AND action = 'scenario_delete' AND entity_id = 'acme__scn_groot'"},
  };
  for (const auto& p : purges) {
    SCOPED_TRACE(p.name);
    TestServerOptions options;
    options.env["MORVINTA_SINGLE_USER"] = "1";
    TestServer server(options);
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(30000);
    fill_acme(db);
    if (p.company != "acme") {
      db.exec("INSERT INTO companies (id, name, parent_company_id, is_scenario) VALUES ('" + p.company +
              "', 'Groot', 'acme', 1)");
      fill_acme(db, p.company);
    }
    server.restart();
    auto client = server.client();
    auto session = signed_in(client);
    // Its documents kept as files, and one of another company.
    const fs::path documents = server.dir() / "documents";
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"document_storage", "filesystem"},
                                     {"document_storage_path", documents.string()}}) {
      const auto saved = client.post_json("/api/v1/settings?company_id=default", {{"key", key}, {"value", value}},
                                          session);
      ASSERT_EQ(saved.status, 200) << saved.body;
    }
    const auto upload = [&](const std::string& company, const std::string& name) {
      HeaderList form = session;
      form.emplace("Content-Type", multipart_content_type());
      const auto r = client.request("POST", "/api/v1/documents?company_id=" + company,
                                    multipart_body({{"file", "%PDF-1.7 " + name, name, std::string("application/pdf")}}),
                                    form);
      EXPECT_EQ(r.status, 200) << r.body;
    };
    upload(p.company, "een.pdf");
    upload(p.company, "twee.pdf");
    upload("default", "thuis.pdf");
    const auto files_in = [](const fs::path& folder) {
      std::size_t n = 0;
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
      return n;
    };
    ASSERT_EQ(files_in(documents / p.company), 2u);
    const std::string lines = "SELECT COUNT(*) FROM transaction_lines WHERE company_id = '" + p.company + "'";
    const std::int64_t acme_lines = query_count(db, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme'");

    std::thread request([&] {
      try {
        client.request(p.method, p.path, "", session);
      } catch (const std::exception&) {
        // the connection dies with the server
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (query_count(db, lines) == 2 * kAcmeBookings && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.terminate(SIGKILL);
    request.join();
    ASSERT_GT(query_count(db, lines), 0) << "the purge ended before the kill";
    ASSERT_LT(query_count(db, lines), 2 * kAcmeBookings);
    ASSERT_EQ(query_count(db, "SELECT COUNT(*) FROM companies_being_purged"), 1);
    ASSERT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 1);
    // The purge's own row went with its beginning as well.
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM audit_log WHERE " + p.row), 1);
    // The files go once the rows are gone: still there when the kill came.
    EXPECT_EQ(files_in(documents / p.company), 2u);

    server.restart();
    EXPECT_FALSE(fs::exists(documents / p.company));
    EXPECT_EQ(files_in(documents / "default"), 1u);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM company_files_to_remove"), 0);
    const std::string log = server.log();
    EXPECT_NE(log.find("An interrupted company purge of company " + p.company), std::string::npos) << log;
    EXPECT_NE(log.find("was finished: "), std::string::npos) << log;
    SQLite::Statement tables(db,
                             "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name <> 'audit_log' AND "
                             "EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'company_id')");
    while (tables.executeStep()) {
      const std::string table = tables.getColumn(0).getString();
      EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = '" + p.company + "'"), 0)
          << table;
    }
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM companies WHERE id = '" + p.company + "'"), 0);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM companies_being_purged"), 0);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_writes"), 0);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM unfinished_long_write_pieces"), 0);
    // The request's audit row went with the purge's beginning, after which
    // it could not be taken back.
    SQLite::Statement row(db, "SELECT COUNT(*) FROM audit_log WHERE details LIKE ?1");
    row.bind(1, p.method + " " + p.path.substr(0, p.path.find('?')) + "%");
    row.executeStep();
    EXPECT_EQ(row.getColumn(0).getInt64(), 1);
    EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM audit_log WHERE " + p.row), 1);
    if (p.company != "acme") {
      // The parent of a scenario keeps its books.
      EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme'"), acme_lines);
    }
  }
}

// A scenario cut by a kill once its copy stands (the copy's last
// transaction committed) keeps its audit row: the row went in that
// transaction, not after it.
TEST(InterruptedLongWrites, AScenarioStandingWhenKilledKeepsItsAuditRow) {
  TestServerOptions options;
  options.env["MORVINTA_SINGLE_USER"] = "1";
  TestServer server(options);
  SQLite::Database db(server.db_path().string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(30000);
  fill_acme(db);
  server.restart();
  auto client = server.client();
  auto session = signed_in(client);

  std::thread request([&] {
    try {
      client.post_json("/api/v1/scenarios/", Json{{"company_id", "acme"}, {"label", "Groot"}}, session);
    } catch (const std::exception&) {
      // the connection dies with the server
    }
  });
  // One statement, one snapshot: the scenario is there and no copy is
  // under way any more.
  const std::string stands =
      "SELECT EXISTS (SELECT 1 FROM companies WHERE id LIKE 'acme\\_\\_scn\\_%' ESCAPE '\\') AND "
      "NOT EXISTS (SELECT 1 FROM unfinished_long_writes)";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (query_count(db, stands) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server.terminate(SIGKILL);
  request.join();
  ASSERT_EQ(query_count(db, stands), 1) << "the copy did not end in time";

  const std::string id = db.execAndGet("SELECT id FROM companies WHERE is_scenario = 1").getString();
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = '" + id + "'"), 2 * kAcmeBookings);
  SQLite::Statement row(db, "SELECT details FROM audit_log WHERE action = 'scenario_create' AND company_id = 'acme' "
                            "AND entity_id = ?1");
  row.bind(1, id);
  ASSERT_TRUE(row.executeStep()) << "the scenario stands without its audit row";
  EXPECT_NE(row.getColumn(0).getString().find("\"transaction_lines:80000\""), std::string::npos)
      << row.getColumn(0).getString();
  EXPECT_FALSE(row.executeStep());
  EXPECT_EQ(audit_rows(db, "/api/v1/scenarios"), 1);

  // The next start leaves the scenario as it stands.
  server.restart();
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM companies WHERE id = '" + id + "'"), 1);
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM audit_log WHERE action = 'scenario_create'"), 1);
}
