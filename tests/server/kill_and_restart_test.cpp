// The real server killed (kill -9) or restarted on the same database: what
// it answered before stays as it was answered.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "modules/access/audit_chain.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/fake_smtp.hpp"
#include "support/server_calls.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using PlainJson = nlohmann::json;

namespace {

// A chart, the periods of 2026 and a cash journal for "default".
void prepare_books(const HttpClient& client, const HeaderList& session) {
  const auto call = [&](const std::string& path, const PlainJson& body) {
    const auto r = client.post_json(path, body, session);
    ASSERT_EQ(r.status, 200) << path << ": " << r.body;
  };
  call("/api/v1/coa-templates/apply?company_id=default", {{"company_id", "default"}, {"template_id", "algemeen"}});
  call("/api/v1/periods?company_id=default&year=2026", PlainJson::object());
  call("/api/v1/journals", {{"company_id", "default"}, {"id", "KAS"}, {"description", "Kas"}, {"journal_type", "Cash"}});
}

PlainJson cash_sale(const std::string& description, const std::string& amount) {
  const auto line = [&](int nr, const char* account, const char* side) {
    return PlainJson{{"line_nr", nr},           {"account_id", account}, {"amount", amount},
                {"debit_credit", side},    {"description", description}, {"effective_date", "2026-01-15"},
                {"doc_ref", nullptr},      {"relation_id", nullptr}, {"invoice_ref", nullptr}};
  };
  return {{"company_id", "default"}, {"id", 0},          {"journal_id", "KAS"},
          {"description", description}, {"period_number", 1}, {"fiscal_year", 2026},
          {"date", "2026-01-15"},   {"lines", PlainJson::array({line(1, "10000", "Debit"), line(2, "80000", "Credit")})}};
}

std::set<std::string> texts(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement q(db, sql);
  std::set<std::string> out;
  while (q.executeStep()) out.insert(q.getColumn(0).getString());
  return out;
}

// After a kill: every change answered is stored and has its audit row, the
// changes stored and those audited are the same, and `rows` (the audit rows
// of these changes) counts none twice.
void expect_stored_with_one_row_each(const std::set<std::string>& answered, const std::set<std::string>& stored,
                                     const std::set<std::string>& audited, std::int64_t rows, int round) {
  for (const auto& tag : answered) {
    EXPECT_TRUE(stored.contains(tag)) << tag << " was answered but is not stored";
    EXPECT_TRUE(audited.contains(tag)) << tag << " was answered but has no audit row";
  }
  EXPECT_EQ(audited, stored) << "round " << round;
  EXPECT_EQ(rows, static_cast<std::int64_t>(audited.size())) << "a change with two rows, round " << round;
}

// Stops the server and checks the audit chain of its database.
void expect_intact_audit_chain(TestServer& server) {
  server.stop();
  auto pool = morvinta::storage::Pool::connect("sqlite:" + server.db_path().string());
  const auto report = morvinta::access::verify_audit_chain(*pool);
  EXPECT_TRUE(report.ok) << "broken at " << report.first_broken_id.value_or(-1);
}

// One change sent by a client, tagged `tag`; the tag is unique over the test.
using SendChange = std::function<HttpResult(const HttpClient&, const HeaderList&, int client, const std::string& tag)>;

// `clients` clients signed in afresh send changes tagged "r<round>c<client>i<n>" until at least
// `answered_before_kill` are answered 2xx (or every client ran out), so that the kill lands under
// load; then the server is killed (kill -9). Returns the tags answered 2xx. An answer other than
// 2xx, or none, before the kill fails the test.
std::set<std::string> changes_until_killed(TestServer& server, int round, int clients, int answered_before_kill,
                                           const SendChange& send) {
  const auto client = server.client();
  const auto session = [&] {
    auto h = signed_in(client);
    h.emplace("Content-Type", "application/json");
    return h;
  }();
  std::mutex mutex;
  std::set<std::string> answered;
  std::atomic<int> answered_now = 0;
  std::atomic<bool> killed = false;
  std::atomic<int> finished = 0;  // clients that ran out of changes
  std::vector<std::string> unexpected;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < 2000 && !killed; ++i) {
        const std::string tag = "r" + std::to_string(round) + "c" + std::to_string(c) + "i" + std::to_string(i);
        try {
          const auto r = send(client, session, c, tag);
          std::lock_guard lock(mutex);
          if (r.status >= 200 && r.status <= 299) {
            answered.insert(tag);
            ++answered_now;
          } else if (!killed) {
            unexpected.push_back(tag + ": " + std::to_string(r.status) + " " + r.body);
          }
        } catch (const std::exception&) {
          if (!killed) {
            std::lock_guard lock(mutex);
            unexpected.push_back(tag + ": no answer before the kill");
          }
        }
      }
      ++finished;
    });
  }
  while (answered_now < answered_before_kill && finished < clients) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  killed = true;
  server.stop();
  for (auto& t : threads) t.join();
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
  return answered;
}

}  // namespace

