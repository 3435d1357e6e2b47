#pragma once
// The HTTP/1.1 listener. Beast and Asio stay inside the server's own files
// (this one's .cpp, connection.*, request_reading.cpp, reply_sending.cpp);
// the rest of the program sees only Request and Response.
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
    // The answer when a body without an announced length passes the limit
    // as it arrives; none: an empty 413.
    std::optional<Response> over_limit;
    // The end of the request's wait at the readers' gate, where the
    // admission's look-ups began one (Request::reads_wait_until).
    std::optional<std::chrono::steady_clock::time_point> reads_wait_until;
  };
  // Runs on the blocking pool, with the head only (the body still empty).
  using Admit = std::function<Admission(const Request& head)>;

  struct Options {
    std::size_t io_threads = 0;        // 0: one per hardware thread
    // Workers for the application (and admissions), handed fairly to the
    // people whose requests wait (see HandlerQueue and `caller`): a person
    // alone may use them all, whoever comes next takes the next free one,
    // `newcomer_workers` more are kept for people with nothing running, and
    // a request whose client left long before its turn is not run.
    std::size_t worker_threads = 64;
    std::size_t newcomer_workers = 8;
    // Who a request counts as, from its head, without waiting on anything
    // (it runs on an I/O thread); none: caller_of. When it answers none for
    // a head, `identify` names the person instead, on a thread of the
    // server's own (a look-up, say), before the request is queued.
    std::function<std::optional<std::string>(const Request& head)> caller;
    std::function<std::string(const Request& head)> identify;
    // The header the operator's reverse proxy names its client in (set on
    // every request, see client_address).
    ForwardedBy forwarded_by = ForwardedBy::Either;
    // The most any body may hold without `admit`; with it, the admission
    // names each request's own limit.
    std::uint64_t body_limit = 64ull * 1024 * 1024;
    // What admitted bodies held in memory may hold in all while they arrive;
    // one that does not fit goes to a temporary file as it arrives instead,
    // and is read back for its handler once whole: an upload within its
    // route's limit is never cut off for room.
    std::uint64_t body_memory = 64ull * 1024 * 1024;
    // What requests not yet whole may hold in all (their heads, the room
    // their bodies are read into, and their connections' own cost): past
    // it, the largest unfinished heads are closed first.
    std::uint64_t unfinished_memory = 64ull * 1024 * 1024;
    std::uint32_t header_limit = 64 * 1024;
    // Connections served at once, each file a reply is read from counting as
    // one more. A newcomer that finds no room takes the place of a connection
    // that does not take its reply, else of one that has not delivered a
    // whole request (the one that has waited longest for a first byte, else
    // the slowest one still receiving its request); when every one is being
    // served, the newcomer's request is answered 503 with Retry-After (a
    // few at once, from the descriptors' margin; beyond, it is closed).
    std::size_t max_connections = 1024;
    // Of those, the places kept for requests that have arrived whole:
    // connections waiting for a request or still receiving one never take them.
    std::size_t reserved_connections = 128;
    // Connections of one remote address at once, whatever they are doing;
    // one more takes the place of one of the address's own that has not
    // delivered a whole request, or is closed when there is none.
    std::size_t max_connections_per_address = 64;
    // When a newcomer finds every place held by requests being served: the
    // newcomer takes a place beyond the limit at once (a few, from the
    // descriptors' margin), and this is asked, on a thread of the server's
    // own, to shed one that only waits (answering it at once), true when it
    // did. It may wait for locks that requests hold: taking connections in
    // never waits for it. Nothing shed: a connection that has not yet
    // delivered a request, none whose request is on its way, gives up its
    // place. None: such a connection gives up its place for the newcomer.
    std::function<bool()> shed_waiter;
    // Waiting for the first byte of a new connection's first request: a
    // connection that sends nothing this long is closed.
    std::chrono::milliseconds first_byte_timeout = std::chrono::seconds(5);
    // Waiting for the next request on a kept-alive connection. Longer than a
    // reverse proxy keeps its pooled connections (60 s is common), so that
    // the server never closes one under the request the proxy sends on it;
    // idle connections give up their place first when places run short.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(75);
    // The whole head of a request, from its first byte: a head that has not
    // arrived in full by then is dropped, however often bytes come.
    std::chrono::milliseconds header_timeout = std::chrono::seconds(10);
    // The body: counted from its start, it must keep up `body_min_rate`
    // bytes a second, of which it may fall `body_rate_grace` behind, and it
    // may be silent for at most `body_timeout` at a time. A client that
    // trickles its body or stops sending is dropped.
    std::uint64_t body_min_rate = 1024;
    std::chrono::milliseconds body_rate_grace = std::chrono::seconds(10);
    std::chrono::milliseconds body_timeout = std::chrono::seconds(30);
    // On a stop, how much longer a connection waiting between requests is
    // listened to: a request arriving meanwhile is answered 503 with
    // "Connection: close" before the connection closes in order.
    std::chrono::milliseconds stop_last_call = std::chrono::milliseconds(250);
    // None: every body up to `body_limit` is read.
    Admit admit;
    // The reply, as the client takes it (counted by what leaves the socket's
    // buffers, not by what is handed to them): from its start it must be
    // taken at `reply_min_rate` bytes a second, of which the client may fall
    // `reply_rate_grace` behind, and nothing of it may stay untaken for
    // longer than `reply_timeout` at a time while the client offers room for
    // more; with its receive window closed, as long again as a reader at
    // the minimum rate needs to empty the buffer behind it (ten times
    // `reply_timeout` at most). A client reading slowly but steadily gets the
    // whole reply however long it takes; one that stalls is dropped, its
    // connection reset (see ReplyPace).
    std::uint64_t reply_min_rate = 1024;
    std::chrono::milliseconds reply_rate_grace = std::chrono::seconds(10);
    std::chrono::milliseconds reply_timeout = std::chrono::seconds(15);
    // A reply that waits this long on a client taking none of it makes the
    // connection one that does not read: it lets go of the reply's file until
    // the client reads again, counts as a request not yet whole, and is the
    // first to give up its place.
    std::chrono::milliseconds reply_stall = std::chrono::seconds(1);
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
  // Stops in order within `grace`: stops accepting connections (taking in
  // those the kernel has already accepted), lets every request whose first
  // byte has arrived finish, with "Connection: close" on its answer, answers
  // 503 with "Connection: close" to a request that begins after this call,
  // closes connections waiting between requests after a last moment, and
  // closes every connection in order (its unread bytes drained, so that the
  // client is never reset), then stops like stop(). True when all of that
  // was done within `grace`. Safe from any thread but the handlers' own.
  bool shutdown(std::chrono::milliseconds grace);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvinta::http
