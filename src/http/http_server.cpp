#include "http/http_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/log.hpp"
#include "core/temp_file.hpp"
#include "core/text.hpp"
#include "http/connection_places.hpp"
#include "http/tcp_progress.hpp"

namespace morvinta::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

constexpr const char* kTarget = "morvinta::http";
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kFirstRead = 4096;

// Owns a POSIX descriptor; files are read with plain read(2) on the pool.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string_view to_std(beast::string_view s) { return {s.data(), s.size()}; }

using core::iequals_ascii;

// A handler's header must not be able to split the response.
bool safe_header(const Header& h) {
  if (h.name.empty()) return false;
  auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  return std::none_of(h.name.begin(), h.name.end(), bad) && std::none_of(h.value.begin(), h.value.end(), bad) &&
         h.name.find(':') == std::string::npos && h.name.find(' ') == std::string::npos;
}

bool status_has_body(int status) { return !(status < 200 || status == 204 || status == 304); }

std::string http_date_now() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string peer_text(const tcp::socket& socket) {
  beast::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  auto address = endpoint.address();
  // A dual-stack listener sees IPv4 clients as ::ffff:a.b.c.d.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

// The path of a request target: origin form "/p?q", absolute form
// "http://host/p?q" (sent to proxies, allowed for servers too), or "*".
std::string path_of(std::string_view target) {
  auto no_query = target.substr(0, target.find('?'));
  if (!no_query.empty() && no_query.front() != '/') {
    const auto scheme_end = no_query.find("://");
    if (scheme_end != std::string_view::npos) {
      const auto slash = no_query.find('/', scheme_end + 3);
      return slash == std::string_view::npos ? std::string("/") : std::string(no_query.substr(slash));
    }
  }
  return std::string(no_query);
}

// The connections a stop waits for: those receiving or being served a
// request, those still listened to for a last request, and those closing
// in order after an answer.
struct RequestTally {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t open = 0;

  // Waits until none is left, or until `deadline`; true when none is.
  bool wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return idle.wait_until(lock, deadline, [this] { return open == 0; });
  }
};

// Held while the stop must wait for a connection.
class OpenRequest {
 public:
  explicit OpenRequest(RequestTally* tally) : tally_(tally) {
    std::lock_guard lock(tally_->mutex);
    ++tally_->open;
  }
  ~OpenRequest() {
    std::lock_guard lock(tally_->mutex);
    if (--tally_->open == 0) tally_->idle.notify_all();
  }
  OpenRequest(const OpenRequest&) = delete;
  OpenRequest& operator=(const OpenRequest&) = delete;

 private:
  RequestTally* tally_;
};
using Hold = std::shared_ptr<OpenRequest>;

void evict_all(const ConnectionPlaces::Victims& victims) {
  for (const auto& victim : victims) {
    if (const auto who = victim.lock()) who->evict();
  }
}

// What a connection needs of its server; the server outlives every handler
// that runs, so plain pointers do.
struct ServerParts {
  const HttpServer::Options* options;
  const HttpServer::Application* app;
  asio::thread_pool* pool;
  RequestTally* requests;
  ConnectionPlaces* places;
  // Set once when the server begins to stop, never cleared.
  const std::atomic<bool>* stopping;
};

// What the pool hands back to the connection: the response, with its file
// already opened (and measured) so the I/O threads never touch the disk.
struct Prepared {
  Response response;
  FileHandle file;
  std::uint64_t file_size = 0;
  // Which file it is, so that one let go while the client does not read is
  // opened again only as that same file.
  dev_t device = 0;
  ino_t inode = 0;
};

}  // namespace

struct HttpServer::Impl {
  Impl(Application a, Options o)
      : options(std::move(o)),
        app(std::move(a)),
        io_threads(options.io_threads != 0 ? options.io_threads
                                            : std::max(1u, std::thread::hardware_concurrency())),
        places({options.max_connections, options.reserved_connections, options.max_connections_per_address}),
        ioc(static_cast<int>(io_threads)),
        pool(std::max<std::size_t>(1, options.worker_threads)),
        acceptor(asio::make_strand(ioc)),
        retry_timer(acceptor.get_executor()),
        parts{&options, &app, &pool, &requests, &places, &stopping} {}

  ~Impl() {
    ioc.stop();
    pool.stop();
    pool.join();
  }

