// A connection reading a request: waiting for its first byte (a new
// connection briefly, a kept-alive one as long as proxies keep theirs), its
// head against one deadline, the admission of its head, its body at a
// minimum rate, and then the request handed to the handlers' queue.
#include <poll.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "core/log.hpp"
#include "core/text.hpp"
#include "http/connection.hpp"
#include "http/errors.hpp"
#include "http/guarded_step.hpp"
#include "http/request_identity.hpp"

namespace morvinta::http::server_detail {

namespace {

std::string_view to_std(beast::string_view s) { return {s.data(), s.size()}; }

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

// A body spooled to a file for room, read back into memory for a handler
// that takes it so; on a worker, never an I/O thread.
bool load_spooled_body(Request& request) {
  if (!request.body_file) return true;
  std::ifstream in(request.body_file->path(), std::ios::binary);
  std::string body;
  if (in) {
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
      body.resize(static_cast<std::size_t>(size));
      in.read(body.data(), static_cast<std::streamsize>(body.size()));
    }
  }
  if (!in) {
    core::log::errorf(kTarget, "cannot read back a spooled body of {} {}", request.method, request.path);
    return false;
  }
  request.body = std::move(body);
  request.body_file.reset();
  return true;
}

}  // namespace

// Between requests: the connection waits for the first byte of the next
// one, among the connections that may be closed to make room.
void Connection::wait_for_request() {
  spool_parser_.reset();
  spool_file_.reset();
  spooled_for_room_ = false;
  head_.reset();
  head_tail_.clear();
  head_bytes_ = 0;
  body_room_ = 0;  // the places forget it as the stage ends
  over_limit_.reset();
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
  if (!move_to(ConnectionPlaces::Stage::Waiting) || !hold_request_bytes(true)) {
    return head_in_hand() ? answer_busy() : close_now();
  }
  const auto& o = *server_.options;
  if (stopping()) {
    if (!owed_) owed_ = std::make_shared<OpenRequest>(server_.requests);
    arm_wait(o.stop_last_call);
  } else {
    owed_.reset();
    // A kept-alive connection is a reverse proxy's pooled one as often as
    // not: closing it sooner than the proxy lets go of it cuts the request
    // the proxy sends on it next. Waiting ones give up their place first
    // when places run short, so the long wait costs nobody room.
    arm_wait(answered_ > 0 ? o.idle_timeout : std::min(o.first_byte_timeout, o.header_timeout));
  }
  waiting_ = true;
  stream_.expires_never();
  stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->on_first_bytes(ec, n);
  });
}

// Ends the wait for a first byte after `wait`, without closing the socket
// under a request that may be arriving.
void Connection::arm_wait(std::chrono::milliseconds wait) {
  const auto generation = ++wait_generation_;
  wait_timer_.expires_after(wait);
  wait_timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
    if (ec || !self->waiting_ || generation != self->wait_generation_) return;
    beast::error_code ignored;
    self->stream_.socket().cancel(ignored);
  });
}

void Connection::on_first_bytes(beast::error_code ec, std::size_t n) {
  if (shed_) return;  // answered busy for room meanwhile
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

void Connection::begin_request() {
  // Closed for room as its request came: answered when its head is here.
  if (!move_to(ConnectionPlaces::Stage::Receiving)) return head_in_hand() ? answer_busy() : close_now();
  received_->store(buffer_.size(), std::memory_order_relaxed);
  begun_in_stop_ = stopping();
  if (!owed_) owed_ = std::make_shared<OpenRequest>(server_.requests);
  head_deadline_ = Clock::now() + server_.options->header_timeout;
  read_head();
}

// The head a piece at a time against one deadline for all of it, so that
// a client trickling its head is dropped when the deadline passes however
// often it sends a byte. Each piece is read here, not by Beast's read of a
// message (which reads on until the head is whole), so that what an
// unfinished head holds is counted as it grows.
void Connection::read_head() {
  beast::error_code ec;
  const std::size_t used = parser_->put(buffer_.data(), ec);
  // Its last bytes taken, for head_in_hand.
  const std::size_t kept = std::min<std::size_t>(used, 3);
  head_tail_.append(static_cast<const char*>(buffer_.data().data()) + used - kept, kept);
  if (head_tail_.size() > 3) head_tail_.erase(0, head_tail_.size() - 3);
  buffer_.consume(used);
  if (ec && ec != bhttp::error::need_more) return on_head(ec);
  if (parser_->is_header_done()) return on_head({});
  // Into the room the buffer has, growing it only as the head does: a small
  // head holds a small buffer.
  const std::size_t piece =
      std::clamp<std::size_t>(buffer_.capacity() - buffer_.size(), kHeadPiece / 32, kHeadPiece);
  buffer_.prepare(piece);
  if (!hold_request_bytes(true)) return head_in_hand() ? answer_busy() : close_now();
  stream_.expires_at(head_deadline_);
  stream_.async_read_some(buffer_.prepare(piece), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (self->shed_) return;  // answered busy for room meanwhile
    if (ec) return self->on_head(ec);
    self->buffer_.commit(n);
    self->received_->fetch_add(n, std::memory_order_relaxed);
    self->read_head();
  });
}

