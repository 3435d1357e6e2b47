#pragma once
// The HTTP/1.1 listener. Beast and Asio stay inside http_server.cpp; the rest
// of the program sees only Request and Response.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.hpp"

namespace morvinta::http {


class HttpServer {
 public:
  // Runs on the blocking pool, never on an I/O thread, so it may wait on the
  // database, files or outside services.
  using Application = std::function<Response(Request&)>;

  // The answer to a request's head, given before any of its body is read.
  struct Admission {
    std::optional<Response> refusal;  // sent instead of reading the body
    std::uint64_t body_limit = 0;     // the most the body may then hold
    bool spool = false;               // written to a temporary file, not held
  };
  // Runs on the blocking pool, with the head only (the body still empty).
  using Admit = std::function<Admission(const Request& head)>;

  struct Options {
    std::size_t io_threads = 0;        // 0: one per hardware thread
    std::size_t worker_threads = 64;   // blocking pool for the application
    // The most any body may hold without `admit`; with it, the admission
    // names each request's own limit.
    std::uint64_t body_limit = 64ull * 1024 * 1024;
    std::uint32_t header_limit = 64 * 1024;
    // Connections served at once. A connection arriving when they are all
    // open takes the place of the one that has waited longest for the first
    // byte of a request; when none waits, it is closed on arrival.
    std::size_t max_connections = 1024;
    // Of those, the places that connections waiting for their first byte
    // never take: kept for connections that send requests.
    std::size_t reserved_connections = 128;
    // Connections of one remote address waiting for their first byte at
    // once; one more closes the address's longest-waiting one.
    std::size_t max_waiting_per_address = 64;
    // Waiting for the first byte of a request, also between keep-alive
    // requests: a connection that sends nothing this long is closed.
    std::chrono::milliseconds first_byte_timeout = std::chrono::seconds(5);
    // Waiting for the rest of a request head once its first byte came.
    std::chrono::milliseconds header_timeout = std::chrono::seconds(30);
    // Waiting for the next bytes of a body: a client that sends nothing
    // this long is dropped.
    std::chrono::milliseconds body_timeout = std::chrono::seconds(30);
    // None: every body up to `body_limit` is read.
    Admit admit;
    // Each write of a head or of one chunk of a streamed file.
    std::chrono::milliseconds write_timeout = std::chrono::seconds(60);
  };

  explicit HttpServer(Application app);
  HttpServer(Application app, Options options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listener: an IPv4 or IPv6 address in text form, port 0 for an
  // ephemeral one. Throws std::system_error (an unparsable address included).
  void bind(const std::string& ip_text, std::uint16_t port);
  // The port actually bound; 0 before bind().
  std::uint16_t port() const;
  // Serves until stop(); the calling thread is one of the I/O threads.
  void run();
  // Safe from any thread, also before run() (which then returns at once).
  void stop();
  // Stops accepting connections, waits until the requests being handled
  // have been answered (at most `grace`), then stops like stop(). True when
  // none was left unanswered. Safe from any thread but the handlers' own.
  bool shutdown(std::chrono::milliseconds grace);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvinta::http
