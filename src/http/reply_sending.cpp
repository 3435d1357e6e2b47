// A connection answering a request: the handler runs on a worker of the
// handlers' queue, and its answer is written as the client takes it, a file
// a chunk at a time. The reply is watched by what the client has taken of
// it (see ReplyPace): a steady reader keeps it however long it takes, one
// that stops reading lets go of the file and its place, one that stalls is
// dropped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <boost/asio/post.hpp>

#include "core/log.hpp"
#include "core/text.hpp"
#include "http/connection.hpp"
#include "http/static_files.hpp"
#include "http/tcp_progress.hpp"

namespace morvinta::http::server_detail {

namespace {

using core::iequals_ascii;

// A handler's header must not be able to split the response.
bool safe_header(const Header& h) {
  if (h.name.empty()) return false;
  auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  return std::none_of(h.name.begin(), h.name.end(), bad) && std::none_of(h.value.begin(), h.value.end(), bad) &&
         h.name.find(':') == std::string::npos && h.name.find(' ') == std::string::npos;
}

bool status_has_body(int status) { return !(status < 200 || status == 204 || status == 304); }


}  // namespace

// On a worker of the handlers' queue.
void Connection::handle(Request& request) {
  Prepared prepared;
  try {
    prepared.response = (*server_.app)(request);
  } catch (const core::SetAside&) {
    throw;  // to be run again, with the request as it is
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
  if (response.status >= 500 && abandon_told_.load(std::memory_order_acquire)) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), status = response.status] {
      self->close_unanswered(status);
    });
    return;
  }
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

// Answers a request that cannot be handled, then closes.
void Connection::refuse(int status, const std::string& reason) {
  version_ = 11;
  refuse(Response::empty(status), reason);
}

void Connection::refuse(Response response, const std::string& reason) {
  core::log::debugf(kTarget, "refusing request from {}: {}", peer_ip_, reason);
  head_request_ = false;
  keep_alive_ = false;
  linger_ = true;
  Prepared refusal;
  refusal.response = std::move(response);
  send(std::move(refusal));
}

template <class Body>
void Connection::fill_head(bhttp::response<Body>& message, const Response& response) {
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
  if (!response.headers.has("date")) message.set(bhttp::field::date, http_date(std::time(nullptr)));
  // Every refusal for now says when to come back, whoever raised it (the
  // server's own answers included); those that know say better.
  if ((response.status == 429 || response.status == 503) && !response.headers.has("retry-after")) {
    message.set(bhttp::field::retry_after, response.status == 503 ? "1" : "60");
  }
  // A stopping server takes no further request on this connection.
  if (stopping()) keep_alive_ = false;
  message.keep_alive(keep_alive_);
}

void Connection::send(Prepared prepared) {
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
void Connection::write_message(const std::shared_ptr<Message>& message) {
  begin_write();
  bhttp::async_write(stream_, *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t n) {
    if (!self->end_write(n) || ec) return self->close_now();
    self->after_response();
  });
}

void Connection::send_file(Prepared prepared) {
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

void Connection::read_chunk() {
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, file_->remaining));
  asio::post(*server_.file_reads, [self = shared_from_this(), want] {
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

// Off the I/O threads: the reply's file again, after it was let go while the
// client did not read. Only the same file will do: one replaced meanwhile
// would not match the length already sent. Null, or why not.
const char* Connection::reopen_file(int& err) {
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

void Connection::write_chunk(std::size_t size) {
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
// Only while a write is under way, never while a worker reads it.
void Connection::release_file() {
  if (!file_ || !file_->file) return;
  file_->file.reset();
  server_.places->hold_file(ticket_, false);
}

// The reply is watched from its first write to its end, by what the client
// has taken of it: counted from what the connection sent before it, so that
// a reply done before the first look costs no look at all.
void Connection::begin_reply() {
  replying_ = true;
  pace_.begin(Clock::now(), sent_);
  if (!watching_) {
    watching_ = true;
    arm_watch();
  }
}

void Connection::begin_write() {
  stream_.expires_never();
  writing_ = true;
  pace_.write_begins(Clock::now());
}

// False when the connection was closed for room meanwhile.
bool Connection::end_write(std::size_t written) {
  writing_ = false;
  sent_ += written;
  // Without the kernel's count, what it accepted is what was taken.
  if (!kernel_counts_) pace_.accepted(Clock::now(), written);
  // The client took enough for the write to end: it reads again.
  return mark_unread(false);
}

void Connection::arm_watch() {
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

void Connection::watch_reply() {
  if (!replying_ || !stream_.socket().is_open()) {
    watching_ = false;
    return;
  }
  const auto now = Clock::now();
  if (kernel_counts_) {
    const auto progress = tcp_progress(stream_.socket().native_handle());
    if (!progress) {
      kernel_counts_ = false;
    } else if (pace_.observe(now, *progress) && !mark_unread(false)) {
      watching_ = false;
      return drop();
    }
  }
  if (writing_) {
    switch (pace_.judge(now)) {
      case ReplyPace::Verdict::Drop:
        core::log::debugf(kTarget, "dropping the reply to {}: {} bytes taken in {} ms", peer_ip_, pace_.taken(),
                          std::chrono::duration_cast<std::chrono::milliseconds>(now - pace_.started()).count());
        watching_ = false;
        return drop();
      case ReplyPace::Verdict::NotReading:
        // The client does not read: it holds a place for nothing and no file.
        if (!mark_unread(true)) {
          watching_ = false;
          return drop();
        }
        release_file();
        break;
      case ReplyPace::Verdict::Taking:
        break;
    }
  }
  arm_watch();
}

void Connection::after_response() {
  replying_ = false;
  ++answered_;
  // Once stopping, a connection closes in order after its answer, so that
  // a request the client sent meanwhile does not reset it.
  // Answered busy before its head was read (for room, or without a place):
  // with all the client sent taken, it closes at once, so that a flood's
  // excess holds no descriptor for the linger.
  if (shed_ && !head_ && drained_now()) return close_now();
  if (linger_ || (!keep_alive_ && stopping())) return linger_close();
  if (!keep_alive_) return close_now();
  wait_for_request();
}

}  // namespace morvinta::http::server_detail