  void accept();
  // A connection just accepted: it takes a place, or is closed when none
  // can be made. On the acceptor's strand.
  void admit(tcp::socket socket);
  // The first step of a stop, on the acceptor's strand.
  void stop_accepting();
  void run_io();

  const Options options;
  const Application app;
  const std::size_t io_threads;
  // Declared before the context and the pool, since connections that end
  // while those are torn down still give their place back.
  RequestTally requests;
  ConnectionPlaces places;
  std::atomic<bool> stopping{false};
  // Declared before the pool and the acceptor so that it outlives them: tasks
  // still queued in the pool hold connections whose sockets belong to it.
  asio::io_context ioc;
  asio::thread_pool pool;
  // On a strand of its own: accepting, and the stop that closes it, never
  // run at once.
  tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  std::uint16_t bound_port = 0;
  const ServerParts parts;
};

namespace {

using Clock = std::chrono::steady_clock;

class Session : public std::enable_shared_from_this<Session>, public PlacedConnection {
 public:
  Session(tcp::socket&& socket, const ServerParts& server)
      : server_(server),
        peer_ip_(peer_text(socket)),
        stream_(std::move(socket)),
        wait_timer_(stream_.get_executor()),
        reply_timer_(stream_.get_executor()) {}

  ~Session() {
    if (ticket_ != 0) server_.places->leave(ticket_);
  }

  // Takes a place; false when none can be made (the connection is then
  // closed with the session).
  bool take_place() {
    ConnectionPlaces::Victims victims;
    ticket_ = server_.places->arrive(peer_ip_, weak_from_this(), received_, Clock::now(), victims);
    evict_all(victims);
    return ticket_ != 0;
  }

