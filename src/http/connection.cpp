// A connection's life: its place among the server's connections, its start,
// a stop, and its close (at once, in order, or reset).
#include "http/connection.hpp"
#include "http/errors.hpp"
#include "http/guarded_step.hpp"

#include "core/log.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

namespace morvinta::http::server_detail {

namespace {

ReplyRules reply_rules(const HttpServer::Options& o) {
  ReplyRules rules;
  rules.min_rate = o.reply_min_rate;
  rules.rate_grace = o.reply_rate_grace;
  rules.timeout = o.reply_timeout;
  rules.stall = o.reply_stall;
  return rules;
}

void evict_all(const ConnectionPlaces::Victims& victims) {
  for (const auto& victim : victims) {
    if (const auto who = victim.lock()) who->evict();
  }
}

}  // namespace

void FileHandle::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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

Connection::Connection(tcp::socket&& socket, const ServerParts& server)
    : server_(server),
      peer_ip_(peer_text(socket)),
      stream_(std::move(socket)),
      fd_(stream_.socket().native_handle()),
      wait_timer_(stream_.get_executor()),
      reply_timer_(stream_.get_executor()),
      pace_(reply_rules(*server.options)) {}

Connection::~Connection() {
  if (ticket_ != 0) server_.places->leave(ticket_);
  if (unplaced_) server_.unplaced->fetch_sub(1);
  // A reply still being sent from its work file: the client went away. The
  // file and its descriptor go on another thread.
  if (file_ && file_->owner) {
    asio::post(*server_.file_removals, [stream = std::move(file_)]() mutable { stream.reset(); });
  }
}

WaiterShedding::WaiterShedding(std::function<bool()> shed, ConnectionPlaces& places)
    : shed_(std::move(shed)), places_(places) {}

WaiterShedding::~WaiterShedding() { stop(); }

void WaiterShedding::owe() {
  if (stopped_.load() || owed_.fetch_add(1) != 0) return;
  // The first owed starts a run, which sheds until none is owed.
  asio::post(thread_, [this] { run(); });
}

void WaiterShedding::stop() {
  stopped_.store(true);
  thread_.join();
}

void WaiterShedding::run() {
  // Each step on its own: an error is logged, and the next newcomer owed is
  // shed for all the same.
  for (std::size_t left = owed_.load(); left > 0 && !stopped_.load(); left = owed_.fetch_sub(1) - 1) {
    bool shed = false;
    run_guarded("shedding a waiter", [&] { shed = shed_(); });
    if (shed) continue;
    run_guarded("bringing the places within their limit", [&] {
      ConnectionPlaces::Victims victims;
      places_.bring_within_limit(Clock::now(), victims);
      evict_all(victims);
    });
  }
}

bool Connection::take_place() {
  ConnectionPlaces::Victims victims;
  auto& places = *server_.places;
  auto& shedding = *server_.shedding;
  // A connection whose first request is on its way is closed for room only
  // when no waiter can be shed instead.
  ticket_ = places.arrive(peer_ip_, weak_from_this(), received_, Clock::now(), victims, false, bool(shedding));
  if (ticket_ == 0 && shedding) {
    // Every place is held by a request being served or a newcomer: the
    // newcomer takes one beyond the limit at once, and one waiting in a
    // waiting room (drawn among its largest) is shed for it elsewhere.
    const std::size_t closed = victims.size();
    ticket_ = places.arrive(peer_ip_, weak_from_this(), received_, Clock::now(), victims, true, true);
    if (ticket_ != 0 && victims.size() == closed) shedding.owe();
  }
  // Beyond those few, the newcomer is answered busy (see answer_unplaced)
  // rather than close a connection whose request is on its way.
  evict_all(victims);
  return ticket_ != 0;
}

void Connection::answer_unplaced() {
  if (server_.unplaced->fetch_add(1) >= server_.unplaced_most) {
    server_.unplaced->fetch_sub(1);
    return;
  }
  unplaced_ = true;
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    self->stream_.expires_after(std::chrono::seconds(1));
    self->stream_.async_read_some(self->buffer_.prepare(kFirstRead),
                                  [self](beast::error_code ec, std::size_t) {
                                    if (ec) return self->close_now();
                                    self->shed_ = true;
                                    self->refuse(server_busy_response(), "no place for a newcomer");
                                  });
  });
}

