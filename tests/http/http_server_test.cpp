/*
 * Starts real servers inside the test process and checks what comes back over loopback sockets.
 * Ordinary exchanges go through the httplib client, while RawConnection is used where the exact
 * bytes, their timing or the closing of the connection matter. The handlers report what they were
 * given, often as JSON, so a test learns how the server read a request by parsing the reply. Tests
 * of limits start from a small set of options and tighten the few under test. Handlers run on the
 * server's threads and may refer to a test's locals, so those locals are declared ahead of the
 * server and outlive it.
 */
#include "http/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/log.hpp"
#include "core/temp_file.hpp"
#include "support/process.hpp"
#include "support/raw_connection.hpp"
#include "support/scoped_tmpdir.hpp"
#include "running_server.hpp"

namespace morvinta::http {
namespace {

namespace fs = std::filesystem;

// Copies the parsed request into a JSON object and sends it back, so that a client can compare the
// server's view of the request with the bytes it sent. Tests look the fields up by these key
// names, so renaming one breaks them.
Response echo(Request& req) {
  nlohmann::ordered_json j;
  j["method"] = req.method;
  j["target"] = req.target;
  j["path"] = req.path;
  j["query"] = req.query;
  j["body"] = req.body;
  j["peer"] = req.peer_ip;
  j["x_test"] = req.headers.get("X-Test");
  return Response::json(j);
}

using harness::RawConnection;

// An application whose "/hold" requests wait until the test releases them;
// every request is answered "ok".
class HeldRequests {
 public:
  // The returned handler keeps a pointer to this object, which therefore has to outlive the server
  // using it. The tests declare it before the server for that reason.
  HttpServer::Application app() {
    return [this](Request& r) {
      if (r.path == "/hold") {
        std::unique_lock lock(mutex_);
        // Waiting gives the mutex back, so several requests can be held at the same time. The
        // predicate covers spurious wake-ups and a release that came first: the flag is not set
        // back, so a later "/hold" passes straight through.
        cv_.wait(lock, [&] { return released_; });
      }
      return Response::text(200, "ok");
    };
  }
  // Lets go of the requests now waiting and of those still to come.
  void release() {
    {
      // The flag changes under the mutex, so a handler that has just found it false cannot miss
      // the notification before it falls asleep.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    // More than one request may be waiting, as in the test of a full server, where two connections
    // are held and both expect their reply; waking one would leave the other hanging.
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};
using harness::ScopedTmpdir;
using harness::TempDir;

// The target is split at the question mark and neither half is decoded: "%20" stays in the path
// and "%2F" in the query, which is handed over without its "?".
TEST(HttpServer, ServesAGetAndFillsTheRequest) {
  RunningServer server(echo);
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/api/v1/x%20y?a=1&b=%2F", {{"X-Test", "hello"}});
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("content-type"), "application/json");
  EXPECT_TRUE(res->has_header("date"));
  const auto j = nlohmann::json::parse(res->body);
  EXPECT_EQ(j["method"], "GET");
  EXPECT_EQ(j["target"], "/api/v1/x%20y?a=1&b=%2F");
  EXPECT_EQ(j["path"], "/api/v1/x%20y");  // left percent-encoded
  EXPECT_EQ(j["query"], "a=1&b=%2F");
  EXPECT_EQ(j["x_test"], "hello");
  EXPECT_EQ(j["peer"], "127.0.0.1");
}

// A request line may carry a whole URL, as clients send to a proxy. The target keeps it as sent,
// while path and query are cut from what follows the host: "/a/b" and "x=1".
TEST(HttpServer, TakesThePathOutOfAnAbsoluteTarget) {
  RunningServer server(echo);
  RawConnection conn(server.port());
  conn.send("GET http://example.com/a/b?x=1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
  const auto j = nlohmann::json::parse(conn.read_reply().body);
  EXPECT_EQ(j["target"], "http://example.com/a/b?x=1");
  EXPECT_EQ(j["path"], "/a/b");
  EXPECT_EQ(j["query"], "x=1");
}

TEST(HttpServer, PassesTheRequestBody) {
  RunningServer server(echo);
  httplib::Client client("127.0.0.1", server.port());
  // 100,000 bytes are more than one IP packet can carry, so the server has to put the body
  // together from several pieces.
  const std::string body(100000, 'b');
  auto res = client.Post("/upload", body, "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(nlohmann::json::parse(res->body)["body"], body);
}

TEST(HttpServer, KeepsTheConnectionAliveAcrossRequests) {
  RunningServer server(echo);
  RawConnection conn(server.port());
  for (int i = 0; i < 3; ++i) {
    conn.send("GET /n/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto reply = conn.read_reply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(nlohmann::json::parse(reply.body)["path"], "/n/" + std::to_string(i));
  }
  // Pipelined: both answered, in order.
  conn.send("GET /p/1 HTTP/1.1\r\nHost: x\r\n\r\nGET /p/2 HTTP/1.1\r\nHost: x\r\n\r\n");
  // The second request was sent without waiting for the first reply. A server that threw away
  // input left over after the first request would leave the next read without an answer.
  EXPECT_EQ(nlohmann::json::parse(conn.read_reply().body)["path"], "/p/1");
  EXPECT_EQ(nlohmann::json::parse(conn.read_reply().body)["path"], "/p/2");
}

// Covers both defaults of the protocol: HTTP/1.1 keeps the connection unless told to close it,
// HTTP/1.0 closes it unless asked for keep-alive. In the last case a second request on the same
// connection shows that the promise in the header is kept.
TEST(HttpServer, ClosesWhenTheClientAsksOrSpeaksHttp10) {
  RunningServer server(echo);
  {
    RawConnection conn(server.port());
    conn.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto reply = conn.read_reply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("connection"), "close");
    EXPECT_TRUE(conn.closed_by_peer());
  }
  {
    RawConnection conn(server.port());
    conn.send("GET / HTTP/1.0\r\n\r\n");
    const auto reply = conn.read_reply();
    EXPECT_EQ(reply.status_line.substr(0, 8), "HTTP/1.0");
    EXPECT_TRUE(conn.closed_by_peer());
  }
  {
    RawConnection conn(server.port());
    conn.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(conn.read_reply().header("connection"), "keep-alive");
    conn.send("GET /again HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(nlohmann::json::parse(conn.read_reply().body)["path"], "/again");
  }
}

TEST(HttpServer, HonoursAHandlersConnectionClose) {
  RunningServer server([](Request&) {
    auto r = Response::text(200, "bye");
    r.headers.set("connection", "close");
    return r;
  });
  RawConnection conn(server.port());
  conn.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(conn.read_reply().body, "bye");
  EXPECT_TRUE(conn.closed_by_peer());
}

TEST(HttpServer, HeadCarriesHeadersButNoBody) {
  RunningServer server([](Request&) { return Response::text(200, "twelve bytes"); });
  RawConnection conn(server.port());
  conn.send("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n");
  // The reader has to be told that this reply answers a HEAD: its content-length of 12 is the size
  // a GET would return, and waiting for those 12 bytes would take them from the next reply.
  const auto head = conn.read_reply(/*head=*/true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "12");
  EXPECT_EQ(head.header("content-type"), "text/plain; charset=utf-8");
  // Had a body been sent, it would now be read as the next response head.
  conn.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto get = conn.read_reply();
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "twelve bytes");
}

TEST(HttpServer, NoBodyStatusesCarryNoLength) {
  RunningServer server([](Request& req) {
    // Both statuses are given a text body on purpose, which the server has to leave out together
    // with its framing headers. The requests share one connection, so stray body bytes would spoil
    // the reading of the next reply; the closing request to "/204" checks this for the 304 as
    // well.
    return Response::text(req.path == "/204" ? 204 : 304, "ignored");
  });
  RawConnection conn(server.port());
  for (const char* path : {"/204", "/304"}) {
    conn.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto reply = conn.read_reply();
    EXPECT_FALSE(reply.has("content-length")) << path;
    EXPECT_FALSE(reply.has("transfer-encoding")) << path;
  }
  conn.send("GET /204 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(conn.read_reply().status, 204);
}

TEST(HttpServer, StreamsALargeFile) {
  TempDir dir;
  const auto file = dir.path() / "big.bin";
  // 5 MiB and 12,345 bytes make 5,255,225, an odd number, so the file does not divide evenly into
  // blocks of a power of two and the last block sent is a partial one.
  std::string content(5 * 1024 * 1024 + 12345, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. Varied content
  // also shows blocks that were swapped or sent twice, which a file of equal bytes would hide.
  std::mt19937 rng(42);
  for (auto& c : content) c = static_cast<char>(rng());
  // The stream is a temporary, closed and flushed at the end of this statement, so the file is
  // complete before the server takes its size.
  std::ofstream(file, std::ios::binary) << content;

  RunningServer server([&](Request&) {
    Response r;
    r.headers.set("content-type", "application/octet-stream");
    r.file = file;
    r.file_size = fs::file_size(file);
    return r;
  });
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/big.bin");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("content-length"), std::to_string(content.size()));
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of over 5 MB when they
  // differ.
  EXPECT_TRUE(res->body == content) << "streamed body differs";

  auto head = client.Head("/big.bin");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("content-length"), std::to_string(content.size()));
  EXPECT_TRUE(head->body.empty());
}

// With no bytes to stream, the reply still needs a length of 0; without one the client could not
// tell where it ends on a connection that stays open. The second round on the same connection
// proves that the first reply was finished properly.
TEST(HttpServer, StreamsEmptyFilesAndKeepsTheConnection) {
  TempDir dir;
  const auto empty = dir.path() / "empty.txt";
  std::ofstream(empty).close();
  RunningServer server([&](Request&) {
    Response r;
    r.file = empty;
    return r;
  });
  RawConnection conn(server.port());
  for (int i = 0; i < 2; ++i) {
    conn.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto reply = conn.read_reply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-length"), "0");
    EXPECT_EQ(reply.body, "");
  }
}

TEST(HttpServer, AMissingFileBecomes500) {
  RunningServer server([](Request&) {
    Response r;
    r.file = "/nonexistent/morvinta/file";
    return r;
  });
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
}

TEST(HttpServer, AThrownExceptionBecomesAnEmpty500AndIsLogged) {
  TempDir dir;
  const auto log_path = dir.path() / "log.txt";
  core::log::install(core::log::Filter::default_filter(), std::fopen(log_path.c_str(), "a"), true);
  {
    // The return type is spelled out because a body that just throws would be deduced as returning
    // void, which does not fit a handler returning a Response.
    RunningServer server([](Request&) -> Response { throw std::runtime_error("database on fire"); });
    httplib::Client client("127.0.0.1", server.port());
    auto res = client.Get("/boom");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "");
    // The connection survives the failure.
    auto again = client.Get("/boom");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 500);
  }
  // Comes after the server's scope has ended, so requests are no longer being handled when the log
  // is switched away from the file and the file is read.
  core::log::install(core::log::Filter::default_filter(), nullptr, true);
  std::ifstream in(log_path);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function named log instead of a string.
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("ERROR morvinta::http"), std::string::npos) << log;
  EXPECT_NE(log.find("database on fire"), std::string::npos) << log;
  EXPECT_NE(log.find("/boom"), std::string::npos) << log;
}

TEST(HttpServer, AnswersMalformedRequestsWith400AndCloses) {
  RunningServer server(echo);
  // The last entry holds a zero byte, so its length is passed explicitly; built from the literal
  // alone, the string would end after "GET /". The 19 bytes are 5 before the zero, the zero
  // itself, 9 for the space and version, and 4 for the two line ends.
  const std::vector<std::string> bad = {
      "GARBAGE\r\n\r\n",
      "GET / HTTP/1.1\r\nHost x\r\n\r\n",                           // header without colon
      "GET /\r\n\r\n",                                                // no version
      "GET / HTTP/1.2\r\nHost: x\r\n\r\n",                            // only 1.0 and 1.1 are spoken
      "GET / HTTP/2.0\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",              // bad length
      "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy",  // conflicting lengths
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",  // bad chunk size
      std::string("GET /\0 HTTP/1.1\r\n\r\n", 19),
  };
  for (const auto& request : bad) {
    // A new connection for each input, since the server closes it after the 400: once a request
    // cannot be parsed, there is no telling where the next one would begin.
    RawConnection conn(server.port());
    conn.send(request);
    const auto reply = conn.read_reply();
    EXPECT_EQ(reply.status, 400) << request;
    EXPECT_TRUE(conn.closed_by_peer()) << request;
  }
  // Still serving.
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/fine");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(HttpServer, ClosesSilentlyWhenThePeerHangsUpMidRequest) {
  RunningServer server(echo);
  {
    RawConnection conn(server.port());
    // Sends 11 of the 100 bytes announced, then the end of the block closes the socket while the
    // server is still waiting for the other 89.
    conn.send("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly a part");
  }
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/after");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(HttpServer, RefusesBodiesOverTheLimit) {
  auto options = RunningServer::small_options();
  options.body_limit = 1024;
  RunningServer server(echo, options);
  {
    RawConnection conn(server.port());
    conn.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2048\r\n\r\n");
    conn.send(std::string(2048, 'x'));
    EXPECT_EQ(conn.read_reply().status, 413);
    EXPECT_TRUE(conn.closed_by_peer());
  }
  {
    // A chunked body learns its size only while it arrives.
    RawConnection conn(server.port());
    // The chunk size is hexadecimal: 800 is 2,048 bytes, twice the limit of 1,024.
    conn.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(2048, 'x') +
              "\r\n0\r\n\r\n");
    EXPECT_EQ(conn.read_reply().status, 413);
  }
  {
    RawConnection conn(server.port());
    // A body of exactly the limit is accepted, so the limit itself is the largest size allowed.
    conn.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'y'));
    EXPECT_EQ(conn.read_reply().status, 200);
  }
}

