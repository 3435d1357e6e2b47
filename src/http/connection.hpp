#pragma once
// One connection of the HTTP server, from its first byte to its close: it
// reads a request (request_reading.cpp), hands it to the handlers' queue, and
// sends the answer as the client takes it (reply_sending.cpp). Beast and
// Asio stay inside the server's own files: only they include this header.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/rerun.hpp"
#include "core/temp_file.hpp"
#include "http/connection_places.hpp"
#include "http/handler_queue.hpp"
#include "http/http_server.hpp"
#include "http/reply_pace.hpp"

namespace morvinta::http::server_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kTarget = "morvinta::http";
inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr std::size_t kFirstRead = 4096;
// The most one read of a head takes at a time.
inline constexpr std::size_t kHeadPiece = 16 * 1024;
// The most one read of an admitted body takes at a time.
inline constexpr std::size_t kBodyPiece = 64 * 1024;
// What a connection costs that is not serving a request, beside its read
// buffer: the connection's record with its stream, timers and parser, its
// strand, and its entry among the places (measured on the real server
// under a flood of small unfinished heads).
inline constexpr std::uint64_t kConnectionBytes = 12 * 1024;
// A request whose client has sent its end of the connection is still run
// when its turn comes within this long: the client may have shut only its
// sending side.
inline constexpr auto kHalfClosedWait = std::chrono::seconds(1);

// Owns a POSIX descriptor; files are read with plain read(2) off the I/O threads.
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
  void reset();

 private:
  int fd_ = -1;
};

// The connections a stop waits for: those receiving or being served a
// request, those still listened to for a last request, and those closing
// in order after an answer.
struct RequestTally {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t open = 0;

