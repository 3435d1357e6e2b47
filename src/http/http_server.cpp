#include "http/http_server.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/log.hpp"
#include "http/connection.hpp"
#include "http/connection_places.hpp"
#include "http/handler_queue.hpp"

namespace morvinta::http {

using namespace server_detail;

namespace {

ConnectionPlaces::Limits place_limits(const HttpServer::Options& o) {
  ConnectionPlaces::Limits limits;
  limits.connections = o.max_connections;
  limits.reserved = o.reserved_connections;
  limits.per_address = o.max_connections_per_address;
  limits.connection_bytes = kConnectionBytes;
  limits.body_bytes = o.body_memory;
  limits.unfinished_bytes = o.unfinished_memory;
  return limits;
}

// Newcomers answered busy without a place at once: a few beyond the
// places, from the descriptors' margin, as a waiter shed makes room.
std::size_t unplaced_most(const HttpServer::Options& o) {
  return std::max<std::size_t>(8, std::min(o.reserved_connections, o.max_connections) / 4);
}

}  // namespace

struct HttpServer::Impl {
  Impl(Application a, Options o)
      : options(std::move(o)),
        app(std::move(a)),
        io_threads(options.io_threads != 0 ? options.io_threads
                                            : std::max(1u, std::thread::hardware_concurrency())),
        places(place_limits(options)),
        ioc(static_cast<int>(io_threads)),
        file_reads(std::max<std::size_t>(2, io_threads)),
        handlers({std::max<std::size_t>(1, options.worker_threads), options.newcomer_workers}),
        acceptor(asio::make_strand(ioc)),
        retry_timer(acceptor.get_executor()),
        shedding(options.shed_waiter, places),
        parts{&options, &app,     &handlers, &identities, &file_reads, &file_removals,
              &requests, &places, &shedding, &unplaced,     unplaced_most(options), &stopping} {}

  ~Impl() {
    // A shed queues the shed waiter's answer among the handlers' work.
    shedding.stop();
    ioc.stop();
    handlers.stop();
    identities.stop();
    identities.join();
    file_reads.stop();
    file_reads.join();
  }

  void accept();
  // A connection just accepted: it takes a place, or is answered busy (or
  // closed) when none can be made; it never waits. On the acceptor's strand.
  void admit(tcp::socket socket);
  // The first step of a stop, on the acceptor's strand.
  void stop_accepting();
  void run_io();

  const Options options;
  const Application app;
  const std::size_t io_threads;
  // Declared before the context and the workers, since connections that end
  // while those are torn down still give their place back.
  RequestTally requests;
  ConnectionPlaces places;
  std::atomic<std::size_t> unplaced{0};  // see Connection::answer_unplaced
  std::atomic<bool> stopping{false};
  // Removes the work files of connections that went away mid-reply; declared
  // before the context, since connections that end while it is torn down
  // still hand their files over.
  asio::thread_pool file_removals{1};
  // Declared before the workers and the acceptor so that it outlives them:
  // jobs still queued hold connections whose sockets belong to it.
  asio::io_context ioc;
  asio::thread_pool file_reads;
  // Telling whose a request is where its head alone does not say (one
  // look-up each); jobs still waiting here hold connections too.
  asio::thread_pool identities{1};
  HandlerQueue handlers;
  // On a strand of its own: accepting, and the stop that closes it, never
  // run at once.
  tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  WaiterShedding shedding;
  std::uint16_t bound_port = 0;
  const ServerParts parts;
};

void HttpServer::Impl::admit(tcp::socket socket) {
  auto connection = std::make_shared<Connection>(std::move(socket), parts);
  // Without a place the connection is answered busy, or (beyond those at
  // once) goes at once with its socket.
  if (!connection->take_place()) return connection->answer_unplaced();
  // Accepted during the stop: the stop waits until it has been listened to.
  connection->start(stopping.load() ? std::make_shared<OpenRequest>(&requests) : nullptr);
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
      static_cast<Connection&>(*connection).stop(std::make_shared<OpenRequest>(&requests));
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