void Connection::on_head(beast::error_code ec) {
  if (ec) return fail_read(ec);
  version_ = parser_->get().version();
  keep_head();
  // A request that began after the stop is not started: the client learns
  // at once that it may send it again elsewhere or later.
  if (begun_in_stop_) return refuse(Response::empty(503), "the server is stopping");
  if (parser_->is_done() || !server_.options->admit) return continue_body();
  // The head decides whether the body is read at all, and how much of it,
  // so that a caller without rights cannot make the server hold a body.
  // Meanwhile nothing is read: the connection is no slow sender, and is not
  // closed for room; it keeps no more buffer than the body's start needs.
  stream_.expires_never();
  if (buffer_.capacity() > kFirstRead * 4) buffer_.shrink_to_fit();
  if (!move_to(ConnectionPlaces::Stage::Heard) || !hold_request_bytes(false)) return give_up_place();
  queue_as_person(*head_, [self = shared_from_this()](Request& request) {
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

void Connection::on_admission(HttpServer::Admission admission) {
  if (shed_) return;  // answered busy meanwhile
  if (admission.refusal && close_unanswered(admission.refusal->status)) return;
  if (admission.refusal) return refuse(std::move(*admission.refusal), "refused before its body");
  const auto length = parser_->content_length();
  if (length && *length > admission.body_limit) return refuse(413, "body over the route's limit");
  if (!move_to(ConnectionPlaces::Stage::Receiving)) return give_up_place();
  if (head_) head_->reads_wait_until = admission.reads_wait_until;
  parser_->body_limit(admission.body_limit);  // a chunked body is counted as it arrives
  over_limit_ = std::move(admission.over_limit);
  if (admission.spool) {
    // From here on the body goes to a private temporary file.
    if (!spool_body(admission.body_limit)) return refuse(500, "no spool file");
  } else if (!server_.places->reserve_body(ticket_, length.value_or(admission.body_limit))) {
    // Memory holds as many bodies as it may: this one goes to a file as it
    // arrives, and is read back for its handler once whole, so that an
    // upload within its route's limit is never cut off for room.
    if (!spool_body(admission.body_limit)) return refuse(server_busy_response(), "no room for the body");
    spooled_for_room_ = true;
  }
  continue_body();
}

bool Connection::spool_body(std::uint64_t limit) {
  try {
    spool_file_ = std::make_shared<core::TempFile>("upload");
  } catch (const std::exception& e) {
    core::log::errorf(kTarget, "cannot spool an upload: {}", e.what());
    return false;
  }
  spool_parser_.emplace(std::move(*parser_));
  parser_.reset();
  beast::error_code ec;
  spool_parser_->get().body().open(spool_file_->path().c_str(), beast::file_mode::write, ec);
  if (ec) {
    core::log::errorf(kTarget, "cannot spool an upload: {}", ec.message());
    parser_.emplace(std::move(*spool_parser_));
    spool_parser_.reset();
    spool_file_.reset();
    return false;
  }
  spool_parser_->body_limit(limit);
  return true;
}

// The parser reading the current request: the spooling one once the
// admission chose it.
template <class Action>
decltype(auto) Connection::with_parser(Action&& action) {
  if (spool_parser_) return action(*spool_parser_);
  return action(*parser_);
}

void Connection::continue_body() {
  const auto& head = with_parser([](auto& p) -> const bhttp::request_header<>& { return p.get(); });
  const bool done = with_parser([](auto& p) { return p.is_done(); });
  if (!done && head.version() >= 11 && core::iequals_ascii(to_std(head[bhttp::field::expect]), "100-continue")) {
    // Clients that ask wait for this before they send a large body.
    auto interim = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, head.version());
    // A few bytes into buffers that hold the whole reply: only a client
    // that is gone leaves them untaken.
    stream_.expires_after(server_.options->reply_timeout);
    interim_writing_ = true;
    bhttp::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code ec2, std::size_t n) {
      self->interim_writing_ = false;
      self->sent_ += n;
      if (ec2) return self->close_now();
      if (self->shed_) return self->refuse(server_busy_response(), "closed for room");
      self->start_body();
    });
    return;
  }
  start_body();
}

