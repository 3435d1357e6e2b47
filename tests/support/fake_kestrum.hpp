#pragma once
// A stand-in for the kestrum OCR web service on 127.0.0.1: it answers
// "/v1/ocr" and "/v1/ocr/batch" with what the test sets, and keeps what it
// received.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace morvinta::harness {

struct KestrumPart {
  std::string name;
  std::string filename;
  std::string content;
};

struct KestrumRequest {
  std::string path;  // with its query string
  std::vector<KestrumPart> parts;
};

class FakeKestrum {
 public:
  FakeKestrum();
  ~FakeKestrum();
  FakeKestrum(const FakeKestrum&) = delete;
  FakeKestrum& operator=(const FakeKestrum&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The next answers of both routes.
  void answer(int status, std::string body);
  std::vector<KestrumRequest> requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "{}";
  std::vector<KestrumRequest> requests_;
};

}  // namespace morvinta::harness
