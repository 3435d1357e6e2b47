#pragma once
// A table-driven stand-in for an outside HTTP service on 127.0.0.1. Each test
// gives it a route table (method, path, handler); it keeps every request it
// received, and can be told to answer everything with one fixed reply (the
// error shapes: 401, 429, 500, malformed bodies, answers slower than a
// time-out).
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace morvinta::harness {

struct FakeRequest {
  std::string method;
  std::string path;                               // without the query
  std::string target;                             // the path and query exactly as sent
  std::multimap<std::string, std::string> query;  // decoded parameters
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), or "".
  std::string header(const std::string& name) const;
  // The first query parameter of that name, or "".
  std::string param(const std::string& name) const;
};

struct FakeAnswer {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // held back this long before answering
};

using FakeHandler = std::function<FakeAnswer(const FakeRequest&)>;

struct FakeRoute {
  std::string method;  // "GET", "POST", ...
  std::string path;    // exact, or a prefix when it ends in '*'
  FakeHandler handler;
};

class FakeProvider {
 public:
  explicit FakeProvider(std::vector<FakeRoute> routes = {});
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  void set_routes(std::vector<FakeRoute> routes);
  // Every request gets this answer until cleared (routes are not consulted).
  void answer_all(FakeAnswer answer);
  void clear_answer_all();

  std::vector<FakeRequest> requests() const;
  void clear_requests();

  // Shapes every provider's error table uses.
  static FakeAnswer status(int code, std::string body = "{}");
  static FakeAnswer too_many_requests(int retry_after_seconds = 30);
  static FakeAnswer server_error_300();  // a 300-character body
  static FakeAnswer json(std::string body, int code = 200);

 private:
  FakeAnswer dispatch(const FakeRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<FakeRoute> routes_;
  std::optional<FakeAnswer> answer_all_;
  std::vector<FakeRequest> requests_;
};

}  // namespace morvinta::harness