// Sixteen clients book while the server is killed, three times over on the
// same database. Each booking is tagged in its query string and its
// description: every booking answered 200 is stored with its audit row, and
// the file holds an audit row for exactly the bookings it holds (also those
// stored but not answered before the kill), in an intact chain.
TEST(KillAndRestart, EveryStoredBookingKeepsItsAuditRowAcrossKills) {
  constexpr int kClients = 16;
  constexpr int kKills = 3;
  constexpr int kAnsweredBeforeKill = 150;  // per round, so the kill lands under load
  TestServerOptions options;
  options.env = {{"MORVINTA_SINGLE_USER", "1"}};
  TestServer server(options);
  prepare_books(server.client(), signed_in(server.client()));

  std::set<std::string> answered;  // tags answered 200 over every round
  for (int round = 0; round < kKills; ++round) {
    answered.merge(changes_until_killed(
        server, round, kClients, kAnsweredBeforeKill,
        [](const HttpClient& client, const HeaderList& session, int c, const std::string& tag) {
          return client.request("POST", "/api/v1/journals/book?force=true&tag=" + tag,
                                cash_sale(tag, std::to_string(c + 1) + ".00").dump(), session);
        }));
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READWRITE);
    const auto stored = texts(db, "SELECT description FROM transactions WHERE company_id = 'default'");
    const auto audited = texts(db,
                               "SELECT substr(details, instr(details, '&tag=') + 5) FROM audit_log WHERE action = "
                               "'POST' AND entity_type = 'journals' AND entity_id = 'book'");
    expect_stored_with_one_row_each(answered, stored, audited,
                                    db.execAndGet("SELECT COUNT(*) FROM audit_log WHERE entity_id = 'book'").getInt64(),
                                    round);
    server.restart();
  }
  EXPECT_GE(answered.size(), static_cast<std::size_t>(kKills * kAnsweredBeforeKill));
  expect_intact_audit_chain(server);
}

// Fourteen clients make changes other than bookings while the server is
// killed, five times over: relations, ledger accounts, settings, analysis
// dimensions, VAT codes, and match rules switched off or deleted (each rule
// made just before by the same client), each stored with its audit row in
// one transaction. Each change is tagged in its query string and its stored
// key. After every kill each change answered 2xx is stored with exactly one
// audit row, no row names a change that is not stored, and no change is
// stored without its row.
TEST(KillAndRestart, EveryAnsweredChangeKeepsItsAuditRowAcrossKills) {
  constexpr int kKinds = 7;
  constexpr int kClients = 2 * kKinds;
  constexpr int kKills = 5;
  constexpr int kAnsweredBeforeKill = 120;
  TestServerOptions options;
  options.env = {{"MORVINTA_SINGLE_USER", "1"}};
  TestServer server(options);

  // A match rule named `name`, made for a change that follows; its id. Its
  // own audit row is tagged "&<marker>=<tag>".
  const auto make_rule = [](const HttpClient& client, const HeaderList& session, const std::string& name,
                            const std::string& marker, const std::string& tag) -> std::optional<std::string> {
    const auto made = client.request("POST", "/api/v1/bank/match-rules?company_id=default&" + marker + "=" + tag,
                                     PlainJson{{"company_id", "default"}, {"name", name}, {"target_account_id", "1000"},
                                          {"description_pattern", tag}}
                                         .dump(),
                                     session);
    if (made.status != 200) return std::nullopt;
    return made.json().value("id", "");
  };
  // The kind of change is the tag's client modulo kKinds, its stored key the tag behind a prefix.
  const auto send = [&](const HttpClient& client, const HeaderList& session, int c,
                        const std::string& tag) -> HttpResult {
    const std::string query = "?company_id=default&tag=" + tag;
    switch (c % kKinds) {
      case 0:
        return client.request("POST", "/api/v1/relations" + query,
                              PlainJson{{"company_id", "default"}, {"id", "rel-" + tag}, {"name", "Relatie " + tag},
                                   {"tax_registration_country", "NL"},
                                   {"street_address",
                                    {{"street", "Dorpsstraat 1"}, {"city", "Utrecht"}, {"postal_code", "3511AA"},
                                     {"country", "NL"}}},
                                   {"postal_address", nullptr}, {"bank_accounts", PlainJson::array()}}
                                  .dump(),
                              session);
      case 1:
        return client.request("POST", "/api/v1/ledger" + query,
                              PlainJson{{"company_id", "default"}, {"id", "acc-" + tag}, {"description", "Rekening " + tag},
                                   {"account_type", {{"ProfitLoss", nullptr}}}}
                                  .dump(),
                              session);
      case 2:
        return client.request("POST", "/api/v1/settings" + query,
                              PlainJson{{"company_id", "default"}, {"key", "set-" + tag}, {"value", tag}}.dump(), session);
      case 3:
        return client.request("POST", "/api/v1/analysis/dimensions" + query,
                              PlainJson{{"company_id", "default"}, {"code", "dim-" + tag}, {"name", "Dimensie " + tag}}.dump(),
                              session);
      case 4:
        return client.request("POST", "/api/v1/vat/codes" + query,
                              PlainJson{{"company_id", "default"}, {"id", "vat-" + tag}, {"description", "Code " + tag},
                                   {"rate", "21.00"}}
                                  .dump(),
                              session);
      case 5: {
        const auto id = make_rule(client, session, "off-" + tag, "made", tag);
        if (!id) return HttpResult{500, {}, "the rule to switch off was not made"};
        return client.request("POST", "/api/v1/bank/match-rules/" + *id + "/toggle" + query, "", session);
      }
      default: {
        const auto id = make_rule(client, session, "del-" + tag, "doomed", tag);
        if (!id) return HttpResult{500, {}, "the rule to delete was not made"};
        return client.request("DELETE", "/api/v1/bank/match-rules/" + *id + query, "", session);
      }
    }
  };

  std::set<std::string> answered;
  for (int round = 0; round < kKills; ++round) {
    answered.merge(changes_until_killed(server, round, kClients, kAnsweredBeforeKill, send));
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    auto stored = texts(db,
                        "SELECT substr(id, 5) FROM relations WHERE id LIKE 'rel-%' UNION ALL "
                        "SELECT substr(id, 5) FROM ledger_accounts WHERE id LIKE 'acc-%' UNION ALL "
                        "SELECT substr(key, 5) FROM settings WHERE key LIKE 'set-%' UNION ALL "
                        "SELECT substr(code, 5) FROM analysis_dimensions WHERE code LIKE 'dim-%' UNION ALL "
                        "SELECT substr(id, 5) FROM vat_codes WHERE id LIKE 'vat-%' UNION ALL "
                        "SELECT substr(name, 5) FROM bank_match_rules WHERE name LIKE 'off-%' AND enabled = 0");
    // A deleted rule: made (its row says so, made in one transaction with it) and gone.
    const auto left = texts(db, "SELECT substr(name, 5) FROM bank_match_rules WHERE name LIKE 'del-%'");
    for (const auto& tag : texts(db, "SELECT substr(details, instr(details, '&doomed=') + 8) FROM audit_log "
                                     "WHERE details LIKE '%&doomed=%'")) {
      if (!left.contains(tag)) stored.insert(tag);
    }
    const std::string tag_of_row = "substr(details, instr(details, '&tag=') + 5)";
    const auto audited = texts(db, "SELECT " + tag_of_row + " FROM audit_log WHERE details LIKE '%&tag=%'");
    expect_stored_with_one_row_each(
        answered, stored, audited,
        db.execAndGet("SELECT COUNT(*) FROM audit_log WHERE details LIKE '%&tag=%'").getInt64(), round);
    server.restart();
  }
  EXPECT_GE(answered.size(), static_cast<std::size_t>(kKills * kAnsweredBeforeKill));
  expect_intact_audit_chain(server);
}

