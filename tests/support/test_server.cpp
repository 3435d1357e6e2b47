/*
 * Runs the server executable on a directory of its own and talks to it over HTTP. The server picks
 * its port and start() reads it back from the log, so each run needs a fresh log: restart() moves
 * the old one aside first. The destructor stops the server, then searches the logs of all its runs
 * for a broken lease order and fails the test if it finds one.
 */
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <regex>
#include <stdexcept>

#include "core/text.hpp"
#include "support/sanitizer.hpp"

namespace morvinta::harness {

std::string HttpResult::header(const std::string& name) const {
  // Names are stored in lower case by request(), so the lookup ignores the case of `name`.
  const auto it = headers.find(core::ascii_lower(name));
  return it == headers.end() ? std::string() : it->second;
}

HttpClient::HttpClient(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

HttpResult HttpClient::request(const std::string& method, const std::string& path, const std::string& body,
                               const HeaderList& headers) const {
  // A new client for each call, so that calls from several threads share no connection.
  httplib::Client client(host_, port_);
  client.set_connection_timeout(kClientWait.count());
  client.set_read_timeout(kClientWait.count());
  client.set_write_timeout(kClientWait.count());
  client.set_url_encode(false);  // the target goes out exactly as the test wrote it
  httplib::Request req;
  req.method = method;
  req.path = path;
  for (const auto& [k, v] : headers) req.headers.emplace(k, v);
  req.body = body;
  auto res = client.send(req);
  // Only a request without an answer throws; a status such as 500 is returned like any other.
  if (!res) throw std::runtime_error("HTTP request failed: " + httplib::to_string(res.error()));
  HttpResult out;
  out.status = res->status;
  for (const auto& [k, v] : res->headers) out.headers.emplace(core::ascii_lower(k), v);
  out.body = res->body;
  return out;
}

HttpResult HttpClient::post_json(const std::string& path, const nlohmann::json& body, HeaderList headers) const {
  headers.emplace("Content-Type", "application/json");
  return request("POST", path, body.dump(), headers);
}

TestServer::TestServer(TestServerOptions options) {
  options_.cwd = dir();
  options_.env = {
      {"DATABASE_URL", "sqlite:" + db_path().string()},
      {"PORT", "0"},
      {"MORVINTA_BIND", "127.0.0.1"},
      {"STATIC_DIR", (dir() / "static").string()},
      {"DOCS_DIR", (dir() / "docs").string()},
  };
  // Applied after the defaults, so a test can replace any of them.
  for (auto& [k, v] : options.env) options_.env[k] = v;
  options_.descriptor_limit = options.descriptor_limit;
  if (options.test_hooks) options_.binary = morvinta_hooked_binary();
  start();
}

void TestServer::start() {
  ++starts_;
  child_ = std::make_unique<ChildProcess>(options_);
  // Also returns early when the server ends, so a failed start need not use up the time-out.
  if (!wait_for_text(log_path(), "Server listening on http://", child_.get())) {
    const std::string err = child_->stderr_text();
    child_->kill();
    throw std::runtime_error("server did not start: " + err + "\nlog:\n" + log());
  }
  static const std::regex listening(R"(Server listening on http://[^\s]*:(\d+))");
  std::smatch m;
  const std::string text = log();
  if (!std::regex_search(text, m, listening)) throw std::runtime_error("no port in the log");
  port_ = static_cast<std::uint16_t>(std::stoi(m[1].str()));
}

// The kill comes before the rename, so the old run has stopped writing. Without the rename,
// start() could find the old run's line and take its port. The first run's log becomes
// morvinta.log.1. The port may differ afterwards.
void TestServer::restart() {
  child_->kill();
  std::filesystem::rename(log_path(), dir() / ("morvinta.log." + std::to_string(starts_)));
  start();
}

TestServer::~TestServer() {
  stop();
  // No request of any of its runs waited for a connection while it held
  // one: the pool logs each breach of its lease order (pool.hpp).
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir(), ec)) {
    // A test for the prefix, which takes in the current log and the numbered ones.
    if (entry.path().filename().string().rfind("morvinta.log", 0) != 0) continue;
    const std::string text = read_file(entry.path());
    if (const auto at = text.find("lease order broken"); at != std::string::npos) {
      // Reported as a test failure because a destructor must not throw; the excerpt is at most
      // 4000 characters.
      ADD_FAILURE() << entry.path().filename().string() << ": " << text.substr(at, 4000);
    }
  }
}

void TestServer::stop() {
  if (child_) child_->kill();
}

// Empty when the server still runs after `timeout`. A server ended by SIGTERM itself gives 128 +
// 15 = 143, one that handles it gives its own exit code.
std::optional<int> TestServer::terminate(int signal_number, std::chrono::milliseconds timeout) {
  ::kill(child_->pid(), signal_number);
  return child_->wait(timeout);
}

}  // namespace morvinta::harness
