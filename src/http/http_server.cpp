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
#include <list>
#include <unordered_map>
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

// Requests read and not yet answered, so that a shutdown can let them finish.
struct RequestTally {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t open = 0;

  // Waits until no request is open, or until `deadline`; true when none is.
  bool wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return idle.wait_until(lock, deadline, [this] { return open == 0; });
  }
};

// Held from the moment a request is read until its answer is written (or
// the connection is given up).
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

// A connection that can be closed while it waits for a request's first byte.
class Evictable {
 public:
  virtual void evict() = 0;

 protected:
  ~Evictable() = default;
};

// The connections waiting for the first byte of a request, oldest first.
// Idle connections are cheap to open and an attacker can open thousands:
// they may hold at most `max_waiting` places, and `per_address` per remote
// address, and when one more arrives the longest-waiting one is closed, so
// that idle sockets make room for clients that send requests instead of
// locking them out. Shared between threads.
class WaitingRoom {
 public:
  using Victims = std::vector<std::weak_ptr<Evictable>>;

  WaitingRoom(std::size_t max_waiting, std::size_t per_address)
      : max_waiting_(std::max<std::size_t>(1, max_waiting)), per_address_(std::max<std::size_t>(1, per_address)) {}

  // Registers a waiting connection; returns its ticket and fills `victims`
  // with the connections to close for it (outside any lock).
  std::uint64_t enter(const std::string& address, std::weak_ptr<Evictable> who, Victims& victims) {
    std::lock_guard lock(mutex_);
    auto& mine = by_address_[address];
    if (mine.size() >= per_address_) victims.push_back(remove(mine.front()));
    if (order_.size() >= max_waiting_) victims.push_back(remove(order_.begin()));
    const std::uint64_t ticket = ++tickets_;
    order_.push_back(Entry{ticket, address, std::move(who)});
    by_address_[address].push_back(std::prev(order_.end()));
    return ticket;
  }

  // The connection got its first byte (or failed): false when it had been
  // chosen to be closed in the meantime.
  bool leave(const std::string& address, std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    const auto found = by_address_.find(address);
    if (found == by_address_.end()) return false;
    for (const auto it : found->second) {
      if (it->ticket == ticket) {
        remove(it);
        return true;
      }
    }
    return false;
  }

  // The longest-waiting connection, taken out to be closed; none when no
  // connection waits.
  std::weak_ptr<Evictable> take_oldest() {
    std::lock_guard lock(mutex_);
    if (order_.empty()) return {};
    return remove(order_.begin());
  }

 private:
  struct Entry {
    std::uint64_t ticket;
    std::string address;
    std::weak_ptr<Evictable> who;
  };
  using Place = std::list<Entry>::iterator;

  std::weak_ptr<Evictable> remove(Place place) {
    auto who = std::move(place->who);
    const auto found = by_address_.find(place->address);
    auto& places = found->second;
    places.erase(std::find(places.begin(), places.end(), place));
    if (places.empty()) by_address_.erase(found);
    order_.erase(place);
    return who;
  }

  const std::size_t max_waiting_;
  const std::size_t per_address_;
  std::mutex mutex_;
  std::list<Entry> order_;
  std::unordered_map<std::string, std::vector<Place>> by_address_;  // each in arrival order
  std::uint64_t tickets_ = 0;
};

void evict_all(const WaitingRoom::Victims& victims) {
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
  std::atomic<std::size_t>* connections;
  RequestTally* requests;
  WaitingRoom* waiting;
};

// One of the server's connection places, held while the connection lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::atomic<std::size_t>* count) : count_(count) { count_->fetch_add(1); }
  ~ConnectionSlot() { count_->fetch_sub(1); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::atomic<std::size_t>* count_;
};

// What the pool hands back to the connection: the response, with its file
// already opened (and measured) so the I/O threads never touch the disk.
struct Prepared {
  Response response;
  FileHandle file;
  std::uint64_t file_size = 0;
};

}  // namespace

