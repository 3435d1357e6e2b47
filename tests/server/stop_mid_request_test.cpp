// SIGTERM while requests are on their way to the real server: a request
// whose head has arrived is finished, one sent on a kept-alive connection
// after the signal is answered (or refused with 503 and "Connection: close"),
// a connection waiting between requests is closed in order, and no client
// sees a reset.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "support/raw_connection.hpp"
#include "support/single_user.hpp"

using namespace morvinta::harness;
using namespace std::chrono_literals;
using PlainJson = nlohmann::json;

namespace {

std::string setting_value(const std::filesystem::path& db, const std::string& key) {
  SQLite::Database conn(db.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(conn, "SELECT value FROM settings WHERE key = ?1");
  q.bind(1, key);
  return q.executeStep() ? q.getColumn(0).getString() : std::string();
}

std::string get_request(const std::string& path, const std::string& session) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\nx-session-id: " + session + "\r\n\r\n";
}

}  // namespace

TEST(StopMidRequest, RequestsOnTheirWayAreAnsweredAndNothingIsReset) {
  TestServer server(single_user_options());
  const std::string session = single_user_session(server.client());

  // A change whose body is half sent when the signal comes.
  const std::string body = PlainJson{{"key", "stop_probe"}, {"value", "after the signal"}}.dump();
  const std::size_t half_of_it = body.size() / 2;
  RawConnection half(server.port());
  half.send("POST /api/v1/settings HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nx-session-id: " + session +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, half_of_it));
  // Two kept-alive connections: one sends again after the signal, one not.
  RawConnection kept(server.port());
  kept.send(get_request("/api/v1/auth/me", session));
  ASSERT_EQ(kept.read_reply().status, 200);
  RawConnection idle(server.port());
  idle.send(get_request("/api/v1/auth/me", session));
  ASSERT_EQ(idle.read_reply().status, 200);
  std::this_thread::sleep_for(200ms);  // the half-sent request's head has been read and admitted

  ::kill(server.pid(), SIGTERM);
  kept.send(get_request("/api/v1/auth/me", session));
  ASSERT_TRUE(wait_for_text(server.log_path(), "Received SIGTERM: stopping", nullptr, 10s)) << server.log();
  std::this_thread::sleep_for(300ms);  // well into the stop
  half.send(body.substr(half_of_it));

  const auto again = kept.read_reply();
  EXPECT_TRUE(again.status == 200 || again.status == 503) << again.status_line;
  if (again.status == 503) {
    EXPECT_EQ(again.header("Connection"), "close");
  }
  EXPECT_NE(kept.end(5s), RawConnection::End::Reset);

  const auto finished = half.read_reply();
  EXPECT_EQ(finished.status, 200) << finished.body;
  EXPECT_EQ(finished.header("Connection"), "close");
  EXPECT_EQ(half.end(5s), RawConnection::End::Orderly);

  EXPECT_EQ(idle.end(5s), RawConnection::End::Orderly);
  EXPECT_FALSE(kept.was_reset() || half.was_reset() || idle.was_reset());

  const auto status = server.terminate(0, 30s);  // signal 0 sends nothing: waits for the end under way
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << server.log();
  EXPECT_EQ(setting_value(server.db_path(), "stop_probe"), "after the signal");
}
