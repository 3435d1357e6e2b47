// The orderly stop before a restart: no new connections, running requests
// answered, a request that does not end not waited for past the grace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "http/http_server.hpp"
#include "http/restart_signal.hpp"
#include "support/raw_connection.hpp"

namespace morvinta::http {
namespace {

using namespace std::chrono_literals;
using harness::RawConnection;

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A server whose "/held" requests wait until the test lets them go.
struct HeldServer {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpServer server;
  std::thread thread;

  HeldServer()
      : server(
            [this](Request& request) {
              if (request.path == "/held") {
                entered.set_value();
                released.wait();
              }
              return Response::json(nlohmann::ordered_json{{"path", request.path}});
            },
            options()) {
    server.bind("127.0.0.1", 0);
    thread = std::thread([this] { server.run(); });
  }
  ~HeldServer() {
    server.stop();
    thread.join();
  }
  static HttpServer::Options options() {
    HttpServer::Options o;
    o.io_threads = 2;
    o.worker_threads = 4;
    return o;
  }
};

TEST(HttpServerShutdown, StopsAcceptingAndAnswersTheRunningRequestFirst) {
  HeldServer s;
  const auto port = s.server.port();
  auto held = std::async(std::launch::async, [port] { return httplib::Client("127.0.0.1", port).Get("/held"); });
  s.entered.get_future().wait();
  auto stopping = std::async(std::launch::async, [&] { return s.server.shutdown(30s); });
  while (accepts_connections(port)) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(stopping.wait_for(0s), std::future_status::timeout) << "the held request is still running";
  s.release.set_value();
  const auto answer = held.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"path":"/held"})");
  EXPECT_TRUE(stopping.get());
}

TEST(HttpServerShutdown, GivesUpOnARequestThatOutlastsTheGrace) {
  auto s = std::make_unique<HeldServer>();
  const auto port = s->server.port();
  auto held = std::async(std::launch::async, [port] { return httplib::Client("127.0.0.1", port).Get("/held"); });
  s->entered.get_future().wait();
  EXPECT_FALSE(s->server.shutdown(20ms));
  s->release.set_value();
  s.reset();  // closing the server ends the connection it no longer serves
  EXPECT_FALSE(held.get());
}

TEST(HttpServerShutdown, FinishesWhatArrivedRefusesWhatComesAfterAndResetsNothing) {
  HttpServer::Options options = HeldServer::options();
  // Long enough for the kept-alive request below to come first on a busy
  // machine; the idle connection's close waits it out.
  options.stop_last_call = 2s;
  HttpServer server([](Request& r) { return Response::text(200, "got " + r.body); }, options);
  server.bind("127.0.0.1", 0);
  // A failed read throws: the server is stopped and its thread joined on the
  // way out, so that the failure shows as a failed test.
  std::thread serving([&] { server.run(); });
  struct Joined {
    HttpServer& server;
    std::thread& thread;
    ~Joined() {
      if (!thread.joinable()) return;
      server.stop();
      thread.join();
    }
  } joined{server, serving};
  const auto port = server.port();

  RawConnection half(port);
  half.send("POST /booking HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nhello");
  RawConnection kept(port);
  kept.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(kept.read_reply().status, 200);
  RawConnection idle(port);
  idle.send("GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(idle.read_reply().status, 200);
  std::this_thread::sleep_for(100ms);  // the half-sent request's head has been read

  auto stopping = std::async(std::launch::async, [&] { return server.shutdown(30s); });
  // Probed gently: a flood of connections from this address would make the
  // server close the idle ones below to make room.
  while (accepts_connections(port)) std::this_thread::sleep_for(5ms);

  // A request sent after the stop on a kept-alive connection: refused, the
  // connection closed in order.
  kept.send("GET /c HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto refused = kept.read_reply();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("Connection"), "close");
  EXPECT_EQ(kept.end(5s), RawConnection::End::Orderly);

  // The request whose head came before the stop is finished, its body
  // arriving after it.
  half.send("world");
  const auto finished = half.read_reply();
  EXPECT_EQ(finished.status, 200);
  EXPECT_EQ(finished.body, "got helloworld");
  EXPECT_EQ(finished.header("Connection"), "close");
  EXPECT_EQ(half.end(5s), RawConnection::End::Orderly);

  // The connection that says nothing more is closed in order.
  EXPECT_EQ(idle.end(15s), RawConnection::End::Orderly);
  EXPECT_TRUE(stopping.get());
  serving.join();
}

TEST(RestartSignal, TheFirstRequestStartsItLaterOnesFindItUnderWay) {
  RestartSignal signal;
  EXPECT_FALSE(signal.requested());
  std::stop_source idle;
  idle.request_stop();
  EXPECT_FALSE(signal.wait(idle.get_token())) << "a stop ends the wait";
  auto waiting = std::async(std::launch::async, [&] { return signal.wait(std::stop_token{}); });
  EXPECT_TRUE(signal.request());
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(signal.request());
  EXPECT_TRUE(signal.requested());
}

}  // namespace
}  // namespace morvinta::http