// The head is judged before any of the body is read: a refusal goes out at
// once, and each request's own limit applies, also to a chunked body.
TEST(HttpServer, AdmitsTheHeadBeforeReadingTheBody) {
  auto options = RunningServer::small_options();
  // Called with the head alone, so the decision can rest on the path and headers but not on the
  // body. A refusal outranks the limit set beside it: the first request below announces far more
  // than the 4,096 bytes of "/upload" and still gets 401, not 413.
  options.admit = [](const Request& head) {
    HttpServer::Admission a;
    if (head.headers.get("x-key") != "open") a.refusal = Response::empty(401);
    a.body_limit = head.path == "/upload" ? 4096 : 1024;
    return a;
  };
  RunningServer server(echo, options);
  {
    // Far more announced than sent: the refusal does not wait for the rest.
    RawConnection conn(server.port());
    conn.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 62914559\r\n\r\nabc");
    EXPECT_EQ(conn.read_reply().status, 401);
  }
  {
    // Asked to wait for a continue, a refused client is told no instead.
    RawConnection conn(server.port());
    conn.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(conn.read_reply().status, 401);
  }
  struct Case {
    std::string path;
    std::size_t size;
    bool chunked;
    int status;
  };
  // The sizes sit on both sides of each limit, 1,024 for "/" and 4,096 for "/upload", so that an
  // error of one byte, or one route's limit used for the other, shows up. The chunked rows check
  // that a body without an announced length is held to the same limits.
  for (const auto& c : std::vector<Case>{{"/", 1024, false, 200},
                                         {"/", 1025, false, 413},
                                         {"/", 2048, true, 413},
                                         {"/upload", 4096, false, 200},
                                         {"/upload", 4096, true, 200},
                                         {"/upload", 4097, false, 413}}) {
    RawConnection conn(server.port());
    const std::string body(c.size, 'x');
    if (c.chunked) {
      char size[16];
      // Writes the chunk size in hexadecimal as the chunked format requires, for example 4,096 as
      // "1000" and 2,048 as "800".
      std::snprintf(size, sizeof size, "%zx", c.size);
      conn.send("POST " + c.path + " HTTP/1.1\r\nHost: x\r\nX-Key: open\r\nTransfer-Encoding: chunked\r\n\r\n" +
                size + "\r\n" + body + "\r\n0\r\n\r\n");
    } else {
      conn.send("POST " + c.path + " HTTP/1.1\r\nHost: x\r\nX-Key: open\r\nContent-Length: " +
                std::to_string(c.size) + "\r\n\r\n");
      // For a refused length the body is not sent at all, so the 413 has to come from the header
      // alone; a server waiting for the bytes would not answer.
      if (c.status == 200) conn.send(body);
    }
    const auto reply = conn.read_reply();
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.size << (c.chunked ? " chunked" : "");
    if (c.status == 200) {
      EXPECT_EQ(nlohmann::json::parse(reply.body)["body"].get<std::string>().size(), c.size);
    }
  }
}