void Connection::start_body() {
  body_started_ = Clock::now();
  body_received_ = 0;
  read_body();
}

// The body a piece at a time. A living upload goes on however long it
// is, as long as it keeps up the minimum rate (after a grace at its
// start) and never falls silent for long; a client that trickles or stops
// is dropped.
void Connection::read_body() {
  if (with_parser([](auto& p) { return p.is_done(); })) return on_body({});
  const auto& o = *server_.options;
  const auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      static_cast<double>(body_received_) / static_cast<double>(std::max<std::uint64_t>(1, o.body_min_rate))));
  stream_.expires_at(std::min(Clock::now() + o.body_timeout, body_started_ + o.body_rate_grace + earned));
  fit_body_room();
  if (!hold_request_bytes(false)) return give_up_place();
  with_parser([this](auto& p) {
    bhttp::async_read_some(stream_, buffer_, p, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (self->shed_) return;  // answered busy for room meanwhile
      if (ec) return self->on_body(ec);
      self->body_received_ += n;
      self->received_->fetch_add(n, std::memory_order_relaxed);
      self->read_body();
    });
  });
}

// A body that has arrived in the socket is taken in pieces of up to
// kBodyPiece, not of the first read's size: a large upload read 4 kB at a
// time takes a read, and the wake-up of an I/O thread, for each 4 kB, and
// beside busy cores each wake-up waits for its turn. The larger room is
// held only while bytes wait in the socket for it; a connection waiting
// for its client keeps the room of its first read, as before. Room beyond
// a first read's is what the places share among every body being read:
// many uploads at once hold a few large rooms between them, and that room
// counts against no bound that closes a connection; a body that finds none
// left is read a first read's size at a time, as before.
void Connection::fit_body_room() {
  beast::error_code ec;
  const std::size_t ready = stream_.socket().available(ec);
  const std::size_t room = buffer_.capacity() - buffer_.size();
  if (!ec && ready > room) {
    // Never less than the buffer holds already: what it keeps stays shared.
    const std::size_t wanted = std::max(buffer_.capacity(), buffer_.size() + std::min(ready, kBodyPiece));
    body_room_ = server_.places->share_room(ticket_, wanted > kFirstRead ? wanted - kFirstRead : 0);
    const std::size_t fits = std::min<std::size_t>(wanted, kFirstRead + body_room_);
    if (fits > buffer_.capacity()) buffer_.reserve(fits);
  } else if ((ec || ready == 0) && (body_room_ > 0 || buffer_.capacity() > kFirstRead * 4)) {
    buffer_.shrink_to_fit();
    buffer_.reserve(buffer_.size() + kFirstRead);
    body_room_ = server_.places->share_room(ticket_, 0);
  }
}

void Connection::fail_read(beast::error_code ec) {
  // A peer that hung up, timed out or went away between requests gets no answer.
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || ec == beast::error::timeout ||
      ec == asio::error::operation_aborted || ec == asio::error::connection_reset || ec == asio::error::eof) {
    return close_now();
  }
  int status = 0;
  if (ec == bhttp::error::body_limit) {
    // A body that grew past its limit as it came (chunked) is refused in the
    // words one announced past it would have been.
    if (over_limit_) return refuse(std::move(*over_limit_), ec.message());
    status = 413;
  } else if (ec == bhttp::error::header_limit) {
    // Said in words, as every other refusal is: a long query string is the
    // usual cause.
    return refuse(Response::text(431, fmt::format("Request header fields too large: the request line and its "
                                                  "header fields may hold at most {} bytes",
                                                  server_.options->header_limit)),
                  ec.message());
  } else if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) {
    status = 400;
  }
  if (status == 0) return close_now();
  refuse(status, ec.message());
}

