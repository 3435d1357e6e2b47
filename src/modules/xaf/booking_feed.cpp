#include "modules/xaf/booking_feed.hpp"

namespace morvinta::xaf {

namespace {

constexpr std::size_t kBatch = 64;
constexpr std::size_t kBatchesAhead = 4;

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
  Batch batch;
  const auto hand_over = [&] {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || ready_.size() < kBatchesAhead; });
    if (stop_) throw Stopped{};
    ready_.push_back(std::move(batch));
    batch.clear();
    lock.unlock();
    changed_.notify_all();
  };
  try {
    parse_audit_file(file, [&](const ParsedJournal& journal, ParsedTransaction&& booking) {
      batch.emplace_back(journal, std::move(booking));
      if (batch.size() == kBatch) hand_over();
    });
    if (!batch.empty()) hand_over();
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
  if (taken_.empty()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ || !ready_.empty(); });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return std::nullopt;
    }
    taken_ = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
  }
  auto out = std::move(taken_.front());
  taken_.pop_front();
  return out;
}

}  // namespace morvinta::xaf
