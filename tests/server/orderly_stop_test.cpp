// SIGTERM and SIGINT stop the real server in order: the requests answered
// before the signal keep every audit row, and the process ends by itself.
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "modules/access/audit_chain.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using PlainJson = nlohmann::json;

namespace {

TestServerOptions single_user() {
  TestServerOptions options;
  options.env = {{"MORVINTA_SINGLE_USER", "1"}};
  return options;
}

HeaderList signed_in_by_session_or_token(const HttpClient& client) {
  const auto login = client.post_json("/api/v1/auth/auto-login", PlainJson::object());
  EXPECT_EQ(login.status, 200) << login.body;
  return {{"x-session-id", login.json().value("session_id", login.json().value("token", ""))}};
}

std::int64_t audit_rows(const std::filesystem::path& db, const std::string& like) {
  SQLite::Database conn(db.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(conn, "SELECT COUNT(*) FROM audit_log WHERE entity_type = 'settings' AND details LIKE ?1");
  q.bind(1, like);
  return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

}  // namespace

TEST(OrderlyStop, EveryAnsweredChangeKeepsItsAuditRowAcrossAStopSignal) {
  struct Case {
    const char* name;
    int signal_number;
  };
  for (const Case c : {Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}}) {
    constexpr int kClients = 8;
    constexpr int kChanges = 40;  // per client
    std::atomic<int> answered = 0;
    TestServer server(single_user());
    const auto client = server.client();
    const auto session = signed_in_by_session_or_token(client);
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
      clients.emplace_back([&, t] {
        for (int i = 0; i < kChanges; ++i) {
          const auto r = client.post_json(
              "/api/v1/settings", {{"key", "stop_probe_" + std::to_string(t)}, {"value", std::to_string(i)}}, session);
          if (r.status == 200) ++answered;
        }
      });
    }
    for (auto& t : clients) t.join();
    // At once, while the audit rows may still be queued.
    const auto status = server.terminate(c.signal_number);
    ASSERT_TRUE(status.has_value()) << c.name << ": still running";
    EXPECT_EQ(*status, 0) << c.name;
    EXPECT_NE(server.log().find("Received " + std::string(c.name) + ": stopping"), std::string::npos) << server.log();
    ASSERT_EQ(answered.load(), kClients * kChanges) << c.name;

    // What the next start finds in the file: every row, in an intact chain
    // that ends at its head.
    EXPECT_EQ(audit_rows(server.db_path(), "POST /api/v1/settings%"), kClients * kChanges) << c.name;
    auto pool = morvinta::storage::Pool::connect("sqlite:" + server.db_path().string());
    const auto report = morvinta::access::verify_audit_chain(*pool);
    EXPECT_TRUE(report.ok) << c.name << ": broken at " << report.first_broken_id.value_or(-1);
    EXPECT_GE(report.chained_rows, kClients * kChanges) << c.name;
  }
}