void Connection::start(Hold hold) {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this(), hold = std::move(hold)]() mutable {
    if (hold && !self->owed_) self->owed_ = std::move(hold);
    self->wait_for_request();
  });
}

void Connection::evict() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    if (self->stage_ == ConnectionPlaces::Stage::Unread) return self->drop();
    // A request whose head has arrived is answered, not closed in silence,
    // also one whose head the connection has not read yet.
    if ((self->head_ || self->head_in_hand()) && !self->shed_ && !self->replying_ && !self->linger_) {
      return self->answer_busy();
    }
    self->closed_.store(true, std::memory_order_release);
    beast::error_code ignored;
    self->stream_.socket().close(ignored);
  });
}

void Connection::give_up_place() {
  if (head_) return answer_busy();
  close_now();
}

bool Connection::head_in_hand() const {
  if (head_ || closed_.load(std::memory_order_acquire) || !stream_.socket().is_open()) return false;
  const auto held = buffer_.data();
  std::string seen = head_tail_;
  seen.append(static_cast<const char*>(held.data()), held.size());
  // Looked at, not read: a read under way still takes them.
  thread_local std::vector<char> waiting(64 * 1024);
  const std::size_t most = std::min<std::size_t>(waiting.size(), server_.options->header_limit);
  const ssize_t n = ::recv(fd_, waiting.data(), most, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) seen.append(waiting.data(), static_cast<std::size_t>(n));
  return seen.find("\r\n\r\n") != std::string::npos;
}

bool Connection::drained_now() {
  beast::error_code ec;
  for (int reads = 0; reads < 64; ++reads) {
    const std::size_t ready = stream_.socket().available(ec);
    if (ec) return false;
    if (ready == 0) return true;
    stream_.socket().read_some(asio::buffer(drain_buffer_), ec);
    if (ec) return false;
  }
  return false;
}

void Connection::answer_busy() {
  if (shed_ || replying_ || linger_) return;
  shed_ = true;
  if (interim_writing_) return;  // answered once the interim is written
  // A wait for a first byte ends with it.
  waiting_ = false;
  ++wait_generation_;
  wait_timer_.cancel();
  // A read of the head or the body under way ends unheard; an admission
  // still to come is not waited for (its answer is dropped).
  beast::error_code ignored;
  stream_.socket().cancel(ignored);
  refuse(server_busy_response(), "closed for room");
}

void Connection::stop(Hold hold) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), hold = std::move(hold)]() mutable {
    if (!self->waiting_) return;  // it sees the stop at its next step
    if (!self->owed_) self->owed_ = std::move(hold);
    self->arm_wait(self->server_.options->stop_last_call);
  });
}

bool Connection::move_to(ConnectionPlaces::Stage stage) {
  ConnectionPlaces::Victims victims;
  const bool kept = server_.places->move(ticket_, stage, Clock::now(), victims);
  evict_all(victims);
  if (kept) stage_ = stage;
  return kept;
}

bool Connection::hold_request_bytes(bool head) {
  // An admitted body held in memory is counted on its own (reserve_body),
  // and so is the room it is read into beyond a first read's (share_room).
  const std::uint64_t room = buffer_.capacity() - std::min<std::uint64_t>(buffer_.capacity(), body_room_);
  const std::uint64_t bytes = room + (head_ ? head_bytes_ : 0);
  ConnectionPlaces::Victims victims;
  const bool kept = server_.places->hold_bytes(ticket_, bytes, head, victims);
  evict_all(victims);
  return kept;
}

bool Connection::mark_unread(bool unread) {
  if (unread == (stage_ == ConnectionPlaces::Stage::Unread)) return true;
  if (unread) stage_before_unread_ = stage_;
  return move_to(unread ? ConnectionPlaces::Stage::Unread : stage_before_unread_);
}

// Resets the connection under a write that waits on the client (the write
// then fails and the connection ends). What the socket still holds for the
// client is thrown away rather than kept for one that does not read, and
// the client learns at once that its reply was cut.
void Connection::drop() {
  closed_.store(true, std::memory_order_release);
  beast::error_code ignored;
  stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
  stream_.socket().close(ignored);
}

void Connection::close_now() {
  closed_.store(true, std::memory_order_release);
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
void Connection::linger_close() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return close_now();
  stream_.expires_after(std::chrono::seconds(2));
  drain();
}

void Connection::drain() {
  stream_.async_read_some(asio::buffer(drain_buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->close_now();
    self->drain();
  });
}

}  // namespace morvinta::http::server_detail
