/*
 * Runs parse_audit_file on its own thread and passes its bookings to the caller through a bounded
 * queue. One mutex guards the queue and the flags, and one condition variable wakes both sides, so
 * each change is followed by notify_all.
 */
#include "modules/xaf/booking_feed.hpp"

namespace morvinta::xaf {

namespace {

constexpr std::size_t kAhead = 256;

// Ends the reading once nobody asks any more.
struct Stopped {};

}  // namespace

BookingFeed::BookingFeed(const core::FileRange& file) : reader_([this, file] { read(file); }) {}

BookingFeed::~BookingFeed() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void BookingFeed::read(core::FileRange file) {
  std::exception_ptr failure;
  try {
    parse_audit_file(file, [&](const ParsedJournal& journal, ParsedTransaction&& booking) {
      std::unique_lock lock(mutex_);
      // The reader waits here while 256 bookings are queued; on stop, the exception is what
      // unwinds parse_audit_file from inside its sink.
      changed_.wait(lock, [&] { return stop_ || ready_.size() < kAhead; });
      if (stop_) throw Stopped{};
      ready_.emplace_back(journal, std::move(booking));
      lock.unlock();
      changed_.notify_all();
    });
  } catch (const Stopped&) {
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    failure_ = failure;
  }
  changed_.notify_all();
}

std::optional<std::pair<ParsedJournal, ParsedTransaction>> BookingFeed::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_ || !ready_.empty(); });
  // Bookings already queued are handed out before a failure or the end is reported.
  if (ready_.empty()) {
    if (failure_) std::rethrow_exception(failure_);
    return std::nullopt;
  }
  auto out = std::move(ready_.front());
  ready_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return out;
}

}  // namespace morvinta::xaf
