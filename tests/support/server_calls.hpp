#pragma once
// Short calls the tests of a whole server process share: signing in as the
// single user and counting rows in its database file.
#include <cstdint>
#include <string>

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

}  // namespace morvinta::harness