  // Waits until none is left, or until `deadline`; true when none is.
  bool wait_idle(Clock::time_point deadline) {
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

// Sheds waiters (Options::shed_waiter) for the newcomers that took a place
// beyond the limit, one for each, on a thread of its own: taking a
// connection in never waits for a waiting room's lock, nor for anything a
// request holds, however slow shedding is. Where no waiter is left to shed,
// the places are brought back to their limit as if none had been asked for
// (a connection not yet serving a request closed). Shared between threads.
class WaiterShedding {
 public:
  WaiterShedding(std::function<bool()> shed, ConnectionPlaces& places);
  ~WaiterShedding();
  WaiterShedding(const WaiterShedding&) = delete;
  WaiterShedding& operator=(const WaiterShedding&) = delete;

  // Whether there is a waiting room to shed from at all.
  explicit operator bool() const { return bool(shed_); }
  // One more newcomer beyond the limit; never waits.
  void owe();
  // Ends the shedding (those still owed are not shed); waits for a shed
  // under way.
  void stop();

 private:
  void run();

  const std::function<bool()> shed_;
  ConnectionPlaces& places_;
  std::atomic<std::size_t> owed_{0};
  std::atomic<bool> stopped_{false};
  asio::thread_pool thread_{1};
};

// What a connection needs of its server; the server outlives every handler
// that runs, so plain pointers do.
struct ServerParts {
  const HttpServer::Options* options;
  const HttpServer::Application* app;
  HandlerQueue* handlers;       // admissions and handlers, fairly per caller
  asio::thread_pool* identities;  // Options::identify, never on an I/O thread
  asio::thread_pool* file_reads;  // reading reply files, never behind a handler
  // Removing the reply files a connection that went away leaves behind: the kernel
  // drops a large file's cached pages as it goes, which would hold an I/O
  // thread (and every request waiting on it) for as long.
  asio::thread_pool* file_removals;
  RequestTally* requests;
  ConnectionPlaces* places;
  WaiterShedding* shedding;
  // Newcomers being answered busy without a place (see answer_unplaced),
  // and the most at once: each holds a descriptor from the margin beyond
  // the places for a moment.
  std::atomic<std::size_t>* unplaced;
  std::size_t unplaced_most;
  // Set once when the server begins to stop, never cleared.
  const std::atomic<bool>* stopping;
};

// What the handler hands back to the connection: the response, with its file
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

std::string peer_text(const tcp::socket& socket);

class Connection : public std::enable_shared_from_this<Connection>, public PlacedConnection {
 public:
  Connection(tcp::socket&& socket, const ServerParts& server);
  ~Connection();

  // Takes a place; false when none can be made (the connection is then
  // closed with the object).
  bool take_place();
  // `hold`: during a stop, what the stop waits on until the connection has
  // been listened to for a last request.
  void start(Hold hold);
  // A newcomer for whom no place could be made: its request, once its
  // first bytes come (briefly waited for), is answered busy (503 with
  // Retry-After) and the connection closed, so that the excess of a flood
  // is told to come back as fast as it arrives instead of being cut off.
  // Beyond ServerParts::unplaced_most at once, it is closed at once.
  void answer_unplaced();
  // From any thread: closes the connection, which has not delivered a whole
  // request or does not take its reply.
  void evict() override;
  // From any thread, once, when the server begins to stop: a connection
  // waiting between requests is listened to a moment longer, then closed.
  void stop(Hold hold);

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
  bool move_to(ConnectionPlaces::Stage stage);
  // What the request not yet whole holds now (its head unfinished, or its
  // body arriving); false when the connection is to close for it.
  bool hold_request_bytes(bool head);
  // Gives up the connection's place: a request whose head has arrived is
  // answered busy (503 with Retry-After) first, one that has not is closed.
  void give_up_place();
  // The answer to a request whose head has arrived and whose connection is
  // closed for room: whatever of its admission or its body is still to
  // come is not waited for.
  void answer_busy();
  // Whether the end of a request's head is among the bytes that have
  // arrived but that the parser has not taken yet (in the buffer, or still
  // in the socket's), so that a connection closed for room before it read
  // them answers the request instead of leaving it unanswered.
  bool head_in_hand() const;
  // Reads and drops what the client has sent so far, without waiting:
  // true when nothing was left unread.
  bool drained_now();
  // The connection does not take its reply (true), or takes it again.
  bool mark_unread(bool unread);

  // ---- reading a request (request_reading.cpp) ----
  void wait_for_request();
  void arm_wait(std::chrono::milliseconds wait);
  void on_first_bytes(beast::error_code ec, std::size_t n);
  void begin_request();
  void read_head();
  void on_head(beast::error_code ec);
  void on_admission(HttpServer::Admission admission);
  template <class Action>
  decltype(auto) with_parser(Action&& action);
  void continue_body();
  void start_body();
  // The body to a private temporary file as it arrives; false when none
  // could be made (the request is then answered).
  bool spool_body(std::uint64_t limit);
  void read_body();
  void fit_body_room();
  void fail_read(beast::error_code ec);
  template <class Head>
  void fill_request_head(Request& request, const Head& message) const;
  // The request as its head gave it, kept from the moment the head was
  // whole: the body's trailer fields never join its headers.
  void keep_head();
  template <class Message>
  void finish_head(const Message& message);
  void on_body(beast::error_code ec);
  // Queues `job` in the line of the person `head` counts as, once that is
  // known (see Options::caller and identify).
  void queue_as_person(Request request, std::function<void(Request&)> work);
  // Queues `job` in the caller's line; at its turn it runs only while the
  // client is still there, else the connection closes. A run that is set
  // aside while it waits (core::SetAside) is queued again, at the front of
  // the caller's line, when its wait is over; `origin` is the client's
  // network, source and block, which bound how many may wait so.
  struct Origin {
    std::string network;
    std::string source;
    std::string block;
  };
  void queue(const std::string& caller, Origin origin, std::function<void()> job);
  class QueuedWork;
  void push_work(const std::shared_ptr<QueuedWork>& work, std::shared_ptr<core::Held> held, bool first);
  // The client of a request queued at `queued` has gone (seen from any thread).
  bool client_gone(Clock::time_point queued) const;
  // A server error after the job was told its client had gone: closes
  // without an answer (true) rather than send it.
  bool close_unanswered(int status);

  // ---- sending a reply (reply_sending.cpp) ----
  // Runs the application on a worker and prepares its answer.
  void handle(Request& request);
  void refuse(int status, const std::string& reason);
  void refuse(Response response, const std::string& reason);
  template <class Body>
  void fill_head(bhttp::response<Body>& message, const Response& response);
  void send(Prepared prepared);
  template <class Message>
  void write_message(const std::shared_ptr<Message>& message);
  void send_file(Prepared prepared);
  void read_chunk();
  const char* reopen_file(int& err);
  void write_chunk(std::size_t size);
  void release_file();
  void begin_reply();
  void begin_write();
  bool end_write(std::size_t written);
  void arm_watch();
  void watch_reply();
  void drop();
  void after_response();
  void close_now();
  void linger_close();
  void drain();

  const ServerParts server_;
  const std::string peer_ip_;
  beast::tcp_stream stream_;
  // The socket's descriptor, for a look from a worker at whether the client
  // is still there; `closed_` is set before the connection closes it.
  const int fd_;
  std::atomic<bool> closed_{false};
  // The queued job of the current request was told that its client has
  // gone (see client_gone): a server error that telling caused is no answer
  // for a client that may only have shut its sending side, so the
  // connection then closes without one.
  std::atomic<bool> abandon_told_{false};
  // Ends a wait for a first byte (see arm_wait).
  asio::steady_timer wait_timer_;
  std::uint64_t wait_generation_ = 0;
  bool waiting_ = false;
  // Requests answered on this connection: after the first, a wait for the
  // next one is a kept-alive connection's idle time.
  std::uint64_t answered_ = 0;
  // Watches a reply as the client takes it (see watch_reply).
  asio::steady_timer reply_timer_;
  bool watching_ = false;  // reply_timer_ armed
  bool replying_ = false;  // from a reply's first write to its end
  bool writing_ = false;   // a write waits to complete
  ReplyPace pace_;
  bool kernel_counts_ = true;   // false where it does not tell
  std::uint64_t sent_ = 0;      // bytes the kernel accepted on this connection
  ConnectionPlaces::Ticket ticket_ = 0;
  ConnectionPlaces::Stage stage_ = ConnectionPlaces::Stage::Waiting;
  ConnectionPlaces::Stage stage_before_unread_ = ConnectionPlaces::Stage::Served;
  const std::shared_ptr<std::atomic<std::uint64_t>> received_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  beast::flat_buffer buffer_;
  // The last bytes of the current request's head the parser has taken (see
  // head_in_hand): its end may lie across them and what is still to read.
  std::string head_tail_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::file_body>> spool_parser_;
  std::shared_ptr<core::TempFile> spool_file_;
  // The current request's head (see keep_head); none before it is whole.
  std::optional<Request> head_;
  // Whether the current request's head asked to keep the connection.
  bool head_keep_alive_ = false;
  // The refusal for a body that passes its limit while it arrives.
  std::optional<Response> over_limit_;
  // About what the head held once whole (its fields kept twice: in the
  // parser and in head_).
  std::uint64_t head_bytes_ = 0;
  // The body goes to a file only because memory did not allow it in full;
  // the handler gets it in memory once it is whole.
  bool spooled_for_room_ = false;
  // Answered busy for room (see answer_busy): what was under way ends unheard.
  bool shed_ = false;
  // Counted among ServerParts::unplaced.
  bool unplaced_ = false;
  // A "100 Continue" is being written.
  bool interim_writing_ = false;
  std::unique_ptr<FileStream> file_;
  // Set while a stop must wait for this connection.
  Hold owed_;
  bool begun_in_stop_ = false;
  Clock::time_point head_deadline_;
  Clock::time_point body_started_;
  std::uint64_t body_received_ = 0;
  // The read room beyond a first read's that the places share with the
  // body being read (ConnectionPlaces::share_room).
  std::uint64_t body_room_ = 0;
  std::array<char, 4096> drain_buffer_{};
  bool head_request_ = false;
  bool keep_alive_ = false;
  bool linger_ = false;
  unsigned version_ = 11;
};

}  // namespace morvinta::http::server_detail