  // `hold`: during a stop, what the stop waits on until the connection has
  // been listened to for a last request.
  void start(Hold hold) {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this(), hold = std::move(hold)]() mutable {
      if (hold && !self->owed_) self->owed_ = std::move(hold);
      self->wait_for_request();
    });
  }

  // From any thread: closes the connection, which has not delivered a whole
  // request or does not take its reply.
  void evict() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->stage_ == ConnectionPlaces::Stage::Unread) return self->drop();
      beast::error_code ignored;
      self->stream_.socket().close(ignored);
    });
  }

  // From any thread, once, when the server begins to stop: a connection
  // waiting between requests is listened to a moment longer, then closed.
  void stop(Hold hold) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), hold = std::move(hold)]() mutable {
      if (!self->waiting_) return;  // it sees the stop at its next step
      if (!self->owed_) self->owed_ = std::move(hold);
      self->arm_wait(self->server_.options->stop_last_call);
    });
  }

 private:
  struct FileStream {
    // Closed while the client does not read, then opened again by its path.
    FileHandle file;
    std::filesystem::path path;
    std::shared_ptr<const void> owner;  // keeps a work file, and with it the path
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;
    std::unique_ptr<char[]> buffer{new char[kChunkSize]};
    bhttp::response<bhttp::buffer_body> message;
    std::optional<bhttp::response_serializer<bhttp::buffer_body>> serializer;
  };

  bool stopping() const { return server_.stopping->load(); }

  bool move_to(ConnectionPlaces::Stage stage) {
    ConnectionPlaces::Victims victims;
    const bool kept = server_.places->move(ticket_, stage, Clock::now(), victims);
    evict_all(victims);
    if (kept) stage_ = stage;
    return kept;
  }

  // The connection does not take its reply (true), or takes it again.
  bool mark_unread(bool unread) {
    if (unread == (stage_ == ConnectionPlaces::Stage::Unread)) return true;
    if (unread) stage_before_unread_ = stage_;
    return move_to(unread ? ConnectionPlaces::Stage::Unread : stage_before_unread_);
  }

  // Between requests: the connection waits for the first byte of the next
  // one, among the connections that may be closed to make room.
  void wait_for_request() {
    spool_parser_.reset();
    spool_file_.reset();
    parser_.emplace();
    // With an admission each request's limit is set once its head is known
    // (an upload route takes far more than the default), so the head is not
    // refused for the length it announces.
    if (server_.options->admit) {
      parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    } else {
      parser_->body_limit(server_.options->body_limit);
    }
    parser_->header_limit(server_.options->header_limit);
    if (buffer_.size() > 0) return begin_request();  // a pipelined request
    if (!move_to(ConnectionPlaces::Stage::Waiting)) return close_now();
    if (stopping()) {
      if (!owed_) owed_ = std::make_shared<OpenRequest>(server_.requests);
      arm_wait(server_.options->stop_last_call);
    } else {
      owed_.reset();
      arm_wait(std::min(server_.options->first_byte_timeout, server_.options->header_timeout));
    }
    waiting_ = true;
    stream_.expires_never();
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->on_first_bytes(ec, n);
    });
  }

  // Ends the wait for a first byte after `wait`, without closing the socket
  // under a request that may be arriving.
  void arm_wait(std::chrono::milliseconds wait) {
    const auto generation = ++wait_generation_;
    wait_timer_.expires_after(wait);
    wait_timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
      if (ec || !self->waiting_ || generation != self->wait_generation_) return;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
  }

  void on_first_bytes(beast::error_code ec, std::size_t n) {
    waiting_ = false;
    ++wait_generation_;
    wait_timer_.cancel();
    if (!ec) {
      buffer_.commit(n);
      return begin_request();
    }
    if (ec != asio::error::operation_aborted || !stream_.socket().is_open()) {
      return close_now();  // went away, or closed to make room
    }
    // The wait ran out (or the server stops). A request that has just come
    // is read all the same: closing with it unread would reset the connection.
    beast::error_code read_ec;
    const std::size_t ready = stream_.socket().available(read_ec);
    if (!read_ec && ready > 0) {
      const std::size_t got = stream_.socket().read_some(buffer_.prepare(std::min(ready, kFirstRead)), read_ec);
      if (!read_ec && got > 0) {
        buffer_.commit(got);
        return begin_request();
      }
    }
    if (stopping()) return linger_close();
    close_now();
  }

  void begin_request() {
    if (!move_to(ConnectionPlaces::Stage::Receiving)) return close_now();
    received_->store(buffer_.size(), std::memory_order_relaxed);
    begun_in_stop_ = stopping();
    if (!owed_) owed_ = std::make_shared<OpenRequest>(server_.requests);
    head_deadline_ = Clock::now() + server_.options->header_timeout;
    read_head();
  }

  // The head a piece at a time against one deadline for all of it, so that
  // a client trickling its head is dropped when the deadline passes however
  // often it sends a byte.
  void read_head() {
    if (parser_->is_header_done()) return on_head({});
    stream_.expires_at(head_deadline_);
    bhttp::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->on_head(ec);
      self->received_->fetch_add(n, std::memory_order_relaxed);
      self->read_head();
    });
  }

  void on_head(beast::error_code ec) {
    if (ec) return fail_read(ec);
    version_ = parser_->get().version();
    // A request that began after the stop is not started: the client learns
    // at once that it may send it again elsewhere or later.
    if (begun_in_stop_) return refuse(Response::empty(503), "the server is stopping");
    if (parser_->is_done() || !server_.options->admit) return continue_body();
    // The head decides whether the body is read at all, and how much of it,
    // so that a caller without rights cannot make the server hold a body.
    const auto& head = parser_->get();
    Request request;
    fill_request_head(request, head);
    stream_.expires_never();
    asio::post(*server_.pool, [self = shared_from_this(), request = std::move(request)]() mutable {
      HttpServer::Admission admission;
      try {
        admission = self->server_.options->admit(request);
      } catch (const std::exception& e) {
        core::log::errorf(kTarget, "admitting {} {} failed: {}", request.method, request.path, e.what());
        admission.refusal = Response::empty(500);
      }
      asio::post(self->stream_.get_executor(),
                 [self, admission = std::move(admission)]() mutable { self->on_admission(std::move(admission)); });
    });
  }

  void on_admission(HttpServer::Admission admission) {
    if (admission.refusal) return refuse(std::move(*admission.refusal), "refused before its body");
    const auto length = parser_->content_length();
    if (length && *length > admission.body_limit) return refuse(413, "body over the route's limit");
    parser_->body_limit(admission.body_limit);  // a chunked body is counted as it arrives
    if (admission.spool) {
      // From here on the body goes to a private temporary file.
      try {
        spool_file_ = std::make_shared<core::TempFile>("upload");
      } catch (const std::exception& e) {
        core::log::errorf(kTarget, "cannot spool an upload: {}", e.what());
        return refuse(500, "no spool file");
      }
      spool_parser_.emplace(std::move(*parser_));
      parser_.reset();
      beast::error_code ec;
      spool_parser_->get().body().open(spool_file_->path().c_str(), beast::file_mode::write, ec);
      if (ec) {
        core::log::errorf(kTarget, "cannot spool an upload: {}", ec.message());
        spool_parser_.reset();
        spool_file_.reset();
        return refuse(500, "no spool file");
      }
      spool_parser_->body_limit(admission.body_limit);
    }
    continue_body();
  }

  // The parser reading the current request: the spooling one once the
  // admission chose it.
  template <class Action>
  decltype(auto) with_parser(Action&& action) {
    if (spool_parser_) return action(*spool_parser_);
    return action(*parser_);
  }

  void continue_body() {
    const auto& head = with_parser([](auto& p) -> const bhttp::request_header<>& { return p.get(); });
    const bool done = with_parser([](auto& p) { return p.is_done(); });
    if (!done && head.version() >= 11 && iequals_ascii(to_std(head[bhttp::field::expect]), "100-continue")) {
      // Clients that ask wait for this before they send a large body.
      auto interim = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, head.version());
      // A few bytes into buffers that hold the whole reply: only a client
      // that is gone leaves them untaken.
      stream_.expires_after(server_.options->reply_timeout);
      bhttp::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code ec2, std::size_t) {
        if (ec2) return self->close_now();
        self->start_body();
      });
      return;
    }
    start_body();
  }

  void start_body() {
    body_started_ = Clock::now();
    body_received_ = 0;
    read_body();
  }

  // The body a piece at a time. A living upload goes on however long it
  // is, as long as it keeps up the minimum rate (after a grace at its
  // start) and never falls silent for long; a client that trickles or stops
  // is dropped.
  void read_body() {
    if (with_parser([](auto& p) { return p.is_done(); })) return on_body({});
    const auto& o = *server_.options;
    const auto earned = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(body_received_) / static_cast<double>(std::max<std::uint64_t>(1, o.body_min_rate))));
    stream_.expires_at(std::min(Clock::now() + o.body_timeout, body_started_ + o.body_rate_grace + earned));
    with_parser([this](auto& p) {
      bhttp::async_read_some(stream_, buffer_, p, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        if (ec) return self->on_body(ec);
        self->body_received_ += n;
        self->received_->fetch_add(n, std::memory_order_relaxed);
        self->read_body();
      });
    });
  }

  void fail_read(beast::error_code ec) {
    // A peer that hung up, timed out or went away between requests gets no answer.
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset || ec == asio::error::eof) {
      return close_now();
    }
    int status = 0;
    if (ec == bhttp::error::body_limit) {
      status = 413;
    } else if (ec == bhttp::error::header_limit) {
      status = 431;
    } else if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) {
      status = 400;
    }
    if (status == 0) return close_now();
    refuse(status, ec.message());
  }

  // Answers a request that cannot be handled, then closes.
  void refuse(int status, const std::string& reason) {
    version_ = 11;
    refuse(Response::empty(status), reason);
  }
  void refuse(Response response, const std::string& reason) {
    core::log::debugf(kTarget, "refusing request from {}: {}", peer_ip_, reason);
    head_request_ = false;
    keep_alive_ = false;
    linger_ = true;
    Prepared refusal;
    refusal.response = std::move(response);
    send(std::move(refusal));
  }

  template <class Head>
  void fill_request_head(Request& request, const Head& message) const {
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.path = path_of(request.target);
    if (const auto q = request.target.find('?'); q != std::string::npos) request.query = request.target.substr(q + 1);
    for (const auto& field : message) {
      request.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    request.peer_ip = peer_ip_;
  }

  template <class Message>
  void finish_head(const Message& message) {
    head_request_ = message.method() == bhttp::verb::head;
    keep_alive_ = message.keep_alive();
    version_ = message.version();
    linger_ = false;
  }

  void on_body(beast::error_code ec) {
    if (ec) return fail_read(ec);
    // Arrived whole: from here on the connection is not closed for room.
    if (!move_to(ConnectionPlaces::Stage::Served)) return close_now();
    Request request;
    if (spool_parser_) {
      auto message = spool_parser_->release();
      spool_parser_.reset();
      message.body().close();
      fill_request_head(request, message);
      request.body_file = std::move(spool_file_);
      finish_head(message);
    } else {
      auto message = parser_->release();
      parser_.reset();
      fill_request_head(request, message);
      request.body = std::move(message.body());
      finish_head(message);
    }
    stream_.expires_never();

    asio::post(*server_.pool, [self = shared_from_this(), request = std::move(request)]() mutable {
      self->handle(request);
    });
  }

  // Runs on the blocking pool.
  void handle(Request& request) {
    Prepared prepared;
    try {
      prepared.response = (*server_.app)(request);
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "request {} {} failed: {}", request.method, request.path, e.what());
      prepared.response = Response::empty(500);
    } catch (...) {
      core::log::errorf(kTarget, "request {} {} failed with an unknown exception", request.method, request.path);
      prepared.response = Response::empty(500);
    }
    // A spooled body goes as soon as the handler is done with it, before the
    // answer is sent.
    request.body_file.reset();
    auto& response = prepared.response;
    if (response.status < 100 || response.status > 999) {
      core::log::errorf(kTarget, "request {} {} answered with invalid status {}", request.method, request.path,
                        response.status);
      response = Response::empty(500);
    }
    if (response.file && status_has_body(response.status)) {
      const int fd = ::open(response.file->c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        core::log::errorf(kTarget, "cannot open {} for {} {}: {}", response.file->string(), request.method,
                          request.path, std::strerror(err));
        response = Response::empty(500);
      } else {
        prepared.file = FileHandle(fd);
        // The file as it is now decides the length, not a size measured earlier.
        prepared.file_size = static_cast<std::uint64_t>(st.st_size);
        prepared.device = st.st_dev;
        prepared.inode = st.st_ino;
        if (head_request_) {
          prepared.file.reset();
        } else {
          server_.places->hold_file(ticket_, true);
        }
      }
    }
    asio::post(stream_.get_executor(), [self = shared_from_this(), prepared = std::move(prepared)]() mutable {
      self->send(std::move(prepared));
    });
  }

  template <class Body>
  void fill_head(bhttp::response<Body>& message, const Response& response) {
    message.version(version_);
    message.result(static_cast<unsigned>(response.status));
    for (const auto& h : response.headers.items()) {
      if (iequals_ascii(h.name, "content-length") || iequals_ascii(h.name, "transfer-encoding")) continue;
      if (iequals_ascii(h.name, "connection")) {
        if (lists_token(h.value, "close")) keep_alive_ = false;
        continue;
      }
      if (!safe_header(h)) {
        core::log::warnf(kTarget, "dropping response header '{}' with a forbidden character", h.name);
        continue;
      }
      message.insert(beast::string_view(h.name.data(), h.name.size()), h.value);
    }
    if (!response.headers.has("date")) message.set(bhttp::field::date, http_date_now());
    // A stopping server takes no further request on this connection.
    if (stopping()) keep_alive_ = false;
    message.keep_alive(keep_alive_);
  }

  void send(Prepared prepared) {
    begin_reply();
    const Response& response = prepared.response;
    const bool has_body = status_has_body(response.status);
    if (head_request_ || !has_body) {
      auto message = std::make_shared<bhttp::response<bhttp::empty_body>>();
      fill_head(*message, response);
      if (has_body) {
        if (response.file) {
          message->content_length(prepared.file_size);
        } else if (!response.body.empty()) {
          message->content_length(response.body.size());
        } else if (const auto* declared = response.headers.find("content-length");
                   declared != nullptr && !declared->empty() &&
                   std::all_of(declared->begin(), declared->end(), [](char c) { return c >= '0' && c <= '9'; })) {
          // A HEAD handler may state the length of what GET would send.
          message->set(bhttp::field::content_length, *declared);
        }
      }
      return write_message(message);
    }
    if (response.file) return send_file(std::move(prepared));
    auto message = std::make_shared<bhttp::response<bhttp::string_body>>();
    fill_head(*message, response);
    message->body() = std::move(prepared.response.body);
    message->content_length(message->body().size());
    write_message(message);
  }

  template <class Message>
  void write_message(const std::shared_ptr<Message>& message) {
    begin_write();
    bhttp::async_write(stream_, *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t n) {
      if (!self->end_write(n) || ec) return self->close_now();
      self->after_response();
    });
  }

  void send_file(Prepared prepared) {
    file_ = std::make_unique<FileStream>();
    file_->file = std::move(prepared.file);
    file_->path = *prepared.response.file;
    file_->owner = std::move(prepared.response.owner);
    file_->device = prepared.device;
    file_->inode = prepared.inode;
    file_->remaining = prepared.file_size;
    fill_head(file_->message, prepared.response);
    file_->message.content_length(prepared.file_size);
    file_->message.body().data = nullptr;
    file_->message.body().more = file_->remaining > 0;
    file_->serializer.emplace(file_->message);
    if (file_->remaining == 0) return write_chunk(0);
    read_chunk();
  }

  void read_chunk() {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, file_->remaining));
    asio::post(*server_.pool, [self = shared_from_this(), want] {
      FileStream& stream = *self->file_;
      const char* failure = nullptr;
      int err = 0;
      if (!stream.file) failure = self->reopen_file(err);
      ssize_t got = 0;
      if (failure == nullptr) {
        do {
          got = ::pread(stream.file.get(), stream.buffer.get(), want, static_cast<off_t>(stream.offset));
        } while (got < 0 && errno == EINTR);
        if (got < 0) err = errno;
        if (got == 0) failure = "file shrank";
      }
      asio::post(self->stream_.get_executor(), [self, got, err, failure] {
        if (failure != nullptr || got <= 0) {
          // The head already promised a length; only closing can tell the client.
          core::log::errorf(kTarget, "streaming a file to {} stopped early: {}", self->peer_ip_,
                            err != 0 ? std::strerror(err) : failure);
          return self->close_now();
        }
        self->file_->offset += static_cast<std::uint64_t>(got);
        self->write_chunk(static_cast<std::size_t>(got));
      });
    });
  }

  // On the pool: the reply's file again, after it was let go while the
  // client did not read. Only the same file will do: one replaced meanwhile
  // would not match the length already sent. Null, or why not.
  const char* reopen_file(int& err) {
    FileStream& stream = *file_;
    const int fd = ::open(stream.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      return "cannot open it again";
    }
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      err = errno;
      return "cannot open it again";
    }
    if (st.st_dev != stream.device || st.st_ino != stream.inode) return "file replaced";
    stream.file = std::move(file);
    server_.places->hold_file(ticket_, true);
    return nullptr;
  }

  void write_chunk(std::size_t size) {
    auto& body = file_->message.body();
    file_->remaining -= size;
    body.data = size > 0 ? file_->buffer.get() : nullptr;
    body.size = size;
    body.more = file_->remaining > 0;
    begin_write();
    bhttp::async_write(stream_, *file_->serializer, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec == bhttp::error::need_buffer) ec = {};
      if (!self->end_write(n) || ec) return self->close_now();
      if (!self->file_->serializer->is_done()) return self->read_chunk();
      self->release_file();
      self->file_.reset();
      self->after_response();
    });
  }

  // The file of the reply being written is let go (its descriptor closed).
  // Only while a write is under way, never while the pool reads it.
  void release_file() {
    if (!file_ || !file_->file) return;
    file_->file.reset();
    server_.places->hold_file(ticket_, false);
  }

  // The reply is watched from its first write to its end, by what the
  // client has taken of it: enough of it, and never nothing for too long.
  void begin_reply() {
    const auto now = Clock::now();
    replying_ = true;
    reply_started_ = now;
    last_progress_ = now;
    // Counted from the first look on (see watch_reply), so that a reply done
    // before then costs no look at all.
    acknowledged_.reset();
    counted_since_ = now;
    taken_ = 0;
    if (!watching_) {
      watching_ = true;
      arm_watch();
    }
  }

  void end_reply() { replying_ = false; }

  void begin_write() {
    stream_.expires_never();
    writing_ = true;
    last_progress_ = Clock::now();
  }

  // False when the connection was closed for room meanwhile.
  bool end_write(std::size_t written) {
    writing_ = false;
    // Without the kernel's count, what it accepted is what was taken.
    if (!kernel_counts_) taken_ += written;
    last_progress_ = Clock::now();
    // The client took enough for the write to end: it reads again.
    return mark_unread(false);
  }

  void arm_watch() {
    const auto& o = *server_.options;
    const auto every = std::clamp(std::min(o.reply_stall, o.reply_timeout), std::chrono::milliseconds(10),
                                  std::chrono::milliseconds(1000));
    reply_timer_.expires_after(every);
    reply_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) {
        self->watching_ = false;
        return;
      }
      self->watch_reply();
    });
  }

  void watch_reply() {
    if (!replying_ || !stream_.socket().is_open()) {
      watching_ = false;
      return;
    }
    const auto& o = *server_.options;
    const auto now = Clock::now();
    if (kernel_counts_) {
      const auto now_acknowledged = bytes_acknowledged(stream_.socket().native_handle());
      if (!now_acknowledged) {
        kernel_counts_ = false;
      } else if (acknowledged_ && *now_acknowledged > *acknowledged_) {
        taken_ += *now_acknowledged - *acknowledged_;
        last_progress_ = now;
        if (!mark_unread(false)) {
          watching_ = false;
          return drop();
        }
      } else if (!acknowledged_) {
        counted_since_ = now;  // the rate is judged on what is counted
      }
      acknowledged_ = now_acknowledged;
    }
    if (writing_) {
      const auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
          static_cast<double>(taken_) / static_cast<double>(std::max<std::uint64_t>(1, o.reply_min_rate))));
      const bool silent = now - last_progress_ >= o.reply_timeout;
      if (silent || now >= counted_since_ + o.reply_rate_grace + earned) {
        core::log::debugf(kTarget, "dropping the reply to {}: {} bytes taken in {} ms", peer_ip_, taken_,
                          std::chrono::duration_cast<std::chrono::milliseconds>(now - reply_started_).count());
        watching_ = false;
        return drop();
      }
      if (now - last_progress_ >= o.reply_stall) {
        // The client does not read: it holds a place for nothing and no file.
        if (!mark_unread(true)) {
          watching_ = false;
          return drop();
        }
        release_file();
      }
    }
    arm_watch();
  }

  // Resets the connection under a write that waits on the client (the write
  // then fails and the connection ends). What the socket still holds for the
  // client is thrown away rather than kept for one that does not read, and
  // the client learns at once that its reply was cut.
  void drop() {
    beast::error_code ignored;
    stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
    stream_.socket().close(ignored);
  }

  void after_response() {
    end_reply();
    // Once stopping, a connection closes in order after its answer, so that
    // a request the client sent meanwhile does not reset it.
    if (linger_ || (!keep_alive_ && stopping())) return linger_close();
    if (!keep_alive_) return close_now();
    wait_for_request();
  }

  void close_now() {
    replying_ = false;
    reply_timer_.cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
    owed_.reset();
  }

  // After an answer with more of the client's bytes possibly on their way (a
  // refused body, a request sent as the server stops): stop sending, then
  // read and drop for a moment, so that closing does not reset the
  // connection before the client has read the answer.
  void linger_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close_now();
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close_now();
      self->drain();
    });
  }

  const ServerParts server_;
  const std::string peer_ip_;
  beast::tcp_stream stream_;
  // Ends a wait for a first byte (see arm_wait).
  asio::steady_timer wait_timer_;
  std::uint64_t wait_generation_ = 0;
  bool waiting_ = false;
  // Watches a reply as the client takes it (see watch_reply).
  asio::steady_timer reply_timer_;
  bool watching_ = false;  // reply_timer_ armed
  bool replying_ = false;  // from a reply's first write to its end
  bool writing_ = false;   // a write waits to complete
  Clock::time_point reply_started_;
  Clock::time_point counted_since_;  // what the client took is counted from here
  Clock::time_point last_progress_;
  std::optional<std::uint64_t> acknowledged_;  // the kernel's count at the last look
  bool kernel_counts_ = true;                   // false where it does not tell
  std::uint64_t taken_ = 0;                     // bytes of the reply taken by the client
  ConnectionPlaces::Ticket ticket_ = 0;
  ConnectionPlaces::Stage stage_ = ConnectionPlaces::Stage::Waiting;
  ConnectionPlaces::Stage stage_before_unread_ = ConnectionPlaces::Stage::Served;
  const std::shared_ptr<std::atomic<std::uint64_t>> received_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::file_body>> spool_parser_;
  std::shared_ptr<core::TempFile> spool_file_;
  std::unique_ptr<FileStream> file_;
  // Set while a stop must wait for this connection.
  Hold owed_;
  bool begun_in_stop_ = false;
  Clock::time_point head_deadline_;
  Clock::time_point body_started_;
  std::uint64_t body_received_ = 0;
  std::array<char, 4096> drain_buffer_{};
  bool head_request_ = false;
  bool keep_alive_ = false;
  bool linger_ = false;
  unsigned version_ = 11;
};

}  // namespace