// A password-reset code mailed before a restart still sets the password
// after it: no data statement of a migration script acts twice.
TEST(KillAndRestart, AResetCodeMailedBeforeARestartWorksAfterIt) {
  FakeSmtpServer smtp;
  TestServerOptions options;
  options.env = {{"ADMIN_PASSWORD", "old-password"}};
  TestServer server(options);
  {
    const auto client = server.client();
    const auto login = client.post_json("/api/v1/auth/login", {{"username", "admin"}, {"password", "old-password"}});
    ASSERT_EQ(login.status, 200) << login.body;
    const HeaderList admin{{"x-session-id", login.json()["session_id"].get<std::string>()}};
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"smtp_host", "127.0.0.1"}, {"smtp_port", std::to_string(smtp.port())}, {"smtp_tls", "none"}}) {
      const auto r = client.post_json("/api/v1/settings", {{"key", key}, {"value", value}}, admin);
      ASSERT_EQ(r.status, 200) << key << ": " << r.body;
    }
    const auto update = client.request(
        "PUT", "/api/v1/auth/users/update",
        PlainJson{{"id", login.json()["user"]["id"]}, {"email", "admin@example.test"}}.dump(),
        {{"x-session-id", admin.begin()->second}, {"Content-Type", "application/json"}});
    ASSERT_EQ(update.status, 200) << update.body;
    ASSERT_EQ(client.post_json("/api/v1/auth/forgot-password", {{"email", "admin@example.test"}}).status, 200);
  }
  const auto messages = smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string body = messages.back().body();
  const auto start = body.find("password:\n\n") + 11;
  const std::string code = body.substr(start, body.find('\n', start) - start);
  ASSERT_FALSE(code.empty()) << body;

  server.restart();
  const auto client = server.client();
  const auto reset =
      client.post_json("/api/v1/auth/reset-password-token", {{"token", code}, {"new_password", "new-password"}});
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(client.post_json("/api/v1/auth/login", {{"username", "admin"}, {"password", "new-password"}}).status, 200);
}
