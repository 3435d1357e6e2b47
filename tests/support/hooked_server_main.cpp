// The server as the tests that hold its work run it: the start-up of
// `morvinta`, with the tests' hooks wired in from the environment.
//   MORVINTA_TEST_PAUSE_FOLDER     a folder whose files hold the pause points of
//                                  their names (storage-sqlite/pause_points.hpp),
//                                  each row read by a request that only reads
//                                  among them
//   MORVINTA_TEST_LOG_LIMIT_BYTES  the log's limit (PoolSettings::log_limit_bytes),
//                                  to bring its gap about within a few megabytes
//   MORVINTA_TEST_LOG_GAP_MS       the longest new readers wait at the log's gate
//                                  (PoolSettings::log_gate_longest)
// The two numbers are whole numbers above 0; anything else ends the start
// with a message and status 101, as a refused setting of the server does.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "server/startup.hpp"
#include "storage-sqlite/pool.hpp"

namespace {

struct Refused {
  std::string message;
};

std::optional<std::string> variable(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

// The variable's whole number above 0; none when it is unset or empty.
std::optional<std::uint64_t> positive_number(const char* name) {
  const auto text = variable(name);
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value == 0) {
    throw Refused{std::string(name) + " must be a whole number above 0, not \"" + *text + "\""};
  }
  return value;
}

morvinta::server::StartHooks hooks_from_environment() {
  const auto log_limit = positive_number("MORVINTA_TEST_LOG_LIMIT_BYTES");
  const auto gap_ms = positive_number("MORVINTA_TEST_LOG_GAP_MS");
  const auto pause_folder = variable("MORVINTA_TEST_PAUSE_FOLDER");
  morvinta::server::StartHooks hooks;
  hooks.pool_settings = [=](morvinta::storage::PoolSettings& settings) {
    if (log_limit) settings.log_limit_bytes = *log_limit;
    if (gap_ms) settings.log_gate_longest = std::chrono::milliseconds(*gap_ms);
    settings.rows_pass_pause_point = pause_folder.has_value();
  };
  if (pause_folder) {
    hooks.pool_opened = [folder = *pause_folder](morvinta::storage::Pool& pool) {
      pool.pause_points().watch_folder(folder);
    };
  }
  return hooks;
}

}  // namespace

int main() {
  morvinta::server::StartHooks hooks;
  try {
    hooks = hooks_from_environment();
  } catch (const Refused& refused) {
    std::fprintf(stderr, "%s\n", refused.message.c_str());
    return 101;
  }
  return morvinta::server::run_process(hooks);
}
