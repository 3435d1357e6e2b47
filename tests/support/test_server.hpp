#pragma once
// A real server process on a temporary directory and database, listening on
// 127.0.0.1 with an ephemeral port, plus a small HTTP/JSON client.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace morvinta::harness {

struct HttpResult {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& name) const;  // "" when absent
  bool has_header(const std::string& name) const { return headers.count(name) != 0; }
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

using HeaderList = std::multimap<std::string, std::string>;

class HttpClient {
 public:
  HttpClient(std::string host, std::uint16_t port);
  HttpResult request(const std::string& method, const std::string& path, const std::string& body = {},
                     const HeaderList& headers = {}) const;
  HttpResult get(const std::string& path, const HeaderList& headers = {}) const {
    return request("GET", path, {}, headers);
  }
  HttpResult post_json(const std::string& path, const nlohmann::json& body, HeaderList headers = {}) const;

 private:
  std::string host_;
  std::uint16_t port_;
};

struct TestServerOptions {
  // Added to (or replacing) the defaults: DATABASE_URL in the temporary
  // directory, PORT=0, MORVINTA_BIND=127.0.0.1, STATIC_DIR and DOCS_DIR there.
  std::map<std::string, std::string> env;
  // The server's descriptor limit (soft and hard); the test's own when unset.
  std::optional<unsigned long> descriptor_limit;
  // Runs the server built with the tests' hooks (morvinta_hooked_binary()),
  // which reads MORVINTA_TEST_PAUSE_FOLDER, MORVINTA_TEST_LOG_LIMIT_BYTES and
  // MORVINTA_TEST_LOG_GAP_MS; `morvinta` itself reads none of them.
  bool test_hooks = false;
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  ~TestServer();

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path db_path() const { return dir() / "morvinta.db"; }
  std::filesystem::path log_path() const { return dir() / "morvinta.log"; }
  std::filesystem::path static_dir() const { return dir() / "static"; }
  std::string log() const { return read_file(log_path()); }
  // What the process wrote to stderr so far.
  std::string stderr_text() const { return child_->stderr_text(); }
  HttpClient client() const { return HttpClient("127.0.0.1", port_); }
  // The server process, e.g. to read its memory use from /proc.
  pid_t pid() const { return child_->pid(); }
  // Stops the process (as an outside termination would).
  void stop();
  // Sends `signal_number` (SIGTERM by default) and waits for the process to
  // end; its exit status, none when it still runs after `timeout`.
  std::optional<int> terminate(int signal_number = 15,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Starts the server again on the same directory and database, killing
  // the process first when it still runs; the log of the earlier start is
  // kept beside as "morvinta.log.N" (N counting from 1). The port changes.
  void restart();

 private:
  void start();

  TempDir dir_;
  ProcessOptions options_;
  std::unique_ptr<ChildProcess> child_;
  std::uint16_t port_ = 0;
  int starts_ = 0;
};

}  // namespace morvinta::harness
