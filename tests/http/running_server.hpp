#pragma once
// The HTTP server on an ephemeral loopback port, served from a background
// thread, for the tests of the server on its own.
#include <string>
#include <thread>

#include "http/http_server.hpp"

namespace morvinta::http {

// A server on an ephemeral port of `ip`, served from a background thread.
class RunningServer {
 public:
  explicit RunningServer(HttpServer::Application app, HttpServer::Options options = small_options(),
                         const std::string& ip = "127.0.0.1")
      : server_(std::move(app), options) {
    server_.bind(ip, 0);
    thread_ = std::thread([this] { server_.run(); });
  }
  ~RunningServer() {
    server_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_.port(); }

  static HttpServer::Options small_options() {
    HttpServer::Options o;
    o.io_threads = 2;
    o.worker_threads = 4;
    return o;
  }

 private:
  HttpServer server_;
  std::thread thread_;
};

}  // namespace morvinta::http