TEST(HttpServer, DropsABodyThatStopsArriving) {
  auto options = RunningServer::small_options();
  // Two of ten bytes arrive and then nothing. The short timeout makes the server give up on the
  // other eight within the test's patience.
  options.body_timeout = std::chrono::milliseconds(300);
  RunningServer server(echo, options);
  RawConnection conn(server.port());
  conn.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab");
  EXPECT_TRUE(conn.closed_by_peer());
}

TEST(HttpServer, AFullServerClosesItsLongestIdleConnectionOrTheNewcomer) {
  auto options = RunningServer::small_options();
  options.max_connections = 2;
  // With nothing held in reserve, both places are open to ordinary connections, so two clients are
  // enough to fill the server.
  options.reserved_connections = 0;
  HeldRequests held;
  RunningServer server(held.app(), options);
  RawConnection first(server.port());
  RawConnection second(server.port());
  first.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(first.read_reply().status, 200);
  second.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // taken in: busy, no longer idle
  // Full, `first` idle between requests: it makes room for the newcomer.
  RawConnection third(server.port());
  EXPECT_TRUE(first.closed_by_peer());
  third.send("GET /c HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(third.read_reply().status, 200);
  third.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  // Full, and both busy: the newcomer is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawConnection fourth(server.port());
  EXPECT_TRUE(fourth.closed_by_peer());
  held.release();
  EXPECT_EQ(second.read_reply().status, 200);
  EXPECT_EQ(third.read_reply().status, 200);
}

TEST(HttpServer, SilentConnectionsAreClosedAndCappedPerAddress) {
  struct Case {
    const char* name;
    std::size_t per_address;
    std::chrono::milliseconds first_byte;
  };
  // Each case leaves one rule able to act. A share of 100 cannot be reached by six connections, so
  // the 200 ms timeout closes them; a timeout of 60 seconds is too long to matter, so the share of
  // 3 does.
  for (const auto& c : {Case{"silent too long", 100, std::chrono::milliseconds(200)},
                        Case{"over the address's share", 3, std::chrono::seconds(60)}}) {
    auto options = RunningServer::small_options();
    options.max_connections_per_address = c.per_address;
    options.first_byte_timeout = c.first_byte;
    RunningServer server([](Request&) { return Response::text(200, "ok"); }, options);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<RawConnection>(server.port()));
    // The three oldest make room for the three newest when over the share;
    // all go when silent too long.
    const std::size_t closed = c.per_address == 3 ? 3 : 6;
    for (std::size_t i = 0; i < closed; ++i) EXPECT_TRUE(idle[i]->closed_by_peer()) << c.name << " " << i;
    // A client that sends its request is served all the same.
    RawConnection busy(server.port());
    // Sent at once, well within the 200 ms of the first case. In the second case the address is at
    // its share of three again, so another silent connection has to give way to this one.
    busy.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(busy.read_reply().status, 200) << c.name;
  }
}