void HttpServer::Impl::admit(tcp::socket socket) {
  auto session = std::make_shared<Session>(std::move(socket), parts);
  // Without a place the session, and with it the socket, goes at once.
  if (!session->take_place()) return;
  // Accepted during the stop: the stop waits until it has been listened to.
  session->start(stopping.load() ? std::make_shared<OpenRequest>(&requests) : nullptr);
}

void HttpServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      admit(std::move(socket));
      if (!stopping.load()) accept();
      return;
    }
    if (stopping.load()) return;
    // Out of descriptors and the like: retry shortly instead of spinning.
    core::log::errorf(kTarget, "accepting a connection failed: {}", ec.message());
    retry_timer.expires_after(std::chrono::milliseconds(100));
    retry_timer.async_wait([this](beast::error_code timer_ec) {
      if (!timer_ec && !stopping.load()) accept();
    });
  });
}

void HttpServer::Impl::stop_accepting() {
  stopping.store(true);
  beast::error_code ec;
  acceptor.cancel(ec);
  retry_timer.cancel();
  // Connections the kernel has accepted but we have not yet would be reset
  // when the listener closes: they are taken in and get the stop's answer.
  // At most a full backlog of them, so that clients connecting as fast as
  // they are taken in cannot hold the stop here.
  acceptor.non_blocking(true, ec);
  for (int taken = 0; !ec && acceptor.is_open() && taken <= asio::socket_base::max_listen_connections; ++taken) {
    tcp::socket socket = acceptor.accept(asio::make_strand(ioc), ec);
    if (!ec) admit(std::move(socket));
  }
  acceptor.close(ec);
  for (const auto& placed : places.everyone()) {
    if (const auto connection = placed.lock()) {
      static_cast<Session&>(*connection).stop(std::make_shared<OpenRequest>(&requests));
    }
  }
}

