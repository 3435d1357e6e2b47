#pragma once
// Short calls the tests of a whole server process share: signing in as the
// single user, counting rows in its database file and waiting for a state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_server.hpp"

namespace morvinta::harness {

// The session header of the single user, signed in automatically.
inline HeaderList signed_in(const HttpClient& client) {
  const auto login = client.post_json("/api/v1/auth/auto-login", nlohmann::json::object());
  EXPECT_EQ(login.status, 200) << login.body;
  return {{"x-session-id", login.json().value("session_id", "")}};
}

// The single number a counting query answers.
inline std::int64_t query_count(SQLite::Database& db, const std::string& sql) {
  return db.execAndGet(sql).getInt64();
}

// Whether `done` came true within `most`, asked every few milliseconds.
inline bool wait_until(const std::function<bool()>& done, std::chrono::seconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace morvinta::harness