template <class Head>
void Connection::fill_request_head(Request& request, const Head& message) const {
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.path = path_of(request.target);
  if (const auto q = request.target.find('?'); q != std::string::npos) request.query = request.target.substr(q + 1);
  for (const auto& field : message) {
    request.headers.add(std::string(field.name_string()), std::string(field.value()));
  }
  request.peer_ip = peer_ip_;
  request.forwarded_by = server_.options->forwarded_by;
}

// A chunked body may end in trailer fields, which the parser adds to the
// message's fields as if the head had held them (beside the head's own of
// the same name). They come after the proxy wrote its line and after every
// decision on the head, so they decide nothing: the request keeps the head
// read before any of its body.
void Connection::keep_head() {
  head_.emplace();
  fill_request_head(*head_, parser_->get());
  head_keep_alive_ = parser_->get().keep_alive();
  std::uint64_t size = head_->target.size() + head_->method.size();
  for (const auto& field : head_->headers.items()) size += field.name.size() + field.value.size() + 32;
  head_bytes_ = 2 * size;
}

template <class Message>
void Connection::finish_head(const Message& message) {
  head_request_ = message.method() == bhttp::verb::head;
  // As the head asked: a trailer's Connection field closes nothing.
  keep_alive_ = head_keep_alive_;
  version_ = message.version();
  linger_ = false;
}

void Connection::on_body(beast::error_code ec) {
  if (ec) return fail_read(ec);
  // A body held in memory stays counted among the bodies in memory until
  // its handler is done with it, not only while it arrives: bodies that
  // come faster than the handlers take them wait in a file meanwhile.
  std::shared_ptr<const void> body_memory;
  if (parser_) body_memory = server_.places->keep_body(ticket_, parser_->get().body().capacity());
  // Arrived whole: from here on the connection is not closed for room.
  body_room_ = 0;
  if (!move_to(ConnectionPlaces::Stage::Served)) return give_up_place();
  Request request = std::move(*head_);
  head_.reset();
  if (spool_parser_) {
    auto message = spool_parser_->release();
    spool_parser_.reset();
    message.body().close();
    request.body_file = std::move(spool_file_);
    finish_head(message);
  } else {
    auto message = parser_->release();
    parser_.reset();
    request.body = std::move(message.body());
    finish_head(message);
  }
  // What the request waits with is its own: the read buffer keeps no more
  // room than a pipelined request behind it needs.
  if (buffer_.capacity() > kFirstRead * 4) buffer_.shrink_to_fit();
  stream_.expires_never();
  queue_as_person(std::move(request), [self = shared_from_this(), load = spooled_for_room_,
                                       body_memory = std::move(body_memory)](Request& request) mutable {
    // Spooled for room only: the route takes its body in memory.
    if (load && !load_spooled_body(request)) {
      asio::post(self->stream_.get_executor(),
                 [self] { self->refuse(server_busy_response(), "the spooled body could not be read back"); });
      return;
    }
    // Read back, it counts among the bodies in memory as those kept do.
    if (load && !body_memory) body_memory = self->server_.places->count_body(request.body.size());
    self->handle(request);
    // Done with (a run set aside keeps it): its memory goes to the bodies still to come.
    std::string().swap(request.body);
    body_memory.reset();
  });
}

void Connection::queue_as_person(Request request, std::function<void(Request&)> work) {
  const auto& o = *server_.options;
  auto job = [](Request request, std::function<void(Request&)> work) {
    return [request = std::move(request), work = std::move(work)]() mutable { work(request); };
  };
  Origin origin{client_network(request), client_source(request), client_block(request)};
  std::optional<std::string> person = o.caller ? o.caller(request) : caller_of(request);
  if (person || !o.identify) {
    if (!person) person = caller_of(request);
    return queue(*person, std::move(origin), job(std::move(request), std::move(work)));
  }
  asio::post(*server_.identities, [self = shared_from_this(), request = std::move(request), work = std::move(work),
                                   origin = std::move(origin), job]() mutable {
    run_guarded("queueing a request", [&] {
      std::string person;
      try {
        person = self->server_.options->identify(request);
      } catch (const std::exception& e) {
        core::log::warnf(kTarget, "could not tell whose a request of {} is: {}", self->peer_ip_, e.what());
        person = caller_of(request);
      }
      self->queue(person, std::move(origin), job(std::move(request), std::move(work)));
    });
  });
}

