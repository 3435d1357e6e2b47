#pragma once
// Whether a client is still taking its reply, judged by what it has taken
// (what the kernel saw it acknowledge), not by what was handed to the
// socket. A steady reader, however slow above the floor, keeps its reply; one
// that stalls is dropped.
//
// The client's receive buffer hides its reading: once the buffer is full its
// window closes, and it opens again only after the client has read a good
// part of what the buffer holds (a reader at the floor rate takes the
// buffer's size over that rate to do so). So while the window is closed the
// client may be silent that much longer than `timeout`; while it is open,
// silence means the client (or the path to it) is gone. Not shared between
// threads.
#include <chrono>
#include <cstdint>

#include "http/tcp_progress.hpp"

namespace morvinta::http {

struct ReplyRules {
  using Duration = std::chrono::steady_clock::duration;
  // From its start the reply must be taken at `min_rate` bytes a second, of
  // which the client may fall `rate_grace` behind.
  std::uint64_t min_rate = 1024;
  Duration rate_grace = std::chrono::seconds(10);
  // The longest nothing may be taken while the client offers a window; with
  // its window closed, plus what its buffer holds over `min_rate`, at most
  // `closed_wait_factor` times this in all.
  Duration timeout = std::chrono::seconds(15);
  std::uint32_t closed_wait_factor = 10;
  // Silent this long, the client counts as one that does not read (it may
  // then be made to let go of what it holds).
  Duration stall = std::chrono::seconds(1);
};

class ReplyPace {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { Taking, NotReading, Drop };

  explicit ReplyPace(ReplyRules rules) : rules_(rules) {}

  // A reply begins at `now`; `sent_before` bytes of the connection precede it.
  void begin(Clock::time_point now, std::uint64_t sent_before);
  // A write of the reply begins to wait on the client: silence counts from here.
  void write_begins(Clock::time_point now);
  // The kernel's count at a look; true when the client took more of the reply.
  bool observe(Clock::time_point now, const TcpProgress& progress);
  // Without the kernel's count: what it accepted of a write counts as taken.
  void accepted(Clock::time_point now, std::uint64_t bytes);

  // The verdict at `now`, while a write waits on the client.
  Verdict judge(Clock::time_point now) const;
  // The longest the client may now take nothing.
  Clock::duration allowed_silence() const;
  std::uint64_t taken() const { return taken_; }
  Clock::time_point started() const { return started_; }

 private:
  ReplyRules rules_;
  Clock::time_point started_;
  Clock::time_point last_progress_;
  std::uint64_t sent_before_ = 0;
  std::uint64_t taken_ = 0;
  // What the client's buffer holds once its window has closed, as far as
  // can be seen: the widest window it offered, the most it took at one
  // reopening, and until it has reopened once, all it took before closing.
  std::uint64_t widest_window_ = 0;
  std::uint64_t widest_reopening_ = 0;
  std::uint64_t taken_when_closed_ = 0;
  bool window_closed_ = false;
};

}  // namespace morvinta::http