struct HttpServer::Impl {
  Impl(Application a, Options o)
      : options(std::move(o)),
        app(std::move(a)),
        io_threads(options.io_threads != 0 ? options.io_threads
                                            : std::max(1u, std::thread::hardware_concurrency())),
        ioc(static_cast<int>(io_threads)),
        pool(std::max<std::size_t>(1, options.worker_threads)),
        acceptor(ioc),
        retry_timer(ioc),
        waiting(options.max_connections > options.reserved_connections
                    ? options.max_connections - options.reserved_connections
                    : 1,
                options.max_waiting_per_address),
        parts{&options, &app, &pool, &connections, &requests, &waiting} {}

  ~Impl() {
    ioc.stop();
    pool.stop();
    pool.join();
  }

  void accept();
  void run_io();

  const Options options;
  const Application app;
  const std::size_t io_threads;
  // Open connections; declared first, since sessions that end while the
  // context and the pool are torn down still give their place back.
  std::atomic<std::size_t> connections{0};
  RequestTally requests;
  // Declared before the pool and the acceptor so that it outlives them: tasks
  // still queued in the pool hold connections whose sockets belong to it.
  asio::io_context ioc;
  asio::thread_pool pool;
  tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  WaitingRoom waiting;
  std::uint16_t bound_port = 0;
  const ServerParts parts;
};

