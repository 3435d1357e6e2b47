/*
 * Runs an HTTP server on its own thread that records each POST to two routes and answers with the
 * status and body last set. The handler and the test threads share those values and the record, so
 * both sides take the mutex.
 */
#include "fake_aggregator.hpp"

#include <chrono>

#include <httplib.h>

namespace morvinta::integrations_test {

FakeAggregator::FakeAggregator() : server_(std::make_unique<httplib::Server>()) {
  const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    requests_.push_back({req.path, req.body, req.get_header_value("Authorization")});
    res.status = status_;
    res.set_content(body_, "application/json");
  };
  server_->Post("/api/v1/oauth/token", handle);
  server_->Post("/account-auth-requests", handle);
  // Binding comes before the thread starts, so the port is known; the loop below holds the
  // constructor until the server is running.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAggregator::~FakeAggregator() {
  // Stopping ends the listen call, which lets the join return.
  server_->stop();
  thread_.join();
}

void FakeAggregator::answer(int status, std::string body) {
  std::lock_guard lock(mutex_);
  status_ = status;
  body_ = std::move(body);
}

std::vector<AggregatorRequest> FakeAggregator::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace morvinta::integrations_test
