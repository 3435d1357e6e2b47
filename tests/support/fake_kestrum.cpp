/*
 * Serves two POST routes on a loopback port from its own thread, recording each request before
 * giving the answer last set. The mutex guards the answer and the record, which the test and the
 * server's threads share.
 */
#include "support/fake_kestrum.hpp"

#include <chrono>

#include <httplib.h>

namespace morvinta::harness {

FakeKestrum::FakeKestrum() : server_(std::make_unique<httplib::Server>()) {
  const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    KestrumRequest seen;
    seen.path = req.path + (req.params.empty() ? "" : "?");
    bool first = true;
    // The parameters come decoded and sorted by name, so the recorded path can differ from the one
    // sent: "?b=2&a=1" is kept as "?a=1&b=2".
    for (const auto& [k, v] : req.params) {
      seen.path += (first ? "" : "&") + k + "=" + v;
      first = false;
    }
    for (const auto& [name, file] : req.files) seen.parts.push_back({name, file.filename, file.content});
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(seen));
    res.status = status_;
    res.set_content(body_, "application/json");
  };
  server_->Post("/v1/ocr", handle);
  server_->Post("/v1/ocr/batch", handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeKestrum::~FakeKestrum() {
  // listen_after_bind blocks its thread until stop, so joining first would hang.
  server_->stop();
  thread_.join();
}

void FakeKestrum::answer(int status, std::string body) {
  std::lock_guard lock(mutex_);
  status_ = status;
  body_ = std::move(body);
}

std::vector<KestrumRequest> FakeKestrum::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace morvinta::harness
