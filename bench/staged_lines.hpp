#pragma once
// Bank lines for the benchmarks that flood the server with staging lists:
// a CSV statement of made-up payments, and its upload through curl.
#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/child_process.hpp"
#include "server_process.hpp"

namespace morvinta::bench {

// A CSV statement of `rows` payments over 2025.
inline std::string statement_csv(int rows) {
  std::string s = "datum,bedrag,omschrijving\n";
  for (int i = 0; i < rows; ++i) {
    s += fmt::format("2025-{:02}-{:02},{}{}.{:02},Betaling {} aan Relatie {} BV voor factuur F{:06}\n", 1 + i % 12,
                     1 + i % 28, i % 3 ? "" : "-", 10 + i % 900, i % 100, i, i % 2500, i);
  }
  return s;
}

// Uploads the statement at `csv` into the staging lines of `session`'s
// company; the HTTP status as curl writes it ("200").
inline std::string upload_statement(const ServerProcess& server, const std::string& session,
                                    const std::filesystem::path& csv) {
  return core::run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "x-session-id: " + session,
                            "-F", "file=@" + csv.string() + ";filename=a.csv",
                            server.url("/api/v1/bank/parse?format=csv")},
                           std::chrono::seconds(600))
      .out;
}

}  // namespace morvinta::bench
