/*
 * Decides whether a reply's client is keeping up. begin resets the state for a reply, write_begins
 * restarts the silence clock, and observe or accepted advances the bytes taken and the time of
 * last progress. judge then holds those against an overall rate deadline and a limit on silence
 * that grows while the client's window is closed.
 */
#include "http/reply_pace.hpp"

#include <algorithm>

namespace morvinta::http {

namespace {

// A rate of 0 counts as 1, which avoids a division by zero.
ReplyPace::Clock::duration seconds_for(std::uint64_t bytes, std::uint64_t rate) {
  return std::chrono::duration_cast<ReplyPace::Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(std::max<std::uint64_t>(1, rate))));
}

}  // namespace

void ReplyPace::begin(Clock::time_point now, std::uint64_t sent_before) {
  started_ = now;
  last_progress_ = now;
  sent_before_ = sent_before;
  taken_ = 0;
  widest_window_ = 0;
  widest_reopening_ = 0;
  taken_when_closed_ = 0;
  window_closed_ = false;
}

void ReplyPace::write_begins(Clock::time_point now) { last_progress_ = std::max(last_progress_, now); }

bool ReplyPace::observe(Clock::time_point now, const TcpProgress& progress) {
  // The acknowledged count covers the whole connection, so earlier bytes come off: 700
  // acknowledged after 500 sent before is 200 taken. The guard prevents unsigned wrap-around, and
  // the outer max keeps the count from falling.
  const std::uint64_t taken = std::max(taken_, progress.acknowledged > sent_before_ ? progress.acknowledged - sent_before_ : 0);
  const bool moved = taken > taken_;
  // Taken across a closed window: the client read about that much to open it.
  if (moved && window_closed_) widest_reopening_ = std::max(widest_reopening_, taken - taken_);
  taken_ = taken;
  if (moved) last_progress_ = now;
  if (progress.window) {
    widest_window_ = std::max(widest_window_, *progress.window);
    // A window too small for one segment counts as closed; with segment 0, just a window of 0
    // does.
    const bool closed = *progress.window < std::max<std::uint64_t>(1, progress.segment);
    if (closed && !window_closed_ && taken_when_closed_ == 0) taken_when_closed_ = taken_;
    window_closed_ = closed;
  }
  return moved;
}

void ReplyPace::accepted(Clock::time_point now, std::uint64_t bytes) {
  if (bytes == 0) return;
  taken_ += bytes;
  last_progress_ = now;
}

ReplyPace::Clock::duration ReplyPace::allowed_silence() const {
  if (!window_closed_) return rules_.timeout;
  // With default rules, 65536 bytes held allow 15 + 64 = 79 seconds, under the cap of 150.
  const std::uint64_t held =
      std::max({widest_window_, widest_reopening_, widest_reopening_ == 0 ? taken_when_closed_ : 0});
  return std::min(rules_.timeout + seconds_for(held, rules_.min_rate),
                  rules_.timeout * std::max<std::uint32_t>(1, rules_.closed_wait_factor));
}

ReplyPace::Verdict ReplyPace::judge(Clock::time_point now) const {
  // Applies even to a client still making progress: by default, 10240 bytes taken last until 10 +
  // 10 = 20 seconds after the start.
  if (now >= started_ + rules_.rate_grace + seconds_for(taken_, rules_.min_rate)) return Verdict::Drop;
  const auto silent = now - last_progress_;
  if (silent >= allowed_silence()) return Verdict::Drop;
  if (silent >= rules_.stall) return Verdict::NotReading;
  return Verdict::Taking;
}

}  // namespace morvinta::http
