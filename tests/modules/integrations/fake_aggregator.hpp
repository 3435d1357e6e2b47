#pragma once
// Tink's token exchange and Yapily's authorisation request on 127.0.0.1:
// answers what the test sets and keeps what it received.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace morvinta::integrations_test {

struct AggregatorRequest {
  std::string path;
  std::string body;
  std::string authorization;
};

class FakeAggregator {
 public:
  FakeAggregator();
  ~FakeAggregator();
  FakeAggregator(const FakeAggregator&) = delete;
  FakeAggregator& operator=(const FakeAggregator&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(int status, std::string body);
  std::vector<AggregatorRequest> requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::vector<AggregatorRequest> requests_;
};

}  // namespace morvinta::integrations_test