void HttpServer::Impl::run_io() {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "I/O thread caught: {}", e.what());
    } catch (...) {
      core::log::error(kTarget, "I/O thread caught an unknown exception");
    }
  }
}

HttpServer::HttpServer(Application app) : HttpServer(std::move(app), Options{}) {}

HttpServer::HttpServer(Application app, Options options)
    : impl_(std::make_unique<Impl>(std::move(app), std::move(options))) {}

HttpServer::~HttpServer() = default;

void HttpServer::bind(const std::string& ip_text, std::uint16_t port) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(ip_text, ec);
  if (ec) throw std::system_error(ec, "invalid listen address \"" + ip_text + "\"");
  const tcp::endpoint endpoint(address, port);
  auto& acceptor = impl_->acceptor;
  if (acceptor.is_open()) throw std::system_error(std::make_error_code(std::errc::already_connected), "bind");
  acceptor.open(endpoint.protocol(), ec);
  if (ec) throw std::system_error(ec, "open");
  // Lets a restarted server take its port while old connections linger in TIME_WAIT;
  // a port that another process listens on still fails below.
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) {
    acceptor.close();
    throw std::system_error(ec, "bind");
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    throw std::system_error(ec, "listen");
  }
  impl_->bound_port = acceptor.local_endpoint().port();
  asio::post(acceptor.get_executor(), [impl = impl_.get()] { impl->accept(); });
}

std::uint16_t HttpServer::port() const { return impl_->bound_port; }

void HttpServer::run() {
  std::vector<std::thread> threads;
  threads.reserve(impl_->io_threads - 1);
  for (std::size_t i = 1; i < impl_->io_threads; ++i) {
    threads.emplace_back([impl = impl_.get()] { impl->run_io(); });
  }
  impl_->run_io();
  for (auto& t : threads) t.join();
}

void HttpServer::stop() { impl_->ioc.stop(); }

bool HttpServer::shutdown(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // The pending accept may be the I/O threads' only work while handlers
  // run on the pool: without it they would return before the answers are
  // written.
  const auto keep_serving = asio::make_work_guard(impl_->ioc);
  auto stopped = std::make_shared<std::promise<void>>();
  auto done = stopped->get_future();
  asio::post(impl_->acceptor.get_executor(), [impl = impl_.get(), stopped] {
    impl->stop_accepting();
    stopped->set_value();
  });
  done.wait_until(deadline);
  const bool answered = impl_->requests.wait_idle(deadline);
  impl_->ioc.stop();
  return answered;
}

}  // namespace morvinta::http