namespace {

class Session : public std::enable_shared_from_this<Session>, public Evictable {
 public:
  Session(tcp::socket&& socket, const ServerParts& server)
      : server_(server), slot_(server.connections), peer_ip_(peer_text(socket)), stream_(std::move(socket)) {}

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_head(); });
  }

  // From any thread: closes the connection, which waits for a request.
  void evict() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->stream_.socket().close(ignored);
    });
  }

 private:
  struct FileStream {
    FileHandle file;
    std::uint64_t remaining = 0;
    std::unique_ptr<char[]> buffer{new char[kChunkSize]};
    bhttp::response<bhttp::buffer_body> message;
    std::optional<bhttp::response_serializer<bhttp::buffer_body>> serializer;
  };

  void read_head() {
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
    if (buffer_.size() > 0) return read_rest_of_head();  // a pipelined request
    // Until its first byte the connection waits among the idle ones, which
    // may be closed to make room.
    WaitingRoom::Victims victims;
    waiting_ticket_ = server_.waiting->enter(peer_ip_, weak_from_this(), victims);
    evict_all(victims);
    stream_.expires_after(std::min(server_.options->first_byte_timeout, server_.options->header_timeout));
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->on_first_bytes(ec, n);
    });
  }

  void on_first_bytes(beast::error_code ec, std::size_t n) {
    const bool kept = server_.waiting->leave(peer_ip_, waiting_ticket_);
    if (!kept) return close_now();  // closed to make room
    if (ec) return close_now();     // went away or sent nothing in time
    buffer_.commit(n);
    read_rest_of_head();
  }

  void read_rest_of_head() {
    stream_.expires_after(server_.options->header_timeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&Session::on_head, shared_from_this()));
  }

  void on_head(beast::error_code ec, std::size_t) {
    if (ec) return fail_read(ec);
    if (parser_->is_done() || !server_.options->admit) return continue_body();
    // The head decides whether the body is read at all, and how much of it,
    // so that a caller without rights cannot make the server hold a body.
    const auto& head = parser_->get();
    Request request;
    fill_request_head(request, head);
    version_ = head.version();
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
      stream_.expires_after(server_.options->write_timeout);
      bhttp::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code ec2, std::size_t) {
        if (ec2) return self->close_now();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  // The body a piece at a time, each wait limited on its own, so that a
  // slow but living upload goes on and a silent client is dropped.
  void read_body() {
    if (with_parser([](auto& p) { return p.is_done(); })) return on_body({}, 0);
    stream_.expires_after(server_.options->body_timeout);
    with_parser([this](auto& p) {
      bhttp::async_read_some(stream_, buffer_, p, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->on_body(ec, 0);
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

  void on_body(beast::error_code ec, std::size_t) {
    if (ec) return fail_read(ec);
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

    open_request_.emplace(server_.requests);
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
        if (head_request_) prepared.file.reset();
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
    message.keep_alive(keep_alive_);
  }

  void send(Prepared prepared) {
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
    stream_.expires_after(server_.options->write_timeout);
    bhttp::async_write(stream_, *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
      if (ec) return self->close_now();
      self->after_response();
    });
  }

  void send_file(Prepared prepared) {
    file_ = std::make_unique<FileStream>();
    file_->file = std::move(prepared.file);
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
      ssize_t got;
      do {
        got = ::read(self->file_->file.get(), self->file_->buffer.get(), want);
      } while (got < 0 && errno == EINTR);
      const int err = got < 0 ? errno : 0;
      asio::post(self->stream_.get_executor(), [self, got, err] {
        if (got <= 0) {
          // The head already promised a length; only closing can tell the client.
          core::log::errorf(kTarget, "streaming a file to {} stopped early: {}", self->peer_ip_,
                            got < 0 ? std::strerror(err) : "file shrank");
          return self->close_now();
        }
        self->write_chunk(static_cast<std::size_t>(got));
      });
    });
  }

  void write_chunk(std::size_t size) {
    auto& body = file_->message.body();
    file_->remaining -= size;
    body.data = size > 0 ? file_->buffer.get() : nullptr;
    body.size = size;
    body.more = file_->remaining > 0;
    stream_.expires_after(server_.options->write_timeout);
    bhttp::async_write(stream_, *file_->serializer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) return self->close_now();
      if (!self->file_->serializer->is_done()) return self->read_chunk();
      self->file_.reset();
      self->after_response();
    });
  }

  void after_response() {
    open_request_.reset();
    if (linger_) return linger_close();
    if (!keep_alive_) return close_now();
    read_head();
  }

  void close_now() {
    open_request_.reset();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  // After refusing a request whose body may still be arriving: stop sending,
  // then read and drop for a moment, so that closing does not reset the
  // connection before the client has read the refusal.
  void linger_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return stream_.close();
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->stream_.close();
      self->drain();
    });
  }

  const ServerParts server_;
  const ConnectionSlot slot_;
  const std::string peer_ip_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::file_body>> spool_parser_;
  std::shared_ptr<core::TempFile> spool_file_;
  std::unique_ptr<FileStream> file_;
  std::optional<OpenRequest> open_request_;
  std::uint64_t waiting_ticket_ = 0;
  std::array<char, 4096> drain_buffer_{};
  bool head_request_ = false;
  bool keep_alive_ = false;
  bool linger_ = false;
  unsigned version_ = 11;
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      bool room = connections.load() < options.max_connections;
      if (!room) {
        // Full: the connection that has waited longest for a request makes
        // room; when every one is busy, closing the newcomer at once costs
        // nothing, serving it would cost memory.
        if (const auto idle = waiting.take_oldest().lock()) {
          idle->evict();
          room = true;
        }
      }
      if (room) {
        std::make_shared<Session>(std::move(socket), parts)->start();
      } else {
        beast::error_code ignored;
        socket.close(ignored);
      }
      return accept();
    }
    // Out of descriptors and the like: retry shortly instead of spinning.
    core::log::errorf(kTarget, "accepting a connection failed: {}", ec.message());
    retry_timer.expires_after(std::chrono::milliseconds(100));
    retry_timer.async_wait([this](beast::error_code timer_ec) {
      if (!timer_ec) accept();
    });
  });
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
  asio::post(impl_->ioc, [impl = impl_.get()] { impl->accept(); });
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
  // The acceptor belongs to the I/O threads: it is closed on one of them.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  asio::post(impl_->ioc, [impl = impl_.get(), closed] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->retry_timer.cancel();
    closed->set_value();
  });
  done.wait_until(deadline);
  const bool answered = impl_->requests.wait_idle(deadline);
  impl_->ioc.stop();
  return answered;
}

}  // namespace morvinta::http