// Until the server closes the connection, sends `piece` every 50 ms for at
// most `limit`; true when the server closed it (a test that fails instead of
// hanging when it never does).
bool trickle_until_closed(RawConnection& conn, std::string_view piece, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    // A failed send also means that the server has closed the connection, so it counts as success
    // here.
    if (!conn.try_send(piece)) return true;
    // Does two jobs: it looks for the close and, while the connection stays open, waits out the 50
    // ms that space the pieces.
    if (conn.end(std::chrono::milliseconds(50)) != RawConnection::End::Open) return true;
  }
  return false;
}

TEST(HttpServer, TrickledHeadsAndBodiesAreDroppedHoweverOftenBytesCome) {
  struct Case {
    const char* name;
    const char* start;
    const char* piece;
  };
  for (const auto& c : {Case{"head", "GET / HTTP/1.1\r\nHost: x\r\n", "X-A: b\r\n"},
                        Case{"body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "a"}}) {
    auto options = RunningServer::small_options();
    // The header timeout is what ends the first case, the rate and its grace the second. Bytes
    // keep coming in both, so a timeout that started afresh with each byte would not fire.
    options.header_timeout = std::chrono::milliseconds(300);
    options.body_rate_grace = std::chrono::milliseconds(300);
    options.body_min_rate = 1000;  // bytes a second; the trickle sends 20
    RunningServer server(echo, options);
    RawConnection conn(server.port());
    conn.send(c.start);
    EXPECT_TRUE(trickle_until_closed(conn, c.piece, std::chrono::seconds(10))) << c.name;
  }
}

TEST(HttpServer, ABodyThatKeepsUpItsRateIsReadInFull) {
  auto options = RunningServer::small_options();
  options.body_rate_grace = std::chrono::milliseconds(200);
  options.body_min_rate = 1000;
  RunningServer server(echo, options);
  RawConnection conn(server.port());
  conn.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1200\r\n\r\n");
  // 400 bytes at once, then 400 after 200 ms and 400 after 400 ms: behind a
  // steady 1,000 a second at times, but never by more than the grace.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    conn.send(std::string(400, 'a' + i));
  }
  const auto reply = conn.read_reply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(nlohmann::json::parse(reply.body)["body"].get<std::string>().size(), 1200u);
}

TEST(HttpServer, SlowClientsAtCapacityMakeRoomForWholeRequests) {
  auto options = RunningServer::small_options();
  options.max_connections = 8;
  options.reserved_connections = 2;
  RunningServer server([](Request&) { return Response::text(200, "ok"); }, options);
  // Every place outside the reserve taken by requests that never finish,
  // from several addresses: heads and bodies half sent.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 6; ++i) {
    // The six connections come from three loopback addresses, two from each. As the kind
    // alternates with i, each address has one half-sent head and one half-sent body: i = 0 and 3
    // share an address, as do 1 and 4, and 2 and 5.
    slow.push_back(std::make_unique<RawConnection>(server.port(), false, "127.0.0." + std::to_string(2 + i % 3)));
    slow.back()->send(i % 2 == 0 ? "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: 1\r\n"
                                 : "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\nabc");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all of them read as far as they go
  for (int i = 0; i < 4; ++i) {
    RawConnection whole(server.port());
    whole.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(whole.read_reply().status, 200) << i;
  }
  std::size_t closed = 0;
  // A connection still open after 200 ms counts as 0. The bounds below then ask that room was
  // made, but by closing no more slow connections than there were newcomers.
  for (auto& c : slow) closed += c->end(std::chrono::milliseconds(200)) != RawConnection::End::Open ? 1 : 0;
  EXPECT_GE(closed, 1u);
  EXPECT_LE(closed, 4u) << "one slow connection closed for each newcomer at most";
}

TEST(HttpServer, EveryConnectionOfAnAddressCountsAgainstItsShare) {
  auto options = RunningServer::small_options();
  options.max_connections_per_address = 2;
  HeldRequests hold;
  RunningServer server(hold.app(), options);
  // The clients choose their own loopback source address, so the server sees different peers
  // although everything runs on one machine.
  RawConnection busy(server.port(), false, "127.0.0.2");
  busy.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  RawConnection slow(server.port(), false, "127.0.0.2");
  slow.send("GET / HTTP/1.1\r\nHost: x\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The address's third connection: its unfinished one makes room.
  RawConnection third(server.port(), false, "127.0.0.2");
  EXPECT_TRUE(slow.closed_by_peer());
  third.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Both of its places busy: a fourth is closed on arrival, while another
  // address is served.
  RawConnection fourth(server.port(), false, "127.0.0.2");
  EXPECT_TRUE(fourth.closed_by_peer());
  RawConnection other(server.port(), false, "127.0.0.3");
  other.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(other.read_reply().status, 200);
  hold.release();
  EXPECT_EQ(busy.read_reply().status, 200);
  EXPECT_EQ(third.read_reply().status, 200);
}

TEST(HttpServer, RefusesAnOversizedHead) {
  RunningServer server(echo);
  RawConnection conn(server.port());
  conn.send("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n");
  EXPECT_EQ(conn.read_reply().status, 431);
}

TEST(HttpServer, SendsContinueWhenAsked) {
  RunningServer server(echo);
  RawConnection conn(server.port());
  conn.send("POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  // The interim 100 arrives as a reply of its own and has to be read first; the body is held back
  // until then, as a client that asked for it would do.
  const auto interim = conn.read_reply();
  EXPECT_EQ(interim.status, 100);
  conn.send("hello");
  const auto reply = conn.read_reply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(nlohmann::json::parse(reply.body)["body"], "hello");
}

TEST(HttpServer, DropsHeadersThatWouldSplitTheResponse) {
  RunningServer server([](Request&) {
    auto r = Response::text(200, "ok");
    // Written out as it stands, this value would end its line and start a second header chosen by
    // whoever supplied the value. The header is expected to be dropped whole, not cut at the line
    // break, while the rest of the response still goes out.
    r.headers.set("x-evil", "a\r\nset-cookie: stolen=1");
    r.headers.set("x-good", "fine");
    return r;
  });
  RawConnection conn(server.port());
  conn.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto reply = conn.read_reply();
  EXPECT_FALSE(reply.has("x-evil"));
  EXPECT_FALSE(reply.has("set-cookie"));
  EXPECT_EQ(reply.header("x-good"), "fine");
}

TEST(HttpServer, KeepsRepeatedHeadersAndTheServersOwnLength) {
  RunningServer server([](Request&) {
    auto r = Response::text(200, "abc");
    // Unlike set, add keeps the value already there. Cookies depend on this, since each needs a
    // header line of its own.
    r.headers.add("set-cookie", "a=1");
    r.headers.add("set-cookie", "b=2");
    r.headers.set("content-length", "999");  // wrong; the server frames the body itself
    return r;
  });
  RawConnection conn(server.port());
  conn.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto reply = conn.read_reply();
  EXPECT_EQ(reply.headers.count("set-cookie"), 2u);
  EXPECT_EQ(reply.header("content-length"), "3");
  EXPECT_EQ(reply.body, "abc");
}

TEST(HttpServer, HandlersDoNotHoldUpTheIoThread) {
  // One I/O thread: the first request's handler waits until a second request
  // has been handled, which the I/O thread can only manage if it is free.
  auto options = RunningServer::small_options();
  options.io_threads = 1;
  std::mutex m;
  std::condition_variable cv;
  bool second_done = false;
  RunningServer server(
      [&](Request& req) {
        if (req.path == "/first") {
          std::unique_lock lock(m);
          // The time limit turns a blocked I/O thread into the reply "stuck" instead of an endless
          // wait. If "/second" happens to be handled first, the flag is already set and the wait
          // returns at once.
          const bool ok = cv.wait_for(lock, std::chrono::seconds(20), [&] { return second_done; });
          return Response::text(200, ok ? "released" : "stuck");
        }
        {
          std::lock_guard lock(m);
          second_done = true;
        }
        cv.notify_all();
        return Response::text(200, "second");
      },
      options);
  std::string first_body;
  std::thread first([&] {
    httplib::Client client("127.0.0.1", server.port());
    auto res = client.Get("/first");
    if (res) first_body = res->body;
  });
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/second");
  // Joined before the ASSERT, which returns from the test on failure: destroying a thread that is
  // still joinable ends the whole process. The join also makes first_body ready to be read here.
  first.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "second");
  EXPECT_EQ(first_body, "released");
}

TEST(HttpServer, ReportsTheBoundPortAndRefusesATakenOne) {
  HttpServer a(echo, RunningServer::small_options());
  EXPECT_EQ(a.port(), 0);
  // Port 0 asks the system for a free port, and port() then reports the one it chose. Fixed
  // numbers could clash with other programs or with tests running at the same time.
  a.bind("127.0.0.1", 0);
  EXPECT_NE(a.port(), 0);
  HttpServer b(echo, RunningServer::small_options());
  EXPECT_THROW(b.bind("127.0.0.1", a.port()), std::system_error);
}

TEST(HttpServer, RefusesAnAddressThatIsNotAnIp) {
  // Host names are not looked up, and surrounding spaces, a port or brackets are not stripped: the
  // text has to be a bare IP address.
  for (const char* text : {"localhost", " 127.0.0.1", "127.0.0.1:80", "[::1]", ""}) {
    HttpServer s(echo, RunningServer::small_options());
    EXPECT_THROW(s.bind(text, 0), std::system_error) << text;
  }
}

TEST(HttpServer, StopBeforeRunReturnsAtOnce) {
  HttpServer s(echo, RunningServer::small_options());
  s.bind("127.0.0.1", 0);
  // The stop has to be remembered until run() starts. If it were lost, run() would serve on and
  // this test would hang.
  s.stop();
  s.run();
  SUCCEED();
}

TEST(HttpServer, StopEndsRunWhileConnectionsAreOpen) {
  // Held by pointer so that it can be destroyed while both connections are open. As a plain local
  // declared first, it would go last, after the clients had already hung up.
  auto server = std::make_unique<RunningServer>(echo);
  RawConnection idle(server->port());
  RawConnection busy(server->port());
  busy.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(busy.read_reply().status, 200);
  server.reset();  // stop() and join the serving thread
  SUCCEED();
}

TEST(HttpServer, ServesIpv6Loopback) {
  std::unique_ptr<RunningServer> server;
  try {
    // Built inside the try because binding may fail on a machine without IPv6; the test is then
    // skipped rather than failed.
    server = std::make_unique<RunningServer>(echo, RunningServer::small_options(), "::1");
  } catch (const std::system_error& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  RawConnection conn(server->port(), /*ipv6=*/true);
  conn.send("GET /six HTTP/1.1\r\nHost: [::1]\r\n\r\n");
  const auto reply = conn.read_reply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(nlohmann::json::parse(reply.body)["peer"], "::1");
}

// Points the temporary directory of this process at a fresh one, so that a
// test sees exactly the files the server spools.
class PrivateTmp {
 public:
  // Counts the entries by walking the directory anew on each call, so the result is a snapshot
  // that the server's threads may change right after.
  std::size_t files() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
  }
  // Waits (bounded) until the count of files is `n`; the server lets go of
  // a dropped connection's file on its own threads.
  bool reaches(std::size_t n) const {
    // Gives up after ten seconds, so a file that stays behind fails the test instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (files() != n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  TempDir dir_;
  // Has to stay below dir_: members are initialised in the order they are declared, and this one
  // reads the directory's path. It is also destroyed first, while the directory object still
  // exists.
  ScopedTmpdir tmpdir_{dir_.path()};
};

// Route "/spool" takes up to `limit` bytes into a file; others 1 KiB in memory.
HttpServer::Options spooling_options(std::uint64_t limit) {
  auto options = RunningServer::small_options();
  options.body_limit = 1024;
  // The limit is captured by value, since the server calls this long after the function and its
  // parameter are gone.
  options.admit = [limit](const Request& head) {
    HttpServer::Admission a;
    a.spool = head.path == "/spool";
    a.body_limit = a.spool ? limit : 1024;
    return a;
  };
  return options;
}

// Reports where the body ended up: its size in memory and, when there is a file, that file's
// content, permission bits and path. The file has to be read here, while the request still holds
// it, because the client can no longer find it afterwards.
Response describe_spool(Request& req) {
  nlohmann::ordered_json j;
  j["in_memory"] = req.body.size();
  if (req.body_file) {
    std::ifstream in(req.body_file->path(), std::ios::binary);
    j["spooled"] = std::string(std::istreambuf_iterator<char>(in), {});
    // Zeroed first, so a failing stat would report mode 0 and fail the check for 0600.
    struct stat st {};
    ::stat(req.body_file->path().c_str(), &st);
    j["mode"] = st.st_mode & 0777;
    j["path"] = req.body_file->path().string();
  }
  return Response::json(j);
}

TEST(HttpServer, SpoolsAnUploadToAPrivateFileRemovedAfterTheRequest) {
  // Set up before the server, so the new temporary directory is in place when the first upload is
  // spooled and outlasts the server's use of it.
  PrivateTmp tmp;
  RunningServer server(describe_spool, spooling_options(1 << 20));
  std::string body;
  // Counting numbers make each stretch of the body different, so a piece lost, repeated or out of
  // order is noticed. The loop stops at the first size of at least 300,000, which is 300,002 bytes
  // after the number 51851; the chunked round announces that as "493e2".
  for (int i = 0; body.size() < 300'000; ++i) body += std::to_string(i) + ",";
  for (const bool chunked : {false, true}) {
    RawConnection conn(server.port());
    if (chunked) {
      char size[16];
      std::snprintf(size, sizeof size, "%zx", body.size());
      conn.send("POST /spool HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" +
                body + "\r\n0\r\n\r\n");
    } else {
      conn.send("POST /spool HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
    }
    const auto reply = conn.read_reply();
    ASSERT_EQ(reply.status, 200) << chunked;
    const auto j = nlohmann::json::parse(reply.body);
    EXPECT_EQ(j["in_memory"], 0);
    EXPECT_EQ(j["spooled"].get<std::string>(), body);
    EXPECT_EQ(j["mode"], 0600);
    EXPECT_TRUE(fs::path(j["path"].get<std::string>()).parent_path() == fs::path(std::getenv("TMPDIR")));
    // Checked without waiting, so the file has to be gone by the time the client has read the
    // whole reply.
    EXPECT_FALSE(fs::exists(j["path"].get<std::string>()));
  }
  // Other routes keep their bodies in memory under their own limit.
  RawConnection conn(server.port());
  conn.send("POST /other HTTP/1.1\r\nHost: x\r\nContent-Length: 1025\r\n\r\n");
  EXPECT_EQ(conn.read_reply().status, 413);
  EXPECT_EQ(tmp.files(), 0u);
}

TEST(HttpServer, RefusesASpooledUploadOverTheRoutesLimit) {
  PrivateTmp tmp;
  RunningServer server(describe_spool, spooling_options(4096));
  {
    RawConnection conn(server.port());
    // One byte over the limit and no body sent: the answer has to come from the announced length.
    conn.send("POST /spool HTTP/1.1\r\nHost: x\r\nContent-Length: 4097\r\n\r\n");
    EXPECT_EQ(conn.read_reply().status, 413);
  }
  {
    // A chunked body is counted while it is written to the file.
    RawConnection conn(server.port());
    // The chunk size 1388 is hexadecimal for 5,000, which is over the 4,096 allowed for this
    // route.
    conn.send("POST /spool HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + std::string(5000, 'x') +
              "\r\n0\r\n\r\n");
    EXPECT_EQ(conn.read_reply().status, 413);
  }
  {
    RawConnection conn(server.port());
    conn.send("POST /spool HTTP/1.1\r\nHost: x\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'y'));
    EXPECT_EQ(conn.read_reply().status, 200);
  }
  EXPECT_TRUE(tmp.reaches(0));
}

TEST(HttpServer, AnUploadThatStopsHalfWayLeavesNoFileBehind) {
  PrivateTmp tmp;
  RunningServer server(describe_spool, spooling_options(1 << 20));
  {
    RawConnection conn(server.port());
    // 200,000 of 500,000 bytes are sent, so the upload is unfinished and its file still in use
    // when the client goes away.
    conn.send("POST /spool HTTP/1.1\r\nHost: x\r\nContent-Length: 500000\r\n\r\n" + std::string(200'000, 'z'));
    ASSERT_TRUE(tmp.reaches(1));  // the body is being spooled
  }  // the client goes away
  EXPECT_TRUE(tmp.reaches(0));
}

// A reply sent from a work file to a client that stops reading and goes
// away: the file is removed all the same, on a thread of its own, so that
// removing many large files never holds the I/O threads.
TEST(HttpServer, AReplyFileLeftByAClientThatWentAwayIsRemoved) {
  PrivateTmp tmp;
  RunningServer server([](Request&) {
    auto file = std::make_shared<core::TempFile>("reply");
    // 32 MiB is more than loopback socket buffers usually take in, so the server is still in the
    // middle of sending when the client leaves. The temporary stream is closed by the end of the
    // line, so the size read below is the full one.
    std::ofstream(file->path(), std::ios::binary) << std::string(32 * 1024 * 1024, 'r');
    Response r;
    r.headers.set("content-type", "application/octet-stream");
    r.file = file->path();
    r.file_size = fs::file_size(file->path());
    // Hands the response its share in the temporary file, which keeps the file in place while it
    // is being sent. This comes last because the move empties the local pointer that the lines
    // above still use.
    r.owner = std::move(file);
    return r;
  });
  {
    RawConnection conn(server.port());
    conn.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(tmp.reaches(1));  // the reply is on its way; the client reads none of it
    // The file appears as soon as the handler creates it, before it is filled. The pause leaves
    // time to write it, begin the reply and run into the client that does not read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }  // the client goes away
  EXPECT_TRUE(tmp.reaches(0));
  // And the server serves on.
  httplib::Client client("127.0.0.1", server.port());
  // This reply is made from a new 32 MiB file and read to its end, so the last check also covers
  // removal after a normal, complete transfer.
  auto res = client.Get("/again");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(tmp.reaches(0));
}

}  // namespace
}  // namespace morvinta::http
