#include "support/fake_provider.hpp"

#include <algorithm>
#include <cctype>

#include <httplib.h>

namespace morvinta::harness {

namespace {

bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool path_matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*') return path.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == path;
}

}  // namespace

std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return "";
}

std::string FakeRequest::param(const std::string& name) const {
  const auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

FakeProvider::FakeProvider(std::vector<FakeRoute> routes)
    : server_(std::make_unique<httplib::Server>()), routes_(std::move(routes)) {
  const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    FakeRequest seen;
    seen.method = req.method;
    seen.path = req.path;
    seen.target = req.target;
    for (const auto& [key, value] : req.params) seen.query.emplace(key, value);
    for (const auto& [key, value] : req.headers) seen.headers.emplace_back(key, value);
    seen.body = req.body;
    const FakeAnswer answer = dispatch(seen);
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    for (const auto& [key, value] : answer.headers) res.set_header(key, value);
    res.set_content(answer.body, answer.content_type);
  };
  const std::string any = ".*";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Patch(any, handle);
  server_->Delete(any, handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeProvider::~FakeProvider() {
  server_->stop();
  thread_.join();
}

FakeAnswer FakeProvider::dispatch(const FakeRequest& request) {
  FakeHandler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answer_all_) return *answer_all_;
    for (const auto& route : routes_)
      if (route.method == request.method && path_matches(route.path, request.path)) {
        handler = route.handler;
        break;
      }
  }
  if (!handler) return status(404, R"({"error":"no such route in the fake"})");
  return handler(request);
}

void FakeProvider::set_routes(std::vector<FakeRoute> routes) {
  std::lock_guard lock(mutex_);
  routes_ = std::move(routes);
}

void FakeProvider::answer_all(FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_all_ = std::move(answer);
}

void FakeProvider::clear_answer_all() {
  std::lock_guard lock(mutex_);
  answer_all_.reset();
}

std::vector<FakeRequest> FakeProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeProvider::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

FakeAnswer FakeProvider::status(int code, std::string body) {
  FakeAnswer answer;
  answer.status = code;
  answer.body = std::move(body);
  return answer;
}

FakeAnswer FakeProvider::too_many_requests(int retry_after_seconds) {
  FakeAnswer answer = status(429, R"({"error":"rate limited"})");
  answer.headers.emplace_back("Retry-After", std::to_string(retry_after_seconds));
  return answer;
}

FakeAnswer FakeProvider::server_error_300() {
  return status(500, std::string(300, 'x'));
}

FakeAnswer FakeProvider::json(std::string body, int code) { return status(code, std::move(body)); }

}  // namespace morvinta::harness