// A queued request's work, which a wait may set aside and have run again
// from its start (see core::Rerun).
class Connection::QueuedWork final : public core::Rerun, public std::enable_shared_from_this<QueuedWork> {
 public:
  QueuedWork(std::shared_ptr<Connection> connection, std::string caller, Origin origin, std::function<void()> job)
      : connection(std::move(connection)),
        caller(std::move(caller)),
        origin_(std::move(origin)),
        job(std::move(job)),
        queued(Clock::now()) {}

  void run_again(std::shared_ptr<core::Held> held) override {
    // Shed to make room: answered at once on the connection's own strand,
    // without waiting for a worker, so that its place is free for the
    // newcomer it was shed for within moments.
    if (held && held->refused()) {
      asio::post(connection->stream_.get_executor(), [connection = connection] {
        // Its request was read whole: nothing is left to drain, and the
        // answer's "Connection: close" closes it at once after.
        Prepared shed;
        shed.response = gate_full_into_response(core::GateFull(false));
        connection->send(std::move(shed));
      });
      return;
    }
    connection->push_work(shared_from_this(), std::move(held), true);
  }
  bool gone() override { return connection->client_gone(queued); }
  const std::string& origin() const override { return origin_.network; }
  const std::string& source() const override { return origin_.source; }
  const std::string& block() const override { return origin_.block; }

  const std::shared_ptr<Connection> connection;
  const std::string caller;
  const Origin origin_;
  std::function<void()> job;
  const Clock::time_point queued;
};

void Connection::queue(const std::string& caller, Origin origin, std::function<void()> job) {
  abandon_told_.store(false, std::memory_order_relaxed);
  push_work(std::make_shared<QueuedWork>(shared_from_this(), caller, std::move(origin), std::move(job)), nullptr,
            false);
}

void Connection::push_work(const std::shared_ptr<QueuedWork>& work, std::shared_ptr<core::Held> held, bool first) {
  auto self = shared_from_this();
  const auto queued = work->queued;
  server_.handlers->push(
      work->caller,
      [self, work, held = std::move(held)]() mutable {
        // Nobody would read the answer: the turn goes to the next request.
        if (self->client_gone(work->queued)) {
          core::log::debugf(kTarget, "not running a request of {}: the client has gone", self->peer_ip_);
          asio::post(self->stream_.get_executor(), [self] { self->close_now(); });
          return;
        }
        const core::RerunScope scope(work, std::move(held));
        try {
          work->job();
        } catch (const core::SetAside&) {
          // It waits, holding no thread, and is queued again at its turn.
        }
      },
      [self, queued] {
        if (!self->client_gone(queued)) return false;
        self->abandon_told_.store(true, std::memory_order_release);
        return true;
      },
      first);
}

bool Connection::close_unanswered(int status) {
  if (status < 500 || !abandon_told_.load(std::memory_order_acquire)) return false;
  core::log::debugf(kTarget, "not answering a request of {}: its client had gone before it was done", peer_ip_);
  close_now();
  return true;
}

// A client that reset the connection (or that we closed) is gone. One that
// has sent its end may only have shut its sending side and still wait for
// the answer (nc -N, scripted health checks), which TCP cannot tell from
// one that left: its request is answered when its turn comes promptly, and
// dropped once it has waited long. The descriptor is only looked at, never
// read, so the I/O threads may use it meanwhile.
bool Connection::client_gone(Clock::time_point queued) const {
  if (closed_.load(std::memory_order_acquire)) return true;
  pollfd look{fd_, POLLRDHUP, 0};
  if (::poll(&look, 1, 0) <= 0) return false;
  if ((look.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  return (look.revents & POLLRDHUP) != 0 && Clock::now() - queued >= kHalfClosedWait;
}

}  // namespace morvinta::http::server_detail
